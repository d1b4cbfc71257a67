/*
 * Checks how controller sensor records in the korvalin2 block are resolved against the linear
 * model when a turbine is translated. Small helpers append output and input records to the fixture
 * turbine's lists; the tests then run translate and look at the returned model, which is null
 * after an error, and at the log. Resolved indices, scale factors and frame words are written back
 * into the same records, so the tests read them from the turbine after the call. Records must
 * therefore be added before translate runs. The first test needs no turbine and calls the scale
 * and multiblade lookups directly.
 */
#include "computation/model/sensor_resolution.hpp"

#include <algorithm>
#include <functional>
#include <tuple>

#include <gtest/gtest.h>

#include "translation_fixture.hpp"

namespace computation {
namespace {

using testing::fixture_turbine;
using testing::translate;

// Pi rounded to single precision and widened to double; it departs from the double value at the
// eighth significant digit. The scale factors are compared with EXPECT_EQ, so a full double pi
// here would make those comparisons fail.
constexpr double pi_single = 3.1415927410125732;

using output_sensor = multibody::controller_output_sensor_type;
using input_channel = multibody::controller_input_sensor_type;

// Grows the list to count + 1 entries, which keeps the vector and its separate count in step. The
// returned reference points into the vector, and a later call on the same list may reallocate it,
// so finish one record before adding the next. The form "no" resolves to multiblade code 0.
output_sensor& add_output(std::vector<output_sensor>& list, std::int32_t& count, std::int32_t number) {
    list.resize(static_cast<std::size_t>(count + 1));
    output_sensor& sensor = list[static_cast<std::size_t>(count)];
    ++count;
    sensor.sensor_number = number;
    sensor.multiblade_form = "no";
    return sensor;
}

// Input counterpart of add_output, with the same limit on the life of the reference. The caller
// passes the number because input numbers run on across the families: 1 may be a bearing, 2 a
// moment and 3 a force. The form "collective" resolves to multiblade code 0.
input_channel& add_input(std::vector<input_channel>& list, std::int32_t& count, std::int32_t number) {
    list.resize(static_cast<std::size_t>(count + 1));
    input_channel& channel = list[static_cast<std::size_t>(count)];
    ++count;
    channel.input_number = number;
    channel.multiblade_form = "collective";
    return channel;
}

// Numbers the sensor by its place in the bearing list alone, so the first bearing output is 1
// whatever the other output lists hold.
output_sensor& bearing_output(multibody::korvalin2_input& k2, const char* name, int quantity, int component) {
    auto& s = k2.output_sensors;
    output_sensor& sensor = add_output(s.bearing_outputs, s.bearing_output_count, s.bearing_output_count + 1);
    sensor.bearing_name = name;
    sensor.units_code = quantity;
    sensor.component = component;
    return sensor;
}

// Force, moment and state outputs share one record type but live in separate lists, so the caller
// passes the list together with its own count; a mismatched pair would resize the list wrongly.
// Numbers restart at 1 in each list.
output_sensor& body_output(std::vector<output_sensor>& list, std::int32_t& count, const char* body, int element,
                           int node, const char* frame) {
    output_sensor& sensor = add_output(list, count, count + 1);
    sensor.main_body_name = body;
    sensor.element_number = element;
    sensor.element_node = node;
    sensor.component = 1;
    sensor.coordinate_system = frame;
    return sensor;
}

TEST(SensorResolution, BearingOutputScaleFactors) {
    const double deg = 180.0 / pi_single;
    const double rpm = 30.0 / pi_single;
    EXPECT_NEAR(rpm, 9.549296, 1e-6);
    // Read as table[quantity - 1][component - 1]. For example, quantity 2 with component 2 takes
    // table[1][1], which is 30 / pi, while quantity 2 with component 1 takes 180 / pi.
    const double table[5][2] = {{1, 1}, {deg, rpm}, {deg, 1}, {deg, 1}, {deg, deg}};
    for (int q = 1; q <= 5; ++q) {
        for (int c = 1; c <= 2; ++c) EXPECT_EQ(bearing_output_scale(q, c), table[q - 1][c - 1]) << q << c;
    }
    // A quantity outside 1 to 5 has no factor and gives 0. In ErrorLines a bearing output with
    // quantity 6 ends the translation with an error line.
    EXPECT_EQ(bearing_output_scale(6, 1), 0.0);
    EXPECT_EQ(bearing_output_scale(0, 2), 0.0);
    // Blanks around the word do not matter, but the word must match in full: "sin" gives -1, the
    // code for an unknown form, and not the 2 of "sine".
    EXPECT_EQ(multiblade_code_of(" collective "), 0);
    EXPECT_EQ(multiblade_code_of("no"), 0);
    EXPECT_EQ(multiblade_code_of("cosine"), 1);
    EXPECT_EQ(multiblade_code_of("sine"), 2);
    EXPECT_EQ(multiblade_code_of("sin"), -1);
}

// Outputs and inputs of every family on the fixture turbine, its blade cut
// into five elements.
TEST(SensorResolution, RecordsResolveAgainstTheLinearModel) {
    // Six nodes bound five elements, where the unedited blade has three. The records below that
    // name element 5 of blade1 depend on this edit.
    fixture_turbine turbine([](std::string text) {
        return testing::replace_once(text, "node_distribution uniform 4 ;", "node_distribution uniform 6 ;");
    });
    auto& k2 = turbine.model().korvalin2;
    auto& out = k2.output_sensors;
    // Quantity 2 with component 2 leads to the factor 30 / pi expected below, and quantity 4 with
    // component 2 on pitch1 leads to 1.
    bearing_output(k2, "shaft_rot", 2, 2);
    bearing_output(k2, "pitch1", 4, 2).multiblade_form = "cosine";
    body_output(out.force_outputs, out.force_output_count, "tower", 3, 2, "global");
    body_output(out.moment_outputs, out.moment_output_count, "blade1", 5, 2, "blade1");
    body_output(out.state_outputs, out.state_output_count, "tower", 1, 0, "global");
    body_output(out.state_outputs, out.state_output_count, "shaft", 1, 0, "local");
    auto& in = k2.input_channels;
    add_input(in.bearing_inputs, in.bearing_input_count, 1).bearing_name = "pitch1";
    // The references to the moment and force records are read again after translate. They stay
    // valid while records are added because each add_input call here goes to a different list.
    input_channel& moment = add_input(in.moment_inputs, in.moment_input_count, 2);
    moment.main_body_name = "blade1";
    moment.element_number = 5;
    moment.direction = 2;
    moment.multiblade_form = "sine";
    moment.coordinate_system = "local";
    input_channel& force = add_input(in.force_inputs, in.force_input_count, 3);
    force.main_body_name = "tower";
    force.element_number = 2;
    force.direction = 3;
    force.coordinate_system = "hub1";
    add_input(in.esys_force_inputs, in.esys_force_input_count, 4);

    const auto result = translate(turbine.model(), turbine.settings());
    ASSERT_NE(result.model, nullptr);
    const linear_model& lm = *result.model;
    const auto& shaft = out.bearing_outputs[0];
    EXPECT_EQ(shaft.substructure_index, 2);
    EXPECT_EQ(shaft.body_index, 1);
    EXPECT_EQ(shaft.bearing_index, 1);
    EXPECT_EQ(shaft.dof_index, lm.shaft_bearing_dof);
    EXPECT_EQ(shaft.scale_factor, 30.0 / pi_single);
    const auto& pitch = out.bearing_outputs[1];
    // Indices in the records count from 1 while the model's body vector counts from 0, so
    // body_index 2 here is body[1] of substructure 3.
    EXPECT_EQ(pitch.substructure_index, 3);
    EXPECT_EQ(pitch.body_index, 2);
    EXPECT_EQ(pitch.multiblade_code, 1);
    EXPECT_EQ(pitch.scale_factor, 1.0);
    // Frame words: the words as read stay beside the normalised ones.
    EXPECT_EQ(out.force_outputs[0].frame_word, "substructure");
    EXPECT_EQ(out.force_outputs[0].coordinate_system, "global");
    // The moment output names its own body, blade1, as its frame and so gets "body". The force
    // output asked for "global" and got "substructure", whereas a state output keeps "global" as
    // it is.
    EXPECT_EQ(out.moment_outputs[0].frame_word, "body");
    EXPECT_EQ(out.moment_outputs[0].substructure_index, 3);
    EXPECT_EQ(out.moment_outputs[0].body_index, 2);
    EXPECT_EQ(out.state_outputs[0].frame_word, "global");
    EXPECT_EQ(out.state_outputs[1].frame_word, "local");
    // Counted rather than searched for, so a warning logged twice fails as well as a missing one.
    EXPECT_EQ(std::count(result.log.begin(), result.log.end(),
                         "Warning: Output sensor number   1: Coordinate system is interpreted as substructure "
                         "coordinate system."),
              1);
    // The force acts on the tower but names hub1 as its frame. A frame that is another body's name
    // falls back to the substructure frame with this warning.
    EXPECT_EQ(std::count(result.log.begin(), result.log.end(),
                         "Warning: Input number   3: Coordinate system is interpreted as substructure coordinate "
                         "system."),
              1);
    // Inputs.
    EXPECT_EQ(in.bearing_inputs[0].bearing_number, 2);  // shaft_rot 1, pitch1 2
    const auto& blade = lm.substructure(3).body[1];
    const std::int32_t stride = lm.substructure(3).ndofs;
    const std::int32_t d5 = blade.element[4].dof[0];
    // The sine form has multiblade code 2, so the index skips two blocks of stride DOFs. Within
    // the element's node the three translations come before the rotations, so a moment in
    // direction 2 lies 3 + 2 - 1 = 4 places after the first DOF.
    EXPECT_EQ(moment.dof_index, 2 * stride + d5 + 4);
    EXPECT_EQ(moment.frame_word, "local");
    // The collective form adds no block offset, and a force in direction 3 drives the third
    // translation, which is dof[2].
    EXPECT_EQ(force.dof_index, lm.substructure(1).body[0].element[1].dof[2]);
    EXPECT_EQ(force.frame_word, "substructure");
    // Two bearing, one force, one moment and two state outputs make 6 rows; one input in each of
    // four families makes 4 columns.
    EXPECT_EQ(lm.dimensions.ndim_y, 6);
    EXPECT_EQ(lm.dimensions.ndim_u, 4);
    EXPECT_TRUE(is_true(lm.model_has_io));
    // std::find compares whole lines, so the padding between the label and the number is part of
    // what is expected.
    EXPECT_TRUE(std::find(result.log.begin(), result.log.end(), "ndim_y:                 6") != result.log.end());
}

// Each case puts one faulty record into a fresh fixture and expects a null model and a single
// error line. Sensor numbers are right-aligned in four columns, so 7 follows three blanks and 12
// follows two.
TEST(SensorResolution, ErrorLines) {
    using edit = std::function<void(multibody::korvalin2_input&)>;
    // Adds an output that is valid as it stands, on element 2 of the tower's four. A case then
    // spoils one field through the returned reference, so the expected line can be traced to that
    // field.
    const auto force = [](multibody::korvalin2_input& k2) -> output_sensor& {
        auto& out = k2.output_sensors;
        return body_output(out.force_outputs, out.force_output_count, "tower", 2, 2, "local");
    };
    // Valid except for its number: as the only input, 7 lies beyond the single column, which is
    // the error of the last case. The cases with a more specific line show that those checks are
    // reached before the number is.
    const auto moment_input = [](multibody::korvalin2_input& k2) -> input_channel& {
        auto& in = k2.input_channels;
        input_channel& c = add_input(in.moment_inputs, in.moment_input_count, 7);
        c.main_body_name = "tower";
        c.element_number = 1;
        c.direction = 1;
        c.coordinate_system = "local";
        return c;
    };
    const std::vector<std::pair<edit, std::string>> cases = {
        {[](auto& k2) { bearing_output(k2, "yaw", 1, 1); },
         "Error: Output sensor number   1 has an error. Bearing yaw not found."},
        {[](auto& k2) { bearing_output(k2, "shaft_rot", 6, 1); }, "Error: Output sensor number   1 has an error."},
        {[](auto& k2) { bearing_output(k2, "shaft_rot", 1, 1).multiblade_form = "both"; },
         "Error: Output sensor number   1 has an error."},
        {[=](auto& k2) { force(k2).element_node = 1; },
         "Error: Output sensor number   1: Forces can currently not be output from first node on a substructure."},
        {[](auto& k2) {
             auto& out = k2.output_sensors;
             body_output(out.moment_outputs, out.moment_output_count, "tower", 2, 1, "local");
         },
         "Error: Output sensor number   1: Moments can currently not be output from first node on a substructure."},
        {[=](auto& k2) { force(k2).element_number = 5; },
         "Error: Output sensor number   1: Element number larger than number of elements on body."},
        {[=](auto& k2) { force(k2).main_body_name = "mast"; },
         "Error: Output sensor number   1 has an error. Main body mast not found."},
        {[](auto& k2) {
             auto& in = k2.input_channels;
             // Number 12 also lies beyond the single input column, yet the missing bearing is what
             // gets reported, because the name is looked up first.
             add_input(in.bearing_inputs, in.bearing_input_count, 12).bearing_name = "yaw";
         },
         "Error: input sensor number  12 has an error. Bearing yaw not found."},
        {[](auto& k2) {
             auto& in = k2.input_channels;
             auto& c = add_input(in.bearing_inputs, in.bearing_input_count, 12);
             c.bearing_name = "pitch1";
             c.multiblade_form = "";
         },
         "Error: input sensor number  12 has an error."},
        {[=](auto& k2) { moment_input(k2).element_number = 5; },
         "Error: Input number   7: Element number larger than number of elements on body."},
        {[=](auto& k2) { moment_input(k2).main_body_name = "mast"; },
         "Error: Input number   7 has an error. Main body mast not found."},
        {[=](auto& k2) { moment_input(k2).multiblade_form = "cos"; }, "Error: Input number   7 has an error."},
        // Element 0 names no element: refused before its DOF is read.
        {[=](auto& k2) { moment_input(k2).element_number = 0; }, "Error: Input number   7 has an error."},
        // Components other than x, y, z would drive a rotation DOF of the
        // node or the last DOF of the element before it.
        {[=](auto& k2) { moment_input(k2).direction = 0; }, "Error: Input number   7: Component 0 is not 1, 2 or 3."},
        {[=](auto& k2) { moment_input(k2).direction = 4; }, "Error: Input number   7: Component 4 is not 1, 2 or 3."},
        {[=](auto& k2) { moment_input(k2).direction = 7; }, "Error: Input number   7: Component 7 is not 1, 2 or 3."},
        {[=](auto& k2) { force(k2).element_node = 3; },
         "Error: Output sensor number   1: Node 3 is not a node of the element."},
        // A state output reads its element too.
        {[](auto& k2) {
             auto& out = k2.output_sensors;
             // The tower has four elements, so 5 is the first number past the end. Node 0 is not
             // the fault here, since the test above resolves state outputs with it.
             body_output(out.state_outputs, out.state_output_count, "tower", 5, 0, "local");
         },
         "Error: Output sensor number   1: Element number larger than number of elements on body."},
        {[](auto& k2) {
             auto& out = k2.output_sensors;
             // An element number below the range gets the general line, not the "larger than" one.
             body_output(out.state_outputs, out.state_output_count, "tower", 0, 0, "local");
         },
         "Error: Output sensor number   1 has an error."},
        // Sensor numbers are rows of the output matrices, input numbers
        // columns of the input matrices.
        {[=](auto& k2) { force(k2).sensor_number = 2; }, "Error: Output sensor number   2 has an error."},
        {[=](auto& k2) { moment_input(k2); }, "Error: Input number   7 has an error."},
    };
    for (const auto& [change, line] : cases) {
        SCOPED_TRACE(line);
        // Both the change and translate write into the model, so a turbine shared between cases
        // would carry one case's records into the next.
        fixture_turbine turbine;
        change(turbine.model().korvalin2);
        const auto result = translate(turbine.model(), turbine.settings());
        EXPECT_EQ(result.model, nullptr);
        // Leaves the test before last_line is asked for a line of an empty log.
        ASSERT_FALSE(result.log.empty());
        // The error must be the one error line and also the last line of the log, so translation
        // stops at the first error and logs nothing after it.
        EXPECT_EQ(testing::error_lines(result.log), std::vector<std::string>{line});
        EXPECT_EQ(testing::last_line(result.log), line);
    }
}

TEST(SensorResolution, FlapInputErrorLines) {
    // Each row breaks one thing: the first has an unknown form with a valid flap, the other two a
    // known form with a flap outside 1 to 2.
    const std::vector<std::tuple<std::string, int, std::string>> cases = {
        {"tangent", 1, "Error: input sensor number   3 has an error."},
        // Flap 3 of two would take the column of cosine flap 1, flap 0 the
        // column before the first.
        {"collective", 3, "Error: input sensor number   3: Flap number 3 is not a flap section 1 to 2."},
        {"cosine", 0, "Error: input sensor number   3: Flap number 0 is not a flap section 1 to 2."},
    };
    for (const auto& [form, flap, line] : cases) {
        SCOPED_TRACE(line);
        fixture_turbine turbine;
        auto& input = turbine.model().aero.inputs.front();
        // The plain fixture has its flap inputs dropped, as the renumbering test below shows. This
        // set-up with two flap sections keeps them, so their form and flap number are checked. The
        // block has to be allocated before n_flaps is written through the pointer.
        input.dynstall_method = 3;
        input.dynstall_vantrel = std::make_unique<multibody::dynstall_vantrel_type>();
        input.dynstall_vantrel->n_flaps = 2;
        auto& in = turbine.model().korvalin2.input_channels;
        input_channel& channel = add_input(in.flap_inputs, in.flap_input_count, 3);
        channel.multiblade_form = form;
        channel.flap_number = flap;
        const auto result = translate(turbine.model(), turbine.settings());
        EXPECT_EQ(result.model, nullptr);
        ASSERT_FALSE(result.log.empty());
        EXPECT_EQ(testing::error_lines(result.log), std::vector<std::string>{line});
        EXPECT_EQ(testing::last_line(result.log), line);
    }
}

// Dropped flap lines leave no gap in the input numbers.
TEST(SensorResolution, KeptInputsAreRenumberedWhenFlapLinesAreDropped) {
    fixture_turbine turbine;
    auto& in = turbine.model().korvalin2.input_channels;
    add_input(in.bearing_inputs, in.bearing_input_count, 1).bearing_name = "pitch1";
    // This fixture has no flap set-up, so input 2 is dropped during translation. The moment input
    // then moves from 3 to 2; with its old number it would point past the two remaining columns.
    add_input(in.flap_inputs, in.flap_input_count, 2);
    input_channel& moment = add_input(in.moment_inputs, in.moment_input_count, 3);
    moment.main_body_name = "tower";
    moment.element_number = 1;
    moment.direction = 1;
    moment.coordinate_system = "local";
    const auto result = translate(turbine.model(), turbine.settings());
    ASSERT_NE(result.model, nullptr);
    EXPECT_EQ(result.model->dimensions.ndim_u, 2);
    EXPECT_EQ(in.bearing_inputs[0].input_number, 1);
    EXPECT_EQ(in.moment_inputs[0].input_number, 2);
    EXPECT_EQ(in.flap_input_count, 0);
}

// The controller's operational-data file declares the model's input and
// output counts; a plain file declares none and is not compared.
TEST(SensorResolution, CountCheckAfterAControllerFileOnly) {
    // Builds a table with one operational point. The flag decides whether the two declared counts
    // are compared with the model at all.
    const auto table = [](bool controller_file, int inputs, int outputs) {
        auto points = testing::point_table({{8.0, 0.0, 1.0}});
        points.from_controller_file = controller_file;
        points.controller_inputs = inputs;
        points.controller_outputs = outputs;
        return points;
    };
    const auto with_io = [](fixture_turbine& turbine) {
        auto& k2 = turbine.model().korvalin2;
        // The blanks around the name are trimmed before it is printed: the expected error lines
        // contain plain ctrl.dat.
        k2.controller_data_file_name = " ctrl.dat ";
        bearing_output(k2, "shaft_rot", 1, 2);
        auto& in = k2.input_channels;
        add_input(in.bearing_inputs, in.bearing_input_count, 1).bearing_name = "pitch1";
    };
    {
        fixture_turbine turbine;
        with_io(turbine);
        // Declares no inputs and no outputs although the model has one of each, and still passes
        // because the flag is false.
        EXPECT_NE(translate(turbine.model(), turbine.settings(), table(false, 0, 0)).model, nullptr);
    }
    {
        fixture_turbine turbine;
        with_io(turbine);
        EXPECT_NE(translate(turbine.model(), turbine.settings(), table(true, 1, 1)).model, nullptr);
    }
    {
        fixture_turbine turbine;
        with_io(turbine);
        // Two inputs are declared against one defined, while the outputs agree, so only the input
        // line is expected.
        const auto result = translate(turbine.model(), turbine.settings(), table(true, 2, 1));
        EXPECT_EQ(result.model, nullptr);
        const std::string line =
            "Error: Number of inputs defined in ctrl.dat is   2 but defined inputs in the KMF file is   1";
        EXPECT_EQ(testing::error_lines(result.log), std::vector<std::string>{line});
        EXPECT_EQ(testing::last_line(result.log), line);
    }
    {
        fixture_turbine turbine;
        with_io(turbine);
        // The inputs agree here, so the comparison goes on to the outputs, 3 declared against 1
        // defined.
        const auto result = translate(turbine.model(), turbine.settings(), table(true, 1, 3));
        EXPECT_EQ(result.model, nullptr);
        const std::string line =
            "Error: Number of outputs defined in ctrl.dat is   3 but defined outputs in the KMF file is   1";
        EXPECT_EQ(testing::error_lines(result.log), std::vector<std::string>{line});
        EXPECT_EQ(testing::last_line(result.log), line);
    }
}

}  // namespace
}  // namespace computation

/*
 * Translates controller outputs and inputs, given by names, words and numbers, into indices, codes
 * and scale factors of the linear model, and writes them back into the same records.
 * resolve_sensors handles all outputs first, then all inputs: the records are resolved one by one,
 * their counts are summed into ndim_y or ndim_u, and the record numbers are tested against that
 * size. Bad input is reported through fail_translation, and the code that follows counts on such a
 * call not returning. drop_flap_inputs belongs before resolve_sensors, because it changes the
 * counts and numbers checked there.
 */
#include "computation/model/sensor_resolution.hpp"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"
#include "numerics/text.hpp"

namespace computation {

namespace {

std::string trimmed(const std::string& word) { return numerics::trim_blanks(word, " \t"); }

// Bounds a count taken from the input to the records that are there: -2 gives 0, and 7 with five
// records gives 5.
int used_count(int count, std::size_t size) { return std::clamp(count, 0, static_cast<int>(size)); }

struct body_match {
    int substructure = 0;
    int body = 0;  // 1-based; 0 when nothing matched
};

struct bearing_match {
    int substructure = 0;
    int body = 0;
    int bearing = 0;  // 1-based; 0 when nothing matched
    const bearing_type* record = nullptr;
};

// The search does not stop at a hit, so when bodies share a name the last one wins, and
// substructure 3 takes precedence over 2 and 1. Both names are trimmed first, and the comparison
// is case sensitive.
body_match find_body(const linear_model& lm, const std::string& name) {
    const std::string wanted = trimmed(name);
    body_match match;
    for (int s = 1; s <= 3; ++s) {
        const substructure_type& sub = lm.substructure(s);
        for (std::size_t k = 0; k < sub.body.size(); ++k) {
            if (trimmed(sub.body[k].name) == wanted) match = {s, static_cast<int>(k + 1)};
        }
    }
    return match;
}

// Walks the bearings of every body and, like find_body, keeps the last match. A null record means
// no match. The pointer refers to the model's own bearing list, so it is valid only while that
// list is unchanged.
bearing_match find_bearing(const linear_model& lm, const std::string& name) {
    const std::string wanted = trimmed(name);
    bearing_match match;
    for (int s = 1; s <= 3; ++s) {
        const substructure_type& sub = lm.substructure(s);
        for (std::size_t k = 0; k < sub.body.size(); ++k) {
            const body_type& body = sub.body[k];
            for (std::size_t j = 0; j < body.bearing.size(); ++j) {
                if (trimmed(body.bearing[j].name) == wanted) {
                    match = {s, static_cast<int>(k + 1), static_cast<int>(j + 1), &body.bearing[j]};
                }
            }
        }
    }
    return match;
}

// Needs a successful match: an empty one would ask for substructure 0 and wrap the body index
// around. The callers test match.body first.
const body_type& body_of(const linear_model& lm, const body_match& match) {
    return lm.substructure(match.substructure).body[static_cast<std::size_t>(match.body - 1)];
}

// The frame word of a force, moment or external load: "local" stays, the
// record's own main-body name becomes "body", anything else becomes
// "substructure" after `warning`. State outputs also keep "global".
std::string frame_word_of(const std::string& written, const std::string& own_body, bool keeps_global,
                          const std::string& warning) {
    const std::string word = trimmed(written);
    if (word == "local") return word;
    if (keeps_global && word == "global") return word;
    if (word == trimmed(own_body)) return "body";
    // An unknown word is not an error: a misspelt frame name ends here, is logged, and resolves to
    // "substructure".
    numerics::log_text(warning);
    return "substructure";
}

std::string output_error(int number, std::string_view after = " has an error.") {
    return translation_message("Error: Output sensor number ", number, after);
}

std::string output_warning(int number) {
    return translation_message("Warning: Output sensor number ", number,
                               ": Coordinate system is interpreted as substructure coordinate system.");
}

void resolve_bearing_outputs(const linear_model& lm, multibody::controller_output_sensors& sensors) {
    for (int i = 0; i < sensors.bearing_output_count; ++i) {
        auto& sensor = sensors.bearing_outputs[static_cast<std::size_t>(i)];
        const bearing_match match = find_bearing(lm, sensor.bearing_name);
        if (match.record == nullptr) {
            fail_translation(output_error(sensor.sensor_number,
                                          " has an error. Bearing " + trimmed(sensor.bearing_name) + " not found."));
        }
        sensor.substructure_index = match.substructure;
        sensor.body_index = match.body;
        sensor.bearing_index = match.bearing;
        sensor.dof_index = match.record->dof_index;
        const int code = multiblade_code_of(sensor.multiblade_form);
        if (code < 0) fail_translation(output_error(sensor.sensor_number));
        sensor.multiblade_code = code;
        const double scale = bearing_output_scale(sensor.units_code, sensor.component);
        // bearing_output_scale returns the literal 0.0 for an unknown units code and a positive
        // factor otherwise, so an exact comparison is enough here.
        if (scale == 0.0) fail_translation(output_error(sensor.sensor_number));
        sensor.scale_factor = scale;
    }
}

// Force and moment vectors (with_node_checks) and state outputs.
void resolve_body_outputs(const linear_model& lm, std::vector<multibody::controller_output_sensor_type>& list,
                          int count, bool with_node_checks, std::string_view quantity) {
    for (int i = 0; i < count; ++i) {
        auto& sensor = list[static_cast<std::size_t>(i)];
        const body_match match = find_body(lm, sensor.main_body_name);
        if (match.body == 0) {
            fail_translation(output_error(sensor.sensor_number, " has an error. Main body " +
                                                                    trimmed(sensor.main_body_name) + " not found."));
        }
        sensor.substructure_index = match.substructure;
        sensor.body_index = match.body;
        // Node 1 is refused with its own message before the element is looked at; values other
        // than 1 and 2 are caught further down. State outputs skip both tests.
        if (with_node_checks && sensor.element_node == 1) {
            fail_translation(output_error(sensor.sensor_number,
                                          ": " + std::string(quantity) +
                                              " can currently not be output from first node on a substructure."));
        }
        // The output matrices read the element of every body sensor, a state
        // output's too; a force or moment vector is taken at the element's
        // second node.
        if (sensor.element_number > body_of(lm, match).nelem) {
            fail_translation(
                output_error(sensor.sensor_number, ": Element number larger than number of elements on body."));
        }
        if (sensor.element_number < 1) fail_translation(output_error(sensor.sensor_number));
        if (with_node_checks && sensor.element_node != 2) {
            fail_translation(output_error(sensor.sensor_number, ": Node " + std::to_string(sensor.element_node) +
                                                                    " is not a node of the element."));
        }
        // State outputs pass with_node_checks as false, and this is also what lets them keep
        // "global". The same word on a force or moment falls through to "substructure" with the
        // warning.
        sensor.frame_word = frame_word_of(sensor.coordinate_system, sensor.main_body_name, !with_node_checks,
                                          output_warning(sensor.sensor_number));
        const int code = multiblade_code_of(sensor.multiblade_form);
        if (code < 0) fail_translation(output_error(sensor.sensor_number));
        sensor.multiblade_code = code;
    }
}

std::string input_sensor_error(int number, std::string_view after = " has an error.") {
    return translation_message("Error: input sensor number ", number, after);
}

std::string input_error(int number, std::string_view after = " has an error.") {
    return translation_message("Error: Input number ", number, after);
}

void resolve_bearing_inputs(const linear_model& lm, multibody::controller_input_channels& channels) {
    for (int i = 0; i < channels.bearing_input_count; ++i) {
        auto& input = channels.bearing_inputs[static_cast<std::size_t>(i)];
        const bearing_match match = find_bearing(lm, input.bearing_name);
        if (match.record == nullptr) {
            fail_translation(input_sensor_error(input.input_number,
                                                " has an error. Bearing " + trimmed(input.bearing_name) + " not found."));
        }
        input.bearing_number = match.record->bearing_number;
        const int code = multiblade_code_of(input.multiblade_form);
        if (code < 0) fail_translation(input_sensor_error(input.input_number));
        input.multiblade_code = code;
    }
}

// External forces (rotation_offset 0: translation DOFs 1..3 of the end
// node) and moments (3: rotation DOFs 4..6). Cosine and sine inputs land on
// the second and third blade instance, one blade stride further each.
void resolve_load_inputs(const linear_model& lm, std::vector<multibody::controller_input_sensor_type>& list,
                         int count, int rotation_offset) {
    // The DOF count of one rotor instance is the distance between the same DOF on neighbouring
    // blade instances.
    const std::int32_t blade_stride = lm.substructure(3).ndofs;
    for (int i = 0; i < count; ++i) {
        auto& input = list[static_cast<std::size_t>(i)];
        const body_match match = find_body(lm, input.main_body_name);
        if (match.body == 0) {
            fail_translation(input_error(input.input_number,
                                         " has an error. Main body " + trimmed(input.main_body_name) + " not found."));
        }
        const body_type& body = body_of(lm, match);
        if (input.element_number > body.nelem) {
            fail_translation(input_error(input.input_number, ": Element number larger than number of elements on body."));
        }
        // The DOF below is read from the element: element 0 or below names none.
        if (input.element_number < 1) fail_translation(input_error(input.input_number));
        // Components 1..3 are the x, y and z direction; any other would land
        // on another DOF of the node or of the element before it.
        if (input.direction < 1 || input.direction > 3) {
            fail_translation(input_error(input.input_number, ": Component " + std::to_string(input.direction) +
                                                                 " is not 1, 2 or 3."));
        }
        input.frame_word = frame_word_of(
            input.coordinate_system, input.main_body_name, false,
            translation_message("Warning: Input number ", input.input_number,
                                ": Coordinate system is interpreted as substructure coordinate system."));
        const int code = multiblade_code_of(input.multiblade_form);
        if (code < 0) fail_translation(input_error(input.input_number));
        input.multiblade_code = code;
        const std::int32_t d = body.element[static_cast<std::size_t>(input.element_number - 1)].dof[0];
        // The - 1 is needed because direction counts from 1: a collective force in direction 1
        // lands on d itself. With a stride of 60, a cosine moment (code 1, offset 3) in direction
        // 2 on an element with d = 13 gets 60 + 13 - 1 + 3 + 2 = 77.
        input.dof_index = blade_stride * code + d - 1 + rotation_offset + input.direction;
    }
}

void resolve_flap_inputs(const linear_model& lm, multibody::controller_input_channels& channels) {
    // With no flap sections in the model, every flap number fails the range test below, so flap
    // inputs have to be removed with drop_flap_inputs beforehand.
    const int nflaps = lm.flap_gradients.nflaps;
    for (int i = 0; i < used_count(channels.flap_input_count, channels.flap_inputs.size()); ++i) {
        auto& input = channels.flap_inputs[static_cast<std::size_t>(i)];
        const int code = multiblade_code_of(input.multiblade_form);
        if (code < 0) fail_translation(input_sensor_error(input.input_number));
        // The flap columns of one multi-blade code are the model's flap
        // sections 1..nflaps; another number would take a column of the
        // neighbouring code, or none.
        if (input.flap_number < 1 || input.flap_number > nflaps) {
            fail_translation(input_sensor_error(input.input_number, ": Flap number " +
                                                                        std::to_string(input.flap_number) +
                                                                        " is not a flap section 1 to " +
                                                                        std::to_string(nflaps) + "."));
        }
        input.multiblade_code = code;
        // Columns are grouped by code, nflaps to a group. With nflaps = 3, flap 2 as sine (code 2)
        // gets column 3 * 2 + 2 = 8, and the possible columns run from 1 to 9.
        input.flap_column = nflaps * code + input.flap_number;
    }
}

// Every record's number (a row of the output matrices or a column of the
// input matrices) lies in 1..limit; `error` gives the line of one that does
// not.
template <class Record, class Error>
void check_numbers(std::initializer_list<std::pair<const std::vector<Record>*, int>> families,
                   std::int32_t Record::*number, int limit, Error error) {
    // The pairs hold pointers to the lists, so no records are copied, and the member pointer
    // selects the number field to read. Only the range is tested here; records are not compared
    // with each other.
    for (const auto& [list, count] : families) {
        for (int i = 0; i < used_count(count, list->size()); ++i) {
            const int n = (*list)[static_cast<std::size_t>(i)].*number;
            if (n < 1 || n > limit) fail_translation(error(n));
        }
    }
}

// When the flap input lines are dropped (no flap model), the lines kept
// are numbered 1..n_u again in their order, so that every input number is a
// column of the input matrices.
void renumber_kept_inputs(multibody::controller_input_channels& channels) {
    // Pointers allow one sort across four separate lists while each record stays in its own list.
    // They remain valid because none of the lists is resized here.
    std::vector<multibody::controller_input_sensor_type*> kept;
    const auto take = [&](std::vector<multibody::controller_input_sensor_type>& list, int count) {
        const auto n = std::min(static_cast<std::size_t>(std::max(count, 0)), list.size());
        for (std::size_t i = 0; i < n; ++i) kept.push_back(&list[i]);
    };
    take(channels.bearing_inputs, channels.bearing_input_count);
    take(channels.esys_force_inputs, channels.esys_force_input_count);
    take(channels.force_inputs, channels.force_input_count);
    take(channels.moment_inputs, channels.moment_input_count);
    // Stability settles equal numbers: they keep the order in which the lists were taken, bearings
    // first and moments last.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto* a, const auto* b) { return a->input_number < b->input_number; });
    // Closes the gaps the flap lines leave: kept numbers 1, 3, 4 and 6 become 1, 2, 3 and 4.
    for (std::size_t i = 0; i < kept.size(); ++i) kept[i]->input_number = static_cast<std::int32_t>(i + 1);
}

}  // namespace

void drop_flap_inputs(multibody::controller_input_channels& channels) {
    if (channels.flap_input_count < 1) return;
    for (auto& input : channels.flap_inputs) input = multibody::controller_input_sensor_type{};
    channels.flap_input_count = 0;
    // The later range test depends on this step: with the flaps gone, an input still numbered 4
    // among three kept ones would lie above ndim_u = 3 and be rejected.
    renumber_kept_inputs(channels);
    channels.input_channel_total = channels.bearing_input_count + channels.esys_force_input_count +
                                   channels.force_input_count + channels.moment_input_count;
}

// The code doubles as the multiplier in dof_index and flap_column, so the values 0, 1 and 2 must
// stay in the order of the blade instances. The match is exact after trimming: "Cosine" or an
// empty word gives -1, which the resolve functions treat as an error.
int multiblade_code_of(const std::string& word) {
    const std::string w = trimmed(word);
    if (w == "no" || w == "collective") return 0;
    if (w == "cosine") return 1;
    if (w == "sine") return 2;
    return -1;
}

// Component 2 selects the speed factor and other values the degree factor, except that quantities
// 1 and 5 ignore the component. For quantity 2, 1 rad/s becomes 30 / pi = 9.549 rpm and 1 rad
// becomes 57.296 degrees. An unlisted quantity gives 0.0, which the caller takes as an error.
double bearing_output_scale(int quantity, int component) {
    const double to_degrees = 180.0 / translation_pi;
    const double to_rpm = 30.0 / translation_pi;
    const bool speed = component == 2;
    switch (quantity) {
        case 1: return 1.0;
        case 2: return speed ? to_rpm : to_degrees;
        case 3:
        case 4: return speed ? 1.0 : to_degrees;
        case 5: return to_degrees;
        default: return 0.0;
    }
}

void resolve_sensors(translation_context& context) {
    linear_model& lm = context.result;
    multibody::korvalin2_input& input = context.model.korvalin2;
    multibody::controller_output_sensors& outputs = input.output_sensors;
    multibody::controller_input_channels& inputs = input.input_channels;

    // The lookups read bodies, elements, bearings, DOF numbers and flap sections of the linear
    // model, so these must be complete before this function runs.
    resolve_bearing_outputs(lm, outputs);
    resolve_body_outputs(lm, outputs.force_outputs, outputs.force_output_count, true, "Forces");
    resolve_body_outputs(lm, outputs.moment_outputs, outputs.moment_output_count, true, "Moments");
    resolve_body_outputs(lm, outputs.state_outputs, outputs.state_output_count, false, {});
    linear_model_dimensions& d = lm.dimensions;
    // The sum has to be known before the check below, since the four lists share one numbering:
    // with 2 bearing, 1 force and 3 state outputs, numbers 1 to 6 are accepted whichever list a
    // record is in.
    d.ndim_y = outputs.bearing_output_count + outputs.force_output_count + outputs.moment_output_count +
               outputs.state_output_count;
    // Sensor numbers are the rows of the output matrices.
    check_numbers<multibody::controller_output_sensor_type>(
        {{&outputs.bearing_outputs, outputs.bearing_output_count},
         {&outputs.force_outputs, outputs.force_output_count},
         {&outputs.moment_outputs, outputs.moment_output_count},
         {&outputs.state_outputs, outputs.state_output_count}},
        &multibody::controller_output_sensor_type::sensor_number, d.ndim_y,
        [](int number) { return output_error(number); });

    resolve_bearing_inputs(lm, inputs);
    resolve_load_inputs(lm, inputs.force_inputs, inputs.force_input_count, 0);
    resolve_load_inputs(lm, inputs.moment_inputs, inputs.moment_input_count, 3);
    resolve_flap_inputs(lm, inputs);
    // Records in esys_force_inputs have no lookup above, but they take up input columns too, so
    // they are counted here and their numbers are checked with the rest.
    d.ndim_u = inputs.bearing_input_count + inputs.esys_force_input_count + inputs.force_input_count +
               inputs.moment_input_count + inputs.flap_input_count;
    // Input numbers are the columns of the input matrices.
    check_numbers<multibody::controller_input_sensor_type>(
        {{&inputs.bearing_inputs, inputs.bearing_input_count},
         {&inputs.esys_force_inputs, inputs.esys_force_input_count},
         {&inputs.force_inputs, inputs.force_input_count},
         {&inputs.moment_inputs, inputs.moment_input_count},
         {&inputs.flap_inputs, inputs.flap_input_count}},
        &multibody::controller_input_sensor_type::input_number, d.ndim_u,
        [](int number) { return input_error(number); });
    // For counts that are not negative, the product reaches 1 only with at least one output and
    // one input; 4 outputs and no inputs give k_false.
    lm.model_has_io = d.ndim_y * d.ndim_u >= 1 ? k_true : k_false;

    // A plain operational-data file declares no counts: only the
    // controller's file is compared with the model.
    if (context.points.from_controller_file) {
        const std::string file = trimmed(input.controller_data_file_name);
        const auto count_error = [&](std::string_view what, int declared, std::string_view kmf, int defined) {
            return numerics::format_text("(A,I3,A,I3)", {"Error: Number of " + std::string(what) + " defined in " +
                                                             file + " is ",
                                                         static_cast<long long>(declared),
                                                         " but defined " + std::string(kmf) + " in the KMF file is ",
                                                         static_cast<long long>(defined)});
        };
        // The table's columns store B as s x u and C as y x s, so they fit the model only if u
        // equals ndim_u and y equals ndim_y. Inputs are compared first, so when both differ the
        // message is about the inputs.
        if (d.ndim_u != context.points.controller_inputs) {
            fail_translation(count_error("inputs", context.points.controller_inputs, "inputs", d.ndim_u));
        }
        if (d.ndim_y != context.points.controller_outputs) {
            fail_translation(count_error("outputs", context.points.controller_outputs, "outputs", d.ndim_y));
        }
    }
}

}  // namespace computation

/*
 * Walks a sensor set and, for each record of its family, finds the sensor case, builds a view of
 * the observed rotor and lets the case compute its channels. Values flow from the case through a
 * record sink, which turns channel offsets into record numbers and calls the result writer. The
 * two walks share the view, the rule for labels and the treatment of lines that cannot be
 * evaluated. One keeps its memory in the model's outputs, the other in a local that ends with the
 * call.
 */
#include "multibody/output/aero_sensors.hpp"

#include <algorithm>
#include <array>

#include "multibody/aero/aero_rotor.hpp"
#include "multibody/loads/load_link.hpp"
#include "multibody/output/aero/aero_sensor_engine.hpp"
#include "multibody/output/sensor_output.hpp"
#include "multibody/topology/topology.hpp"
#include "multibody/wind/wind_model.hpp"
#include "numerics/log.hpp"
#include "numerics/text.hpp"

namespace multibody {

namespace {

// Channels of a case go to the records from `first` on.
class record_sink final : public aero_channel_sink {
public:
    record_sink(output_block_type& set, std::string_view word, const output_context& context)
        : set_(set), word_(word), context_(context) {}
    // Offsets count from 0 while records count from 1: with first = 5, offset 2 lands on record 7.
    void put(int offset, const output_value_type& value) override {
        write_sensor_output(first + offset, value, word_, set_, context_);
    }
    // Has to be set to the line's own record before its case runs; a stale value would send the
    // channels to an earlier line's records.
    int first = 1;

private:
    output_block_type& set_;
    std::string_view word_;
    const output_context& context_;
};

// Word "1" asks for labels in any format, the two controller formats at every word. Trailing
// blanks are trimmed first because the comparison is exact.
bool labels_wanted(std::string_view word, const output_block_type& set) {
    const std::string_view format = numerics::trim_trailing_blanks(set.data_format);
    return protocol_word(word) == "1" || format == "velk_dll" || format == "type2_dll";
}

// The view of rotor `index` of the model's aero lists.
aero_rotor_view rotor_view(const output_context& context, std::size_t index, const aero_rotor_type* rotor,
                           const aero_input_type* input) {
    aero_rotor_view view;
    view.rotor = rotor;
    view.input = input;
    // The first source present wins: the per-rotor call, then the rotor links, then the context's
    // single set, which is used for the first rotor alone. A later rotor with none of them keeps
    // the view's initial list, whose size the "aero_mr" walk tests.
    if (context.rotor_blade_frames) {
        view.blade_frames = context.rotor_blade_frames(index);
    } else if (context.rotor_links != nullptr && index < context.rotor_links->size()) {
        view.blade_frames = (*context.rotor_links)[index].blade_frames;
    } else if (index == 0) {
        view.blade_frames = context.blade_frames;
    }
    view.wind = context.wind;
    view.time = context.clock.time;
    view.pi = context.pi;
    if (context.topology != nullptr) view.main_bodies = context.topology->main_bodies;
    view.blade_centre_lines = context.blade_centre_lines;
    return view;
}

std::array<double, sensor_param_count> params_of(const result_sensor_type& record) { return record.params; }

// Empty channels on the `count` records of a line that cannot be evaluated.
void empty_channels(int count, output_value_type& value, bool labels, record_sink& sink) {
    set_empty_channel(value, "-", labels);
    // A count of 0 still empties one record, the line's own; a count of 3 empties offsets 0 to 2.
    for (int k = 0; k < std::max(count, 1); ++k) sink.put(k, value);
}

}  // namespace

void evaluate_aero_sensors(const output_context& context, std::string_view word, output_block_type& set, bool) {
    if (context.aero == nullptr || context.aero->rotors.empty()) return;
    aero_lists& aero = *context.aero;
    const aero_input_type* input = aero.inputs.empty() ? nullptr : &aero.inputs.front();
    const aero_rotor_view view = rotor_view(context, 0, &aero.rotors.front(), input);
    const bool labels = labels_wanted(word, set);
    output_value_type value;
    record_sink sink(set, word, context);
    int i = 1;
    while (i <= set.nsensors()) {
        const result_sensor_type& record = set.sensor(i);
        const aero_sensor_case* sensor_case =
            numerics::trim_trailing_blanks(record.word(1)) == "aero"
                ? find_aero_sensor_case(numerics::trim_trailing_blanks(record.word(2)), false)
                : nullptr;
        if (sensor_case == nullptr) {
            ++i;
            continue;
        }
        sink.first = i;
        int written = sensor_case->records;
        if (sensor_case->needs_input && input == nullptr) {
            empty_channels(written, value, labels, sink);
        } else {
            const auto params = params_of(record);
            // The case's returned count replaces the table's and decides how far the walk moves: 3
            // channels at record 4 lead to record 7.
            written = evaluate_aero_sensor_case(*sensor_case, view, params, context.outputs.aero_memory, value, labels,
                                                sink);
        }
        // The floor of 1 keeps the loop advancing when a count is 0.
        i += std::max(written, 1);
    }
}

void evaluate_aero_mr_sensors(const output_context& context, std::string_view word, output_block_type& set, bool) {
    const int n = set.nsensors();
    if (n < 1) return;
    const bool labels = labels_wanted(word, set);
    output_value_type value;
    record_sink sink(set, word, context);
    // The kept values of this family are its own, and like its value block
    // they last one evaluation: no "aero_mr" case reads what another left.
    aero_sensor_memory memory;
    for (int i = 1; i <= n; ++i) {
        const result_sensor_type& record = set.sensor(i);
        if (numerics::trim_trailing_blanks(record.word(1)) != "aero_mr") continue;
        const aero_sensor_case* sensor_case =
            find_aero_sensor_case(numerics::trim_trailing_blanks(record.word(2)), true);
        if (sensor_case == nullptr) continue;
        sink.first = i;
        aero_rotor_type* rotor = nullptr;
        aero_input_type* input = nullptr;
        std::size_t index = 0;
        if (sensor_case->needs_rotor) {
            const std::string_view name = record.word(3);
            if (context.aero != nullptr) {
                rotor = find_aero_rotor(*context.aero, name);
                // Settings are looked up only after the rotor was found, so an unknown rotor name
                // does not start a second lookup.
                if (rotor != nullptr && sensor_case->needs_input) input = find_aero_input(*context.aero, name);
            } else {
                aero_lists none;  // gives the lookup's message
                find_aero_rotor(none, name);
            }
            // This exit has to precede the index search below: that loop has no end test and
            // relies on rotor pointing at an element of the model's list. It also covers a context
            // without aero lists, where rotor stayed null.
            if (rotor == nullptr || (sensor_case->needs_input && input == nullptr)) {
                empty_channels(sensor_case->records, value, labels, sink);
                continue;
            }
            while (&context.aero->rotors[index] != rotor) ++index;
        }
        const aero_rotor_view view = rotor_view(context, index, rotor, input);
        // Blade values, azimuths and rotor-plane values of a rotor after the
        // first need its blades' frames: without them they would read 0.
        if (index > 0 && rotor != nullptr && view.blade_frames.size() < rotor->blades.size()) {
            numerics::log("*** ERROR *** Blade frames of aero rotor ", numerics::trim_trailing_blanks(record.word(3)),
                          " not available :: Output sensor neglected");
            empty_channels(sensor_case->records, value, labels, sink);
            continue;
        }
        const auto params = params_of(record);
        evaluate_aero_sensor_case(*sensor_case, view, params, memory, value, labels, sink);
    }
}

}  // namespace multibody

/*
 * Looks up single elements of the arrays exchanged with controller DLLs and writes them out as
 * sensor channels. The evaluator walks the records of a set, finds the DLL entry by position or by
 * name, and asks small lookup helpers for an optional number. An empty optional stands for
 * whatever could not be found, so the different failures meet at the end of the loop, where zero
 * and placeholder labels go out.
 */
#include "multibody/output/dll_sensors.hpp"

#include <optional>
#include <string>

#include "multibody/output/output_numbers.hpp"
#include "multibody/output/sensor_output.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"
#include "numerics/text.hpp"

namespace multibody {

namespace {

// Element e (1-based) of an array of which the DLL interface declares `size`
// elements; none outside 1..size or beyond what the array holds.
template <class Array, class Value>
std::optional<double> element(const Array& array, std::int32_t size, std::int32_t e, Value get) {
    // The declared size and the real array length are both limits, since the array may be shorter
    // than declared. With size 5 and 3 stored values, e = 3 reads index 2 and e = 4 gives none.
    // Testing e < 1 first keeps zero and negative numbers out of the unsigned index.
    if (e < 1 || e > size || static_cast<std::size_t>(e) > array.size()) return std::nullopt;
    return get(array[static_cast<std::size_t>(e - 1)]);
}

double plain(double v) { return v; }
double of_value(const output_value_type& v) { return v.value; }

// Tests each pointer on the way before following the next, so a DLL whose output list is not set
// up yields none.
std::optional<double> sent_value(const dll_entry_type& entry, std::int32_t e) {
    if (entry.kind == "velk_dll" && entry.velk && entry.velk->output)
        return element(entry.velk->output->dll_values, entry.velk->n_to, e, of_value);
    if (entry.kind == "type2_dll" && entry.type2 && entry.type2->update && entry.type2->update->output)
        return element(entry.type2->update->output->dll_values, entry.type2->update->n_send, e, of_value);
    return std::nullopt;
}

std::optional<double> returned_value(const dll_entry_type& entry, std::int32_t e) {
    if (entry.kind == "velk_dll" && entry.velk && entry.velk->exchange)
        return element(entry.velk->exchange->received_values, entry.velk->n_from, e, plain);
    if (entry.kind == "type2_dll" && entry.type2 && entry.type2->update && entry.type2->update->exchange)
        return element(entry.type2->update->exchange->received_values, entry.type2->update->n_recv, e, plain);
    return std::nullopt;
}

std::string labels(std::string_view format, std::initializer_list<numerics::format_item> items) {
    return numerics::format_text(format, items);
}

}  // namespace

void evaluate_dll_sensors(const dll_list* list, std::string_view word, output_block_type& set,
                          const output_context& context) {
    // A null list counts as zero DLLs, so the count > 0 tests below also guard the use of
    // list->entry.
    const std::int32_t count = list != nullptr ? list->count() : 0;
    output_value_type value;
    for (int i = 1; i <= set.nsensors(); ++i) {
        const result_sensor_type& record = set.sensor(i);
        if (numerics::trim_trailing_blanks(record.word(1)) != "dll") continue;
        const std::string_view form = numerics::trim_trailing_blanks(record.word(2));
        // The text after "#", one blank after the element.
        std::string d(numerics::trim_trailing_blanks(record.description));
        // A text of blanks alone has no first non-blank character and is erased whole; the labels
        // put back exactly one blank.
        d.erase(0, d.find_first_not_of(' ') == std::string::npos ? d.size() : d.find_first_not_of(' '));
        std::optional<double> source;
        if (form == "outvec" || form == "inpvec") {
            const std::int32_t n = round_to_int32(record.param(1));
            const std::int32_t e = round_to_int32(record.param(2));
            if (count > 0 && n >= 1 && n <= count) {
                const dll_entry_type& entry = list->entry(n);
                source = form == "outvec" ? sent_value(entry, e) : returned_value(entry, e);
            }
            if (source) {
                // For n = 1, e = 3 and the text "torque" the result is "DLL : 1 outvec :  3
                // torque", with the numbers right-aligned in two columns.
                value.description = labels("(A,I2,A,I2,A)", {std::string("DLL :"), static_cast<long long>(n),
                                                             " " + std::string(form) + " : ",
                                                             static_cast<long long>(e), " " + d});
                value.name = labels("(A,I2,A,I2)", {std::string(form == "outvec" ? "DLL out " : "DLL inp "),
                                                    static_cast<long long>(n), std::string(": "),
                                                    static_cast<long long>(e)});
            }
        } else if (form == "velk_dll" || form == "type2_dll") {
            const std::string_view name = numerics::trim_trailing_blanks(record.word(3));
            const std::string_view vector = numerics::trim_trailing_blanks(record.word(4));
            const std::int32_t e = round_to_int32(record.param(1));
            const std::int32_t n = list != nullptr ? find_dll_by_name(*list, name) : -1;
            // This test comes before the result of the name search is used, so a wrong vector word
            // is logged even if the name is unknown too; source stays empty and the channel is
            // still written.
            if (vector != "outvec" && vector != "inpvec") {
                numerics::log("*** ERROR *** Error in ", form,
                              " output command. Only \"outvec\" or \"inpvec\" available");
            } else if (count > 0 && n >= 1 && n <= count && list->entry(n).kind == form) {
                // The kind had to match as well: a type2_dll entry named on a velk_dll line counts
                // as not found.
                const dll_entry_type& entry = list->entry(n);
                if (form == "velk_dll") {
                    source = vector == "outvec" ? sent_value(entry, e) : returned_value(entry, e);
                } else if (vector == "outvec") {
                    // Reads values_sent, whereas sent_value takes the numbered form's element from
                    // dll_values of the output list; n_send is the limit in both.
                    source = element(entry.type2->update->values_sent, entry.type2->update->n_send, e, plain);
                } else {
                    source = returned_value(entry, e);
                }
            }
            if (source) {
                const std::string before = form == "velk_dll"
                                               ? "velk_dll :" + std::string(name) + " " + std::string(vector) + " : "
                                               : std::string(name) + " " + std::string(vector) + " ";
                value.description = labels("(A,I2,A)", {before, static_cast<long long>(e), " " + d});
                // The short name shows the position found by the search, so it looks the same as
                // for a numbered line.
                value.name = labels("(A,I2,A,I2)", {std::string(vector == "outvec" ? "DLL out " : "DLL inp "),
                                                    static_cast<long long>(n), std::string(": "),
                                                    static_cast<long long>(e)});
            }
        } else {
            // A second word of another form writes nothing at all, not even an empty channel.
            continue;
        }
        if (source) {
            value.value = *source;
        } else {
            value.value = 0.0;
            value.description = " Empty";
            value.name = " Empty";
        }
        value.unit = "-";
        write_sensor_output(i, value, word, set, context);
    }
}

void evaluate_dll_family(const output_context& context, std::string_view word, output_block_type& set, bool) {
    evaluate_dll_sensors(context.dlls, word, set, context);
}

}  // namespace multibody

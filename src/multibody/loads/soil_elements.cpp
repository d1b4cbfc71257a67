/*
 * Reads soil commands into a list of elements and prepares each element's sections for the load
 * calculation. While a block is read, each sub-block appends one element, and every accepted `set`
 * adds a spring whose table is loaded at once. Once the main bodies and their centre lines exist,
 * the placing pass creates the sections and gives them their undeformed geometry. The state pass
 * runs last, because it copies the current positions and frames written by the link kinematics and
 * looks up slopes in the tables loaded during reading.
 */
#include "multibody/loads/soil_elements.hpp"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "multibody/body/c2_def.hpp"
#include "multibody/body/main_body.hpp"
#include "multibody/body/main_body_lookup.hpp"
#include "multibody/command/command_reader.hpp"
#include "multibody/command/reader_support.hpp"
#include "multibody/loads/load_block_lines.hpp"
#include "multibody/loads/soil_datafile.hpp"
#include "multibody/loads/soil_springs.hpp"
#include "numerics/log.hpp"

namespace multibody {

namespace {

// An empty or shorter word comes back unchanged, since position 0 is valid for any string.
std::string first_characters(const std::string& word) { return word.substr(0, word_length); }

}  // namespace

void read_soil_block(command_file_type*& current, std::unique_ptr<soil_element_list>& list) {
    if (!list) list = std::make_unique<soil_element_list>();
    block_reader_state state;
    while (state.next(current)) {
        const std::string& first = state.word(1);
        if (first == "begin") {
            if (state.word(2) == "soil_element") {
                // The element joins the list before its commands are read, so it stays there even
                // when its sub-block ends early. False means the file ran out inside the
                // sub-block, leaving no further lines for this loop.
                if (!read_soil_element(current, append_soil_element(*list))) return;
            } else {
                log_in_unknown_block(current, state.word(2));
            }
        } else if (first.empty()) {
            continue;
        } else if (first == ";") {
            numerics::log("*** ERROR *** Command line ignored. Line number: ", current->line_number,
                          " Masterfile name: ", current->name);
        } else if (first == "end") {
            numerics::log("Soil commands read with succes");
            return;
        } else {
            log_in_unknown_command(current);
        }
    }
}

soil_element_type& append_soil_element(soil_element_list& list) {
    soil_element_type& element = list.elements.emplace_back();
    list.count = static_cast<std::int32_t>(list.elements.size());
    return element;
}

// Springs sit in a vector, so appending one may move the earlier ones: a returned reference holds
// only until the next append to the same element.
soil_spring_type& append_soil_spring(soil_element_type& element) {
    soil_spring_type& spring = element.springs.emplace_back();
    element.spring_count = static_cast<std::int32_t>(element.springs.size());
    return spring;
}

bool read_soil_element(command_file_type*& current, soil_element_type& element) {
    bool has_main_body = false, has_data_file = false, has_sections = false, has_set = false;
    block_reader_state state;
    while (state.next(current)) {
        const std::string& first = state.word(1);
        if (first == "body_name" || first == "mbdy_name") {
            element.main_body_name = first_characters(state.word(2));
            has_main_body = true;
        } else if (first == "datafile") {
            element.data_file_name = first_characters(state.word(2));
            has_data_file = true;
        } else if (first == "set") {
            std::int32_t set = 0;
            if (!read_whole_count(current, state.command, 2, "set number", set)) return true;
            // The table is read as soon as `set` is met, so the file name must already be known.
            // Each `set` uses the latest `datafile`, which lets one element combine tables from
            // several files.
            if (!has_data_file) {
                numerics::log("*** ERROR *** Error in soil element input, filename not specified before set, line",
                              current->line_number);
                return true;
            }
            element.set_number = set;
            // The spring is appended first because read_soil_datafile fills the element's last
            // spring. Set 1 followed by set 2 gives two springs, and set_number ends as 2.
            append_soil_spring(element);
            read_soil_datafile(element);
            has_set = true;
        } else if (first == "soilsections") {
            element.section_distribution = first_characters(state.word(2));
            // The refused name is already stored, and place_soil_sections tests it again to leave
            // the element without sections.
            if (element.section_distribution != "uniform") return true;
            std::int32_t count = 0;
            if (!read_rounded_count(current, state.command, 3, whole_number::round, "section count", count)) {
                return true;
            }
            if (!load_section_count_allowed(count, "soil sections")) return true;
            // Two sections are the minimum that puts one at each end of the centre line; a count
            // of 1 becomes 2.
            if (count < 2) {
                numerics::log("*** ERROR *** Number of soil sections less than 2 - ERROR");
                numerics::log("*** ERROR *** Number of soil sections is set to 2 - continuing");
                count = 2;
            }
            element.section_count = count;
            has_sections = true;
        } else if (first == "damping_k_factor") {
            // Read into a local, so a failed read leaves the element's damping factor as it was.
            double factor = 0.0;
            int status = 0;
            read_command_parameters(state.command, 2, 1, &factor, status);
            if (status != 0) return true;
            element.damping_factor = factor;
        } else if (first.empty()) {
            continue;
        } else if (first == "end") {
            // The flags only choose the message. Without an accepted `soilsections` line
            // section_count stays 0, and the element later gets no sections.
            if (has_main_body && has_data_file && has_sections && has_set) {
                numerics::log("Soil element commands read with succes");
            } else {
                numerics::log("*** ERROR *** Not all needed soil element commands present - ERROR");
            }
            return true;
        } else {
            log_in_unknown_command(current);
        }
    }
    return false;
}

void init_soil_elements(soil_element_list* list, std::span<main_body_type> main_bodies) {
    if (!list) return;
    for (soil_element_type& element : list->elements) place_soil_sections(element, main_bodies);
}

void place_soil_sections(soil_element_type& element, std::span<main_body_type> main_bodies) {
    // The lookup comes before the distribution test, so an unknown main body stops the model even
    // for an element that would get no sections.
    main_body_type& main_body = find_main_body(main_bodies, element.main_body_name);
    // The clamp keeps a negative count from turning into a huge unsigned size. Assigning replaces
    // all earlier sections, so this must run before a link stores their addresses.
    element.sections.assign(static_cast<std::size_t>(std::max(element.section_count, 0)), soil_section_type{});
    if (element.section_distribution != "uniform" || !main_body.c2_def) {
        element.sections.clear();
        return;
    }
    c2_def_type& centre_line = *main_body.c2_def;
    const double length = c2_curve_length(centre_line);
    const std::size_t n = element.sections.size();
    // n sections bound n - 1 intervals: length 10 with 5 sections gives spacing 2.5 and distances
    // 0, 2.5, 5, 7.5 and 10. A single section would stay at the start, without a division by zero.
    const double spacing = n > 1 ? length / static_cast<double>(n - 1) : 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        soil_section_type& section = element.sections[i];
        const double distance = static_cast<double>(i) * spacing;
        // The curve parameter is the distance over the chord length.
        const double s = length > 0.0 ? distance / length : 0.0;
        evaluate_c2_curve(centre_line, s, section.initial_position, section.initial_frame);
        section.initial_frame_t = section.initial_frame.transpose();
        section.distance = distance;
    }
    // Calling back() on an empty vector is undefined, so an element without sections leaves here.
    if (n == 0) return;
    const double last = element.sections.back().distance;
    for (soil_section_type& section : element.sections) {
        // Scaled by the last section's distance, the same measure the load link sorts by: 7.5 of
        // 10 gives 0.75. On a centre line of zero length every section gets 0.
        section.relative_distance = last != 0.0 ? section.distance / last : 0.0;
    }
}

void init_soil_states(soil_element_list* list) {
    if (!list) return;
    for (soil_element_type& element : list->elements) init_soil_section_states(element);
}

void init_soil_section_states(soil_element_type& element) {
    for (soil_section_type& section : element.sections) {
        section.reference_position = section.position;
        section.reference_frame = section.frame;
        // Sized on the first call only; a later call overwrites the slopes in place. The loop
        // below checks both lengths, so a spring added in between would get no slope instead of
        // writing past the end.
        if (section.reference_slopes.empty()) section.reference_slopes.assign(element.springs.size(), 0.0);
        for (std::size_t k = 0; k < element.springs.size() && k < section.reference_slopes.size(); ++k) {
            // Component 2 is global z, the depth coordinate of the tables. The slope inherits the
            // factor 1000 applied to the table values on reading.
            section.reference_slopes[k] = soil_table_slope(section.position(2), 0.0, element.springs[k],
                                                           element.interpolation_method);
        }
    }
}

}  // namespace multibody

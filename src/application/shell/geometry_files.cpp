/*
 * Formats the structural and aerodynamic geometry of a linear model as fixed-width text tables and
 * writes them to files the user names. The line builders only read the model and return complete
 * tables in memory; the save commands obtain the name and pass the tables to the file writer.
 * Positions and orientations come from the first stored state of a substructure, section
 * properties from its bodies. The element tables cover substructures 1 to 3, while the aerodynamic
 * point and blade tables use the last body of substructure 3. Missing model data shortens a table
 * to its headings instead of failing.
 */
#include "application/shell/geometry_files.hpp"

#include <algorithm>

#include "application/shell/file_dialogs.hpp"
#include "application/shell/result_file_output.hpp"
#include "numerics/constants.hpp"
#include "numerics/fortran_io.hpp"

namespace application {

namespace {

using computation::body_aero_type;
using computation::body_type;
using computation::element_type;
using computation::linear_model;
using computation::matrix3;
using computation::vector3;
using numerics::format_item;

// Only the first record is kept. The format must therefore hold all items on one line, since
// Fortran formatting continues surplus items on further records, which would be lost here. Spare
// fields do no harm, which is why several formats allow more columns than they get.
std::string record(std::string_view format, const std::vector<format_item>& items) {
    return numerics::format_records(format, items).front();
}

// The I2 field pads single digits with a blank, as in "Elements of body no.  1", and has room for
// numbers up to 99.
std::string numbered(const char* text, int n) { return record("(A,I2)", {std::string(text), static_cast<long long>(n)}); }

std::string titles(std::string_view format, std::initializer_list<const char*> texts) {
    std::vector<format_item> items;
    // Every title goes into an 18-character field, matching the 18-wide numbers below it. Shorter
    // texts are right-justified; a longer one would lose its end.
    for (const char* t : texts) items.emplace_back(std::string(t));
    return record(format, items);
}

const std::string dash_line(81, '-');
const std::string dash_field(18, '-');
const std::string element_positions_title =
    "Position and orientation of elements in substructure coordinates (unloaded blade)";
const std::string chord_positions_title =
    "Position and orientation of chords in substructure coordinates (unloaded blade)";

// The eighteen section values with the pitch in degrees and the moduli in GPa.
std::vector<format_item> section_values(const element_type& e, double rad_to_deg, double s_value) {
    // The order is shared with section_titles and with the formats of both element tables, so a
    // value added or moved here must be changed there too. The caller supplies the curve
    // coordinate, because the plot table prints each element at two of them. A modulus of 2.1e11
    // Pa is printed as 210.
    return {e.length,   s_value,         e.m,         e.x_cg,      e.y_cg,    e.ri_x,    e.ri_y,
            e.mass_pitch * rad_to_deg,  e.x_sh,      e.y_sh,      e.e_modulus * 1e-9,  e.g_modulus * 1e-9,
            e.i_x,      e.i_y,           e.k_torsion, e.k_x,       e.k_y,     e.area};
}

// Takes a 1-based body number, which must be at least 1: 0 would pass the size test and then index
// before the first body. The result points into the model and is null when the substructure has no
// state or its first state has fewer bodies.
const computation::body_state_type* reference_body(const linear_model& model, int n, int b) {
    const auto& states = model.substructure(n).state;
    if (states.empty()) return nullptr;
    const auto& bodies = states.front().body;
    return static_cast<std::size_t>(b) <= bodies.size() ? &bodies[static_cast<std::size_t>(b - 1)] : nullptr;
}

// Four lines per element or point: a number and one column of values per row,
// each matrix column written downwards over the three rows.
void vertical_block(std::vector<std::string>& lines, int number, const std::vector<vector3>& columns, int dashes) {
    // The opening part of the format is added per row: four columns give "(I18,4F18.6)" for the
    // first row and "(A18,4F18.6)" for the other two.
    const std::string values = std::to_string(columns.size()) + "F18.6)";
    for (int row = 0; row < 3; ++row) {
        std::vector<format_item> items;
        if (row == 0) {
            items.emplace_back(static_cast<long long>(number));
        } else {
            // An empty text fills the number column with 18 blanks, so the values stay aligned
            // under those of the first row.
            items.emplace_back(std::string());
        }
        for (const vector3& c : columns) items.emplace_back(c(row));
        lines.push_back(record(row == 0 ? "(I18," + values : "(A18," + values, items));
    }
    // The closing rule is built from 18-dash fields. It spans the block when the caller passes one
    // more than the number of columns, the extra field lying under the number: 4 columns and 5
    // fields, or 5 and 6.
    std::vector<format_item> items(static_cast<std::size_t>(dashes), dash_field);
    std::string format(1, '(');
    format += std::to_string(dashes);
    format += "A18)";
    lines.push_back(record(format, items));
}

// The blade is the last body of substructure 3. blade_sections and reference_points also take the
// last entry of their lists, and the tables combine the three by index, so the choice has to stay
// the same in all of them.
const body_type* blade_body(const linear_model& model) {
    const auto& bodies = model.substructure(3).body;
    return bodies.empty() ? nullptr : &bodies.back();
}

const body_aero_type* blade_sections(const linear_model& model) {
    const auto& aero = model.substructure(3).body_aero;
    return aero.empty() ? nullptr : &aero.back();
}

const std::vector<computation::aero_point_type>* reference_points(const linear_model& model) {
    const auto& states = model.substructure(3).state;
    // The first state may exist without any aerodynamic points, so both levels are tested before
    // the last body's list is taken.
    if (states.empty() || states.front().aero_points.empty()) return nullptr;
    return &states.front().aero_points.back();
}

bool write_both(const std::string& first, const std::vector<std::string>& first_lines, const std::string& second,
                const std::vector<std::string>& second_lines) {
    // The second file is not attempted when the first fails, and a first file already written
    // stays when the second fails.
    return write_text_file(first, first_lines) && write_text_file(second, second_lines);
}

// The title line of the element tables: the element number, `second` (the
// element's length or radius) and the section properties.
std::string section_titles(const char* second) {
    return titles("(20A18)", {" # Elem. no.", second, "Curve s [m]", "m [kg/m]", "x_cg_elem [m]", "y_cg_elem [m]",
                              "rI about x [m]", "rI about y [m]", "Mass pitch [deg]", "x_sh_elem [m]", "y_sh_elem [m]",
                              "E-modulus [GPa]", "G-modulus [GPa]", "I about x [m^4]", "I about y [m^4]",
                              "K torsion [m^4]", "k_x shear [-]", "k_y shear [-]", "Area [m^2]"});
}

}  // namespace

// Builds two tables in one list: the section properties of all elements, then, after a dashed
// line, the position and axes of each element. Both walk through substructures and bodies in the
// same order, so the headings of the two parts correspond.
std::vector<std::string> element_data_lines(const linear_model& model) {
    const double rad_to_deg = 180.0 / numerics::get_pi();
    std::vector<std::string> lines;
    for (int n = 1; n <= 3; ++n) {
        lines.push_back(numbered("Bodies of substructure no. ", n));
        const auto& bodies = model.substructure(n).body;
        for (int b = 1; b <= static_cast<int>(bodies.size()); ++b) {
            lines.push_back(numbered("Elements of body no. ", b));
            lines.push_back(section_titles("Length [m]"));
            const auto& elements = bodies[static_cast<std::size_t>(b - 1)].element;
            for (int e = 1; e <= static_cast<int>(elements.size()); ++e) {
                const element_type& el = elements[static_cast<std::size_t>(e - 1)];
                std::vector<format_item> items{static_cast<long long>(e)};
                for (format_item& v : section_values(el, rad_to_deg, el.curve_s)) items.push_back(std::move(v));
                // The twelve fixed fields run from the length to the G-modulus. The three exponent
                // fields take I_x, I_y and the torsion constant, which can be too small to show in
                // six decimals: 2.5e-7 would appear as 0.000000. The shear factors and the area
                // follow.
                lines.push_back(record("(I18,12F18.6,3E18.6,4F18.6)", items));
            }
        }
    }
    lines.push_back(dash_line);
    lines.push_back(element_positions_title);
    for (int n = 1; n <= 3; ++n) {
        lines.push_back(numbered("Bodies of substructure no. ", n));
        const auto& bodies = model.substructure(n).body;
        for (int b = 1; b <= static_cast<int>(bodies.size()); ++b) {
            lines.push_back(numbered("Elements of body no. ", b));
            lines.push_back(titles("(20A18)", {" # Elem. no.", "Position [m]", "Vector e1 [-]", "Vector e2 [-]",
                                               "Vector e3 [-]"}));
            const computation::body_state_type* state = reference_body(model, n, b);
            const int nelem = static_cast<int>(bodies[static_cast<std::size_t>(b - 1)].element.size());
            // The null test must come first, because the bound reads the state. Without a state
            // the body keeps its headings but gets no blocks, and elements beyond the shorter of
            // the two lists are left out.
            for (int e = 1; state != nullptr && e <= std::min<int>(nelem, static_cast<int>(state->element.size()));
                 ++e) {
                const computation::element_state_type& es = state->element[static_cast<std::size_t>(e - 1)];
                // The columns of the triad are the element's axis vectors e1, e2 and e3 in
                // substructure coordinates.
                vertical_block(lines, e, {es.position, es.triad.col(0), es.triad.col(1), es.triad.col(2)}, 5);
            }
        }
    }
    return lines;
}

// Holds the same section properties as the first table of element_data_lines, arranged for
// plotting: the headings start with "#", which common plotting programs skip, and there is no
// table of positions.
std::vector<std::string> element_data_plot_lines(const linear_model& model) {
    const double rad_to_deg = 180.0 / numerics::get_pi();
    std::vector<std::string> lines;
    for (int n = 1; n <= 3; ++n) {
        lines.push_back(numbered("# Bodies of substructure no. ", n));
        const auto& bodies = model.substructure(n).body;
        for (int b = 1; b <= static_cast<int>(bodies.size()); ++b) {
            lines.push_back(numbered("# Elements of body no. ", b));
            lines.push_back(section_titles("Radius [m]"));
            const auto& elements = bodies[static_cast<std::size_t>(b - 1)].element;
            for (int e = 1; e <= static_cast<int>(elements.size()); ++e) {
                const element_type& el = elements[static_cast<std::size_t>(e - 1)];
                // The curve coordinate of an element belongs to its far end, so subtracting the
                // length gives the near end. An element with length 2 and curve_s 10 yields rows
                // at 8 and 10 with equal properties, which plot as a step curve along the body.
                for (const double s : {el.curve_s - el.length, el.curve_s}) {
                    std::vector<format_item> items{static_cast<long long>(e)};
                    for (format_item& v : section_values(el, rad_to_deg, s)) items.push_back(std::move(v));
                    lines.push_back(record("(I18,19F18.6)", items));
                }
            }
        }
    }
    return lines;
}

std::vector<std::string> aero_point_lines(const linear_model& model) {
    std::vector<std::string> lines;
    const body_type* blade = blade_body(model);
    const body_aero_type* aero = blade_sections(model);
    const auto* points = reference_points(model);
    // Without aerodynamic data the count is 0, so the loops below never touch the null pointer.
    const int ns = aero == nullptr ? 0 : static_cast<int>(aero->section.size());
    // Element numbers are 1-based. A number outside the blade gives length 0, and the position
    // within the element then reduces to the chord point's own z offset. Otherwise the length
    // scales the relative coordinate: zrel 0.25 on an element of length 4 adds 1.0.
    const auto element_length = [&](int element) {
        if (blade == nullptr || element < 1 || element > static_cast<int>(blade->element.size())) return 0.0;
        return blade->element[static_cast<std::size_t>(element - 1)].length;
    };
    lines.push_back(titles("(20A18)", {" # Aero. point no.", "Elem no. [-]", "Elem. coord. [-]", "Curve s [m]",
                                       "Chord [m]", "Thickness [%]"}));
    for (int j = 1; j <= ns; ++j) {
        const auto& s = aero->section[static_cast<std::size_t>(j - 1)];
        // Thickness is stored as a fraction of the chord and printed in percent, 0.24 as 24.
        lines.push_back(record("(2I18,19F18.6)", {static_cast<long long>(j), static_cast<long long>(s.element), s.zrel,
                                                 s.curve_s, s.chord, 100.0 * s.thickness}));
    }
    lines.push_back(dash_line);
    lines.push_back(chord_positions_title);
    lines.push_back(titles("(20A18)", {" # Aero. point no.", "Pos. in elem. [m]", "Pos. in subst. [m]",
                                       "Vector e1 [-]", "Vector e2 [-]", "Vector e3 [-]"}));
    // The second table needs a section and a reference point for each row, so it stops at the
    // shorter list and can have fewer entries than the first.
    const int np = points == nullptr ? 0 : std::min<int>(ns, static_cast<int>(points->size()));
    for (int j = 1; j <= np; ++j) {
        const auto& s = aero->section[static_cast<std::size_t>(j - 1)];
        const auto& p = (*points)[static_cast<std::size_t>(j - 1)];
        // The chord-system origin (aerodynamic centre) in the element's frame.
        const vector3 local(s.chord_point(0), s.chord_point(1), s.zrel * element_length(s.element) + s.chord_point(2));
        vertical_block(lines, j,
                       {local, p.chord_position, p.chord_triad.col(0), p.chord_triad.col(1), p.chord_triad.col(2)}, 6);
    }
    return lines;
}

std::vector<std::string> blade_geometry_aero_lines(const linear_model& model) {
    std::vector<std::string> lines{titles("(18A18)", {" # LE x [m]", "LE y [m]", "LE z [m]", "TE x [m]", "TE y [m]",
                                                      "TE z [m]", "AC x [m]", "AC y [m]", "AC z [m]"})};
    const body_aero_type* aero = blade_sections(model);
    const auto* points = reference_points(model);
    // The title line is already in the list, so a model without blade sections or reference points
    // still gives a file with its heading.
    if (aero == nullptr || points == nullptr) return lines;
    const int ns = std::min<int>(static_cast<int>(aero->section.size()), static_cast<int>(points->size()));
    for (int j = 0; j < ns; ++j) {
        const double c = aero->section[static_cast<std::size_t>(j)].chord;
        const auto& p = (*points)[static_cast<std::size_t>(j)];
        const vector3 ac = p.chord_position;
        // The chord position is the quarter-chord point and the first triad axis points towards
        // the leading edge. With chord 2 the leading edge lies 0.5 ahead and the trailing edge 1.5
        // behind, together one full chord.
        const vector3 le = ac + 0.25 * c * p.chord_triad.col(0);
        const vector3 te = ac - 0.75 * c * p.chord_triad.col(0);
        lines.push_back(record("(9F18.6)", {le(0), le(1), le(2), te(0), te(1), te(2), ac(0), ac(1), ac(2)}));
    }
    return lines;
}

std::vector<std::string> blade_geometry_struct_lines(const linear_model& model) {
    std::vector<std::string> lines{titles("(18A18)", {" # EA x [m]", "EA y [m]", "EA z [m]", "CG x [m]", "CG y [m]",
                                                      "CG z [m]", "SH x [m]", "SH y [m]", "SH z [m]"})};
    const body_type* blade = blade_body(model);
    const auto& bodies = model.substructure(3).body;
    // The list size used as a 1-based number selects the same last body as blade_body. The null
    // test on the blade also covers an empty list, for which the number would be 0, a value
    // reference_body must not get.
    const computation::body_state_type* state =
        blade == nullptr ? nullptr : reference_body(model, 3, static_cast<int>(bodies.size()));
    if (state == nullptr) return lines;
    const int nelem = std::min<int>(static_cast<int>(blade->element.size()), static_cast<int>(state->element.size()));
    for (int e = 0; e < nelem; ++e) {
        const element_type& el = blade->element[static_cast<std::size_t>(e)];
        const auto& es = state->element[static_cast<std::size_t>(e)];
        // The centre offsets are given in the element's cross-section axes. The triad turns them
        // into substructure coordinates, and since an element has a single triad, one offset
        // serves both of its ends.
        const vector3 cg_offset = es.triad * vector3(el.x_cg, el.y_cg, 0.0);
        const vector3 sh_offset = es.triad * vector3(el.x_sh, el.y_sh, 0.0);
        // Each element gives two rows, at its start and at its end along the third triad axis.
        // With length 3 the elastic axis is printed at the position and 3 m further on.
        // Cross-sections of neighbouring elements may differ, so a shared node is printed once for
        // each side.
        for (const double along : {0.0, el.length}) {
            const vector3 ea = es.position + along * es.triad.col(2);
            const vector3 cg = ea + cg_offset;
            const vector3 sh = ea + sh_offset;
            lines.push_back(record("(9F18.6)", {ea(0), ea(1), ea(2), cg(0), cg(1), cg(2), sh(0), sh(1), sh(2)}));
        }
    }
    return lines;
}

void savebeamdata(program_state& state, const linear_model& model, file_dialog_port& files, message_port& messages) {
    ask_save_file(state.files, "Save element data", "Element data. (*.bea)", "*.bea", files, messages);
    // Called after a cancelled dialog as well: the cleared chosen flag makes it set success to
    // false and write nothing.
    savebeamdata_cmdline(state, model);
}

void savebeamdata_cmdline(program_state& state, const linear_model& model) {
    file_dialog_state& files = state.files;
    if (!files.chosen) {
        files.success = false;
        return;
    }
    const std::string name = trimmed_name(files.chosen_name);
    // Both tables are complete in memory before the first file is written. The element table goes
    // to the chosen name itself, the plot table to a name derived from it.
    files.success = write_both(name, element_data_lines(model), derived_file_name(name, "_plot", 3),
                               element_data_plot_lines(model));
}

void saveaeropointdata(program_state& state, const linear_model& model, file_dialog_port& files,
                       message_port& messages) {
    ask_save_file(state.files, "Save aerodynamic point data", "Aerodynamic point data. (*.aeo)", "*.aeo", files, messages);
    saveaeropointdata_cmdline(state, model);
}

void saveaeropointdata_cmdline(program_state& state, const linear_model& model) {
    file_dialog_state& files = state.files;
    if (!files.chosen) {
        files.success = false;
        return;
    }
    // Writes a single file under the chosen name; unlike the other two save commands it derives no
    // second name.
    files.success = write_text_file(trimmed_name(files.chosen_name), aero_point_lines(model));
}

void savebladegeometry(program_state& state, const linear_model& model, file_dialog_port& files,
                       message_port& messages) {
    ask_save_file(state.files, "Save blade geometry", "Blade geometry. (*.geo)", "*.geo", files, messages);
    savebladegeometry_cmdline(state, model);
}

void savebladegeometry_cmdline(program_state& state, const linear_model& model) {
    file_dialog_state& files = state.files;
    if (!files.chosen) {
        files.success = false;
        return;
    }
    const std::string name = trimmed_name(files.chosen_name);
    // Both names are derived from the chosen one, with "_aero" for the edge and aerodynamic centre
    // lines and "_struct" for the elastic axis, mass centre and shear centre lines. Success
    // requires both files.
    files.success = write_both(derived_file_name(name, "_aero", 4), blade_geometry_aero_lines(model),
                               derived_file_name(name, "_struct", 4), blade_geometry_struct_lines(model));
}

}  // namespace application

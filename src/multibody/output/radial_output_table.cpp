/*
 * Tabulates aerodynamic quantities along the blades at the set time of an output_at_time block.
 * For an aero set whose time has come, the table is sized from its records and from blade 1 of the
 * first rotor, filled, and handed to the file writer. Column 0 takes the radii and each further
 * column comes from one record: vectors are fetched as the model holds them and then turned into
 * the requested system, scalars are read per section, and vawt quantities come from the inflow
 * levels. A column whose record is rejected keeps the blank label and zeros from sizing.
 */
#include "multibody/output/radial_output_table.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>

#include "multibody/aero/aero_numerics.hpp"
#include "multibody/aero/blade_loads.hpp"
#include "multibody/aero/induction_grid.hpp"
#include "multibody/aero/vawt_inflow.hpp"
#include "multibody/output/aero/section_inflow_angle.hpp"
#include "multibody/output/aero/section_profile_slope.hpp"
#include "multibody/output/aero/section_twist.hpp"
#include "multibody/output/output_numbers.hpp"
#include "multibody/output/result_files.hpp"
#include "multibody/wind/wind_model.hpp"
#include "numerics/log.hpp"
#include "numerics/text.hpp"

namespace multibody {

namespace {

constexpr double load_divisor = 1000.0;     // N -> kN
constexpr double no_induction_value = 9990.0;  // ct_local, cq_local of a rotor without induction

// How a vector quantity is held by the aerodynamic model.
enum class vector_kind {
    section_load,     // per span, section components
    integrated_load,  // global components
    flow,             // a velocity of the air, global
    position,         // a global point
    motion,           // velocity or acceleration of the section point, global
    initial,          // no system: as stored
};

// labels is indexed by system code minus 1 and suffixes by component minus 1, so windspeed in code
// 3, component 2 is titled WSP_Gy.
struct vector_quantity {
    std::string_view name;
    vector_kind kind;
    bool load;  // divided by 1000
    std::array<std::string_view, 4> labels;
    std::array<std::string_view, 3> suffixes;
};

constexpr std::array<std::string_view, 3> xyz{"x", "y", "z"};
constexpr std::array<std::string_view, 3> spaced_xyz{" x", " y", " z"};

constexpr vector_quantity vector_quantities[] = {
    {"secforce", vector_kind::section_load, true, {"Secfrc_A", "Secfrc_B", "Secfrc_G", "Secfrc_RP"}, xyz},
    {"secmoment", vector_kind::section_load, true, {"Secmom_A", "Secmom_B", "Secmom_G", "Secmom_RP"}, xyz},
    {"int_force", vector_kind::integrated_load, true, {"Intfrc_A", "Intfrc_B", "Intfrc_G", "Intfrc_RP"}, xyz},
    {"int_moment", vector_kind::integrated_load, true, {"Intmom_A", "Intmom_B", "Intmom_G", "Intmom_RP"}, xyz},
    {"induc", vector_kind::flow, false, {"Induc_A", "Induc_B", "Induc_G", "Induc_RP"}, xyz},
    {"windspeed", vector_kind::flow, false, {"WSP_A", "WSP_B", "WSP_G", "WSP_RP"}, xyz},
    {"position", vector_kind::position, false, {"Pos_L", "Pos_B", "Pos_G", "pos_RP"}, spaced_xyz},
    {"velocity", vector_kind::motion, false, {"Vel_L", "Vel_B", "Vel_G", "Vel_RP"}, spaced_xyz},
    {"acceleration", vector_kind::motion, false, {"acc_L", "acc_B", "acc_G", "acc_RP"}, spaced_xyz},
    {"inipos", vector_kind::initial, false, {"Inipos", "Inipos", "Inipos", "Inipos"}, spaced_xyz},
};

// The result points into the constant table above. Null means that the name is no vector quantity,
// and fill_column then goes on to the scalar names.
const vector_quantity* find_vector_quantity(std::string_view name) {
    for (const vector_quantity& q : vector_quantities) {
        if (q.name == name) return &q;
    }
    return nullptr;
}

// One column: the blade, its rows and the table cells of record j.
struct column {
    const radial_aero_state& state;
    radial_output_table& table;
    int j;
    int b;

    const aero_blade_type& blade() const { return state.rotor.blades[static_cast<std::size_t>(b - 1)]; }
    // Rows of the blade that the table has.
    int blade_rows() const { return std::min(static_cast<int>(blade().sections.size()), table.nrows); }
    const aero_section_type& section(int i) const { return blade().sections[static_cast<std::size_t>(i - 1)]; }
    void label(std::string_view text) { table.labels[static_cast<std::size_t>(j)] = std::string(text); }
    template <class F>
    void fill(F value) {
        // Rows beyond the blade's own sections are left alone, so a blade with 18 sections in a
        // 20-row table has zeros in rows 19 and 20.
        for (int i = 1; i <= blade_rows(); ++i) table.value(j, i) = value(section(i), i);
    }
};

// Fetches the vector without turning it; q.kind tells in_system which axes it is in. The two
// integrated loads are computed anew for the row's radius, the others are read from the section.
// The last return serves inipos, the only name in the table that no test above it catches.
Eigen::Vector3d vector_of(const vector_quantity& q, const column& col, const aero_section_type& s) {
    if (q.name == "secforce") return s.force;
    if (q.name == "secmoment") return s.moment;
    if (q.name == "int_force") return integrate_section_force(col.blade(), s.distance);
    if (q.name == "int_moment") {
        return integrate_blade_load(col.state.rotor, col.state.input, col.state.topology.main_bodies,
                                    col.state.blade_centre_lines, col.b, s.distance);
    }
    if (q.name == "induc") return s.induced_velocity;
    if (q.name == "windspeed") return s.free_wind;
    if (q.name == "position") return s.position;
    if (q.name == "velocity") return s.velocity;
    if (q.name == "acceleration") return s.acceleration;
    return s.initial_position;
}

// The vector v of section i as held by the model, in system code.
Eigen::Vector3d in_system(const vector_quantity& q, const column& col, int i, const Eigen::Vector3d& v, int code) {
    const aero_section_type& s = col.section(i);
    const Eigen::Matrix3d& S = s.velocity_transform();  // global -> section
    const Eigen::Matrix3d& C = s.force_transform();     // section -> global
    const auto& frames = col.state.blade_frames;
    // A blade without a frame in the span gets a zero matrix, which avoids reading past its end
    // and makes its code 2 columns zero.
    const Eigen::Matrix3d M = col.b <= static_cast<int>(frames.size())
                                  ? frames[static_cast<std::size_t>(col.b - 1)].global_to_body
                                  : Eigen::Matrix3d::Zero();
    const Eigen::Vector3d& centre = col.state.rotor.rotor_center;
    // This comes before the code tests because fill_column does not check the code of a quantity
    // stored without a system.
    if (q.kind == vector_kind::initial) return v;
    if (code == 1) {
        switch (q.kind) {
            case vector_kind::section_load: return v;
            case vector_kind::integrated_load:
            case vector_kind::flow: return S * v;
            default: return Eigen::Vector3d::Zero();
        }
    }
    if (code == 2) {
        switch (q.kind) {
            case vector_kind::section_load: return M * (C * v);  // K = M C: section -> blade
            // Subtracting the rotor centre first gives a position relative to it; a velocity or a
            // load does not depend on the origin and is only turned.
            case vector_kind::position: return M * (v - centre);
            default: return M * v;  // integrated loads: K S F = M F
        }
    }
    // Section loads are the one kind here still in section axes, so they alone need C before the
    // global result or the azimuth turn.
    const Eigen::Vector3d global = q.kind == vector_kind::section_load ? Eigen::Vector3d(C * v) : v;
    if (code == 3) return global;
    Eigen::Matrix3d azimuth;
    Eigen::Matrix3d azimuth_t;
    compute_blade_azimuth_frame(col.state.rotor, col.b, i, azimuth, azimuth_t);
    return azimuth_t * (q.kind == vector_kind::position ? Eigen::Vector3d(global - centre) : global);
}

// Blade b's own thrust and tangential-force coefficients at station i: those
// that the grid point of that station nearest the blade's section worked out
// for the blade. A point keeps the coefficients of the blade just behind it
// (slot 1) and of the one just ahead (slot 2); the nearest point has blade b
// in one of them. Nothing when the grid has no such point.
std::optional<std::array<double, 2>> blade_coefficients(const induction_grid_type& grid, const aero_section_type& s,
                                                        int i, int b, int blades) {
    // These tests protect the search and the point lookup below: the station must lie within the
    // grid's radial range, and both arrays must be filled to the counts the grid declares. On
    // failure the caller writes 9990.
    if (grid.nazimuth < 1 || i < 1 || i > grid.nradial ||
        grid.azimuth.size() < static_cast<std::size_t>(grid.nazimuth) ||
        grid.points.size() < static_cast<std::size_t>(grid.nazimuth) * static_cast<std::size_t>(grid.nradial)) {
        return std::nullopt;
    }
    int nearest = 1;
    double best = 1e300;
    for (int r = 1; r <= grid.nazimuth; ++r) {
        // The difference is wrapped because azimuths meet at the full turn: 0.1 and 6.2 rad differ
        // by 6.1 but lie only about 0.18 apart. The strict comparison below keeps the lower index
        // on a tie.
        const double d = std::abs(wrap_angle(s.azimuth - grid.azimuth[static_cast<std::size_t>(r - 1)]));
        if (d < best) {
            best = d;
            nearest = r;
        }
    }
    std::size_t slot = 0;
    if (blades == 2) {
        slot = b == 2 ? 1 : 0;  // two blades: slot 1 is blade 1, slot 2 blade 2
    } else if (blades >= 3) {
        // The blade is behind the point when the point lies ahead of it.
        slot = wrap_angle(grid.azimuth[static_cast<std::size_t>(nearest - 1)] - s.azimuth) >= 0.0 ? 0 : 1;
    }
    const induction_grid_point_type& p = grid.point(nearest, i);
    return std::array<double, 2>{p.ct_blade[slot], p.cq_blade[slot]};
}

// k is the azimuth point, counted from 1, which fill_column takes from the record's second
// parameter. A rotor without this inflow, or a k outside its points, returns before the label is
// set and leaves the column blank and zero.
void fill_vawt(column& col, std::string_view name, int k) {
    const induction_type* induction = col.state.rotor.induction.get();
    if (induction == nullptr || !induction->vawt_inflow) return;
    const vawt_inflow_type& inflow = *induction->vawt_inflow;
    if (k < 1 || k > inflow.nazimuth) return;
    std::string_view prefix = name == "vawt_qr"        ? "vawt_qr:"
                              : name == "vawt_qt"      ? "vawt_qt:"
                              : name == "vawt_qn"      ? "vawt_qn:"
                              : name == "vawt_induc_x" ? "vawt_in_x:"
                                                       : "vawt_in_y:";
    char number[16];
    // The width of 3 pads the number, so point 7 of vawt_qr is titled with two blanks before the 7
    // and point 12 with one.
    std::snprintf(number, sizeof number, "%3d", k);
    col.label(std::string(prefix) + number);
    const int rows = std::min(static_cast<int>(inflow.levels.size()), col.table.nrows);
    for (int i = 1; i <= rows; ++i) {
        const vawt_level_type& level = inflow.levels[static_cast<std::size_t>(i - 1)];
        if (static_cast<std::size_t>(k) > level.points.size()) continue;
        const vawt_point_type& p = level.points[static_cast<std::size_t>(k - 1)];
        double v = 0.0;
        if (name == "vawt_qr") v = p.qr;
        else if (name == "vawt_qt") v = p.qt;
        else if (name == "vawt_qn") v = p.qn;
        else if (name == "vawt_induc_x") v = p.wx;
        else v = p.wy;
        col.table.value(col.j, i) = v;
    }
}

// Word 1 of these records is the quantity itself, not a family word. Parameter 1 is the blade,
// parameter 2 the vector component or the vawt azimuth point, and parameter 3 the system code of a
// vector quantity.
void fill_column(const radial_aero_state& state, const result_sensor_type& record, int j, radial_output_table& table) {
    const std::string name(numerics::trim_trailing_blanks(record.word(1)));
    // Truncation turns 2.9 into 2 and NaN into 0, so an unusable blade number fails the range test
    // below.
    const int b = truncate_to_int32(record.param(1));
    const int c = truncate_to_int32(record.param(2));
    const int code = truncate_to_int32(record.param(3));
    if (b < 1 || b > static_cast<int>(state.rotor.blades.size())) return;
    column col{state, table, j, b};
    const double deg = state.rad_to_deg;

    if (const vector_quantity* q = find_vector_quantity(name)) {
        if (c < 1 || c > 3) return;
        if (q->kind != vector_kind::initial && (code < 1 || code > 4)) return;
        // The stored initial position has no code, so entry 1 stands for it; its four labels are
        // alike.
        const int label_code = q->kind == vector_kind::initial ? 1 : code;
        col.label(std::string(q->labels[static_cast<std::size_t>(label_code - 1)]) +
                  std::string(q->suffixes[static_cast<std::size_t>(c - 1)]));
        // A load component of 2500 is written as 2.5; other quantities keep their size.
        const double scale = q->load ? 1.0 / load_divisor : 1.0;
        for (int i = 1; i <= col.blade_rows(); ++i) {
            const Eigen::Vector3d v = in_system(*q, col, i, vector_of(*q, col, col.section(i)), code);
            table.value(j, i) = v(c - 1) * scale;
        }
        return;
    }

    if (name == "vrel") col.label("Vrel"), col.fill([](const aero_section_type& s, int) { return s.relative_speed; });
    else if (name == "alfa") col.label("alfa"), col.fill([deg](const aero_section_type& s, int) { return s.angle_of_attack * deg; });
    else if (name == "alfadot") {
        // This is the third component of the section's angular velocity after the turn into
        // section axes, left without the degree factor that alfa gets.
        col.label("alfadot");
        col.fill([](const aero_section_type& s, int) { return (s.velocity_transform() * s.angular_velocity)(2); });
    } else if (name == "cl") col.label("Cl"), col.fill([](const aero_section_type& s, int) { return s.cl; });
    else if (name == "cd") col.label("Cd"), col.fill([](const aero_section_type& s, int) { return s.cd; });
    else if (name == "cm") col.label("Cm"), col.fill([](const aero_section_type& s, int) { return s.cm; });
    else if (name == "lift") col.label("L"), col.fill([](const aero_section_type& s, int) { return s.lift; });
    else if (name == "drag") col.label("D"), col.fill([](const aero_section_type& s, int) { return s.drag; });
    else if (name == "moment") col.label("M"), col.fill([](const aero_section_type& s, int) { return s.pitching_moment; });
    else if (name == "ct_local" || name == "cq_local") {
        const bool ct = name == "ct_local";
        col.label(ct ? "Ct_local" : "Cq_local");
        const induction_type* induction = state.rotor.induction.get();
        const induction_grid_type* grid = induction != nullptr ? induction->grid.get() : nullptr;
        const int blades = static_cast<int>(state.rotor.blades.size());
        // Without a BEM grid (no induction, or the vertical-axis inflow) no
        // blade coefficient exists: the cell reads the no-induction value.
        col.fill([&](const aero_section_type& s, int i) {
            const auto k = grid != nullptr ? blade_coefficients(*grid, s, i, b, blades) : std::nullopt;
            return k ? (*k)[ct ? 0 : 1] : no_induction_value;
        });
    } else if (name == "chord") {
        col.label("Chord");
        col.fill([](const aero_section_type& s, int) { return s.profile ? static_cast<double>(s.profile->chord) : 0.0; });
    } else if (name == "inflow_angle") {
        col.label("Inflow_ang");
        col.fill([&](const aero_section_type& s, int) { return section_inflow_angle(state.rotor, b, s, deg); });
    } else if (name == "dcldalfa" || name == "dcddalfa") {
        const bool lift = name == "dcldalfa";
        col.label(lift ? "dCl/dalfa" : "dCd/dalfa");
        col.fill([&](const aero_section_type& s, int) {
            if (!s.profile) return 0.0;
            const profile_slopes slopes = section_profile_slopes(*s.profile, s.angle_of_attack, deg);
            return lift ? slopes.lift : slopes.drag;
        });
    } else if (name == "twist") {
        col.label("twist");
        col.fill([&](const aero_section_type&, int i) {
            return section_centre_line_twist(state.topology, state.input, col.blade(), b, i) * deg;
        });
    } else if (name.starts_with("vawt_")) {
        fill_vawt(col, name, c);
    }
}

}  // namespace

// The table must already be sized, since columns and rows beyond its size are dropped and none are
// added. A rotor without blades leaves everything but the file name as sized.
void compute_output_at_aero(const radial_aero_state& state, const output_block_type& set,
                            radial_output_table& table) {
    table.filename = std::string(numerics::trim_trailing_blanks(set.filename));
    if (state.rotor.blades.empty()) return;
    // Column 0: the radii of the blade of record 1 (blade 1 for a set without
    // records, which has no record 1 to name a blade, or for a blade number
    // the rotor does not have).
    table.labels[0] = "Radius_s";
    // All columns share these radii. If record 1 names blade 2 and record 2 blade 3, the rows
    // carry the radii of blade 2 for both columns.
    int b = set.nsensors() >= 1 ? truncate_to_int32(set.sensor(1).param(1)) : 1;
    if (b < 1 || b > static_cast<int>(state.rotor.blades.size())) b = 1;
    const aero_blade_type& radii = state.rotor.blades[static_cast<std::size_t>(b - 1)];
    const int rows = std::min(static_cast<int>(radii.sections.size()), table.nrows);
    for (int i = 1; i <= rows; ++i) table.value(0, i) = radii.sections[static_cast<std::size_t>(i - 1)].distance;
    for (int j = 1; j <= std::min(set.nsensors(), table.ncols); ++j) fill_column(state, set.sensor(j), j, table);
}

void write_output_at_time(const output_context& context) {
    const double t = context.clock.time;
    const double dt = context.clock.time_step;
    for (const output_block_type& set : context.outputs.output_at_time_sets) {
        // The half-open window is one time step long, so steps dt apart meet it once, rounding
        // aside: with dt 0.02 and a set time of 10.005, t = 10.00 is too early, 10.02 is taken and
        // 10.04 is too late.
        if (!(set.at_time <= t && t < set.at_time + dt)) continue;
        if (numerics::trim_trailing_blanks(set.at_kind) != "aero") {
            // Nothing to tabulate: no file of blanks and zeros.
            numerics::log("*** ERROR *** Command in output_at not understood");
            continue;
        }
        const aero_rotor_type* rotor =
            context.aero != nullptr && !context.aero->rotors.empty() ? &context.aero->rotors.front() : nullptr;
        const aero_input_type* input =
            context.aero != nullptr && !context.aero->inputs.empty() ? &context.aero->inputs.front() : nullptr;
        // Blade 1 fixes the row count for all columns, so a longer blade named by a record is cut
        // to it.
        const int rows = rotor != nullptr && !rotor->blades.empty()
                             ? static_cast<int>(rotor->blades.front().sections.size())
                             : 0;
        radial_output_table table;
        table.size(set.nsensors(), rows);
        // Named here as well, because without a rotor or its input the fill is skipped and the
        // file is still written, with its headers, blank titles and any rows at zero.
        table.filename = std::string(numerics::trim_trailing_blanks(set.filename));
        if (rotor != nullptr && input != nullptr) {
            topology_type no_bodies;
            const radial_aero_state state{*rotor,
                                          *input,
                                          context.blade_frames,
                                          context.topology != nullptr ? *context.topology : no_bodies,
                                          context.blade_centre_lines,
                                          180.0 / context.pi};
            compute_output_at_aero(state, set, table);
        }
        write_output_at_time_file(table, context);
    }
}

}  // namespace multibody

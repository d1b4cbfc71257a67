/*
 * Turns stored steady states, the optimal-operation table and the blade's airfoil tables into text
 * files of fixed-width columns. Each of the four results has a dialog entry that asks for a name
 * and then calls its _cmdline writer, which needs nothing but a name already marked as chosen in
 * state.files. The writer hands model data to functions that build the lines, passes these to
 * write_text_file and leaves the outcome in state.files.success. Rotor data comes from
 * substructure 3: operational point k is entry k of its state vector, and the last body is the
 * blade written out. The power curve may set up structural matrices, and the distribution and
 * airfoil output moves the shared ds_points.current_point, so these are not pure reads of the
 * model.
 */
#include "application/shell/steady_state_files.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "application/shell/file_dialogs.hpp"
#include "application/shell/result_file_output.hpp"
#include "computation/aerodynamics/airfoil_lookups.hpp"
#include "computation/aerodynamics/model_dynamic_stall.hpp"
#include "numerics/constants.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/misc_mat_fcn.hpp"

namespace application {

namespace {

using computation::linear_model;
using computation::matrix3;
using computation::steady_state_type;
using computation::vector3;
using numerics::format_item;

// Keeps the first record alone, so the format must have room for the whole item list. If the items
// outran it, they would continue in a second record and be lost here.
std::string record(std::string_view format, const std::vector<format_item>& items) {
    return numerics::format_records(format, items).front();
}

// "#" and the titles in the header format.
std::string header(std::string_view format, std::initializer_list<const char*> titles) {
    // The "#" takes the A2 field that opens the header formats. The first title is therefore 2
    // narrower than the others, as in A2 + A12 = 14, which keeps it over a 14-wide number column.
    std::vector<format_item> items{std::string("#")};
    for (const char* t : titles) items.emplace_back(std::string(t));
    return record(format, items);
}

// Fields are appended with no separator, so the field width alone keeps neighbouring numbers
// apart.
std::string values_line(const numerics::real_field_format& field, std::initializer_list<double> values) {
    std::string line;
    for (const double v : values) field.append(line, v);
    return line;
}

// Angle and axis of a rotation matrix, through its quaternion.
std::array<double, 4> angle_axis(const matrix3& r) {
    Eigen::Vector4d q = numerics::m2q(r);
    Eigen::Vector3d axis;
    double angle = 0.0;
    numerics::q2av(q, axis, angle);
    // The angle comes first because the callers write the four values in this order under the
    // titles angle, v_1, v_2, v_3.
    return {angle, axis(0), axis(1), axis(2)};
}

// The point number is used directly as the index, without subtracting 1. A number outside the
// vector gives null, which the line functions answer with a header-only file and wind_speed_tags
// with a speed of 0.
const steady_state_type* rotor_state(const linear_model& model, int op) {
    const auto& states = model.substructure(3).state;
    return op >= 0 && static_cast<std::size_t>(op) < states.size() ? &states[static_cast<std::size_t>(op)] : nullptr;
}

// The smaller of the two counts wins: 12 listed points with nop = 10 give 10. Without a linear
// model the result is 0, so loops over the points do not run.
int point_count_of(const program_state& state) {
    if (!state.model || !state.model->linear) return 0;
    return std::min(state.operational_points.count, state.model->linear->nop);
}

// Without an open model this falls back to the normal number format.
bool full_precision_of(const program_state& state) {
    return state.model && computation::is_true(state.model->multibody.korvalin2.print_full_precision);
}

// The linear model of a save whose file was chosen; null, and no success,
// without a choice or a model.
linear_model* chosen_linear_model(program_state& state) {
    // On the good path success is left as it was; the caller has to set it after writing. The
    // pointer returned is still owned by state.model.
    if (!state.files.chosen || !state.model || !state.model->linear) {
        state.files.success = false;
        return nullptr;
    }
    return state.model->linear.get();
}

}  // namespace

// ---------------------------------------------------------------------------
// Power curve.

std::vector<std::string> power_curve_lines(linear_model& model, int point_count, bool gradients, bool full_precision,
                                           const computation::structural_settings& structural, bool& blade_only) {
    const double pi = numerics::get_pi();
    const double rad_to_deg = 180.0 / pi;
    // From rad/s to rpm, 60 / (2 pi), about 9.549: a rotor speed of 1.2 rad/s is written as 11.46
    // rpm.
    const double rads_to_rpm = 60.0 / pi * 0.5;
    std::vector<std::string> lines;
    const std::initializer_list<const char*> titles = {
        "V [m/s]  1",         "P [kW]  2",          "T [kN]  3",          "Cp [-]  4",         "Ct [-]  5",
        "Pitch Q [Nm]  6",    "Flap M [kNm]  7",    "Edge M [kNm]  8",    "Pitch [deg]  9",    "Speed [rpm] 10",
        "Tip x [m] 11",       "Tip y [m] 12",       "Tip z [m] 13",       "J_rot [kg*m^2] 14", "J_DT [kg*m^2] 15",
        "dQ/dt [kNm/deg] 16", "dQ/dV [kNm*s/m] 17", "dQ/dO [kNm/rpm] 18", "dT/dt [kN/deg] 19", "dT/dV [kN*s/m] 20",
        "dT/dO [kN/rpm] 21",  "dQ/dt [kNm/deg] 22", "dQ/dV [kNm*s/m] 23", "dQ/dO [kNm/rpm] 24", "dT/dt [kN/deg] 25",
        "dT/dV [kN*s/m] 26",  "dT/dO [kN/rpm] 27"};
    const int columns = gradients ? 27 : 15;
    std::vector<format_item> names{std::string("#")};
    // The gradient titles sit behind the 15 basic ones, so a shorter prefix of the same list
    // serves the file without gradients. A new column must keep the list in step with the value
    // lists below.
    for (auto it = titles.begin(); it != titles.begin() + columns; ++it) names.emplace_back(std::string(*it));
    if (gradients) {
        const std::string format = full_precision ? "(A2,A28,26A30)" : "(A2,A18,26A20)";
        std::vector<format_item> groups{std::string("#")};
        // Fifteen blank groups stand over the basic columns, then 3 + 3 + 6 labels over the
        // gradients. With the "#" that makes 28 items, as many as in the line of names below.
        for (int c = 0; c < 15; ++c) groups.emplace_back(std::string());
        for (int c = 0; c < 3; ++c) groups.emplace_back(std::string("CP grad:"));
        for (int c = 0; c < 3; ++c) groups.emplace_back(std::string("CT grad:"));
        for (int c = 0; c < 6; ++c) groups.emplace_back(std::string("FW grad:"));
        lines.push_back(record(format, groups));
        lines.push_back(record(format, names));
    } else {
        lines.push_back(record(full_precision ? "(A2,A26,14A28)" : "(A2,A18,14A20)", names));
    }
    // The width must equal that of the header columns chosen above: 30 or 28 in full precision,
    // with or without gradients, and 20 otherwise.
    const numerics::real_field_format field(full_precision ? (gradients ? "(E30.16)" : "(E28.16)") : "(E20.10)");
    const double rho = model.air_density;
    for (int k = 1; k <= point_count; ++k) {
        // Entry 0 of the vector is not written. at() throws if point_count exceeds the stored
        // states, so callers limit it first, as point_count_of does with nop.
        steady_state_type* s = &model.substructure(3).state.at(static_cast<std::size_t>(k));
        const double area = pi * s->rotor_radius * s->rotor_radius;
        if (s->drivetrain_inertia == 0.0) {
            blade_only = false;
            // A copy is changed so that the caller's settings keep their own blade_only value for
            // the other points.
            computation::structural_settings turbine = structural;
            turbine.blade_only = false;
            // This must run before the row is built, because the inertias it stores are read
            // through s further down. s is a pointer into the state vector, so the setup must not
            // resize that vector.
            computation::setup_structural_matrices_3b(model, k, turbine);
        }
        const double v = s->wind_speed;
        std::string line;
        for (const double value :
             {v, 0.001 * s->power, 0.001 * s->thrust, 2.0 * s->power / rho / area / (v * v * v),
              2.0 * s->thrust / rho / area / (v * v), s->pitch_moment, 0.001 * s->flap_moment, 0.001 * s->edge_moment,
              -s->pitch * rad_to_deg, s->rotor_speed * rads_to_rpm, s->tip_position(0), s->tip_position(1),
              s->tip_position(2), s->rotor_inertia, s->drivetrain_inertia}) {
            field.append(line, value);
        }
        if (gradients) {
            // Writes three torque and then three thrust derivatives, in the order pitch, wind
            // speed, rotor speed, to match titles 16 to 21 and again 22 to 27.
            const auto append_set = [&](const vector3& q, const vector3& t) {
                for (const vector3* g : {&q, &t}) {
                    // Dividing by rad_to_deg turns a slope per radian into one per degree. The
                    // minus sign follows from the pitch column, which is written negated, so the
                    // slope refers to the pitch as shown in the file.
                    field.append(line, -0.001 * (*g)(0) / rad_to_deg);
                    field.append(line, 0.001 * (*g)(1));
                    // A slope per rad/s becomes one per rpm by division, not multiplication: 9549
                    // Nm per rad/s gives 0.001 * 9549 / 9.549 = 1.0 kNm/rpm.
                    field.append(line, 0.001 * (*g)(2) / rads_to_rpm);
                }
            };
            append_set(s->torque_gradients, s->thrust_gradients);
            append_set(s->torque_gradients_fw, s->thrust_gradients_fw);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

void savepower(program_state& state, file_dialog_port& files, message_port& messages) {
    ask_save_file(state.files, "Save power curve", "Power curve (*.pwr)", "*.pwr", files, messages);
    // Called even after a cancelled dialog; the writer then finds no chosen file and reports no
    // success.
    savepower_cmdline(state);
}

void savepower_cmdline(program_state& state) {
    // This check comes first because the lines below dereference both state.model and its linear
    // model without testing them again.
    if (chosen_linear_model(state) == nullptr) return;
    file_dialog_state& files = state.files;
    open_model& model = *state.model;
    computation::structural_settings structural;
    structural.verbose = model.multibody.korvalin2.verbose;
    // The settings hold plain pointers into state and the open model. They are used during the
    // call below and do not own what they point to.
    structural.error = &state.run.error;
    structural.esys = &model.multibody.external_loads.external_systems;
    structural.newmark = &model.multibody.newmark;
    // The line function can only clear this local copy. The result is carried back afterwards to
    // both the run's flag and the model's flag, so the two agree once it is false.
    bool blade_only = state.run.blade_only;
    const std::vector<std::string> lines =
        power_curve_lines(*model.linear, point_count_of(state), computation::is_true(state.settings.compute_gradients),
                          full_precision_of(state), structural, blade_only);
    if (!blade_only) {
        state.run.blade_only = false;
        model.flags.blade_only = false;
    }
    files.success = write_text_file(trimmed_name(files.chosen_name), lines);
}

// ---------------------------------------------------------------------------
// Steady-state distributions.

std::vector<std::string> steady_state_lines(linear_model& model, int op, bool full_precision) {
    const auto& aero = model.substructure(3).body_aero;
    const steady_state_type* s = rotor_state(model, op);
    // The flap columns depend on the blade as a whole, so header and rows have the same number of
    // columns at every point: 42 with flaps, 38 without.
    const bool flaps = !aero.empty() && aero.back().nflaps > 0;
    std::vector<std::string> lines;
    const std::initializer_list<const char*> titles = {
        "s [m] 1",        "A [-] 2",       "AP [-] 3",       "PHI0 [rad] 4",   "ALPHA0 [rad] 5", "U0 [m/s] 6",
        "FX0 [N/m] 7",    "FY0 [N/m] 8",   "M0 [Nm/m] 9",    "UX0 [m] 10",     "UY0 [m] 11",     "UZ0 [m] 12",
        "Twist[rad] 13",  "X_AC0 [m] 14",  "Y_AC0 [m] 15",   "Z_AC0 [m] 16",   "CL0 [-] 17",     "CD0 [-] 18",
        "CM0 [-] 19",     "CLp0[1/rad]20", "CDp0[1/rad]21",  "CMp0[1/rad]22",  "F0 [-] 23",      "F'[1/rad] 24",
        "CL_FS0 [-] 25",  "CLFS'[1/rad]26", "V_a [m/s] 27",  "V_t [m/s] 28",   "Tors. [rad] 29", "vx [m/s] 30",
        "vy [m/s] 31",    "chord [m] 32",  "CT [-] 33",      "CP [-] 34",      "angle [rad] 35", "v_1 [-] 36",
        "v_2 [-] 37",     "v_3 [-] 38",    "flapID [-] 39",  "dcldb [-] 40",   "dcddb [-] 41",   "dcmdb [-] 42"};
    const int columns = flaps ? 42 : 38;
    std::vector<format_item> names{std::string("#")};
    for (auto it = titles.begin(); it != titles.begin() + columns; ++it) names.emplace_back(std::string(*it));
    // The repeat counts 43 and 39 exceed the number of titles left after the first, which is
    // harmless: output ends when the items run out.
    const std::string format = std::string(full_precision ? "(A2,A26," : "(A2,A12,") + (flaps ? "43" : "39") +
                               (full_precision ? "A28)" : "A14)");
    lines.push_back(record(format, names));
    // Without a state or aerodynamic points the header alone is returned, and the caller still
    // writes it as a file.
    if (s == nullptr || aero.empty() || s->aero_points.empty()) return lines;
    const computation::body_aero_type& blade = aero.back();
    const auto& points = s->aero_points.back();
    const numerics::real_field_format field(full_precision ? "(E28.16)" : "(E14.6)");
    // Sections and computed points come from two separate vectors; the shorter one limits the rows
    // so that neither is read past its end.
    const int ns = std::min<int>(static_cast<int>(blade.section.size()), static_cast<int>(points.size()));
    for (int j = 1; j <= ns; ++j) {
        const auto& section = blade.section[static_cast<std::size_t>(j - 1)];
        const auto& p = points[static_cast<std::size_t>(j - 1)];
        // Kept in step with j before the lookups, which receive ds_points by reference. After the
        // loop it stays at the last point written.
        model.ds_points.current_point = j;
        const double alpha = p.alpha;
        // Each lookup gets its own copy of the angle: they may move it by pi.
        const auto at = [alpha](auto fn) {
            double a = alpha;
            return fn(a);
        };
        const auto& table = model.ds_points;
        // The rotation from the initial to the present chord triad, expressed in the axes of the
        // initial one. It is the identity for an undeformed blade, and gives both the torsion
        // column and the angle and axis columns.
        const matrix3 r = p.initial_chord_triad.transpose() * p.chord_triad;
        const std::array<double, 4> rotation = angle_axis(r);
        const vector3 u = p.chord_position - p.initial_chord_position;
        std::string line;
        for (const double v :
             {section.curve_s, p.a, p.a_tan, p.phi, p.alpha, p.relative_speed, p.force(0), p.force(1), p.moment, u(0),
              u(1), u(2), -s->pitch - section.twist, p.chord_position(0), p.chord_position(1), p.chord_position(2),
              at([&](double& a) { return computation::lookup_cl(blade, j, a); }),
              at([&](double& a) { return computation::lookup_cd(blade, j, a); }),
              at([&](double& a) { return computation::lookup_cm(blade, j, a); }),
              at([&](double& a) { return computation::lookup_clp(blade, j, a); }),
              at([&](double& a) { return computation::lookup_cdp(blade, j, a); }),
              at([&](double& a) { return computation::lookup_cmp(blade, j, a); }),
              at([&](double& a) { return computation::f_point(blade, table, j, a); }),
              at([&](double& a) { return computation::dfda(blade, table, j, a); }),
              at([&](double& a) { return computation::cl_fullsep(blade, table, j, a); }),
              at([&](double& a) { return computation::dclfs_da(blade, table, j, a); }),
              p.axial_induced_velocity, p.tangential_induced_velocity, std::atan2(r(1, 0), r(0, 0)), p.v_x, p.v_y,
              section.chord, p.ct, p.cp, rotation[0], rotation[1], rotation[2], rotation[3]}) {
            field.append(line, v);
        }
        if (flaps) {
            // The id passes through single precision, which is exact for whole numbers up to
            // 16777216, and is written in the same real format as its neighbours.
            field.append(line, static_cast<double>(static_cast<float>(section.flap_id)));
            field.append(line, p.dcldb);
            field.append(line, p.dcddb);
            field.append(line, p.dcmdb);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::string> steady_state_force_lines(const linear_model& model, int op, bool full_precision) {
    std::vector<std::string> lines{header(full_precision ? "(A2,A26,13A28)" : "(A2,A12,13A14)",
                                          {"s [m] 1", "Node [-] 2", "Fx_e [N]  3", "Fy_e [N]  4", "Fz_e [N]  5",
                                           "Mx_e [Nm]  6", "My_e [Nm]  7", "Mz_e [Nm]  8", "Fx_r [N]  9",
                                           "Fy_r [N] 10", "Fz_r [N] 11", "Mx_r [Nm] 12", "My_r [Nm] 13",
                                           "Mz_r [Nm] 14"})};
    const auto& bodies = model.substructure(3).body;
    const steady_state_type* s = rotor_state(model, op);
    if (s == nullptr || bodies.empty() || s->body.empty()) return lines;
    const auto& elements = bodies.back().element;
    const auto& states = s->body.back().element;
    const int nelem = std::min<int>(static_cast<int>(elements.size()), static_cast<int>(states.size()));
    // Degree-of-freedom numbers count from 1. One that is 0 or lies beyond the force vector has no
    // entry there and is written as a zero force.
    const auto force = [&](int dof) {
        return dof >= 1 && dof <= s->point_force.size() ? s->point_force(dof - 1) : 0.0;
    };
    const std::string format = full_precision ? "(1E28.16,I28,12E28.16)" : "(1E14.6,I14,12E14.6)";
    for (int i = 1; i <= nelem; ++i) {
        const auto& element = elements[static_cast<std::size_t>(i - 1)];
        // The first three numbers address the forces and the next three the moments at the
        // element's end node. That is why the row of element i carries node number i + 1: ten
        // elements give nodes 2 to 11, and node 1 has no row.
        const auto& d = element.dof;
        const vector3 f(force(d[0]), force(d[1]), force(d[2]));
        const vector3 m(force(d[3]), force(d[4]), force(d[5]));
        // The end node's local rotation: that of the next element, the
        // element's own for the last one.
        const matrix3& q = states[static_cast<std::size_t>(i < nelem ? i : i - 1)].relative_triad;
        const matrix3& t = states[static_cast<std::size_t>(i - 1)].triad;
        // The same force and moment are written twice: in the axes of the relative triad for the
        // _e columns, then in those of element i's own triad for the _r columns. The transposes
        // turn the components into those axes.
        const vector3 fe = q.transpose() * f, me = q.transpose() * m;
        const vector3 fr = t.transpose() * f, mr = t.transpose() * m;
        lines.push_back(record(format, {element.curve_s, static_cast<long long>(i + 1), fe(0), fe(1), fe(2), me(0),
                                        me(1), me(2), fr(0), fr(1), fr(2), mr(0), mr(1), mr(2)}));
    }
    return lines;
}

std::vector<std::string> steady_state_deflection_lines(const linear_model& model, int op, bool full_precision) {
    std::vector<std::string> lines{header(
        full_precision ? "(A2,A26,17A28)" : "(A2,A20,17A22)",
        {"s [m] 1", "Element no [-] 2", "pos_xR [m] 3", "pos_yR [m] 4", "pos_zR [m] 5", "Elem angle [rad] 6",
         "Elem v_1 [-] 7", "Elem v_2 [-] 8", "Elem v_3 [-] 9", "Node 1 angle [rad] 10", "Node 1 v_1 [-] 11",
         "Node 1 v_2 [-] 12", "Node 1 v_3 [-] 13", "Node 2 angle [rad] 14", "Node 2 v_1 [-] 15", "Node 2 v_2 [-] 16",
         "Node 2 v_3 [-] 17", "Elongation [m] 18"})};
    const auto& bodies = model.substructure(3).body;
    const steady_state_type* s = rotor_state(model, op);
    if (s == nullptr || bodies.empty() || s->body.empty()) return lines;
    const auto& elements = bodies.back().element;
    const auto& body = s->body.back();
    const int nelem = std::min<int>(static_cast<int>(elements.size()), static_cast<int>(body.element.size()));
    const std::string format = full_precision ? "(1E28.16,I28,16E28.16)" : "(1E22.6,I22,16E22.6)";
    for (int i = 1; i <= nelem; ++i) {
        const auto& es = body.element[static_cast<std::size_t>(i - 1)];
        // The offset from the body's origin is turned into the body's own axes, so the body's
        // position and orientation drop out of the coordinates.
        const vector3 x = body.triad.transpose() * (es.position - body.position);
        std::vector<format_item> items{elements[static_cast<std::size_t>(i - 1)].curve_s, static_cast<long long>(i),
                                       x(0), x(1), x(2)};
        // The order gives columns 6 to 9, 10 to 13 and 14 to 17. The element triad is first made
        // relative to the body, while the node triads are used as stored. The explicit matrix3
        // evaluates the product, since a braced list in a range-for needs elements of one type.
        for (const matrix3& r : {matrix3(body.triad.transpose() * es.triad), es.node1_triad, es.node2_triad}) {
            for (const double v : angle_axis(r)) items.emplace_back(v);
        }
        items.emplace_back(es.elongation);
        lines.push_back(record(format, items));
    }
    return lines;
}

std::vector<std::string> wind_speed_tags(const linear_model& model, int point_count) {
    std::vector<std::string> tags;
    std::set<std::string> taken;
    for (int k = 1; k <= point_count; ++k) {
        const steady_state_type* s = rotor_state(model, k);
        const double v = s == nullptr ? 0.0 : s->wind_speed;
        // Rounding to mm/s can make close speeds equal: 8.0001 and 8.0004 m/s both give "8000".
        // The blanks that pad the I5 field are then removed, as the tag becomes part of a file
        // name.
        std::string tag = numerics::format_text("(I5)", {static_cast<long long>(std::llround(1000.0 * v))});
        tag.erase(std::remove(tag.begin(), tag.end(), ' '), tag.end());
        // insert reports whether the tag was new. If point 2 already took "8000", point 5 at the
        // same speed becomes "8000_5", so its files do not overwrite the earlier ones.
        if (!taken.insert(tag).second) {
            tag += '_';
            tag += std::to_string(k);
            taken.insert(tag);
        }
        tags.push_back(tag);
    }
    return tags;
}

void saveinduction(program_state& state, file_dialog_port& files, message_port& messages) {
    ask_save_file(state.files, "Save induction data", "Induction (*.ind)", "*.ind", files, messages);
    saveinduction_cmdline(state);
}

void saveinduction_cmdline(program_state& state) {
    linear_model* const chosen = chosen_linear_model(state);
    if (chosen == nullptr) return;
    file_dialog_state& files = state.files;
    linear_model& model = *chosen;
    const std::string name = trimmed_name(files.chosen_name);
    const bool full = full_precision_of(state);
    const int n = point_count_of(state);
    // Tags are made for the whole set of points before writing, because a repeated one can be
    // recognised only by comparing it with the earlier points. Point k has tag k - 1 in the
    // vector.
    const std::vector<std::string> tags = wind_speed_tags(model, n);
    // Starting from true means that zero points count as a success with no file written.
    files.success = true;
    for (int k = 1; k <= n && files.success; ++k) {
        const std::string& tag = tags[static_cast<std::size_t>(k - 1)];
        // The && chain and the loop condition stop at the first file that fails. Files written
        // before it stay on disk.
        files.success = write_text_file(derived_file_name(name, "_u" + tag, 3), steady_state_lines(model, k, full)) &&
                        write_text_file(derived_file_name(name, "_fext_u" + tag, 3),
                                        steady_state_force_lines(model, k, full)) &&
                        write_text_file(derived_file_name(name, "_defl_u" + tag, 3),
                                        steady_state_deflection_lines(model, k, full));
    }
}

// ---------------------------------------------------------------------------
// Optimal operation.

std::vector<std::string> optimal_operation_lines(const computation::optimal_operation_table& table,
                                                 bool full_precision) {
    const double pi = numerics::get_pi();
    // Rows 0 to 4 of the table are read below, so a table with fewer rows is treated as empty and
    // the file holds the count 0 and the titles.
    const int n = table.values.rows() >= 5 ? table.count() : 0;
    // The count and the first title share the first column: I4 + A17 = 21, or I4 + A20 = 24, the
    // widths of the number fields below.
    std::vector<std::string> lines{record(full_precision ? "(I4,A20,16A24)" : "(I4,A17,16A21)",
                                          {static_cast<long long>(n), std::string("wind speed [m/s]"),
                                           std::string("pitch [deg]"), std::string("rot. speed [rpm]"),
                                           std::string("aero power [kw]"), std::string("aero thrust [kn]")})};
    const numerics::real_field_format field(full_precision ? "(E24.16)" : "(F21.6)");
    for (int i = 0; i < n; ++i) {
        // A column of the table holds speed, pitch, rotor speed, power and thrust. Pitch is
        // negated and turned into degrees, rotor speed goes from rad/s to rpm, and the last two
        // are divided by 1000.
        lines.push_back(values_line(field, {table.values(0, i), -table.values(1, i) * (180.0 / pi),
                                            table.values(2, i) * (60.0 / pi * 0.5), 0.001 * table.values(3, i),
                                            0.001 * table.values(4, i)}));
    }
    return lines;
}

void saveoptipower(program_state& state, file_dialog_port& files, message_port& messages) {
    ask_save_file(state.files, "Save optimal power data", "Optimal power data (*.opt)", "*.opt", files, messages);
    saveoptipower_cmdline(state);
}

void saveoptipower_cmdline(program_state& state) {
    file_dialog_state& files = state.files;
    // The table belongs to the open model itself, so no linear model is required here, unlike in
    // the other three writers.
    if (!files.chosen || !state.model) {
        files.success = false;
        return;
    }
    files.success = write_text_file(trimmed_name(files.chosen_name),
                                    optimal_operation_lines(state.model->optimal_operation, full_precision_of(state)));
}

// ---------------------------------------------------------------------------
// Airfoil coefficients.

std::string airfoil_coefficient_file_name(const std::string& chosen_name, int g, double s) {
    std::string number = numerics::format_text("(I3)", {static_cast<long long>(g)});
    std::string position = numerics::format_text("(F10.3)", {s});
    // The fixed-width fields are padded with blanks, which are stripped for the name: g = 7 and s
    // = 41.25 add "_7_at_41.250m".
    for (std::string* text : {&number, &position}) text->erase(std::remove(text->begin(), text->end(), ' '), text->end());
    return derived_file_name(chosen_name, "_" + number + "_at_" + position + "m", 3, true);
}

std::vector<std::string> airfoil_coefficient_lines(linear_model& model, int g) {
    // The "#" is part of the first title here, so there is no separate A2 field and the columns
    // are a plain 14 wide.
    std::vector<std::string> lines{record("(16A14)", {std::string(" # ALFA 1"), std::string("CL 2"), std::string("CD 3"),
                                                      std::string("CM 4"), std::string("F 5"), std::string("DF/DA 6"),
                                                      std::string("CL_FS 7"), std::string("DCL_FS/DA 8"),
                                                      std::string("CLp 9"), std::string("CDp 10"),
                                                      std::string("CMp 11"), std::string("CL_new 12"),
                                                      std::string("CLp_new 13")})};
    const auto& aero = model.substructure(3).body_aero;
    // A point number outside the blade's sections returns the header alone.
    if (aero.empty() || g < 1 || g > static_cast<int>(aero.back().section.size())) return lines;
    const computation::body_aero_type& blade = aero.back();
    const auto& section = blade.section[static_cast<std::size_t>(g - 1)];
    // A reference to the shared data, whose current_point is not set here; the caller has to set
    // it to g beforehand.
    const auto& table = model.ds_points;
    const double rad_to_deg = 180.0 / numerics::get_pi();
    const numerics::real_field_format field("(E14.6)");
    const double lo = section.alpha_min;
    const double hi = section.alpha_max;
    lines.reserve(1441);
    for (int m = 1; m <= 1440; ++m) {
        // The upper end of the range is not written. From -180 to 180 deg the step is 360 / 1440 =
        // 0.25 deg, and the last row is at 179.75.
        const double alpha = lo + (hi - lo) * (m - 1) / 1440.0;
        const auto at = [alpha](auto fn) {
            double a = alpha;
            return fn(a);
        };
        lines.push_back(values_line(
            field, {alpha * rad_to_deg, at([&](double& a) { return computation::lookup_cl(blade, g, a); }),
                    at([&](double& a) { return computation::lookup_cd(blade, g, a); }),
                    at([&](double& a) { return computation::lookup_cm(blade, g, a); }),
                    at([&](double& a) { return computation::f_point(blade, table, g, a); }),
                    at([&](double& a) { return computation::dfda(blade, table, g, a); }),
                    at([&](double& a) { return computation::cl_fullsep(blade, table, g, a); }),
                    at([&](double& a) { return computation::dclfs_da(blade, table, g, a); }),
                    at([&](double& a) { return computation::lookup_clp(blade, g, a); }),
                    at([&](double& a) { return computation::lookup_cdp(blade, g, a); }),
                    at([&](double& a) { return computation::lookup_cmp(blade, g, a); }),
                    at([&](double& a) { return computation::cl_iap(blade, table, g, a); }),
                    at([&](double& a) { return computation::clp_iap(blade, table, g, a); })}));
    }
    return lines;
}

void saveprofilecoeffs(program_state& state, file_dialog_port& files, message_port& messages) {
    ask_save_file(state.files, "Save airfoil data", "Profile coeff. (*.pcs)", "*.pcs", files, messages);
    saveprofilecoeffs_cmdline(state);
}

void saveprofilecoeffs_cmdline(program_state& state) {
    linear_model* const chosen = chosen_linear_model(state);
    if (chosen == nullptr) return;
    file_dialog_state& files = state.files;
    linear_model& model = *chosen;
    const std::string name = trimmed_name(files.chosen_name);
    const auto& aero = model.substructure(3).body_aero;
    const int ns = aero.empty() ? 0 : static_cast<int>(aero.back().section.size());
    files.success = true;
    // Declared outside the loop because its final value is needed after it.
    int g = 1;
    for (; g <= ns && files.success; ++g) {
        // Must precede the call that builds the lines, which takes the current point from the
        // model as it finds it.
        model.ds_points.current_point = g;
        files.success = write_text_file(
            airfoil_coefficient_file_name(name, g, aero.back().section[static_cast<std::size_t>(g - 1)].curve_s),
            airfoil_coefficient_lines(model, g));
    }
    // g is one past the last point tried: 4 after three points, 3 if the second file failed, and 1
    // if the blade has no sections.
    model.ds_points.current_point = g;
}

}  // namespace application

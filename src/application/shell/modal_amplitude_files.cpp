/*
 * Turns the complex mode shapes of a structural or aeroelastic result store into the amplitude
 * table, a gnuplot script and a binary motion file. A save first wraps the chosen store in a
 * mode_shape_set, which points into the store instead of copying its shapes, then tests it with
 * mode_shapes_misfit and only then calls the writers. The writers index model and shapes without
 * tests of their own, so that order must hold. Motion matrices are formed inside the model for one
 * state at a time and then multiplied with the shapes, which is why the writers need a model they
 * can change.
 */
#include "application/shell/modal_amplitude_files.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <fstream>
#include <numbers>

#include "application/shell/file_dialogs.hpp"
#include "application/shell/result_file_output.hpp"
#include "computation/model/motion_matrices.hpp"
#include "numerics/binary_records.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"
#include "numerics/misc_mat_fcn.hpp"
#include "numerics/paths.hpp"
#include "numerics/text.hpp"

namespace application {

namespace {

using computation::linear_model;
using cvector = Eigen::VectorXcd;
using numerics::format_item;

// Substructure numbers count from 1, as model.substructure() takes them. The loops over 1..3 rely
// on the same numbering, and the rotor is the one substructure with three blocks of DOFs.
constexpr int tower_sub = 1;
constexpr int shaft_sub = 2;
constexpr int rotor_sub = 3;

// Index for the standard containers. A negative value would wrap to a huge index, so callers turn
// their 1-based numbers into i - 1 with i at least 1.
std::size_t at(int i) {
    return static_cast<std::size_t>(i);
}

// Phase in degrees in (-180, 180].
double phase_deg(std::complex<double> z) {
    // A value of exactly zero gets phase 0, since atan2(0, 0) is 0, so parts that do not move
    // still print a number.
    const double deg = std::atan2(z.imag(), z.real()) * 180.0 / std::numbers::pi;
    // atan2 yields -180 for a negative real part with an imaginary part of -0.0. Adding 360 turns
    // that into 180, so the same direction does not appear under two phases.
    return deg <= -180.0 ? deg + 360.0 : deg;
}

// The state the motions of point p (1-based) are formed at.
int state_of(const mode_shape_set& set, int p) {
    // State 0 comes before the states of the points, so point 4 of a wind-speed set reads state[4]
    // without subtracting 1. For a rotor-speed sweep each point uses state 0.
    return set.versus_wind ? p : 0;
}

// Joins column mode - 1 of the real and imaginary matrices of point p into one complex vector over
// the rows stored. Both p and mode count from 1. The imaginary matrix is read with the row count
// of the real one, so the two must have the same size.
cvector shape_of(const mode_shape_set& set, int p, int mode) {
    const Eigen::MatrixXd& re = (*set.shapes_re)[at(p - 1)];
    const Eigen::MatrixXd& im = (*set.shapes_im)[at(p - 1)];
    cvector z(re.rows());
    for (Eigen::Index d = 0; d < re.rows(); ++d) z(d) = {re(d, mode - 1), im(d, mode - 1)};
    return z;
}

// Body b of substructure s: its three-rows-per-element motion (for the rotor
// from blade block `block`, 0..2) of the mode shape z.
cvector body_motion(const linear_model& model, int s, int st, int b, const cvector& z, int block) {
    // The linear motion matrix read below must already have been formed by
    // create_linear_body_motion_matrix for the same s, st and b. This function neither forms it
    // nor notices that it belongs to an earlier step.
    const computation::substructure_type& sub = model.substructure(s);
    const computation::body_type& body = sub.body[at(b - 1)];
    const Eigen::MatrixXd& mm = sub.state[at(st)].body[at(b - 1)].linear_motion_matrix;
    // dof[0] of the first element counts from 1, hence the -1, and each further blade block lies
    // ndofs entries later. With dof[0] = 31, ndofs = 60 and block = 2 the segment starts at 31 - 1
    // + 120 = 150.
    const Eigen::Index first = body.element[0].dof[0] - 1 + static_cast<Eigen::Index>(block) * sub.ndofs;
    // The matrix is real and the shape complex; after the cast one product carries real and
    // imaginary parts together. The segment takes six DOFs per element of the body.
    return mm.cast<std::complex<double>>() * z.segment(first, 6 * body.nelem);
}

// The last node's three components of a body motion.
Eigen::Vector3cd last_node(const cvector& motion) {
    // Needs a body of at least one element, which mode_shapes_misfit checks for the three bodies
    // shown in the turbine table.
    return motion.tail<3>();
}

// The tower: the first body of substructure 1 named "tower", else its last body.
int tower_body(const linear_model& model) {
    const computation::substructure_type& sub = model.substructure(tower_sub);
    // The comparison ignores blanks at the end of the stored name but not upper and lower case:
    // "tower   " matches, "Tower" does not and leaves the choice to the last body.
    for (std::size_t b = 0; b < sub.body.size(); ++b) {
        if (numerics::trim_trailing_blanks(sub.body[b].name) == "tower") return static_cast<int>(b + 1);
    }
    // The result counts from 1. It would be 0 for a substructure without bodies, so
    // mode_shapes_misfit rejects that case before it calls this function.
    return static_cast<int>(sub.body.size());
}

// Keeps the first record the format yields. The callers size their repeat counts to the number of
// items, so that a whole title fits into that one record.
std::string title_line(std::string_view format, const std::vector<format_item>& items) {
    return numerics::format_records(format, items).front();
}

// Builds for example "(A28,12I14)" from "A28", 12 and "I14". A set without modes would ask for a
// repeat count of 0, which a Fortran format does not allow, so the count is at least 1.
std::string repeat_format(const std::string& first, int n, const std::string& each) {
    return "(" + first + "," + std::to_string(std::max(n, 1)) + each + ")";
}

}  // namespace

mode_shape_set structural_mode_shapes(const computation::modal_results& results) {
    mode_shape_set set;
    set.modes = results.mode_count;
    set.points = results.point_count;
    // The set borrows the matrices: results must outlive it, and its shape vectors must stay in
    // place while the set is in use.
    set.shapes_re = &results.modal_shapes_re;
    set.shapes_im = &results.modal_shapes_im;
    set.point_table = results.modal_points;
    set.versus_wind = results.versus_wind;
    set.blade_only = results.blade_only;
    return set;
}

mode_shape_set aeroelastic_mode_shapes(const computation::stability_results& results, const linear_model& model) {
    mode_shape_set set;
    set.modes = results.mode_count;
    set.points = results.point_count;
    set.shapes_re = &results.stability_shapes_re;
    set.shapes_im = &results.stability_shapes_im;
    // Aeroelastic points are operational points, so the abscissa is the wind speed and point p
    // moves about state p.
    set.versus_wind = true;
    set.blade_only = results.blade_only;
    const auto& states = model.substructure(rotor_sub).state;
    // A negative point count must not reach the matrix size. It stays in set.points, where
    // mode_shapes_misfit finds and reports it.
    set.point_table = Eigen::MatrixXd::Zero(3, std::max(set.points, 0));
    // Stops at the last steady state the rotor has, leaving zeros in the columns beyond. Such a
    // set does not get as far as the writers, because mode_shapes_misfit asks for a state for each
    // point.
    for (int p = 1; p <= set.points && at(p) < states.size(); ++p) {
        set.point_table.col(p - 1) << states[at(p)].rotor_speed, states[at(p)].pitch, states[at(p)].wind_speed;
    }
    return set;
}

// The tests build on one another: pointers before the sizes behind them, bodies and states before
// the elements, elements before the DOF count. A new test has to come after those that make its
// own indexing valid.
std::string mode_shapes_misfit(const mode_shape_set& set, const linear_model& model) {
    const auto count = [](auto n) { return std::to_string(n); };
    if (set.points < 0 || set.modes < 0 || !set.shapes_re || !set.shapes_im) return "the results hold no modes";
    if (static_cast<int>(set.shapes_re->size()) < set.points || static_cast<int>(set.shapes_im->size()) < set.points ||
        set.point_table.cols() < set.points || set.point_table.rows() < 3) {
        return "the results announce " + count(set.points) + " points but hold mode shapes of " +
               count(std::min(set.shapes_re->size(), set.shapes_im->size()));
    }
    // States 0..last_state are read, so a wind-speed set of 10 points needs 11 states, while a
    // rotor-speed sweep gets by with state 0 alone.
    const int last_state = set.versus_wind ? set.points : 0;
    for (int s = 1; s <= 3; ++s) {
        const computation::substructure_type& sub = model.substructure(s);
        if (sub.body.empty()) return "substructure " + count(s) + " of the model has no bodies";
        if (static_cast<int>(sub.state.size()) <= last_state) {
            return "the results have " + count(set.points) + " points, the model steady states of " +
                   count(std::max<int>(static_cast<int>(sub.state.size()) - 1, 0)) + " points only";
        }
        // Looks at the states beyond last_state too, so one short state rejects the set even when
        // no point would use it.
        for (const auto& state : sub.state) {
            if (state.body.size() < sub.body.size()) {
                return "a state of substructure " + count(s) + " holds fewer bodies than the substructure";
            }
        }
    }
    // The bodies whose last node the tables show need elements.
    const computation::body_type* shown[3] = {&model.substructure(rotor_sub).body.back(),
                                              &model.substructure(shaft_sub).body.back(),
                                              &model.substructure(tower_sub).body[at(tower_body(model) - 1)]};
    // These are the bodies the tables take with back() or tower_body. Both the element count and
    // the element list are tested, because the writers loop to nelem and index the list.
    for (const computation::body_type* body : shown) {
        if (body->nelem < 1 || static_cast<int>(body->element.size()) < body->nelem) {
            return "body " + std::string(numerics::trim_trailing_blanks(body->name)) + " has no elements";
        }
    }
    // Three blade blocks of the rotor's DOFs.
    const computation::substructure_type& rotor = model.substructure(rotor_sub);
    // The highest DOF read, as a count. With first_dof = 61 and ndofs = 90 the rotor needs 60 + 3
    // * 90 = 330 rows; the shaft's last_dof decides when it is larger.
    const Eigen::Index needed = std::max<Eigen::Index>(rotor.first_dof - 1 + 3 * Eigen::Index{rotor.ndofs},
                                                       model.substructure(shaft_sub).last_dof);
    for (int p = 0; p < set.points; ++p) {
        const Eigen::MatrixXd& re = (*set.shapes_re)[at(p)];
        const Eigen::MatrixXd& im = (*set.shapes_im)[at(p)];
        // Extra rows and modes are accepted, since the readers address DOFs and modes from the
        // front. Real and imaginary parts must agree in size because shape_of sizes its loop by
        // the real matrix.
        if (re.rows() < needed || re.cols() < set.modes || im.rows() != re.rows() || im.cols() != re.cols()) {
            return "the mode shapes of point " + count(p + 1) + " hold " + count(re.cols()) + " modes over " +
                   count(re.rows()) + " DOFs, the model has " + count(needed) + " DOFs and the results " +
                   count(set.modes) + " modes";
        }
    }
    return {};
}

bool fits_model(const mode_shape_set& set, const linear_model& model) { return mode_shapes_misfit(set, model).empty(); }

std::vector<std::string> writeout_blade_modeshapes(linear_model& model, const mode_shape_set& set) {
    const int m = set.modes;
    // The first titles fill their 28 characters from the left.
    std::vector<format_item> modes{std::string("# Mode number:              ")};
    std::vector<format_item> columns{std::string("# Column number:            ")};
    std::vector<format_item> titles{std::string(set.versus_wind ? "# Wind speed  " : "# Rotor speed "),
                                    std::string("radius [m]")};
    // Two leading columns, then six per mode: magnitude and phase of three components. Mode 2
    // starts at column 6 * 1 + 0 + 3 = 9 and ends at 14. The names pushed below must keep this
    // order, which the data loop repeats.
    for (int i = 1; i <= m; ++i) {
        for (int k = 0; k < 6; ++k) {
            modes.emplace_back(static_cast<long long>(i));
            columns.emplace_back(static_cast<long long>(6 * (i - 1) + k + 3));
        }
        for (const char* t :
             {"u_x bld [m]", "phase_x [deg]", "u_y bld [m]", "phase_y [deg]", "theta [rad]", "phase_t [deg]"}) {
            titles.emplace_back(std::string(t));
        }
    }
    // The first text is 28 characters wide, as wide as two 14-character columns, so the numbers
    // start above column 3. The third line names those two columns separately and therefore has 6
    // * m + 2 texts.
    std::vector<std::string> lines{title_line(repeat_format("A28", 6 * m, "I14"), modes),
                                   title_line(repeat_format("A28", 6 * m, "I14"), columns),
                                   title_line("(" + std::to_string(6 * m + 2) + "A14)", titles)};

    const computation::substructure_type& rotor = model.substructure(rotor_sub);
    // The last body of the rotor stands for the blade. Its elements give the rows of the table,
    // and other rotor bodies do not appear.
    const int blade = static_cast<int>(rotor.body.size());
    const int n = rotor.body.back().nelem;
    const numerics::real_field_format field("(E14.6)");
    for (int p = 1; p <= set.points; ++p) {
        const int st = state_of(set, p);
        // Has to run before body_motion reads the matrix. Once per point is enough, since the
        // matrix depends on the state and not on the mode.
        computation::create_linear_body_motion_matrix(model, rotor_sub, st, blade);
        // Per mode 3 x n: the three components of each element's end node.
        std::vector<Eigen::MatrixXcd> motion;
        for (int mode = 1; mode <= m; ++mode) {
            const cvector v = body_motion(model, rotor_sub, st, blade, shape_of(set, p, mode), 0);
            // The motion vector lists three components element by element and Eigen maps it column
            // by column, so column e holds the three components of element e.
            Eigen::MatrixXcd z = Eigen::Map<const Eigen::MatrixXcd>(v.data(), 3, n);
            double amplitude = 0.0;
            // Scales in place and for each mode separately, so magnitudes can be compared along
            // the blade within a mode but not between modes.
            numerics::normalize_motion(z, amplitude);
            motion.push_back(std::move(z));
        }
        // Row 2 of the point table is the wind speed, row 0 the rotor speed in rad/s. The title
        // chosen above follows the same flag.
        const double abscissa = set.point_table(set.versus_wind ? 2 : 0, p - 1);
        for (int e = 0; e < n; ++e) {
            std::string line;
            field.append(line, abscissa);
            field.append(line, rotor.body.back().element[at(e)].curve_s);
            for (const Eigen::MatrixXcd& z : motion) {
                for (int c = 0; c < 3; ++c) {
                    field.append(line, std::abs(z(c, e)));
                    field.append(line, phase_deg(z(c, e)));
                }
            }
            lines.push_back(std::move(line));
        }
        // gnuplot takes a single empty line as a break in a curve, so the points plot as separate
        // curves along the radius.
        lines.emplace_back();
    }
    return lines;
}

std::vector<std::string> writeout_3bladedturbine_modeshapes(linear_model& model, const mode_shape_set& set) {
    // The order is shared with the values array below and with the column numbers in
    // gnuplot_turbinemodes: tower, shaft, then edge, flap and torsion, each as symmetric,
    // backward, forward. A change here needs the same change in both places.
    static const char* const quantities[15] = {"TWR x [m]",      "TWR y [m]",     "TWR yaw [rad]", "SFT x [m]",
                                               "SFT y [m]",      "SFT tor [rad]", "Sym edge [m]",  "BW edge [m]",
                                               "FW edge [m]",    "Sym flap [m]",  "BW flap [m]",   "FW flap [m]",
                                               "Sym tors [rad]", "BW tors [rad]", "FW tors [rad]"};
    const int m = set.modes;
    const int tower = tower_body(model);
    const int shaft = static_cast<int>(model.substructure(shaft_sub).body.size());
    const int blade = static_cast<int>(model.substructure(rotor_sub).body.size());

    std::vector<format_item> modes{std::string("# Mode number:")};
    std::vector<format_item> columns{std::string("# Column num.:")};
    std::vector<format_item> titles{std::string(set.versus_wind ? "# Wind speed  " : "# Rotor speed ")};
    for (int i = 1; i <= m; ++i) {
        // Fifteen magnitude and phase pairs make 30 columns per mode after the one abscissa
        // column, so mode 2 starts at column 30 * 1 + 0 + 2 = 32.
        for (int k = 0; k < 30; ++k) {
            modes.emplace_back(static_cast<long long>(i));
            columns.emplace_back(static_cast<long long>(30 * (i - 1) + k + 2));
        }
        for (const char* q : quantities) {
            titles.emplace_back(std::string(q));
            titles.emplace_back(std::string("   phase [deg]"));
        }
    }
    std::vector<std::string> lines{
        "# Modal MAGNITUDE | PHASE of the following DOFs",
        "# Last node of: " +
            std::string(numerics::trim_trailing_blanks(model.substructure(tower_sub).body[at(tower - 1)].name)) + ", " +
            std::string(numerics::trim_trailing_blanks(model.substructure(shaft_sub).body.back().name)) + ", " +
            std::string(numerics::trim_trailing_blanks(model.substructure(rotor_sub).body.back().name)),
        title_line(repeat_format("A14", 30 * m, "I14"), modes),
        title_line(repeat_format("A14", 30 * m, "I14"), columns),
        title_line("(" + std::to_string(30 * m + 1) + "A14)", titles)};

    const numerics::real_field_format field("(E14.6)");
    for (int p = 1; p <= set.points; ++p) {
        const int st = state_of(set, p);
        // All three matrices must be at this point's state before the mode loop, where body_motion
        // reads them again for each mode.
        computation::create_linear_body_motion_matrix(model, tower_sub, st, tower);
        computation::create_linear_body_motion_matrix(model, shaft_sub, st, shaft);
        computation::create_linear_body_motion_matrix(model, rotor_sub, st, blade);
        std::string line;
        field.append(line, set.point_table(set.versus_wind ? 2 : 0, p - 1));
        for (int mode = 1; mode <= m; ++mode) {
            const cvector z = shape_of(set, p, mode);
            const Eigen::Vector3cd t = last_node(body_motion(model, tower_sub, st, tower, z, 0));
            const Eigen::Vector3cd s = last_node(body_motion(model, shaft_sub, st, shaft, z, 0));
            Eigen::Vector3cd b[3];
            // The three blocks of rotor DOFs go through the same blade matrix; the block number
            // only shifts the segment of the shape that is taken.
            for (int k = 0; k < 3; ++k) b[k] = last_node(body_motion(model, rotor_sub, st, blade, z, k));
            std::complex<double> values[15];
            for (int c = 0; c < 3; ++c) {
                values[c] = t(c);
                values[3 + c] = s(c);
                // Multi-blade split of the three blades' motion: symmetric part,
                // backward and forward whirl.
                const std::complex<double> i(0.0, 1.0);
                // Example for the two whirl values: b[1] = 1 and b[2] = i give backward i + i = 2i
                // and forward -i + i = 0, a pure backward whirl. With b[2] = -i the backward value
                // is 0 and the forward one 2i.
                values[6 + 3 * c] = b[0](c);
                values[7 + 3 * c] = b[2](c) + i * b[1](c);
                values[8 + 3 * c] = std::conj(b[2](c)) + i * std::conj(b[1](c));
            }
            double largest = 0.0;
            // The scale is shared by all fifteen values, displacements and rotations alike. The
            // half stands here and in the written value, so it cancels: magnitudes 4 and 1 give
            // largest = 2 and are written as 1 and 0.25.
            for (const auto& v : values) largest = std::max(largest, 0.5 * std::abs(v));
            for (const auto& v : values) {
                // A mode with no motion at all at these nodes is written as zero.
                field.append(line, largest > 0.0 ? 0.5 * std::abs(v) / largest : 0.0);
                // Phases are written as the shape gives them, without turning them to a reference
                // node.
                field.append(line, phase_deg(v));
            }
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

bool writeout_3bladedturbine_modeshapes_allnodes_alldofs(linear_model& model, const mode_shape_set& set,
                                                         const std::filesystem::path& path) {
    std::ofstream out(path, std::ios::binary | std::ios::out | std::ios::trunc);
    bool ok = static_cast<bool>(out);
    numerics::binary_record record;
    // Each call ends one framed record. The buffer is cleared even after a failure, so later
    // records do not pile up in memory while nothing is written any more.
    const auto write = [&]() {
        if (ok) ok = numerics::write_record(out, record);
        record.clear();
    };
    record.put_int32(3);
    write();
    // The geometry comes first: the number of bodies, then for each body its element count and one
    // record per element position. A reader needs these counts to know the lengths of the motion
    // records that follow.
    for (int s = 1; s <= 3; ++s) {
        const computation::substructure_type& sub = model.substructure(s);
        record.put_int32(static_cast<std::int32_t>(sub.body.size()));
        write();
        for (const computation::body_type& body : sub.body) {
            record.put_int32(body.nelem);
            write();
            for (int e = 0; e < body.nelem; ++e) {
                record.put_real(body.element[at(e)].curve_s);
                write();
            }
        }
    }
    record.put_int32(set.modes);
    record.put_int32(set.points);
    write();
    // A failed write ends the loop over the points, which spares forming motion matrices whose
    // results could not be stored.
    for (int p = 1; ok && p <= set.points; ++p) {
        const int st = state_of(set, p);
        // Each point opens with a record holding a single 0.0, followed by the record of its three
        // operating values. Both belong to the sequence a reader has to step through.
        record.put_real(0.0);
        write();
        for (int r = 0; r < 3; ++r) record.put_real(set.point_table(r, p - 1));
        write();
        for (int s = 1; s <= 3; ++s) {
            // Works on the whole substructure, unlike the two tables, which form the matrix of a
            // single body. The product below then gives the motion of every body at once.
            computation::create_linear_substructure_motion_matrix(model, s, st);
            const computation::substructure_type& sub = model.substructure(s);
            const Eigen::MatrixXcd mm = sub.state[at(st)].motion_matrix.cast<std::complex<double>>();
            // Tower and shaft have one block of DOFs; for them motion[1] and motion[2] stay empty
            // and must not be read.
            const int blocks = s == rotor_sub ? 3 : 1;
            for (int mode = 1; mode <= set.modes; ++mode) {
                const cvector z = shape_of(set, p, mode);
                cvector motion[3];
                for (int k = 0; k < blocks; ++k) {
                    motion[k] = mm * z.segment(sub.first_dof - 1 + static_cast<Eigen::Index>(k) * sub.ndofs, sub.ndofs);
                }
                Eigen::Index row = 0;
                for (const computation::body_type& body : sub.body) {
                    // Six values per node and one node more than elements: a body of 4 elements
                    // takes 30 rows. The cursor row must advance by this amount for every body, or
                    // the next body would be cut from the wrong place.
                    const Eigen::Index rows = 6 * (Eigen::Index{body.nelem} + 1);
                    // For the rotor the blocks vary fastest: body 1 in blocks 0, 1, 2, then body 2
                    // in the same way.
                    for (int k = 0; k < blocks; ++k) {
                        for (Eigen::Index r = 0; r < rows; ++r) record.put_complex(motion[k](row + r));
                        write();
                    }
                    row += rows;
                }
            }
        }
    }
    if (ok) {
        // Closing flushes what the stream still buffers, so a full disk may show only here. The
        // state is therefore tested again after the close.
        out.close();
        ok = static_cast<bool>(out);
    }
    if (!ok) log_write_error(path.string());
    return ok;
}

std::vector<std::string> gnuplot_turbinemodes(int modes, bool wind_axis, std::string_view data_name) {
    // A tail is the rest of a plot line after the x factor: it closes the bracket, names the
    // column and ends in a backslash while another curve follows.
    struct panel {
        const char* origin;
        const char* tails[3];
    };
    // The columns are the magnitudes of the turbine table, so they go up in steps of 2 and skip
    // the phases. For k = 2 the first panel reads columns 32, 34 and 36; 30*k is the last
    // magnitude of mode k. Rotations are turned into degrees and shaft displacements into
    // millimetres.
    static const panel panels[5] = {
        {"set orig 0,0.67",
         {"):(column(30*(k-1)+2)) t 'Lat. twr [m]' w lp pt 6 lw 3, \\",
          "):(column(30*(k-1)+4)) t 'Long. twr [m]' w lp pt 6 lw 3, \\",
          "):(column(30*(k-1)+6)*180/pi) t 'Yaw twr [deg]' w lp pt 6 lw 3"}},
        {"set orig 0.5,0.67",
         {"):(column(30*(k-1)+8)*1000) t 'Hor. sft [mm]' w lp pt 6 lw 3, \\",
          "):(column(30*(k-1)+10)*1000) t 'Ver. sft [mm]' w lp pt 6 lw 3, \\",
          "):(column(30*(k-1)+12)*180/pi) t 'Sft tors. [deg]' w lp pt 6 lw 3"}},
        {"set orig 0,0.33",
         {"):(column(30*(k-1)+14)) t 'Sym. edge [m]' w lp pt 6 lt 1 lw 3, \\",
          "):(column(30*(k-1)+16)) t 'BW edge [m]' w lp pt 6 lt 2 lw 3, \\",
          "):(column(30*(k-1)+18)) t 'FW edge [m]' w lp pt 6 lt 3 lw 3"}},
        {"set orig 0.5,0.33",
         {"):(column(30*(k-1)+20)) t 'Sym. flap [m]' w lp pt 6 lt 1 lw 3, \\",
          "):(column(30*(k-1)+22)) t 'BW flap [m]' w lp pt 6 lt 2 lw 3, \\",
          "):(column(30*(k-1)+24)) t 'FW flap [m]' w lp pt 6 lt 3 lw 3"}},
        {"set orig 0,0",
         {"):(column(30*(k-1)+26)*180/pi) t 'Sym. tors. [deg]' w lp pt 6 lt 1 lw 3, \\",
          "):(column(30*(k-1)+28)*180/pi) t 'BW tors. [deg]' w lp pt 6 lt 2 lw 3, \\",
          "):(column(30*k)*180/pi) t 'FW tors. [deg]' w lp pt 6 lt 3 lw 3"}},
    };
    const std::string label = wind_axis ? "Wind Speed [m/s]" : "Rotation speed [RPM]";
    // Column 1 holds rad/s for a rotor-speed sweep: 30/pi turns it into rpm.
    const std::string factor = wind_axis ? "1.000" : "30/pi";
    const std::string data(data_name);
    std::vector<std::string> lines{"reset", "set key above width -4", "set term post eps colo soli 10"};
    for (int k = 1; k <= modes; ++k) {
        // k in three characters; a mode number above 999 gets all its digits
        // instead of asterisks, which the script could not use.
        lines.push_back(k <= 999 ? numerics::format_text("(A,I3)", {std::string("k="), static_cast<long long>(k)})
                                 : "k=" + std::to_string(k));
        lines.push_back("set out 'mode" + std::to_string(k) + ".eps'");
        lines.emplace_back("set multiplot");
        lines.emplace_back("set size 0.5,0.33");
        for (const panel& pl : panels) {
            lines.emplace_back(pl.origin);
            lines.push_back("set xlabel '" + label + "'");
            lines.emplace_back("set ylabel 'Amplitudes [-]'");
            for (int c = 0; c < 3; ++c) {
                // The first curve opens the plot command and the next two continue it. With a wind
                // axis and "case.amp" the first line starts "plot 'case.amp' us
                // ($1*1.000):(column(30*(k-1)+2))".
                lines.push_back(std::string(c == 0 ? "plot '" : "     '") + data + "' us ($1*" + factor + pl.tails[c]);
            }
        }
        lines.emplace_back("unset multiplot");
    }
    // Without a name this closes the last output file, so gnuplot completes the final mode's
    // picture.
    lines.emplace_back("set out");
    return lines;
}

// "run/case.amp" gives "run/case.bin" and "run/case" gives "run/bin".
std::string modal_amplitude_companion_name(std::string_view chosen_name) {
    const numerics::path_parts parts = numerics::split_path(chosen_name);
    if (parts.extension.empty()) return parts.directory + "bin";
    return parts.directory + parts.base + ".bin";
}

void savemodalamp(program_state& state, linear_model& model, const computation::modal_results& modal,
                  const computation::stability_results& stability, file_dialog_port& files, message_port& messages) {
    ask_save_file(state.files, "Save modal amplitudes", "Amplitudes (*.amp)", "*.amp", files, messages);
    // Runs after a cancelled dialog as well: the outcome is in state.files, and the call below
    // turns a missing choice into a cleared success flag.
    savemodalamp_cmdline(state, model, modal, stability);
}

void savemodalamp_cmdline(program_state& state, linear_model& model, const computation::modal_results& modal,
                          const computation::stability_results& stability) {
    file_dialog_state& files = state.files;
    if (!files.chosen) {
        files.success = false;
        return;
    }
    const std::string name = trimmed_name(files.chosen_name);
    const mode_shape_set set =
        files.aeroelastic_results ? aeroelastic_mode_shapes(stability, model) : structural_mode_shapes(modal);
    // Tested before any file is opened, so a refused set leaves an existing file of that name
    // untouched.
    if (const std::string misfit = mode_shapes_misfit(set, model); !misfit.empty()) {
        // Results of another model or beyond its states: nothing to form
        // motions from, and nothing is written.
        numerics::log("*** ERROR *** The modal amplitudes do not fit the model, ", name, " is not written: ", misfit);
        files.success = false;
        return;
    }
    // An isolated blade gets the table alone, without script and binary companion.
    if (set.blade_only) {
        files.success = write_text_file(name, writeout_blade_modeshapes(model, set));
        return;
    }
    const numerics::path_parts parts = numerics::split_path(name);
    // An aeroelastic set has versus_wind set as well, so the script's axis agrees with the
    // abscissa the table was written with.
    const bool wind_axis = files.aeroelastic_results || set.versus_wind;
    bool ok = write_text_file(name, writeout_3bladedturbine_modeshapes(model, set));
    // The script goes beside the table it plots, which it names without folder.
    ok = ok && write_text_file(parts.directory + "plot_turbinemodes.gnu",
                               gnuplot_turbinemodes(set.modes, wind_axis, parts.base + parts.extension));
    // Each step runs only when the one before succeeded. A failure here leaves table and script on
    // disk while the success flag is false.
    ok = ok && writeout_3bladedturbine_modeshapes_allnodes_alldofs(model, set, modal_amplitude_companion_name(name));
    files.success = ok;
}

}  // namespace application

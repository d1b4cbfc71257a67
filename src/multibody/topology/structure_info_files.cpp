/*
 * Writes up to five plain-text reports about a built structure: beam elements, body states,
 * inertia, body eigenmodes and constraints. write_structure_info_files picks the reports that the
 * topology requests, and each writer opens its own file through open_info_file, which also writes
 * the shared header, and returns at once when that fails because the error is already logged. Text
 * goes out through info_file, whose formats follow Fortran rules, so the layout depends on the
 * format strings as much as on the values passed. The structure is only read; the eigenanalysis
 * builds its own matrices and passes the eigenvalues through select_body_modes before printing.
 */
#include "multibody/topology/structure_info_files.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <fstream>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include <Eigen/Core>

#include "multibody/body/body_matrices.hpp"
#include "multibody/body/structure_body.hpp"
#include "multibody/constraint/structure.hpp"
#include "multibody/topology/topology.hpp"
#include "numerics/eigen_solvers.hpp"
#include "numerics/file_units.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/linear_solvers.hpp"
#include "numerics/log.hpp"
#include "numerics/paths.hpp"
#include "numerics/text.hpp"

namespace multibody {
namespace {

using numerics::format_item;

const std::string underscores(168, '_');

// One open information file: every write is one Fortran WRITE, possibly of
// several records.
class info_file {
public:
    void write(std::string_view format, std::initializer_list<format_item> items) {
        write(format, std::span<const format_item>(items.begin(), items.size()));
    }
    // A format with fewer fields than items is scanned again for the rest on a new record, as in
    // Fortran, so one call can produce several lines; a format with more fields stops after the
    // last item.
    void write(std::string_view format, std::span<const format_item> items) {
        for (const std::string& record : numerics::format_records(format, items)) out_ << record << '\n';
    }
    void line(std::string_view text) { out_ << text << '\n'; }
    std::ofstream& stream() { return out_; }

private:
    std::ofstream out_;
};

// The shared steps: unit, instant, folders, open (overwriting), header.
// nullopt after the open error line.
std::optional<info_file> open_info_file(std::string_view file_name, const info_file_context& context,
                                        std::initializer_list<std::string_view> title, bool create_folders) {
    const std::string name(numerics::trim_trailing_blanks(file_name));
    (void)numerics::get_free_unit();
    const std::tm now = context.clock ? context.clock() : local_clock();
    // Opening a stream does not create folders, so this must come first; with create_folders false
    // the folder must already exist or the open fails.
    if (create_folders) numerics::create_output_directories(name);
    std::optional<info_file> file(std::in_place);
    if (!name.empty()) file->stream().open(numerics::resolve_output_path(name), std::ios::out | std::ios::trunc);
    if (name.empty() || !file->stream().is_open()) {
        numerics::log("*** ERROR *** Error opening out file ", name);
        return std::nullopt;
    }
    file->line("Version ID : " + std::string(numerics::trim_trailing_blanks(context.version_id)));
    file->line(underscores);
    for (std::string_view t : title) file->line(t);
    file->line(underscores);
    file->write("(A,I2.2,A,I2.2,A,I2.2)", {std::string("Time : "), static_cast<long long>(now.tm_hour),
                                           std::string(":"), static_cast<long long>(now.tm_min), std::string(":"),
                                           static_cast<long long>(now.tm_sec)});
    // tm_mon counts from 0 and tm_year from 1900, so 0 and 100 are printed as 01 and 2000.
    file->write("(A,I2.2,A,I2.2,A,I4.4)",
                {std::string("Date : "), static_cast<long long>(now.tm_mday), std::string(":"),
                 static_cast<long long>(now.tm_mon + 1), std::string("."), static_cast<long long>(now.tm_year + 1900)});
    file->line(underscores);
    return file;
}

// The name field as a character variable holds it: its first 15 characters,
// blank-padded (A15 of a shorter text would right-justify it).
std::string padded15(const std::string& name) {
    std::string field = name.substr(0, std::min<std::size_t>(name.size(), 15));
    field.resize(15, ' ');
    return field;
}

format_item num(double v) { return v; }
format_item num(long long v) { return v; }
format_item txt(std::string s) { return s; }

void body_title(info_file& f, std::string_view lead, std::size_t b, const structure_body_type& body) {
    f.write("(A,I2,A)", {txt(std::string(lead)), static_cast<long long>(b),
                         txt(" with the name :" + std::string(numerics::trim_trailing_blanks(body.name)))});
}

// Centre of gravity relative to the reference point of a 6 x 6 rigid-body
// mass matrix, in its axes; zero when the matrix has no mass (no defined
// centre).
vector3 centre_of_gravity(const matrix6& N) {
    if (N(0, 0) == 0.0) return vector3::Zero();
    // The coupling block holds mass times centre as a skew-symmetric matrix, so three entries give
    // the three components: mass 2 with the centre at (1, 0, 0) has N(1, 5) = 2, and 2 / 2 returns
    // x = 1.
    return vector3(N(1, 5), -N(0, 5), N(0, 4)) / N(0, 0);
}

// The body-frame centre of gravity from the reference mass matrix M:
// V = A^T M(1..3, 4..6), c = (V(2,3), -V(1,3), V(1,2)) / M(1,1).
vector3 body_frame_centre_of_gravity(const structure_body_type& body) {
    // The size test comes first because reading an entry or a block of a matrix that was never
    // sized is out of range; such a body, like a massless one, reports zero.
    if (body.mass_rr.rows() < 6 || body.mass_rr.cols() < 6 || body.mass_rr(0, 0) == 0.0) return vector3::Zero();
    const matrix3 V = body.body_rotation_matrix.transpose() * body.mass_rr.block<3, 3>(0, 3);
    return vector3(V(1, 2), -V(0, 2), V(0, 1)) / body.mass_rr(0, 0);
}

// Entries past the end of the vector read as zero, so a body whose state was never sized prints
// zeros. With offset 3, a six-entry vector yields its last three.
vector3 head3(const Eigen::VectorXd& v, int offset) {
    vector3 r = vector3::Zero();
    for (int i = 0; i < 3; ++i) {
        if (offset + i < v.size()) r(i) = v(offset + i);
    }
    return r;
}

double mass_entry(const structure_body_type& body, int i, int j) {
    return (i < body.mass_rr.rows() && j < body.mass_rr.cols()) ? body.mass_rr(i, j) : 0.0;
}

}  // namespace

std::tm local_clock() {
    const std::time_t now = std::time(nullptr);
    std::tm result{};
    localtime_r(&now, &result);
    return result;
}

void write_structure_info_files(const structure_type& structure, const topology_type* topology,
                                const info_file_context& context) {
    // Without a topology there are no requests or file names, so nothing is written. The requests
    // below are independent: a file that cannot be opened does not stop the later ones.
    if (!topology) return;
    if (topology->beam_output_requested) write_beam_output(structure, topology->beam_output_file, context);
    if (topology->body_output_requested) write_body_output(structure, topology->body_output_file, context);
    if (topology->struct_inertia_output_requested)
        write_struct_inertia_output(structure, topology->struct_inertia_output_file, context);
    if (topology->body_eigenanalysis_requested)
        write_body_eigenanalysis(structure, topology->body_eigenanalysis_file, context);
    if (topology->constraint_output_requested)
        write_constraint_output(structure, topology->constraint_output_file, context);
}

void write_beam_output(const structure_type& structure, std::string_view file_name, const info_file_context& context) {
    auto file = open_info_file(file_name, context, {"Beam element data in used bodies"}, true);
    if (!file) return;
    info_file& f = *file;
    f.line(underscores);
    const double rad_to_deg = 180.0 / std::numbers::pi;
    const std::string dash = "-";
    for (std::size_t b = 0; b < structure.bodies.size(); ++b) {
        const structure_body_type& body = structure.bodies[b];
        body_title(f, "Beam data for body number :", b + 1, body);
        f.line("Element positions in body coordinates:");
        f.write("(2(A5),7(A13))", {txt("nr_l"), txt("ID"), txt("L"), txt("r1_x"), txt("r1_y"), txt("r1_z"),
                                   txt("r12_x"), txt("r12_y"), txt("r12_z")});
        f.write("(2(A5),7(A13))", {txt(dash), txt(dash), txt("m"), txt("m"), txt("m"), txt("m"), txt("m"), txt("m"),
                                   txt("m")});
        // Clamped at zero before the cast, since a negative count would turn into a huge size_t,
        // then limited to the elements stored: a count of 5 with 3 elements gives n = 3.
        const auto count = static_cast<std::size_t>(std::max(body.n_elements, 0));
        const std::size_t n = std::min(count, body.elements.size());
        for (std::size_t e = 0; e < n; ++e) {
            const element_geometry_type& g = body.elements[e].geometry;
            f.write("(2(1X,I4),16(1X,1PE12.5))",
                    {num(static_cast<long long>(e + 1)), num(static_cast<long long>(body.elements[e].element_id)),
                     num(g.length), num(g.r1(0)), num(g.r1(1)), num(g.r1(2)), num(g.r12(0)), num(g.r12(1)),
                     num(g.r12(2))});
        }
        // Both orientation tables share this block. suffix only labels the axes, while global
        // decides whether the element frame is first rotated by the body's matrix, so the two
        // arguments have to agree.
        auto orientation_block = [&](std::string_view title, std::string_view suffix, bool global) {
            f.line(title);
            f.write("(2(A5),3(13X,A13,13X))",
                    {txt("nr_l"), txt("ID"), txt("Local x-vec"), txt("Local y-vec"), txt("Local z-vec")});
            std::vector<format_item> units{txt(dash), txt(dash)};
            for (int k = 0; k < 3; ++k) {
                for (const char* axis : {"x_", "y_", "z_"}) units.push_back(txt(axis + std::string(suffix)));
            }
            f.write("(2(A5),9(A13))", units);
            for (std::size_t e = 0; e < n; ++e) {
                const matrix3 frame = global ? matrix3(body.body_rotation_matrix * body.elements[e].geometry.element_frame)
                                             : body.elements[e].geometry.element_frame;
                std::vector<format_item> items{num(static_cast<long long>(e + 1)),
                                               num(static_cast<long long>(body.elements[e].element_id))};
                // k selects the column, meaning the local axis, and i its component, so the nine
                // numbers match the three heading groups x, y and z.
                for (int k = 0; k < 3; ++k) {
                    for (int i = 0; i < 3; ++i) items.push_back(num(frame(i, k)));
                }
                f.write("(2(1X,I4),9(1X,1PE12.5))", items);
            }
        };
        orientation_block("Element orientation in body coordinates", "B", false);
        orientation_block("Element orientation in global coordinates", "G", true);
        f.write("(2(A5),16(A13))", {txt("nr_l"), txt("ID"), txt("M"), txt("x_cg"), txt("y_cg"), txt("ri_x"), txt("ri_y"),
                                    txt("XSC"), txt("YSC"), txt("EMOD"), txt("GMOD"), txt("IX"), txt("IY"), txt("IZ"),
                                    txt("KX"), txt("KY"), txt("AREA"), txt("STRC_P")});
        f.write("(2(A5),16(A13))", {txt(dash), txt(dash), txt("kg/m"), txt("m"), txt("m"), txt("m"), txt("m"), txt("m"),
                                    txt("m"), txt("N/m^2"), txt("N/m^2"), txt("m^4"), txt("m^4"), txt("m^4"), txt(dash),
                                    txt(dash), txt("m^2"), txt("deg")});
        for (std::size_t e = 0; e < n; ++e) {
            const element_section_type& s = body.elements[e].section;
            // The values must follow the 16 headings above by position: s.K is printed under IZ,
            // and x_sh and y_sh under XSC and YSC. The pitch is stored in radians, so 0.5 becomes
            // 28.6479 degrees.
            f.write("(2(1X,I4),16(1X,1PE12.5))",
                    {num(static_cast<long long>(e + 1)), num(static_cast<long long>(body.elements[e].element_id)),
                     num(s.m), num(s.x_cg), num(s.y_cg), num(s.ri_x), num(s.ri_y), num(s.x_sh), num(s.y_sh), num(s.E),
                     num(s.G), num(s.Ix), num(s.Iy), num(s.K), num(s.kx), num(s.ky), num(s.A),
                     num(s.pitch * rad_to_deg)});
        }
        f.line(underscores);
    }
}

void write_body_output(const structure_type& structure, std::string_view file_name, const info_file_context& context) {
    auto file = open_info_file(file_name, context, {"Body initial positions and orientations in global coordinates"}, true);
    if (!file) return;
    info_file& f = *file;
    const std::string blank38(38, ' ');
    for (std::size_t b = 0; b < structure.bodies.size(); ++b) {
        const structure_body_type& body = structure.bodies[b];
        f.line(underscores);
        body_title(f, "Body data for body number :", b + 1, body);
        const vector3 position = head3(body.displacements, 0);
        const vector3 velocity = head3(body.velocities, 0);
        const vector3 rotation_velocity = head3(body.velocities, 3);
        auto vector_line = [&](std::string_view lead, const vector3& v) {
            f.write("(A,3(1X,1PE12.5))", {txt(std::string(lead)), num(v(0)), num(v(1)), num(v(2))});
        };
        vector_line("Body initial position:                ", position);
        vector_line("Body initial velocity:                ", velocity);
        vector_line("Body initial rotation velocity vector:", rotation_velocity);
        f.write("(A,1(1X,1PE12.5))", {txt("Body mass     [kg]   :                "), num(mass_entry(body, 0, 0))});
        f.line("Body inertia  [kg m^2]:                 Ixx          Iyy          Izz          Ixy          Ixz"
               "          Iyz");
        // The off-diagonal rotational entries are the negated products of inertia, so the sign is
        // turned back: an entry of -2 is printed as 2.
        f.write("(A,6(1X,1PE12.5))", {txt(blank38), num(mass_entry(body, 3, 3)), num(mass_entry(body, 4, 4)),
                                      num(mass_entry(body, 5, 5)), num(-mass_entry(body, 3, 4)),
                                      num(-mass_entry(body, 3, 5)), num(-mass_entry(body, 4, 5))});
        f.line("Body Center of gravity (Gl) [m]:        COG_x        COG_y        COG_z");
        // The reference point here is the body's own position, so the result is the offset from
        // the body origin; write_struct_inertia_output uses the point zero and gets the centre's
        // position from there.
        const vector3 cog_global =
            body.mass_rr.rows() >= 6 ? centre_of_gravity(body_inertia_about_point(body, position)) : vector3::Zero();
        vector_line(blank38, cog_global);
        f.line("Body Center of gravity (Body) [m]:      COG_x        COG_y        COG_z");
        vector_line(blank38, body_frame_centre_of_gravity(body));
        f.line("Body coo orientation (the A-matrix):");
        f.write("(3(A13))", {txt("xvec"), txt("yvec"), txt("zvec")});
        const matrix3& A = body.body_rotation_matrix;
        // Nine values on a three-field format give three records, one per matrix row, so each
        // heading stands over a column of A, the global components of that body axis.
        f.write("(3(1X,1PE12.5))", {num(A(0, 0)), num(A(0, 1)), num(A(0, 2)), num(A(1, 0)), num(A(1, 1)), num(A(1, 2)),
                                    num(A(2, 0)), num(A(2, 1)), num(A(2, 2))});
    }
}

void write_struct_inertia_output(const structure_type& structure, std::string_view file_name,
                                 const info_file_context& context) {
    auto file = open_info_file(file_name, context, {"Structure inertia"}, false);
    if (!file) return;
    info_file& f = *file;
    f.write("(A15,' ',7(A14))", {txt("Body name      "), txt("mass"), txt("cog_global_x"), txt("cog_global_y"),
                                 txt("cog_global_z"), txt("cog_local_x"), txt("cog_local_y"), txt("cog_local_z")});
    f.line(underscores);
    auto about = [](const structure_body_type& body, const vector3& point) {
        return body.mass_rr.rows() >= 6 ? body_inertia_about_point(body, point) : matrix6(matrix6::Zero());
    };
    matrix6 total = matrix6::Zero();
    for (const structure_body_type& body : structure.bodies) {
        const matrix6 G = about(body, vector3::Zero());
        const vector3 cog_global = centre_of_gravity(G);
        const vector3 cog_local = body_frame_centre_of_gravity(body);
        f.write("(A15,' ',7(E14.4))", {txt(padded15(body.name)), num(G(0, 0)), num(cog_global(0)), num(cog_global(1)),
                                       num(cog_global(2)), num(cog_local(0)), num(cog_local(1)), num(cog_local(2))});
        // The matrices can be added because they all refer to the same point, the global origin;
        // matrices about different points could not. Masses 1 and 3 with centres at x = 0 and x =
        // 4 give a total of 4 and a combined centre at 12 / 4 = 3.
        total += G;
    }
    auto matrix_block = [&](std::string_view title, const matrix6& T, const vector3& cog) {
        f.line(underscores);
        f.line(title);
        for (int i = 0; i < 6; ++i) {
            f.write("('| ',6(E12.4),' |')", {num(T(i, 0)), num(T(i, 1)), num(T(i, 2)), num(T(i, 3)), num(T(i, 4)),
                                             num(T(i, 5))});
        }
        f.write("('COG: ( ',3(E12.4),' )')", {num(cog(0)), num(cog(1)), num(cog(2))});
    };
    const vector3 C = centre_of_gravity(total);
    matrix_block("MASS MATRIX REFERRED TO GLOBAL ORIGIN", total, C);
    matrix6 about_cog = matrix6::Zero();
    // Each body is evaluated afresh about the common centre C, which is known only after the first
    // sum, hence the second pass over the bodies. The centre printed with this matrix is relative
    // to C and so close to zero, up to rounding.
    for (const structure_body_type& body : structure.bodies) about_cog += about(body, C);
    matrix_block("MASS MATRIX REFERRED TO COG", about_cog, centre_of_gravity(about_cog));
    f.line(underscores);
    f.line("Hydro added mass (lateral) - if defined");
    for (const structure_body_type& body : structure.bodies) {
        if (body.added_mass && body.added_mass->size() > 0) {
            f.write("(A15,' ',1(E12.4))", {txt(padded15(body.name)), num((*body.added_mass)(0, 0))});
        }
    }
}

// Reduces the eigenvalues of a second-order system to one per mode. Complex ones are matched with
// their conjugates and represented by the member with positive imaginary part; whatever is left is
// sorted by real part and taken two at a time. In this way 2n eigenvalues give n modes, ordered by
// magnitude. The index stored with each mode is the eigenvalue's original one, because that is
// where its eigenvector stands.
std::vector<body_mode> select_body_modes(std::span<const std::complex<double>> lambda) {
    const int count = static_cast<int>(lambda.size());
    std::vector<char> used(lambda.size(), 0);
    std::vector<body_mode> modes;
    auto is_real = [&](int k) {
        // The tolerance is relative to the magnitude, so the units do not matter: 5 + 1e-12i
        // counts as real. The negated comparison also makes zero and NaN count as real, which
        // keeps them out of the pairing.
        return !(std::abs(lambda[k].imag()) > 1e-10 * std::abs(lambda[k]));
    };
    for (int k = 0; k < count; ++k) {
        if (used[k] || is_real(k) || !(lambda[k].imag() > 0.0)) continue;
        int partner = -1;
        double best = 0.0;
        for (int j = 0; j < count; ++j) {
            if (used[j] || j == k || is_real(j) || !(lambda[j].imag() < 0.0)) continue;
            // Rounding can leave a pair not exactly conjugate, so the closest unused candidate is
            // taken rather than an equal one. For 0.1 + 10i the value 0.1 - 10i is at distance 0
            // and 0.2 - 20i at about 10.
            const double d = std::abs(lambda[j] - std::conj(lambda[k]));
            if (partner < 0 || d < best) {
                partner = j;
                best = d;
            }
        }
        // An eigenvalue without a partner stays unused and falls into the leftover list below.
        if (partner < 0) continue;
        used[k] = used[partner] = 1;
        modes.push_back({lambda[k], k});
    }
    std::vector<int> rest;
    for (int k = 0; k < count; ++k) {
        if (!used[k]) rest.push_back(k);
    }
    // A failed eigensolution leaves NaNs: they sort last, so that the
    // orderings stay strict weak orderings.
    const auto key = [](double v) { return std::isnan(v) ? std::numeric_limits<double>::infinity() : v; };
    std::stable_sort(rest.begin(), rest.end(),
                     [&](int a, int b) { return key(lambda[a].real()) < key(lambda[b].real()); });
    // Only the first of two neighbours is kept: leftovers 3, 5, 8 and 12 yield modes for 3 and 8.
    // With an odd number the last one stands alone.
    for (std::size_t i = 0; i < rest.size(); i += 2) modes.push_back({lambda[rest[i]], rest[i]});
    std::stable_sort(modes.begin(), modes.end(), [&](const body_mode& a, const body_mode& b) {
        return key(std::abs(a.lambda)) < key(std::abs(b.lambda));
    });
    return modes;
}

void write_body_eigenanalysis(const structure_type& structure, std::string_view file_name,
                              const info_file_context& context) {
    auto file = open_info_file(file_name, context,
                               {"Body eigenanalysis output",
                                "In the analysis is assumed that the body is rigidly connected at the first node",
                                "and completely free in the last node"},
                               true);
    if (!file) return;
    info_file& f = *file;
    const std::string results_title = "Results:         fd [Hz]       fn [Hz]       log.decr [%]";
    f.line(results_title);
    const double two_pi = 2.0 * std::numbers::pi;

    struct body_result {
        Eigen::MatrixXcd vectors;  // 2n x 2n, back-scaled
        std::vector<body_mode> modes;
    };
    // One entry per body, filled in the first loop and read in the second, since the file lists
    // the results of all bodies before any eigenvectors. A body skipped in the first loop keeps an
    // empty entry and gets only headings later.
    std::vector<body_result> store(structure.bodies.size());

    for (std::size_t b = 0; b < structure.bodies.size(); ++b) {
        const structure_body_type& body = structure.bodies[b];
        f.line(underscores);
        body_title(f, "Body data for body number :", b + 1, body);
        numerics::log("Eigenanalysis performed on body : ", numerics::trim_trailing_blanks(body.name));
        const int n = body.n_elastic_dofs;
        // A body with no elastic freedoms, or with matrices not sized for them, has no
        // eigenproblem to solve and shows only its title.
        if (n <= 0 || body.mass_ee.rows() != n || body.stiffness_ee.rows() != n) continue;
        const int n2 = 2 * n;
        // State z = [velocities; displacements]: A z' + B z = 0 with
        // A = [M C; 0 I], B = [0 K; -I 0].
        Eigen::MatrixXd A = Eigen::MatrixXd::Zero(n2, n2);
        Eigen::MatrixXd B = Eigen::MatrixXd::Zero(n2, n2);
        A.topLeftCorner(n, n) = body.mass_ee;
        // Damping is optional: without a matrix of the right size the block stays zero.
        if (body.damping_ee.rows() == n) A.topRightCorner(n, n) = body.damping_ee;
        A.bottomRightCorner(n, n).setIdentity();
        B.topRightCorner(n, n) = body.stiffness_ee;
        B.bottomLeftCorner(n, n) = -Eigen::MatrixXd::Identity(n, n);
        // Column scaling by the inverse diagonals of M and K; a zero diagonal
        // (a degree of freedom without mass or stiffness) keeps its column
        // unscaled instead of making the factor infinite.
        Eigen::VectorXd s(n2);
        for (int i = 0; i < n; ++i) {
            s(i) = body.mass_ee(i, i) != 0.0 ? 1.0 / body.mass_ee(i, i) : 1.0;
            s(n + i) = body.stiffness_ee(i, i) != 0.0 ? 1.0 / body.stiffness_ee(i, i) : 1.0;
        }
        // Both matrices take the same column factors S, so inv(B S) A S equals inv(S) inv(B) A S,
        // a similar matrix with unchanged eigenvalues; only the vectors need scaling back. A mass
        // diagonal of 4 gives a factor of 0.25 and a scaled diagonal of 1.
        A = A * s.asDiagonal();
        B = B * s.asDiagonal();
        Eigen::MatrixXd B_inverse(n2, n2);
        // B can be inverted only if the stiffness matrix can, because its other block is minus the
        // identity. Eigen stores by column, so the data pointers go with n2 as leading dimension.
        numerics::dlinrg(n2, B.data(), n2, B_inverse.data(), n2);
        const Eigen::MatrixXd T = B_inverse * A;
        const Eigen::MatrixXcd Tc = T.cast<std::complex<double>>();
        std::vector<std::complex<double>> mu(static_cast<std::size_t>(n2));
        body_result& result = store[b];
        result.vectors.resize(n2, n2);
        numerics::solve_complex_eigenproblem(n2, Tc.data(), n2, mu.data(), result.vectors.data());
        std::vector<std::complex<double>> lambda(mu.size());
        // Inserting z = y exp(p t) into A z' + B z = 0 gives inv(B) A y = -y / p, so mu is -1 / p
        // and lambda = 1 / mu is minus the exponent p. A decaying motion thus has a positive real
        // part here, which the decrement below relies on.
        for (std::size_t k = 0; k < mu.size(); ++k) lambda[k] = 1.0 / mu[k];
        // z = S y: the scaled problem's vectors y give the physical ones.
        for (int j = 0; j < n2; ++j) result.vectors.row(j) *= s(j);
        result.modes = select_body_modes(lambda);
        for (std::size_t m = 0; m < result.modes.size(); ++m) {
            const std::complex<double> l = result.modes[m].lambda;
            const double fd = l.imag() / two_pi;
            const double fn = std::abs(l) / two_pi;
            // Mass 1, damping 0.2 and stiffness 100 give lambda = 0.1 + 9.9995i, so its magnitude
            // is 10, fn is 1.5915 Hz and the decrement is 100 * 0.1 / 1.5915 = 6.28 %. A zero fn
            // would make the division meaningless, so the decrement is then reported as 0.
            const double log_decrement = fn != 0.0 ? 100.0 * l.real() / fn : 0.0;
            f.write("(A,I3,3(A,1PE12.5))", {txt("Mode nr:"), num(static_cast<long long>(m + 1)), txt(":  "),
                                            num(std::abs(fd)), txt("   "), num(std::abs(fn)), txt("   "),
                                            num(log_decrement)});
        }
    }

    f.line(underscores);
    f.line("Body eigenanalysis output - Eigenvectors");
    f.line("In the analysis is assumed that the body is rigidly connected at the first node");
    f.line("and completely free in the last node");
    f.line(underscores);
    f.line(underscores);
    for (std::size_t b = 0; b < structure.bodies.size(); ++b) {
        const structure_body_type& body = structure.bodies[b];
        f.line(underscores);
        body_title(f, "Body data for body number :", b + 1, body);
        numerics::log("Eigenanalysis performed on body : ", numerics::trim_trailing_blanks(body.name));
        f.line(results_title);
        const body_result& result = store[b];
        const int n = static_cast<int>(result.vectors.rows()) / 2;
        for (std::size_t m = 0; m < result.modes.size(); ++m) {
            f.write("(A,I3)", {txt("Mode nr:"), num(static_cast<long long>(m + 1))});
            f.line("Complex Eigenvector: (each line contains 6*(real part) followed by 6*(imag part) for each node)");
            // The modes have been sorted, so m is not the column of the vector; the stored index
            // is.
            const int column = result.modes[m].column;
            for (int j = 0; j < n / 6; ++j) {
                std::vector<format_item> items;
                // The displacement half of the state starts at row n, and six rows make one node:
                // with n = 12, j = 0 reads rows 12 to 17 and j = 1 rows 18 to 23. The velocity
                // half is not written.
                for (int i = 0; i < 6; ++i) items.push_back(num(result.vectors(n + 6 * j + i, column).real()));
                for (int i = 0; i < 6; ++i) items.push_back(num(result.vectors(n + 6 * j + i, column).imag()));
                f.write("(12(1PE15.5))", items);
            }
        }
    }
}

void write_constraint_output(const structure_type& structure, std::string_view file_name,
                             const info_file_context& context) {
    auto file = open_info_file(file_name, context, {"Constraint initial conditions in global coordinates"}, true);
    if (!file) return;
    info_file& f = *file;
    for (std::size_t i = 0; i < structure.constraints.size(); ++i) {
        const constraint_type& c = structure.constraints[i];
        f.line(underscores);
        // The DLL constraint's code 100 does not fit the two-column field of
        // the other codes; it gets three so that the type stays readable.
        f.write(c.type >= 100 ? "(A,I3,A,I3)" : "(A,I3,A,I2)",
                {txt("Constraint nr :"), num(static_cast<long long>(i + 1)), txt(" with the type :"),
                 num(static_cast<long long>(c.type))});
        for (std::size_t j = 0; j < c.body.size(); ++j) {
            // An entry can be null; it then gets an empty name and a position of zero, so each
            // slot still has its two lines.
            const structure_body_type* body = c.body[j];
            const std::string name = body ? std::string(numerics::trim_trailing_blanks(body->name)) : std::string();
            f.write("(A,I3,A)", {txt("Body "), num(static_cast<long long>(j + 1)), txt(" attached : " + name)});
            // Bodies after the second have no attachment vector: their line
            // shows the body origin.
            vector3 p = vector3::Zero();
            if (body) {
                const vector3 r = j < 2 ? vector3(c.node_pos.col(static_cast<Eigen::Index>(j))) : vector3::Zero();
                // The attachment vector is held in body axes, so it is rotated to global axes
                // before the body's displacement is added.
                const vector3 t = body->body_rotation_matrix * r;
                p = t + head3(body->displacements, 0);
            }
            f.write("(A,I3,A,3(1X,1PE12.5))", {txt("Constraint initial position "), num(static_cast<long long>(j + 1)),
                                               txt(" :  "), num(p(0)), num(p(1)), num(p(2))});
        }
        if (!c.param.empty()) {
            f.line("Fix 1 values");
            std::vector<format_item> values;
            for (double v : c.param) values.push_back(num(v));
            // More than 50 values run on to another line: 60 give lines of 50 and 10.
            f.write("(50(1X,1PE12.5))", values);
        }
        f.line("r0 values (Fix1 values in local coordinates)");
        for (int j = 0; j < 2; ++j) {
            // Each pass prints one column of axis as a line of three components; both lines are
            // written even if the constraint has no parameters.
            f.write("(50(1X,1PE12.5))", {num(c.axis(0, j)), num(c.axis(1, j)), num(c.axis(2, j))});
        }
    }
}

}  // namespace multibody

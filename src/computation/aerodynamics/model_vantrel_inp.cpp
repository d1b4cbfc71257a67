/*
 * Turns flap section data, given over angle of attack and flap angle, into one slope per angle of
 * attack for lift, drag and moment. init_vtrl_inp sets the flap-angle range of a section's table,
 * and init_vtrl_lin_coeff then samples the data over that range and passes each row of samples to
 * linear_lsq_fit. The finished table can be written to a text file. The two public lookups share
 * one bracket search and read only the arrays handed to them, so the gradients argument carries
 * all results.
 */
#include "computation/aerodynamics/model_vantrel_inp.hpp"

#include <cmath>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "multibody/aero/aero_numerics.hpp"
#include "multibody/aero/flap_data.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/linear_solvers.hpp"
#include "numerics/log.hpp"

namespace computation {

namespace {

constexpr double pi = std::numbers::pi;
// 1.2 in single precision: the flap-angle count per degree of range.
constexpr double flap_angles_per_degree = 1.2000000476837158;

std::size_t at(int i) { return static_cast<std::size_t>(i); }

std::string gradient_file_name(int section) {
    std::string name = "vantrel_grad_flap";
    if (section >= 0 && section < 10) name += '0';
    name += std::to_string(section);
    name += ".log";
    return name;
}

// The slope of the fit at row i, and its lookup at an angle x: the bracket
// from the mean spacing, limited to the table.
double lookup(int n, double x, std::span<const double> xtab, std::span<const double> ytab) {
    // Needs n >= 2 and distinct end points, since both the mean spacing and the index divide by
    // them.
    const double spacing = std::abs(xtab[at(n - 1)] - xtab[0]) / (n - 1);
    // l is a 1-based row. With 400 rows over the angle grid, x = 0 lies 199.5 spacings from the
    // first row, so l = 200 and the pair is rows 200 and 201.
    long l = static_cast<long>(std::abs(x - xtab[0]) / spacing) + 1;
    if (l > n) l = n;
    if (l < 1) l = 1;
    // At the last row u stays at n, so both ends of the bracket are that row and no read passes
    // the table.
    const long u = std::min<long>(l + 1, n);
    return multibody::interpolate_linear(x, xtab[static_cast<std::size_t>(l - 1)], xtab[static_cast<std::size_t>(u - 1)],
                                         ytab[static_cast<std::size_t>(l - 1)], ytab[static_cast<std::size_t>(u - 1)]);
}

}  // namespace

// Only the slope coef[1] is used by init_vtrl_lin_coeff. The x values must include two different
// ones, or the normal equations are singular. Points (0,1), (1,3), (2,5) give sums 3, 3, 5 and 9,
// 13, hence coef = {1, 2}.
void linear_lsq_fit(int n, std::span<const double> x, std::span<const double> y, std::array<double, 2>& coef) {
    // A^T A and A^T y of the rows (1, x_k).
    double ata[4] = {0.0, 0.0, 0.0, 0.0};
    double aty[2] = {0.0, 0.0};
    for (int k = 0; k < n; ++k) {
        const double xk = x[at(k)];
        ata[0] += 1.0;
        ata[1] += xk;
        ata[3] += xk * xk;
        aty[0] += y[at(k)];
        aty[1] += xk * y[at(k)];
    }
    ata[2] = ata[1];
    double c[2] = {0.0, 0.0};
    numerics::solve_linear_system(2, ata, 2, aty, 1, c);
    coef = {c[0], c[1]};
}

double intpol_aoa2y(int n, double aoa, std::span<const double> xtab, std::span<const double> ytab) {
    // An angle of 3.5 becomes 3.5 - 2 pi = -2.783 before the search, so the table has to cover the
    // whole circle.
    return lookup(n, multibody::wrap_into_interval(aoa, -pi, pi), xtab, ytab);
}

double y_intpolvect(int n, double x, std::span<const double> xtab, std::span<const double> ytab) {
    return lookup(n, x, xtab, ytab);
}

void init_vtrl_lin_coeff(flap_gradient_type& table, const multibody::flap_section_type& flap_data) {
    // Must be at least 2: the grid step divides by naoa - 1, and front() and back() need rows.
    const int naoa = table.naoa;
    table.aoa.assign(at(naoa), 0.0);
    table.dcldb.assign(at(naoa), 0.0);
    table.dcddb.assign(at(naoa), 0.0);
    table.dcmdb.assign(at(naoa), 0.0);
    for (int i = 0; i < naoa; ++i) table.aoa[at(i)] = -pi + i * 2.0 * pi / (naoa - 1);
    // Only the two end rows move, so the first and last intervals are shorter than the interior
    // ones by the offset.
    table.aoa.front() = -(pi - flap_grid_end_offset);
    table.aoa.back() = pi - flap_grid_end_offset;

    const double range = table.beta_max - table.beta_min;
    // The product is truncated: a range of 20 deg gives 24 flap angles, while 1 deg gives 1 and is
    // raised to 2, the fewest that define a line.
    const int nb = std::max(static_cast<int>(range * flap_angles_per_degree), 2);
    std::vector<double> beta(at(nb)), cl(at(nb)), cd(at(nb)), cm(at(nb));
    for (int j = 0; j < nb; ++j) beta[at(j)] = table.beta_min + j * range / (nb - 1);
    // Pins both ends to the exact limits, free of rounding in the step formula.
    beta.front() = table.beta_min;
    beta.back() = table.beta_max;
    std::array<double, 2> coef{};
    for (int i = 0; i < naoa; ++i) {
        for (int j = 0; j < nb; ++j) {
            // The angle of attack goes in as radians, the flap angle in degrees, which makes the
            // fitted slopes per degree.
            const multibody::flap_coefficients c =
                multibody::interpolate_flap_gradients(flap_data, table.aoa[at(i)], beta[at(j)]);
            cl[at(j)] = c.cl_steady;
            cd[at(j)] = c.cd;
            cm[at(j)] = c.cm;
        }
        linear_lsq_fit(nb, beta, cl, coef);
        table.dcldb[at(i)] = coef[1];
        linear_lsq_fit(nb, beta, cd, coef);
        table.dcddb[at(i)] = coef[1];
        linear_lsq_fit(nb, beta, cm, coef);
        table.dcmdb[at(i)] = coef[1];
    }
}

bool writeout_flap_prof_grad(const flap_gradient_type& table, std::ostream& out) {
    out << numerics::format_text("(A1,A12,3A14)", {std::string("#"), std::string("Aoa"), std::string("dcl/dbeta"),
                                                   std::string("dcd/dbeta"), std::string("dcm/dbeta")})
        << '\n';
    for (std::size_t i = 0; i < table.aoa.size(); ++i) {
        out << numerics::format_text("(4E14.6)", {table.aoa[i], table.dcldb[i], table.dcddb[i], table.dcmdb[i]})
            << '\n';
    }
    // Flushing first lets a failure to write buffered rows show in the returned stream state.
    out.flush();
    return static_cast<bool>(out);
}

void init_vtrl_inp(const multibody::dynstall_vantrel_type& flap_input, const multibody::korvalin2_input& input,
                   flap_gradient_table& gradients) {
    // A negative flap count is treated as zero, leaving an empty table list.
    const int nsec = std::max(flap_input.n_flaps, 0);
    gradients.nflaps = nsec;
    gradients.flaps.assign(at(nsec), flap_gradient_type{});
    numerics::log_text(numerics::format_text(
        "(A,I2)", {std::string("Vantrel model is active. Number of flap sections: "), static_cast<long long>(nsec)}));
    for (int s = 1; s <= nsec; ++s) {
        flap_gradient_type& table = gradients.flaps[at(s - 1)];
        table.beta_min = input.beta_lin_range[0];
        table.beta_max = input.beta_lin_range[1];
        numerics::log_text(numerics::format_text(
            "(A,I2,A,F6.2,A,F6.2)", {std::string("     . flap section "), static_cast<long long>(s),
                                     std::string(" computing gradients in beta range "), table.beta_min,
                                     std::string(" to "), table.beta_max}));
        // A section beyond the supplied flap data keeps its default entry with only the range set;
        // its file is still written when requested.
        if (at(s - 1) < flap_input.flaps.size()) init_vtrl_lin_coeff(table, flap_input.flaps[at(s - 1)]);
        if (input.save_gradflaps > 0) {
            const std::string name = gradient_file_name(s);
            std::ofstream file(name, std::ios::trunc);
            if (!file || !writeout_flap_prof_grad(table, file)) {
                numerics::log_text("*** ERROR *** Error writing file: " + name);
            }
        }
    }
}

}  // namespace computation

// Element geometry and section properties from the centre line and the section rows.
//
// The section rows lie at curve parameters z (0..1 after loading) of the centre
// line. The element's nodes are the elastic-centre points of the sections at its end
// parameters; its section values are the means over 100 equal sub-intervals of the
// curve between the ends, each sample interpolated linearly between the two rows
// that bracket it.
#include "multibody/body/element_section.hpp"

#include <cmath>

#include "multibody/body/timoshenko_input.hpp"
#include "multibody/body/c2_def.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "numerics/vector_algebra.hpp"

namespace multibody {

namespace {

constexpr int samples = 100;

// Advances from row `row` (0-based) while z(row) < t, stopping at the last row:
// a parameter above the last row's z extrapolates from the last two rows.
std::size_t advance_rows(const std::vector<timoshenko_row_type>& rows, std::size_t row, double t) {
    while (row + 1 < rows.size() && rows[row].z < t) ++row;
    return row;
}

// Lower row of the bracket of t searched from row 0.
std::size_t lower_bracket(const std::vector<timoshenko_row_type>& rows, double t) {
    const std::size_t stop = advance_rows(rows, 0, t);
    return stop == 0 ? 0 : stop - 1;
}

double column_at(double t, const timoshenko_row_type& a, const timoshenko_row_type& b,
                 double timoshenko_row_type::*column) {
    return numerics::interpolate_between_points(t, a.z, b.z, a.*column, b.*column);
}

}  // namespace

void interpolate_timoshenko_section(const timoshenko_input_type& input, c2_def_type& centre_line, double p,
                                    double q, const vector3& reference_point, element_geometry_type& geometry,
                                    element_section_type& section) {
    const auto& rows = input.rows;
    if (rows.size() < 2) {
        // A file that was not found has given its own line when it was read:
        // the rows it could not give are no further fault, and the refusal
        // made with that line carries it alone.
        if (input.file_not_found) throw *input.file_not_found;
        const numerics::error_lines_since logged;
        numerics::log("*** ERROR *** Less than two rows of Timoshenko section data in file: ", input.filename);
        numerics::log("*** ERROR *** The model is not opened");
        numerics::stop_program_after_log("Timoshenko section data missing: " + input.filename, logged);
    }
    const double Lc = c2_curve_length(centre_line);

    // End brackets: rows (i1, i1+1) for p, then (i2-1, i2) for q from where p stopped.
    const std::size_t stop_p = advance_rows(rows, 0, p);
    const std::size_t i1 = stop_p == 0 ? 0 : stop_p - 1;
    const std::size_t i2 = std::max<std::size_t>(advance_rows(rows, stop_p, q), 1);

    // Nodes on the elastic axis: the elastic-centre offset turned with the section
    // frame (centre-line twist, not the structural pitch).
    vector3 P1, P2;
    matrix3 F1, F2;
    evaluate_c2_curve(centre_line, p, P1, F1);
    const vector3 e1(column_at(p, rows[i1], rows[i1 + 1], &timoshenko_row_type::x_e),
                     column_at(p, rows[i1], rows[i1 + 1], &timoshenko_row_type::y_e), 0.0);
    const vector3 r1 = P1 + F1 * e1;
    evaluate_c2_curve(centre_line, q, P2, F2);
    const vector3 e2(column_at(q, rows[i2 - 1], rows[i2], &timoshenko_row_type::x_e),
                     column_at(q, rows[i2 - 1], rows[i2], &timoshenko_row_type::y_e), 0.0);
    const vector3 r2 = P2 + F2 * e2;
    geometry.r12 = r2 - r1;
    geometry.length = geometry.r12.norm();

    // Samples at the mid-points of 100 equal sub-intervals.
    const double ds = (q - p) * Lc / samples;
    double sum_x_cg = 0.0, sum_y_cg = 0.0, sum_ri_x = 0.0, sum_ri_y = 0.0, sum_x_sh = 0.0, sum_y_sh = 0.0;
    double sum_E = 0.0, sum_G = 0.0, sum_Ix = 0.0, sum_Iy = 0.0, sum_K = 0.0, sum_kx = 0.0, sum_ky = 0.0;
    double sum_A = 0.0, sum_pitch = 0.0, sum_twist = 0.0, sum_m = 0.0;
    vector3 mass_moment = vector3::Zero();
    for (int k = 1; k <= samples; ++k) {
        const double t = (p * Lc + (k - 0.5) * ds) / Lc;
        const std::size_t a = lower_bracket(rows, t);
        const timoshenko_row_type& lo = rows[a];
        const timoshenko_row_type& hi = rows[a + 1];
        auto at = [&](double timoshenko_row_type::*column) { return column_at(t, lo, hi, column); };
        const vector3 point = c2_curve_position(centre_line, t);
        const double twist = c2_curve_twist(centre_line, t);
        const double x_e = at(&timoshenko_row_type::x_e), y_e = at(&timoshenko_row_type::y_e);
        sum_x_cg += at(&timoshenko_row_type::x_cg) - x_e;
        sum_y_cg += at(&timoshenko_row_type::y_cg) - y_e;
        sum_ri_x += at(&timoshenko_row_type::ri_x);
        sum_ri_y += at(&timoshenko_row_type::ri_y);
        sum_x_sh += at(&timoshenko_row_type::x_sh) - x_e;
        sum_y_sh += at(&timoshenko_row_type::y_sh) - y_e;
        sum_E += at(&timoshenko_row_type::E);
        sum_G += at(&timoshenko_row_type::G);
        sum_Ix += at(&timoshenko_row_type::Ix);
        sum_Iy += at(&timoshenko_row_type::Iy);
        sum_K += at(&timoshenko_row_type::K);
        sum_kx += at(&timoshenko_row_type::kx);
        sum_ky += at(&timoshenko_row_type::ky);
        sum_A += at(&timoshenko_row_type::A);
        sum_pitch += at(&timoshenko_row_type::pitch);
        sum_twist += twist;
        const double m = at(&timoshenko_row_type::m);
        sum_m += m;
        // Mass moments of the sample about the three coordinate axes.
        const double x = point.x(), y = point.y(), z = point.z();
        mass_moment += m * ds * vector3(std::sqrt(y * y + z * z), std::sqrt(x * x + z * z), std::sqrt(x * x + y * y));
    }

    section.pitch = sum_pitch / samples + sum_twist / samples;
    geometry.element_frame = c2_curve_frame(geometry.r12, section.pitch);
    section.x_cg = sum_x_cg / samples;
    section.y_cg = sum_y_cg / samples;
    section.ri_y = sum_ri_y / samples;
    section.ri_x = sum_ri_x / samples;
    section.x_sh = sum_x_sh / samples;
    section.y_sh = sum_y_sh / samples;
    section.E = sum_E / samples;
    section.G = sum_G / samples;
    section.Ix = sum_Ix / samples;
    section.Iy = sum_Iy / samples;
    section.K = sum_K / samples;
    section.kx = sum_kx / samples;
    section.ky = sum_ky / samples;
    section.A = sum_A / samples;
    section.ri_xy = 0.0;

    // Mass per length that keeps the element's mass moments about the axes through
    // the main body's origin: |S| over the mid-point's distances from the axes. When
    // the mid-point is (numerically) the origin those distances vanish and the plain
    // mean of m is taken instead.
    //
    // The norm turns the three moments into one scalar and is always positive: a
    // mass per length below 0 (extrapolated before the first row, say) would come
    // out as its opposite. The sign is that of the element's sampled mass, so the
    // body's mass matrix shows such an element for what it is; with masses of 0
    // or more the value is the norm's to the bit.
    const vector3 mid = r1 + 0.5 * geometry.r12;
    const vector3 D(std::sqrt(mid.z() * mid.z() + mid.y() * mid.y()), std::sqrt(mid.x() * mid.x() + mid.z() * mid.z()),
                    std::sqrt(mid.x() * mid.x() + mid.y() * mid.y()));
    const double curve_length = (q - p) * Lc;
    if (D.norm() > 1e-9 * curve_length) {
        section.m = mass_moment.norm() / D.norm() / curve_length;
        if (sum_m < 0.0) section.m = -section.m;
    } else {
        section.m = sum_m / samples;
    }

    geometry.r1 = r1 - reference_point;
}

}  // namespace multibody

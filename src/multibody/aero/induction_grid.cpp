/*
 * Builds the polar induction grid of a rotor when the model is opened, then fixes the radius and
 * a-CT coefficients of its stations once. init_bem_induction must run first: it creates the
 * points, the section states and the table copies, and attaches the grid to the rotor.
 * setup_induction_interpolation fetches that grid, measures the stations of blade 1 and evaluates
 * the table there. lowpass_step stands apart and works on the filter state it is handed.
 */
#include "multibody/aero/induction_grid.hpp"

#include <cmath>
#include <span>
#include <string_view>

#include "multibody/aero/aero_text.hpp"
#include "multibody/aero/aero_numerics.hpp"
#include "numerics/akima_spline.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"

namespace multibody {

namespace {

constexpr double pi = 3.141592653589793;
// Single-precision literals of the induction code, widened to double.
constexpr double azimuth_floor = static_cast<double>(-0.0001f);
constexpr double min_relative_radius = static_cast<double>(0.0001f);

using aero_detail::trimmed;

void default_filter(std::shared_ptr<inflow_filter_type>& filter, double weight, std::array<double, 4> c) {
    if (filter) return;  // a filter the model file gave keeps its values
    filter = std::make_shared<inflow_filter_type>();
    filter->weight = weight;
    filter->coefficients = c;
}

// The point's own copy of the aero block's table: the rows are shared; an
// "akima" copy gets the splines of k0 .. k3 over r/R.
std::shared_ptr<act_table_type> point_table(const act_table_type& source) {
    auto table = std::make_shared<act_table_type>();
    const std::string_view kind = trimmed(source.interpolation);
    if (kind != "linear" && kind != "akima") return table;  // stays new: blank kind, no rows
    table->filename = source.filename;
    table->interpolation = source.interpolation;
    table->nrows = source.nrows;
    table->rows = source.rows;
    if (kind == "akima" && table->rows && table->nrows > 0) {
        const auto n = static_cast<std::size_t>(table->nrows);
        // Column 0 of a row is r/R and columns 1 to 4 are k0 to k3, hence the j + 1. The four
        // splines share the same abscissae.
        std::vector<double> x(n), y(n);
        for (std::size_t i = 0; i < n; ++i) x[i] = (*table->rows)[i][0];
        for (int j = 0; j < 4; ++j) {
            for (std::size_t i = 0; i < n; ++i) y[i] = (*table->rows)[i][j + 1];
            table->knots[j].assign(n, 0.0);
            table->splines[j].assign(4 * n, 0.0);
            numerics::setup_spline(table->nrows, x, y, table->knots[j], table->splines[j]);
        }
    }
    return table;
}

// k0 .. k3 at relative radius r from a point's table.
std::array<double, 4> table_coefficients(const act_table_type* table, double r) {
    // A copy that point_table left without rows, because the kind is neither linear nor akima,
    // ends up here with the built-in coefficients.
    if (!table || !table->rows || table->nrows < 1) return builtin_act_coefficients;
    const auto& rows = *table->rows;
    const int n = table->nrows;
    std::array<double, 4> k{};
    const std::string_view kind = trimmed(table->interpolation);
    if (kind == "linear") {
        if (n == 1) {
            for (int j = 0; j < 4; ++j) k[j] = rows[0][j + 1];
            return k;
        }
        // m: the first row whose r/R is not below r, or the last row. A station
        // at or below the first row takes the line through the first two rows.
        int m = 1;
        while (r > rows[m - 1][0] && m + 1 <= n) ++m;
        // Rows m - 1 and m define the line. With rows at 0.1, 0.5, 0.9 and r = 0.6, m stops at 3
        // and the line runs from 0.5 to 0.9; r = 0.05 leaves m at 1, raised to 2 so that rows[m -
        // 2] exists.
        if (m < 2) m = 2;
        for (int j = 0; j < 4; ++j) {
            k[j] = interpolate_linear(r, rows[m - 2][0], rows[m - 1][0], rows[m - 2][j + 1], rows[m - 1][j + 1]);
        }
    } else if (kind == "akima") {
        for (int j = 0; j < 4; ++j) k[j] = numerics::evaluate_spline(r, n, table->knots[j], table->splines[j]);
    }
    return k;
}

// Distance from the rotor axis of each section of blade 1 over the rotor
// radius, from the placed rotor, or from the initial geometry before the rotor
// has been placed.
std::vector<double> station_radii(const aero_rotor_type& rotor, int nradial) {
    const std::vector<aero_section_type>& sections = rotor.blades[0].sections;
    auto axis_distance = [&](const aero_section_type& s) {
        // Expresses the offset from the rotor centre in rotor axes. Component 1 lies along the
        // rotor axis, so the other two give the distance from it.
        const Eigen::Vector3d p = rotor.rotor_frame * (s.global_position() - rotor.rotor_center);
        return std::sqrt(p(0) * p(0) + p(2) * p(2));
    };
    const bool placed = !rotor.rotor_frame.isZero(0.0) && axis_distance(sections.back()) > 0.0;
    std::vector<double> r(static_cast<std::size_t>(nradial));
    for (int k = 0; k < nradial; ++k) {
        const aero_section_type& s = sections[static_cast<std::size_t>(k)];
        const double distance = placed ? axis_distance(s) : std::abs(s.initial_position(2));
        const double relative = rotor.rotor_radius > 0.0 ? distance / rotor.rotor_radius : 0.0;
        // A rotor radius of zero gives 0 above; the floor keeps r/R positive, which the near wake
        // needs when it divides by the first station's radius.
        r[static_cast<std::size_t>(k)] = std::max(relative, min_relative_radius);
    }
    return r;
}

}  // namespace

double lowpass_step(bool new_step, double dt, lowpass_state_type& state, double x) {
    if (state.first) {
        state.value = x;
        state.first = false;
    }
    // Repeated calls within one time step start from the same previous_value, so iterating does
    // not filter twice. If the first call is also a new step, the output is x whatever c is. With
    // previous_value 2, x = 4 and dt equal to the time constant, c = 0.368 and the result is 3.26.
    if (new_step) state.previous_value = state.value;
    const double exponent = -dt / state.time_constant;
    const double c = exponent >= -100.0 ? std::exp(exponent) : 0.0;
    state.value = state.previous_value * c + x * (1.0 - c);
    return state.value;
}

induction_grid_type* rotor_induction_grid(aero_rotor_type& rotor) {
    return rotor.induction ? rotor.induction->grid.get() : nullptr;
}

void init_bem_induction(aero_rotor_type& rotor, aero_input_type& input) {
    numerics::log("Initialization of rotor induction");
    default_filter(input.fw, 0.4, {0.0, -0.4751, 0.4101, 1.921});
    default_filter(input.nw, 0.6, {0.0, -0.4783, 0.1025, 0.6125});

    if (rotor.blades.empty() || rotor.blades[0].nsec < 1) {
        const numerics::error_lines_since logged;
        numerics::log("*** ERROR *** Blade 1 of aero rotor ", trimmed(rotor.name),
                      " has no aerodynamic sections for the induction grid");
        numerics::log("*** ERROR *** The model is not opened");
        numerics::stop_program_after_log("induction grid without stations", logged);
    }
    if (!rotor.induction) rotor.induction = std::make_unique<induction_type>();
    auto grid = std::make_shared<induction_grid_type>();
    grid->nradial = rotor.blades[0].nsec;
    grid->nazimuth = 16;
    const auto nradial = static_cast<std::size_t>(grid->nradial);
    const auto nazimuth = static_cast<std::size_t>(grid->nazimuth);

    input.fw->time_constants.assign(nradial, 0.0);
    input.nw->time_constants.assign(nradial, 0.0);

    const double step = 2.0 * pi / static_cast<double>(grid->nazimuth);
    for (std::size_t i = 0; i < nazimuth; ++i) {
        // Angles past pi are negative in azimuth and moved up by 2 pi in azimuth_positive: i = 12
        // gives -pi/2 and 1.5 pi. The slightly negative floor keeps an angle that rounding puts
        // just below zero from becoming 2 pi.
        const double psi = wrap_angle(static_cast<double>(i) * step);
        grid->azimuth.push_back(psi);
        grid->azimuth_positive.push_back(psi > azimuth_floor ? psi : psi + 2.0 * pi);
    }
    grid->rotational_speed.assign(nradial, 0.0);
    grid->points.resize(nazimuth * nradial);
    // The extra slot is index 0, which the near wake treats as lying on the rotor axis.
    grid->bound_circulation.assign(rotor.blades.size(), std::vector<double>(nradial + 1, 0.0));

    induction_type& induction = *rotor.induction;
    induction.section_states.clear();
    // States follow each blade's own section count, while the grid's stations follow blade 1.
    for (const aero_blade_type& blade : rotor.blades) {
        auto& states = induction.section_states.emplace_back();
        for (std::int32_t s = 0; s < blade.nsec; ++s) states.push_back(std::make_shared<bem_section_state_type>());
    }

    if (input.act) {
        for (int i = 1; i <= grid->nazimuth; ++i) {
            for (int j = 1; j <= grid->nradial; ++j) grid->point(i, j).act_table = point_table(*input.act);
        }
    }
    induction.grid = std::move(grid);
}

void setup_induction_interpolation(aero_rotor_type& rotor) {
    induction_grid_type* grid = rotor_induction_grid(rotor);
    // A filled relative_radius means the work is done, so radii taken from the initial geometry
    // stay in force after the rotor is placed.
    if (!grid || !grid->relative_radius.empty() || grid->nradial < 1) return;
    grid->relative_radius = station_radii(rotor, grid->nradial);
    for (int k = 1; k <= grid->nradial; ++k) {
        const double r = grid->relative_radius[static_cast<std::size_t>(k - 1)];
        // The table copies at a station come from the same source, so the one at azimuth 1 is
        // evaluated and its result spread over the azimuths.
        const std::array<double, 4> c = table_coefficients(grid->point(1, k).act_table.get(), r);
        for (int i = 1; i <= grid->nazimuth; ++i) grid->point(i, k).act_coefficients = c;
    }
}

}  // namespace multibody

#include "computation/system/compute_controller_input.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "numerics/linear_solvers.hpp"
#include "numerics/log.hpp"
#include "numerics/numerics_error.hpp"

namespace computation {

namespace {

// The rotor's steady states at the operational points 1..nop.
class rotor_points {
public:
    explicit rotor_points(const linear_model& model) : states_(model.substructure(3).state) {
        const int stored = static_cast<int>(states_.size()) - 1;
        count_ = std::max(0, std::min(model.nop, stored));
    }
    int count() const { return count_; }
    double power(int k) const { return at(k).power; }
    double speed(int k) const { return at(k).rotor_speed; }
    double wind(int k) const { return at(k).wind_speed; }
    double radius(int k) const { return at(k).rotor_radius; }

private:
    const steady_state_type& at(int k) const { return states_[static_cast<std::size_t>(k)]; }
    const std::vector<steady_state_type>& states_;
    int count_ = 0;
};

// X changes by more (less) than 1 % from point j to j + 1; the 1 % is of the
// later value, without absolute value, so a zero or negative later value
// makes both tests false.
bool changes_more(double now, double next) { return std::abs(now - next) > 0.01 * next; }
bool changes_less(double now, double next) { return std::abs(now - next) < 0.01 * next; }

void detect_regions(const rotor_points& p, region_bound_array& bounds) {
    const int nop = p.count();
    auto power_more = [&](int j) { return changes_more(p.power(j), p.power(j + 1)); };
    auto speed_more = [&](int j) { return changes_more(p.speed(j), p.speed(j + 1)); };
    auto speed_less = [&](int j) { return changes_less(p.speed(j), p.speed(j + 1)); };

    // R4: the first point whose power has fallen by more than 1 % per m/s of
    // wind-speed increase.
    int r4 = nop;
    if (nop >= 3) {
        for (int l = 2; l <= nop - 1; ++l) {
            if (1.0 - p.power(l) / p.power(l - 1) > 0.01 * (p.wind(l) - p.wind(l - 1))) {
                r4 = l;
                break;
            }
        }
    }

    // R1: the first point from which both power and speed rise; when none, or
    // already the first point, the last step decides.
    int r1 = 0;
    for (int k = 1; k <= r4 - 1; ++k) {
        if (power_more(k) && speed_more(k)) {
            r1 = k;
            break;
        }
    }
    if (r1 == 0 || r1 == 1) {
        // With R4 = 1 this would compare point 1 with the reference state;
        // R1 is 1 in either outcome.
        r1 = (r4 >= 2 && power_more(r4 - 1) && speed_less(r4 - 1)) ? r4 : 1;
    }

    // R2: the first point from which the speed stays within 1 %.
    int r2 = r4;
    if (r1 != r4) {
        int found = 0;
        for (int j = r1; j <= r4 - 1; ++j) {
            if (speed_less(j)) {
                found = j;
                break;
            }
        }
        if (found == 0 || found == r1) {
            r2 = (r4 >= 2 && speed_more(r4 - 1)) ? r4 : r1;
        } else {
            r2 = found;
        }
    }

    // R3: the start of the last step with rising power at constant speed.
    int c = r1 == r4 ? r4 : r2;
    if (r2 <= r4 - 1) {
        for (int j = r2; j <= r4 - 1; ++j)
            if (power_more(j) && speed_less(j)) c = j;
    }
    r1 = std::min(r1, r4);
    r2 = std::min(r2, r4);
    c = std::min(c, r4);
    const int r3 = c >= r2 ? c : r4;
    bounds = {r1, r2, r3, r4};
}

// Slope b of P ~ a + b V^3 over the points first..last by the normal
// equations; false when they cannot be solved.
bool power_slope(const rotor_points& p, int first, int last, double& slope) {
    double normal[4] = {0.0, 0.0, 0.0, 0.0};   // column-major 2 x 2
    double rhs[2] = {0.0, 0.0};
    for (int j = first; j <= last; ++j) {
        const double v3 = std::pow(p.wind(j), 3);
        normal[0] += 1.0;
        normal[1] += v3;
        normal[3] += v3 * v3;
        rhs[0] += p.power(j);
        rhs[1] += v3 * p.power(j);
    }
    normal[2] = normal[1];
    double x[2] = {0.0, 0.0};
    numerics::solve_linear_system(2, normal, 2, rhs, 1, x);
    if (numerics::get_numerics_error() != 0 || !std::isfinite(x[1])) return false;
    slope = x[1];
    return true;
}

}  // namespace

int controller_region(int point, const region_bound_array& bounds) {
    int region = 0;
    if (point < bounds[2]) region = 2;
    if (point < bounds[1]) region = 1;
    if (point < bounds[0]) region = 0;
    if (point >= bounds[2]) region = 3;
    return region;
}

void compute_controller_regions(const linear_model& model, region_bound_array& bounds, controller_regions& regions,
                                multibody::analysis_settings& settings) {
    const rotor_points p(model);
    const int nop = p.count();
    if (nop < 1) {
        numerics::log("*** WARNING *** Controller regions not computed: there are no operational points");
        return;
    }

    if (bounds[0] == 0 && bounds[3] == 0) detect_regions(p, bounds);
    const int r1 = bounds[0], r2 = bounds[1], r3 = bounds[2], r4 = bounds[3];
    if (std::any_of(bounds.begin(), bounds.end(), [&](std::int32_t r) { return r > nop; })) {
        numerics::log("*** WARNING *** Controller region bounds above the number of operational points; the region "
                      "fits and rated values stop at point",
                      nop);
    }

    // Region-1 fits over the points that exist: the window of point k runs
    // from R1 + 1 to k + 1, both within 1..nop.
    const long long last_slope_point = std::min<long long>(r2, static_cast<long long>(nop) + 1);
    const long long slopes = std::clamp(last_slope_point - r1 - 1, 0LL, static_cast<long long>(nop));
    regions.region1_power_slope.assign(static_cast<std::size_t>(slopes), 0.0);
    regions.region1_tip_speed_ratio = 0.0;
    const int first = std::max(r1 + 1, 1);
    int summed = 0;
    for (int k = first; k <= std::min(r2 - 1, nop); ++k) {
        regions.region1_tip_speed_ratio += p.radius(k) * p.speed(k) / p.wind(k);
        ++summed;
        const long long index = static_cast<long long>(k) - r1 - 1;
        if (index >= slopes) continue;
        double slope = 0.0;
        if (power_slope(p, first, std::min(k + 1, nop), slope)) {
            regions.region1_power_slope[static_cast<std::size_t>(index)] = slope;
        } else {
            numerics::log("*** WARNING *** Controller regions: singular power fit of region 1, slope set to 0 at "
                          "operational point",
                          k);
        }
    }
    regions.region1_tip_speed_ratio /= static_cast<double>(std::max(summed, 1));

    numerics::log("iregions:", r1, r2, r3, r4);

    // Rated values: the means over the full-load points R3 + 1 .. R4.
    double power = 0.0, speed = 0.0;
    int count = 0;
    for (int k = std::max(r3 + 1, 1); k <= std::min(r4, nop); ++k) {
        power += 0.001 * p.power(k);
        speed += p.speed(k);
        ++count;
    }
    if (count >= 1) {
        settings.rated_power = power / count;
        settings.max_generator_speed = settings.gear_ratio * (speed / count);
    }
    numerics::log("maxpow [kW]:", settings.rated_power);
    numerics::log("maxgen [rpm]:", settings.max_generator_speed * settings.rads_to_rpm);
}

}  // namespace computation

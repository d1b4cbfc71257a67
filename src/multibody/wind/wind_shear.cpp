#include "multibody/wind/wind_shear.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string_view>

#include "multibody/wind/wind_block.hpp"
#include "numerics/file_counts.hpp"
#include "numerics/file_units.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"
#include "numerics/paths.hpp"
#include "numerics/text.hpp"

namespace multibody {

void apply_constant_shear(const wind_settings& wind, const wind_vector&, wind_vector& u) {
    u[0] = static_cast<float>(u[0] + wind.wsp);
}

void apply_log_shear(const wind_settings& wind, const wind_vector& p, wind_vector& u) {
    const double h_ref = wind.center_wind[2];
    const double z0 = wind.shear_roughness_length;
    // Heights at or below the ground are held at 1e-6 m to keep the log finite.
    const double h = static_cast<float>(std::max(h_ref + p[2], 1e-6));
    u[0] = static_cast<float>(u[0] + wind.wsp * std::log(h / z0) / std::log(h_ref / z0));
}

void apply_power_shear(const wind_settings& wind, const wind_vector& p, wind_vector& u) {
    const double h_ref = wind.center_wind[2];
    const double r = static_cast<float>(std::max((h_ref + p[2]) / h_ref, 1e-6));
    u[0] = static_cast<float>(u[0] + wind.wsp * std::pow(r, wind.shear_power_exponent));
}

void apply_linear_shear(const wind_settings& wind, const wind_vector& p, wind_vector& u) {
    u[0] = static_cast<float>(u[0] + wind.wsp + p[2] * wind.shear_gradient);
}

namespace {

// Reads the file in its layout into `shear`; false when any read fails, a
// value is missing (a null value or a slash leaves its target unread), or the
// grid cannot be interpolated (fewer than two positions in a direction,
// positions not strictly ascending). The counts are checked against the rest
// of the file (three tables of nz records of ny values, and the ny + nz
// positions) before the record buffer is allocated; the tables grow one
// record at a time.
bool read_shear_file(std::istream& in, user_defined_shear_type& shear) {
    numerics::list_reader reader(in);
    std::string title;
    int ny = 0;
    int nz = 0;
    if (!reader.read({&title}) || !reader.read({&ny, &nz})) return false;
    if (ny < 2 || nz < 2) return false;
    const std::uintmax_t left = numerics::characters_left(in);
    if (!numerics::checked_count(nz, 1, left) || !numerics::checked_count(ny, 3LL * nz + 1, left)) return false;
    std::vector<double> record(static_cast<std::size_t>(ny));
    constexpr double unread = std::numeric_limits<double>::quiet_NaN();
    auto read_table = [&](std::vector<float>& table) {
        table.clear();
        if (!reader.read({&title})) return false;
        for (int j = 0; j < nz; ++j) {
            std::fill(record.begin(), record.end(), unread);
            if (!reader.read_values(record)) return false;
            for (double value : record) {
                if (std::isnan(value)) return false;
                table.push_back(static_cast<float>(value));
            }
        }
        return true;
    };
    auto read_positions = [&](std::vector<float>& positions, int n) {
        positions.clear();
        if (!reader.read({&title})) return false;
        for (int i = 0; i < n; ++i) {
            double value = unread;
            if (!reader.read({&value}) || std::isnan(value)) return false;
            // Strictly ascending: the bracket search and the cell sizes need it.
            if (!positions.empty() && !(static_cast<float>(value) > positions.back())) return false;
            positions.push_back(static_cast<float>(value));
        }
        return true;
    };
    // The lateral table comes first, then the longitudinal and the vertical one.
    if (!read_table(shear.v) || !read_table(shear.u) || !read_table(shear.w)) return false;
    if (!read_positions(shear.yp, ny) || !read_positions(shear.zp, nz)) return false;
    shear.ny = ny;
    shear.nz = nz;
    return true;
}

void clear_tables(user_defined_shear_type& shear) {
    shear.ny = 0;
    shear.nz = 0;
    shear.yp.clear();
    shear.zp.clear();
    shear.u.clear();
    shear.v.clear();
    shear.w.clear();
}

// Common reading of both file kinds; false when the record holds no tables.
bool load_shear(user_defined_shear_type& shear, std::string_view missing_message, std::string_view refused_message) {
    clear_tables(shear);
    numerics::get_free_unit();  // the file's unit, as every opened file takes one
    const std::string name(numerics::trim_trailing_blanks(shear.file_name));
    const auto path = numerics::resolve_input_path(name);
    std::ifstream in;
    // Only a regular file is opened: a FIFO would block the open.
    if (path && std::filesystem::is_regular_file(*path)) in.open(*path);
    if (!path || !in.is_open()) {
        numerics::log(missing_message, name);
        return false;
    }
    numerics::log("Succes opening ", name);
    if (!read_shear_file(in, shear)) {
        clear_tables(shear);
        numerics::log(refused_message, name);
        return false;
    }
    return true;
}

// Bracket of `value` in the ascending positions (0-based): the cell (i0, i0+1)
// and the value indices ia, ib; out of range both value indices are the edge.
struct bracket {
    int i0 = 0;
    int ia = 0;
    int ib = 0;
};

bracket find_bracket(const std::vector<float>& positions, float value, bool& out_of_limits) {
    const int n = static_cast<int>(positions.size());
    if (value > positions[n - 1]) {
        out_of_limits = true;
        return {n - 2, n - 1, n - 1};
    }
    if (value < positions[0]) {
        out_of_limits = true;
        return {0, 0, 0};
    }
    // First position at or above the value; a value that is not a number
    // finds none and takes the last cell.
    int i = 0;
    while (i < n - 1 && !(value <= positions[i])) ++i;
    i = std::max(i, 1);
    return {i - 1, i - 1, i};
}

// The three tables at the point; false (nothing evaluated) without tables.
bool evaluate_shear(const user_defined_shear_type& shear, const std::array<double, 3>& center_wind,
                    const wind_vector& p, std::array<float, 3>& t, bool& out_of_limits) {
    if (!shear.has_table()) return false;
    const float y = static_cast<float>(p[1] + center_wind[1]);
    const float z = static_cast<float>(p[2] + center_wind[2]);
    out_of_limits = false;
    const bracket by = find_bracket(shear.yp, y, out_of_limits);
    const bracket bz = find_bracket(shear.zp, z, out_of_limits);
    const float y0 = shear.yp[by.i0];
    const float z0 = shear.zp[bz.i0];
    const float dy = shear.yp[by.i0 + 1] - y0;
    const float dz = shear.zp[bz.i0 + 1] - z0;
    const std::vector<float>* tables[3] = {&shear.u, &shear.v, &shear.w};
    for (int k = 0; k < 3; ++k) {
        const std::vector<float>& table = *tables[k];
        auto at = [&](int i, int j) {
            return table[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * shear.ny];
        };
        t[k] = wind_interpolate_bilinear(y, z, y0, z0, dy, dz, at(by.ia, bz.ia), at(by.ib, bz.ia), at(by.ib, bz.ib),
                                         at(by.ia, bz.ib));
    }
    return true;
}

}  // namespace

void init_user_defined_shear(user_defined_shear_type& shear, double wsp) {
    numerics::log("Initialization of user defined shear");
    if (!load_shear(shear, "*** ERROR ***  opening user defined shear file ",
                    "*** ERROR *** Error reading user defined shear file ")) {
        return;
    }
    // The file gives multiples of the mean wind speed.
    for (auto* table : {&shear.u, &shear.v, &shear.w}) {
        for (float& value : *table) value = static_cast<float>(value * wsp);
    }
}

void init_user_defined_shear_turbulence(user_defined_shear_type& shear) {
    load_shear(shear, "*** ERROR *** Error opening user defined turbulence shear file ",
               "*** ERROR *** Error reading user defined turbulence shear file ");
}

void apply_user_defined_shear(const user_defined_shear_type& shear, const std::array<double, 3>& center_wind,
                              const wind_vector& p, wind_vector& u) {
    std::array<float, 3> t{};
    bool out_of_limits = false;
    if (!evaluate_shear(shear, center_wind, p, t, out_of_limits)) return;
    for (int k = 0; k < 3; ++k) u[k] += t[k];
    if (out_of_limits) numerics::log("*** ERROR *** Out of limits in user defined shear field - limit value used");
}

void apply_user_defined_shear_turbulence(const user_defined_shear_type& shear,
                                         const std::array<double, 3>& center_wind, const wind_vector& p,
                                         wind_vector& factors) {
    std::array<float, 3> t{};
    bool out_of_limits = false;
    if (!evaluate_shear(shear, center_wind, p, t, out_of_limits)) return;
    factors = t;
    if (out_of_limits) numerics::log("Out of limits in user defined turbulence shear field - limit value used");
}

}  // namespace multibody

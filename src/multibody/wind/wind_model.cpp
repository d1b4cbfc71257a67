/*
 * Turns the wind settings into a velocity at a global point and time. init_wind must run first: it
 * derives the rotation and shear constants and fills the links through which wake, turbulence and
 * tower shadow are called. compute_wind_velocity then moves the point into the wind frame, builds
 * up the velocity there, rotates it back and applies the tower shadow to the global components.
 * export_turbulence samples that same function over a plane and writes one record per step, and
 * close_wind closes the turbulence files. Evaluations may rewrite the rotation matrices and
 * turbulence factors in the shared wind record, so calls on one record must not overlap.
 */
#include "multibody/wind/wind_model.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "multibody/wind/iec_gusts.hpp"
#include "multibody/wind/mann_initialisation.hpp"
#include "multibody/wind/turbulence_support.hpp"
#include "multibody/wind/wind_ramps.hpp"
#include "multibody/wind/wind_shear.hpp"
#include "multibody/wind/wind_utilities.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "numerics/paths.hpp"

namespace multibody {

namespace {

// Overwrites both matrices in the record. Only the first angle comes from the caller; tilt and
// roll stay those of the settings.
void rebuild_rotation(wind_input& wind, double first_angle) {
    const auto& r = wind.settings.windfield_rotations;
    build_wind_rotation(first_angle, r[1], r[2], wind.wind_to_global, wind.global_to_wind);
}

// Expects d as an offset from center_pos0, already subtracted in double. Narrowing to float comes
// last, so large global positions do not cost precision in the offset.
wind_vector to_wind_frame(const wind_input& wind, const Eigen::Vector3d& d) {
    const Eigen::Vector3d p = wind.global_to_wind * d;
    return {static_cast<float>(p(0)), static_cast<float>(p(1)), static_cast<float>(p(2))};
}

// A time divided by the step, rounded to the nearest whole step (halves away
// from zero); nullopt when it has no integer value (a zero step).
std::optional<long long> step_number(double time, double time_step) {
    // Rounding absorbs the error of the division: 0.3 / 0.1 gives 2.9999999999999996 in double and
    // becomes step 3, where truncation would give 2.
    const double step = std::round(time / time_step);
    // The bound lies just below 2^53, up to which a double holds every whole number, and well
    // inside the range of long long. The finite test catches the infinity or NaN of a zero step.
    if (!std::isfinite(step) || std::fabs(step) > 9.0e15) return std::nullopt;
    return static_cast<long long>(step);
}

// Returns the export to its state before step 1. The zero grid counts matter: they make the grid
// comparison in export_turbulence fail, so later calls write nothing until step 1 sets the planes
// up again.
void close_export(turbulence_export_planes& state) {
    for (auto& plane : state.planes) {
        plane.clear();
        plane.shrink_to_fit();
    }
    for (auto& file : state.files) {
        if (file.is_open()) file.close();
    }
    state.ny = 0;
    state.nz = 0;
}


// Sets up the turbulence of turb_format 1 or 2 and links it into the wind
// velocity. The links hold the heap-held sources and the values that stay
// fixed for the model: the mean speed and the largest rotor diameter.
void init_turbulence(wind_input& wind, double simulation_length, double time_step, double max_rotor_diameter) {
    const wind_settings& w = wind.settings;
    turbulence_context context;
    context.wsp = w.wsp;
    context.tint = w.tint;
    context.scale_time_start = w.scale_time_start;
    context.time_stop = simulation_length;
    context.deltat = time_step;
    context.max_rotor_diameter = max_rotor_diameter;
    context.horizontal_input = w.horizontal_input == -1;
    context.wind_to_global = wind.wind_to_global;
    // The links below capture this raw pointer. It stays valid when the wind record is moved, but
    // the object behind wind.turbulence must not be replaced while the links are in use.
    turbulence_sources* sources = wind.turbulence.get();
    const double wsp = w.wsp;
    if (w.turb_format == 1) {
        // On failure the links stay empty and compute_wind_velocity adds no turbulence. The input
        // pointer may be null here, so it is dereferenced only after success.
        if (!init_mann_turbulence(sources->mann_input.get(), sources->mann_state, w.tint, simulation_length,
                                  w.scale_time_start, context)) {
            return;
        }
        const mann_input_type& input = *sources->mann_input;
        wind.links.turbulence = [sources, wsp, max_rotor_diameter](double time, const wind_vector& p, wind_vector& t) {
            compute_mann_turbulence(p, *sources->mann_input, sources->mann_state, time, wsp, max_rotor_diameter, t);
        };
        wind.links.close_turbulence = [sources] { close_mann_turbulence(*sources->mann_input); };
        // Index 0 is the direction along the wind, so 1 and 2 give the lateral and vertical grid.
        // The Tarv branch sets no grid, and export_turbulence then returns at once.
        wind.links.turbulence_box =
            turbulence_box_grid{input.box_points[1], input.box_points[2], input.box_spacing[1], input.box_spacing[2]};
    } else {
        if (!init_tarv_turbulence(sources->tarv_state, context)) return;
        wind.links.turbulence = [sources, wsp, max_rotor_diameter](double time, const wind_vector& p, wind_vector& t) {
            compute_tarv_turbulence(p, sources->tarv_state, time, wsp, max_rotor_diameter, t);
        };
        wind.links.close_turbulence = [sources] { close_tarv_turbulence(sources->tarv_state); };
    }
}

// Places the body-linked towers of the method and links the tower shadow.
// The link holds the heap-held tower data and the values fixed for the
// model: the method, the air density and the body poses.
void init_tower_shadow(wind_input& wind, const wind_start_services& services) {
    const int method = wind.settings.tower_shadow_method;
    if (method < 1 || method > 4) return;
    tower_shadow_models* models = wind.tower_shadow.get();
    if (method == 3 || method == 4) {
        for (tower_shadow_tower_type& tower : method == 3 ? models->potential_2 : models->jet_2) {
            tower.refresh_time = 0.0;
            if (services.init_tower) services.init_tower(tower, method);
        }
    }
    const double density = wind.settings.density;
    // Method, density and the pose function are copied into the link, so it does not depend on the
    // services object after start-up, and a later change of the density setting does not reach it.
    wind.links.tower_shadow = [models, method, density, pose = services.body_pose](
                                  double time, const std::array<double, 3>& x, const std::array<double, 3>& v,
                                  std::array<double, 3>& f) {
        compute_tower_shadow(*models, method, density, time, x, v, f, pose);
    };
}

}  // namespace

// The columns of global_to_wind are the global axes seen in wind coordinates. With all angles zero
// they are (0, 1, 0), (1, 0, 0) and (0, 0, -1): the wind blows along global axis 2, and global
// axis 3, pointing down, is minus wind axis 3. With a1 = 90 degrees alone, the wind blows along
// negative global axis 1.
void build_wind_rotation(double a1, double a2, double a3, Eigen::Matrix3d& wind_to_global,
                         Eigen::Matrix3d& global_to_wind) {
    const double c1 = std::cos(a1), s1 = std::sin(a1);
    const double c2 = std::cos(a2), s2 = std::sin(a2);
    const double c3 = std::cos(a3), s3 = std::sin(a3);
    const std::array<double, 3> e1{-c2 * s1, s3 * s2 * s1 + c3 * c1, c3 * s2 * s1 - s3 * c1};
    const std::array<double, 3> e2{c2 * c1, -s3 * s2 * c1 + c3 * s1, -c3 * s2 * c1 - s3 * s1};
    const std::array<double, 3> e3 = compute_wind_cross_product(e1, e2);
    for (int i = 0; i < 3; ++i) {
        global_to_wind(i, 0) = e1[i];
        global_to_wind(i, 1) = e2[i];
        global_to_wind(i, 2) = e3[i];
    }
    // The columns are orthonormal, so the transpose is the inverse and no matrix inversion is
    // needed.
    wind_to_global = global_to_wind.transpose();
}

// Run this once for each block read, before any velocity is computed. The early return on a late
// scale_time_start leaves the rotation matrices at zero and the links empty.
void init_wind(wind_input& wind, double simulation_length, double time_step, double max_rotor_diameter,
               const wind_start_services& services) {
    wind_settings& w = wind.settings;
    numerics::log("Initialization of wind");
    if (w.scale_time_start > simulation_length) {
        numerics::log("*** ERROR *** Turbulence scale_time_start > simulation length");
        return;
    }
    // The given speed is the horizontal one: the speed along the tilted
    // field is larger by 1 / cos(tilt).
    if (w.horizontal_input == -1) w.wsp = w.wsp / std::cos(w.windfield_rotations[1]);
    rebuild_rotation(wind, w.windfield_rotations[0]);
    const Eigen::Vector3d center =
        wind.global_to_wind * Eigen::Vector3d(w.center_pos0[0], w.center_pos0[1], w.center_pos0[2]);
    w.center_wind = {center(0), center(1), center(2)};
    switch (w.shear_type) {
        case 2: w.shear_roughness_length = w.shear_parameter; break;
        case 3: w.shear_power_exponent = w.shear_parameter; break;
        case 4: w.shear_gradient = w.shear_parameter; break;
        default: break;
    }
    if (w.user_defined_shear.active == -1) init_user_defined_shear(w.user_defined_shear, w.wsp);
    if (w.user_defined_shear_turbulence.active == -1) {
        init_user_defined_shear_turbulence(w.user_defined_shear_turbulence);
    }
    if (wind.wake) {
        wake_type* wake = wind.wake.get();
        // These three values are set before the wake initialisation runs, so that it can use them.
        // The source count is tested only afterwards, and a set without sources gets no link.
        wake->time_stop = simulation_length;
        wake->wsp = w.wsp;
        wake->max_rotor_diameter = max_rotor_diameter;
        if (services.init_wake) services.init_wake(wind, *wake);
        if (wake->nsource >= 1) {
            wind.links.wake_deficit = [wake](double time, const wind_vector& p, wind_vector& u) {
                compute_wake_deficit(time, *wake, p, u);
            };
        }
    }
    // Comes after the rotation has been built, because the turbulence context takes a copy of
    // wind_to_global.
    if (w.turb_format == 1 || w.turb_format == 2) init_turbulence(wind, simulation_length, time_step, max_rotor_diameter);
    init_tower_shadow(wind, services);
}

// Overwrites v with the global velocity at global point x. The order of the steps is part of the
// result: gust, shear and wake work on u before turbulence is added, the ramps see the sum, and
// the tower shadow multiplies the rotated vector.
void compute_wind_velocity(wind_input& wind, double simulation_time, const std::array<double, 3>& x,
                           std::array<double, 3>& v, bool tower_shadow) {
    const wind_settings& w = wind.settings;
    wind_vector u{0.0f, 0.0f, 0.0f};
    const Eigen::Vector3d d(x[0] - w.center_pos0[0], x[1] - w.center_pos0[1], x[2] - w.center_pos0[2]);
    wind_vector p = to_wind_frame(wind, d);

    if (w.external_wind_speed != nullptr) u[0] = static_cast<float>(u[0] + *w.external_wind_speed);
    double e = 0.0;
    if (w.external_wind_direction != nullptr) {
        // The point keeps its coordinates in the frame before the turn.
        e = *w.external_wind_direction;
        // The turn is built from the stored angle plus the current value, not added to the last
        // matrix, so repeated calls do not accumulate it.
        rebuild_rotation(wind, w.windfield_rotations[0] + e);
    }

    const std::string_view kind = w.gust_kind;
    // Unlike the external direction above, a direction gust also recomputes p, so the point is
    // expressed in the turned frame. Including e keeps the external turn, which this rebuild would
    // otherwise drop.
    auto turn_by_direction_gust = [&] {
        const double theta = compute_edc_gust(w, simulation_time);
        rebuild_rotation(wind, w.windfield_rotations[0] + theta + e);
        p = to_wind_frame(wind, d);
    };
    if (kind == "eog") {
        compute_eog_gust(w, simulation_time, p, u);
    } else if (kind == "edc") {
        turn_by_direction_gust();
    } else if (kind == "ecg") {
        compute_ecg_gust(w, simulation_time, u);
    } else if (kind == "ecd") {
        turn_by_direction_gust();
        // This kind joins a direction change with the speed change of "ecg", using the same gust
        // settings for both.
        compute_ecg_gust(w, simulation_time, u);
    } else if (kind == "ews") {
        compute_ews_gust(w, simulation_time, p, u);
    }

    switch (w.shear_type) {
        case 1: apply_constant_shear(w, p, u); break;
        case 2: apply_log_shear(w, p, u); break;
        case 3: apply_power_shear(w, p, u); break;
        case 4: apply_linear_shear(w, p, u); break;
        default: break;
    }
    if (w.user_defined_shear.active == -1) apply_user_defined_shear(w.user_defined_shear, w.center_wind, p, u);
    if (w.user_defined_shear_turbulence.active == -1) {
        // The factors are kept in the wind record and used when the turbulence is added below, so
        // this call has to come first.
        apply_user_defined_shear_turbulence(w.user_defined_shear_turbulence, w.center_wind, p,
                                            wind.turbulence_factors);
    }
    if (wind.links.wake_deficit) wind.links.wake_deficit(simulation_time, p, u);

    // Turbulence of a model that is set up; none otherwise (also for a Mann
    // model without its box input).
    wind_vector t{0.0f, 0.0f, 0.0f};
    if ((w.turb_format == 1 || w.turb_format == 2) && wind.links.turbulence) wind.links.turbulence(simulation_time, p, t);
    // Each component has its own factor: a lateral fluctuation of 0.5 m/s with a factor of 1.2
    // adds 0.6 m/s. Without a linked model t is zero and u is unchanged.
    for (int i = 0; i < 3; ++i) u[i] = u[i] + t[i] * wind.turbulence_factors[i];

    // Placed after the turbulence, so the ramps act on mean wind and fluctuations together.
    apply_wind_ramps(w.wind_ramps, simulation_time, u);

    const Eigen::Vector3d global = wind.wind_to_global * Eigen::Vector3d(u[0], u[1], u[2]);
    v = {global(0), global(1), global(2)};

    if (tower_shadow) {
        // Starting from ones leaves the velocity unchanged when no tower-shadow model is linked. A
        // factor of 0.8 on a component of 10 m/s gives 8 m/s.
        std::array<double, 3> f{1.0, 1.0, 1.0};
        if (w.tower_shadow_method >= 1 && w.tower_shadow_method <= 4 && wind.links.tower_shadow) {
            wind.links.tower_shadow(simulation_time, x, v, f);
        }
        for (int i = 0; i < 3; ++i) v[i] *= f[i];
    }
}

// Meant to be called at each step. The call at step 1 must have export_now set, since only that
// step creates the planes and opens the files; without it later calls return before writing.
void export_turbulence(wind_input& wind, const wind_clock& clock, bool export_now,
                       const std::array<double, 3>& rotor_center) {
    const wind_settings& w = wind.settings;
    if (w.turbulence_export != -1 || !export_now || !wind.links.turbulence_box) return;
    const turbulence_box_grid box = *wind.links.turbulence_box;
    if (box.ny < 1 || box.nz < 1) return;
    const auto step = step_number(clock.time, clock.time_step);
    // The last step counts the scaling start as well: 100 s plus 600 s at a step of 0.01 s gives
    // step 70000.
    const auto last = step_number(w.scale_time_start + clock.simulation_length, clock.time_step);
    if (!step || !last) return;
    turbulence_export_planes& state = wind.turbulence_export_state;
    const turbulence_export_type& input = wind.turbulence_export_input;
    const std::size_t points = static_cast<std::size_t>(box.ny) * static_cast<std::size_t>(box.nz);

    if (*step == 1) {
        // Closes what an earlier run may have left open, since opening a stream that is already
        // open fails.
        close_export(state);
        state.ny = box.ny;
        state.nz = box.nz;
        for (int c = 0; c < 3; ++c) {
            // All three planes are allocated, even for a component without a file, because the
            // sampling loop below stores into each of them.
            state.planes[c].assign(points, 0.0f);
            if (input.named[c] != -1) continue;
            // Direct access: an existing file keeps its other records, a
            // missing one is created.
            const auto path = numerics::resolve_output_path(input.file_names[c]);
            std::fstream& file = state.files[c];
            // Opening for both reading and writing neither creates nor truncates a file. The
            // output-only mode below does both, so it is tried only when this one fails.
            file.open(path, std::ios::in | std::ios::out | std::ios::binary);
            if (!file.is_open()) {
                file.clear();
                file.open(path, std::ios::out | std::ios::binary);
            }
            if (!file.is_open()) {
                // Releases the files already opened for earlier components before the program is
                // stopped.
                close_export(state);
                numerics::stop_program_logged("Error opening turbulence export file");
            }
        }
    }
    // The last step only closes the files; no record is written for it.
    if (*step == *last) {
        close_export(state);
        return;
    }
    // Planes exist only from step 1 on, and only for the grid they were made for.
    if (state.ny != box.ny || state.nz != box.nz || state.planes[0].size() != points || *step < 1) return;

    // Half the extent between the outer points, which centres the plane on the rotor: 32 points at
    // 4 m give 31 * 4 / 2 = 62 m.
    const float half_width_y = static_cast<float>(box.ny - 1) * box.dy / 2.0f;
    const float half_width_z = static_cast<float>(box.nz - 1) * box.dz / 2.0f;
    const double time = clock.time;
    for (int j = 1; j <= box.ny; ++j) {
        for (int k = 1; k <= box.nz; ++k) {
            const std::size_t index = static_cast<std::size_t>(j - 1) * box.nz + static_cast<std::size_t>(k - 1);
            // Global axes reordered as wind axes: axis 2 runs along the wind, axis 1 is lateral
            // and axis 3 changes sign to point up. A rotor centre at (0, 5, -90) puts the middle
            // of the plane at (5, 0, 90).
            const Eigen::Vector3d q(rotor_center[1],
                                    rotor_center[0] - half_width_y + static_cast<float>(j - 1) * box.dy,
                                    -rotor_center[2] - half_width_z + static_cast<float>(k - 1) * box.dz);
            const Eigen::Vector3d g = wind.wind_to_global * q;
            std::array<double, 3> v{};
            // The planes receive the whole velocity, with mean wind, shear and wake included, but
            // without the tower shadow.
            compute_wind_velocity(wind, time, {g(0), g(1), g(2)}, v, false);
            // The components are global ones: the first plane takes global axis 2, the second axis
            // 1, and the third axis 3 with its sign kept, positive down.
            state.planes[0][index] = static_cast<float>(v[1]);
            state.planes[1][index] = static_cast<float>(v[0]);
            state.planes[2][index] = static_cast<float>(v[2]);
        }
    }
    // Fixed-length records without markers: record `step` at byte 4 ny nz (step - 1).
    std::vector<char> bytes(4 * points);
    for (int c = 0; c < 3; ++c) {
        if (input.named[c] != -1 || !state.files[c].is_open()) continue;
        for (std::size_t i = 0; i < points; ++i) {
            const std::uint32_t word = std::bit_cast<std::uint32_t>(state.planes[c][i]);
            // Shifting the bits out low byte first makes the file little-endian on any host: 1.0f
            // is 0x3F800000 and is written as 00 00 80 3F.
            for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<char>((word >> (8 * b)) & 0xffu);
        }
        std::fstream& file = state.files[c];
        // The position follows from the step number alone, so steps that were not exported do not
        // shift later records. A 32 by 32 plane takes 4096 bytes, and step 3 starts at byte 8192.
        file.seekp(static_cast<std::streamoff>(bytes.size()) * (*step - 1));
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Flushing brings a write error to light at this step. The error is logged and the stream
        // state cleared, so the next step can try again.
        file.flush();
        if (!file) {
            numerics::log("*** ERROR *** Error writing turbulence export file ", input.file_names[c]);
            file.clear();
        }
    }
}

// Closes the files of the turbulence model only; those of the export are closed by its own last
// step. Without a linked model this does nothing.
void close_wind(wind_input& wind) {
    const int format = wind.settings.turb_format;
    if ((format == 1 || format == 2) && wind.links.close_turbulence) wind.links.close_turbulence();
}

}  // namespace multibody

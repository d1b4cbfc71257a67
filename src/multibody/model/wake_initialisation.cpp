/*
 * Prepares the wakes that upstream turbines send into the wind field. For each source it works out
 * the offset and travel time to the wind centre, then borrows the first aero block to compute one
 * rigid upstream rotor, whose induction gives the wake deficit unless a deficit file supplies it.
 * A guard puts the borrowed aero input and wind settings back before the turbulence boxes are
 * opened, because those need the real wind orientation. The meander box then moves each source's
 * path sideways, and an optional micro turbulence box is opened last.
 */
#include "multibody/model/wake_initialisation.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "multibody/aero/aero_numerics.hpp"
#include "multibody/aero/bem_wake.hpp"
#include "multibody/aero/dynstall_parameters.hpp"
#include "multibody/aero/induction_grid.hpp"
#include "multibody/aero/rotor_aerodynamics.hpp"
#include "multibody/model/multibody_model.hpp"
#include "multibody/wind/mann_initialisation.hpp"
#include "multibody/wind/wake_files.hpp"
#include "numerics/log.hpp"

namespace multibody {

namespace {

// The plain fields of an aero input (everything but the records it holds by
// pointer).
void copy_plain_fields(const aero_input_type& from, aero_input_type& to) {
    // Used in both directions, to save and to put back. A new plain field that the rotor set-up
    // can change has to be added here, or its changed value would stay in the model after the
    // guard ends.
    to.name = from.name;
    to.induction_method = from.induction_method;
    to.aerocalc_method = from.aerocalc_method;
    to.dynstall_method = from.dynstall_method;
    to.tiploss_method = from.tiploss_method;
    to.aero_distribution = from.aero_distribution;
    to.pc_filename = from.pc_filename;
    to.ae_filename = from.ae_filename;
    to.nblades = from.nblades;
    to.blade_links = from.blade_links;
    to.hub_vec = from.hub_vec;
    to.output_profile_coef_filename = from.output_profile_coef_filename;
    to.nazi = from.nazi;
    to.perform_gamma_filter = from.perform_gamma_filter;
}

// A record the aero input holds by shared pointer: the pointer and the
// record's contents come back, so a filter that the set-up created, dropped
// or resized is as it was (and still shared with whoever held it).
template <class T>
class saved_shared_record {
public:
    // Keeping the shared pointer holds the original record alive even if the set-up drops it from
    // the input. `value_` is filled exactly when `pointer_` is not null, which is what lets
    // restore read it after testing the pointer alone.
    explicit saved_shared_record(const std::shared_ptr<T>& p) : pointer_(p) {
        if (p) value_ = *p;
    }
    void restore(std::shared_ptr<T>& p) const {
        p = pointer_;
        if (p) *p = *value_;
    }

private:
    std::shared_ptr<T> pointer_;
    std::optional<T> value_;
};

// The same for a record the aero input owns alone.
template <class T>
class saved_owned_record {
public:
    // The address is kept only for comparison and is never read through, as the record may have
    // been deleted by the time of the restore.
    explicit saved_owned_record(const std::unique_ptr<T>& p) : object_(p.get()) {
        if (p) value_ = *p;
    }
    void restore(std::unique_ptr<T>& p) const {
        // Three cases: no record before means any new one is deleted; the same address is
        // overwritten in place, so outside pointers to it stay valid; a replaced or dropped record
        // is made anew from the saved copy.
        if (!value_) {
            p.reset();
        } else if (p.get() == object_) {
            *p = *value_;
        } else {
            p = std::make_unique<T>(*value_);
        }
    }

private:
    const T* object_;
    std::optional<T> value_;
};

// Restores the whole first aero block input, the wind settings and the wind
// rotation when it goes out of scope: building the upstream rotor changes
// the block's methods and runs the induction set-up, which creates or resizes
// its inflow filters.
class upstream_settings_guard {
public:
    // The records are saved in the initialiser list and the plain fields in the body, all before
    // the caller changes anything. Only references to the input and the wind are held, so both
    // must outlive the guard, and the input must not move within its list meanwhile.
    upstream_settings_guard(aero_input_type& input, wind_input& wind)
        : input_(input),
          wind_(wind),
          dynstall_bv_(input.dynstall_bv),
          dynstall_rjt_(input.dynstall_rjt),
          dynstall_vantrel_(input.dynstall_vantrel),
          fw_(input.fw),
          nw_(input.nw),
          act_(input.act),
          settings_(wind.settings),
          wind_to_global_(wind.wind_to_global),
          global_to_wind_(wind.global_to_wind) {
        copy_plain_fields(input, plain_);
    }
    ~upstream_settings_guard() {
        copy_plain_fields(plain_, input_);
        dynstall_bv_.restore(input_.dynstall_bv);
        dynstall_rjt_.restore(input_.dynstall_rjt);
        dynstall_vantrel_.restore(input_.dynstall_vantrel);
        fw_.restore(input_.fw);
        nw_.restore(input_.nw);
        act_.restore(input_.act);
        wind_.settings = settings_;
        wind_.wind_to_global = wind_to_global_;
        wind_.global_to_wind = global_to_wind_;
    }
    // Not copyable, since a second guard would write the saved state back a second time, at a
    // later moment.
    upstream_settings_guard(const upstream_settings_guard&) = delete;
    upstream_settings_guard& operator=(const upstream_settings_guard&) = delete;

private:
    aero_input_type& input_;
    wind_input& wind_;
    aero_input_type plain_;
    saved_owned_record<dynstall_bv_type> dynstall_bv_;
    saved_owned_record<dynstall_rjt_type> dynstall_rjt_;
    saved_owned_record<dynstall_vantrel_type> dynstall_vantrel_;
    saved_shared_record<inflow_filter_type> fw_;
    saved_shared_record<inflow_filter_type> nw_;
    saved_shared_record<act_table_type> act_;
    wind_settings settings_;
    Eigen::Matrix3d wind_to_global_;
    Eigen::Matrix3d global_to_wind_;
};

// Reads the wind rotation from the model at the time of the call, so it must run after the guard
// has restored it; inside the guard it would pick up the upstream rotor's frame.
turbulence_context box_context(const multibody_model& model, double time_stop, double scale_time_start) {
    turbulence_context context;
    const wind_settings& w = model.wind.settings;
    context.wsp = w.wsp;
    context.tint = w.tint;
    context.scale_time_start = scale_time_start;
    context.time_stop = time_stop;
    context.deltat = model.newmark.deltat;
    context.max_rotor_diameter = model.aero.max_rotor_diameter;
    context.horizontal_input = w.horizontal_input == -1;
    context.wind_to_global = model.wind.wind_to_global;
    return context;
}

// The rigid upstream rotor at the first source, spinning at op_data(1) about
// global y with every blade at pitch op_data(2), in steady wind (0, U, 0).
// Returns its mean axial induction over blade 1.
double compute_upstream_rotor(multibody_model& model, wake_type& wake, aero_rotor_type& rotor, double u) {
    // These methods are written straight into the model's own aero input, and the wind settings
    // follow below. Nothing here undoes that, so the caller must hold an upstream_settings_guard
    // around the call.
    aero_input_type& input = model.aero.inputs.front();
    rotor.nblades = input.nblades;
    input.induction_method = 1;
    input.aerocalc_method = 1;
    input.dynstall_method = 0;
    input.tiploss_method = 1;
    aero_init_context context;
    if (model.topology) context.main_bodies = model.topology->main_bodies;
    if (model.constants.pi != 0.0) context.pi = model.constants.pi;
    context.version_text = model.library_version;
    // A local copy is handed to the calls below, so the model's own largest diameter cannot be
    // changed by the upstream rotor.
    double max_diameter = model.aero.max_rotor_diameter;
    init_rotor_aerodynamics(rotor, input, context, max_diameter);

    // Uniform steady inflow in the upstream frame: wind axis 1 along global y.
    Eigen::Matrix3d u0;
    // The matrix swaps the first two axes and flips the third, so (1, 0, 0) becomes (0, 1, 0). It
    // is symmetric and its own inverse, which is why the same matrix serves both directions.
    u0 << 0, 1, 0, 1, 0, 0, 0, 0, -1;
    model.wind.wind_to_global = u0;
    model.wind.global_to_wind = u0;
    wind_settings& w = model.wind.settings;
    w.shear_type = 1;
    w.turb_format = 0;
    w.tower_shadow_method = 0;
    w.gust_kind = "   ";
    w.wind_ramps.clear();
    w.user_defined_shear.active = 0;
    w.user_defined_shear_turbulence.active = 0;

    const auto& op = *wake.op_data;
    const double two_pi = 2.0 * context.pi;
    rotor.rotor_frame = Eigen::Matrix3d::Identity();
    rotor.reference_frame = Eigen::Matrix3d::Identity();
    const auto& pos = wake.sources.front().source_pos;
    rotor.rotor_center = Eigen::Vector3d(pos[0], pos[1], pos[2]);
    rotor.rotation_vector = Eigen::Vector3d(0.0, op[0], 0.0);
    for (std::size_t b = 0; b < rotor.blades.size(); ++b) {
        aero_blade_type& blade = rotor.blades[b];
        // Blades are spread evenly: with three of them the angles are 0, -120 and -240 degrees
        // before wrapping.
        const double psi = wrap_angle(-two_pi * static_cast<double>(b) / static_cast<double>(rotor.blades.size()));
        const Eigen::Matrix3d t = build_rotation_matrix(0.0, 0.0, psi, 0.0, op[1]);
        const Eigen::Matrix3d tt = t.transpose();
        blade.reference_vector = tt * Eigen::Vector3d::UnitZ();
        for (aero_section_type& s : blade.sections) {
            // `tt` turns the blade's initial geometry into global axes. The position must be set
            // before the velocity below, which takes its lever arm from the rotor centre to this
            // point.
            s.position = rotor.rotor_center + tt * s.initial_position;
            s.frame = tt * s.initial_frame;
            s.frame_t = s.frame.transpose();
            // The blade is rigid: its sections move with the rotation only,
            // and the induction reads that motion as the section's velocity.
            s.velocity = compute_cross_product(rotor.rotation_vector, s.position - rotor.rotor_center);
        }
    }
    // A relaxation time step far beyond the filters' 0.1 s: the steady value.
    constexpr double steady_step = 1.0e3;
    update_rotor_aerodynamics(rotor, input, Eigen::Vector3d(0.0, u, 0.0), max_diameter, steady_step);

    const aero_blade_type& blade1 = rotor.blades.front();
    double sum = 0.0;
    for (const aero_section_type& s : blade1.sections) sum += s.induced_velocity(1);
    // Induced velocity against the wind is negative along y, hence the sign change: a mean of -3
    // m/s at u = 10 m/s gives 0.3. Every section counts the same, whatever its length.
    return -sum / static_cast<double>(blade1.sections.size()) / u;
}

// The meandering path of every upstream source, then its low-pass filter.
void meandering_paths(wake_type& wake, double u, double radius) {
    const double dt = wake.meander_time_step;
    std::size_t n = 0;
    for (const wake_source_type& source : wake.sources) n = std::max(n, source.meander_path.size());
    std::vector<double> samples(n), spectrum(n);
    // A cut-off frequency times the record length n * dt gives a number of cycles in the record.
    // With u = 10, radius 50, n = 1202 and dt = 0.5 the lateral cut is 30 (from 30.05) and the
    // vertical one 60 (from 60.1).
    const int cut_lateral = static_cast<int>(std::lround(u / (4.0 * radius) * static_cast<double>(n) * dt));
    const int cut_vertical = static_cast<int>(std::lround(u / (2.0 * radius) * static_cast<double>(n) * dt));
    for (wake_source_type& source : wake.sources) {
        // Sources that are not upstream of the wind centre keep the constant path they were given;
        // the negated test also skips a nan travel time. The size test protects `samples`, which
        // is sized for the longest path.
        if (!(source.travel_time > 0.0) || source.meander_path.size() != n) continue;
        const double steps = std::trunc(source.travel_time / dt);
        // Whole time steps of travel, capped before the cast: 50 s at dt = 0.5 s gives 100 steps.
        const long long m = steps > 1.0e9 ? 1000000000LL : static_cast<long long>(steps);
        for (std::size_t k = 0; k < n; ++k) {
            wind_vector& point = source.meander_path[k];
            // Since dt is the box spacing divided by u, successive points lie one box spacing
            // apart along the box: with dt = 0.5 and u = 10, point 3 sits at -15 m.
            point[0] = static_cast<float>(-static_cast<double>(k) * dt * u);
            for (long long j = 0; j < m; ++j) {
                wind_vector w{0.0f, 0.0f, 0.0f};
                // The turbulence is sampled at the point's current place, so each step depends on
                // the one before and the order of j matters. Only the two cross-wind coordinates
                // move; they start from the source's wind offset.
                compute_mann_turbulence(point, *wake.meander_turbulence, wake.meander_state, 0.0, u,
                                        wake.max_rotor_diameter, w);
                point[1] = static_cast<float>(point[1] + static_cast<float>(dt) * w[1]);
                point[2] = static_cast<float>(point[2] + static_cast<float>(dt) * w[2]);
            }
        }
        // Filtering waits until the whole path is known, because the filter works on the full
        // series of one coordinate. Coordinate 0 is left unfiltered.
        for (int c = 1; c <= 2; ++c) {
            for (std::size_t k = 0; k < n; ++k) samples[k] = source.meander_path[k][static_cast<std::size_t>(c)];
            low_pass_meander_component(samples, spectrum, c == 1 ? cut_lateral : cut_vertical);
            for (std::size_t k = 0; k < n; ++k) {
                source.meander_path[k][static_cast<std::size_t>(c)] = static_cast<float>(samples[k]);
            }
        }
    }
}

}  // namespace

void init_wake_wind(multibody_model& model, wake_type& wake, double time_stop, double scale_time_start,
                    const ainslie_run_settings& ainslie) {
    wind_input& wind = model.wind;
    const double u = wind.settings.wsp;
    // Done before the early return below, so the meander intensity has a value even for a wake
    // without sources.
    if (!wake.tint_meander) wake.tint_meander = wind.settings.tint;
    if (wake.nsource < 1) return;
    numerics::log("Initialization of wake wind");
    if (!wake.meander_turbulence) {
        numerics::log("*** ERROR *** In wake meandering model. Meander turbulence input not defined");
        return;
    }
    if (!wake.op_data) {
        numerics::log("*** ERROR *** In wake meandering model. Operational data of the upstream rotor not defined");
        return;
    }
    // The upstream rotor borrows the first aero input, so at least one must exist before `front()`
    // is used.
    if (model.aero.inputs.empty()) {
        numerics::log("*** ERROR *** In wake meandering model. No aero rotor for the upstream turbine");
        return;
    }
    wake.time_stop = time_stop;
    wake.wsp = u;
    // The time the wind needs to cross one box spacing: 5 m at 10 m/s gives 0.5 s. Path lengths
    // and travel steps are all counted in this step.
    wake.meander_time_step = static_cast<double>(wake.meander_turbulence->box_spacing[0]) / u;
    const double dt = wake.meander_time_step;

    const Eigen::Vector3d c0(wind.settings.center_pos0[0], wind.settings.center_pos0[1], wind.settings.center_pos0[2]);
    for (wake_source_type& source : wake.sources) {
        const Eigen::Vector3d pos(source.source_pos[0], source.source_pos[1], source.source_pos[2]);
        const Eigen::Vector3d offset = wind.global_to_wind * (pos - c0);
        source.wind_offset = {0.0f, static_cast<float>(offset(1)), static_cast<float>(offset(2))};
        // Positive when the source lies upstream of the wind centre; 500 m at 10 m/s gives 50 s.
        // The rotation used here is the model's own, so this loop has to come before the guard's
        // block replaces it.
        source.travel_time = (wind.global_to_wind * (c0 - pos))(0) / u;
        // Two extra points go beyond the end time: 600 s at 0.5 s gives 1202. A count that is nan
        // or out of range falls back to 2.
        const double steps = std::round(time_stop / dt) + 2.0;
        source.meander_steps = steps > 0.0 && steps < 1.0e8 ? static_cast<std::int32_t>(steps) : 2;
        source.meander_path.assign(static_cast<std::size_t>(source.meander_steps), source.wind_offset);
    }

    aero_rotor_type upstream;
    double radius = 0.0;
    {
        // Lives only for this block. The early returns inside it also run its destructor, so the
        // aero input and wind settings come back on those paths too. `upstream` and `radius` are
        // declared outside because later steps still need the radius.
        upstream_settings_guard guard(model.aero.inputs.front(), wind);
        const double a = compute_upstream_rotor(model, wake, upstream, u);
        radius = upstream.rotor_radius;
        // For a = 0.3 this is 1 - 0.45 * 0.09 = 0.9595.
        const double expansion = 1.0 - 0.9 * 0.5 * a * a;

        if (wake.write_ct_cq_file) {
            std::vector<std::array<double, 3>> rows;
            const aero_blade_type& blade1 = upstream.blades.front();
            const double last = blade1.sections.back().distance;
            induction_grid_type* grid = rotor_induction_grid(upstream);
            for (int k = 1; k <= blade1.nsec; ++k) {
                const aero_section_type& s = blade1.sections[static_cast<std::size_t>(k - 1)];
                // Sections beyond the radial points of the induction grid, or all of them when
                // there is no grid, get a row with zero coefficients rather than an out-of-range
                // read.
                const bool on_grid = grid != nullptr && k <= grid->nradial;
                rows.push_back({s.distance / last, on_grid ? grid->point(1, k).ct : 0.0,
                                on_grid ? grid->point(1, k).cq : 0.0});
            }
            // A failed write ends the whole wake set-up here, before the deficits and the
            // turbulence boxes.
            if (!write_ct_cq_file(*wake.write_ct_cq_file, model.library_version, rows)) return;
        }

        if (!wake.use_specific_deficit_file) {
            if (rotor_induction_grid(upstream) == nullptr) return;
            induction_grid_type& grid = *rotor_induction_grid(upstream);
            std::vector<double> induction;
            for (int i = 1; i <= grid.nradial; ++i) induction.push_back(grid.point(1, i).a);
            compute_initial_wake_profile(wake, grid.relative_radius, induction, radius, u, expansion);
            // Needs the initial profile from the call above. The intensity read here is still the
            // model's own, since the upstream set-up leaves `tint` and `wsp` unchanged.
            run_ainslie_deficit(wake, radius, u, wind.settings.tint, ainslie);
        } else {
            const std::string& name = *wake.use_specific_deficit_file;
            for (wake_source_type& source : wake.sources) {
                if (!(source.travel_time > 0.0)) continue;
                if (!read_specific_deficit_file(name, radius, u, source)) {
                    numerics::log(
                        "*** ERROR *** In wake meandering model. Error retrieving results from the "
                        "use_specific_deficit_file: ",
                        name);
                    return;
                }
            }
        }
    }

    if (wake.write_final_deficits) {
        write_final_deficits_file(*wake.write_final_deficits, model.library_version, wake, radius, u);
    }

    // Starts from an empty state, so nothing of an earlier initialisation carries over into the
    // new box.
    wake.meander_state = mann_state_type{};
    const turbulence_context context = box_context(model, time_stop, scale_time_start);
    init_mann_turbulence(wake.meander_turbulence.get(), wake.meander_state, *wake.tint_meander, time_stop,
                         scale_time_start, context);
    // Must sit between opening and closing the meander box, as every path step samples it. Once
    // the paths are stored, the box is closed.
    meandering_paths(wake, u, radius);
    close_mann_turbulence(*wake.meander_turbulence);

    if (wake.micro_turbulence && wake.micro_turbulence->micro_input) {
        wake_micro_turbulence_type& micro = *wake.micro_turbulence;
        const mann_input_type& box = *micro.micro_input;
        micro.micro_state = mann_state_type{};
        // The time the box takes to pass at speed u, counted over the gaps between its points:
        // 1024 points 2 m apart at 10 m/s give 2046 / 10 = 204.6 s.
        const float duration = static_cast<float>(box.box_points[0] - 1) * box.box_spacing[0] / static_cast<float>(u);
        // The standard deviation is divided by u because the routine takes an intensity, as with
        // the meander box. This box is given its own passing time and a start of 0 instead of the
        // simulation's times.
        init_mann_turbulence(micro.micro_input.get(), micro.micro_state, micro.micro_std / u, duration, 0.0, context);
    }
}

}  // namespace multibody

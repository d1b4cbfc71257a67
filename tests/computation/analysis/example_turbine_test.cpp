// The example 5 MW turbine against the public data of the reference turbine:
// its natural frequencies at standstill with the generator locked against
// the reference report's table of full-system natural frequencies, and its
// operational data against the rated power.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "computation/aerodynamics/compute_steadystate.hpp"
#include "computation/aerodynamics/steady_fixture.hpp"
#include "computation/aerodynamics/worker_fake.hpp"
#include "computation/analysis/compute_modal.hpp"
#include "computation/system/compute_controller_input.hpp"
#include "numerics/linear_solvers.hpp"
#include "numerics/log.hpp"
#include "support/test_support.hpp"

namespace computation {
namespace {

// ---------------------------------------------------------------------------
// Standstill modes.

// The example with the generator locked: the shaft's first node is fixed to
// the tower top in place of the free shaft bearing, so that the rotor turns
// only on the shaft's torsion spring. The generator's inertia, which the
// model puts on that node as seen from the low-speed side (times the gear
// ratio squared), goes: locked, the generator turns only with the nacelle,
// by the nacelle's own small rotation and with its own small inertia. The
// controller, which reads and drives the shaft bearing, is left out.
std::string locked_generator_model() {
    std::string text = k2test::read_file(testing::example_dir / "turbine_5mw.kmf");
    const auto cut = [&](const std::string& from, const std::string& to, const std::string& by) {
        const auto begin = text.find(from);
        const auto end = begin == std::string::npos ? begin : text.find(to, begin);
        EXPECT_NE(end, std::string::npos) << from;
        if (end != std::string::npos) text.replace(begin, end + to.size() - begin, by);
    };
    cut("    begin bearing1 ;", "end bearing1 ;",
        "    begin fix1 ;\n      body1 towertop last ;\n      body2 shaft 1 ;\n    end fix1 ;");
    cut("  basic_tsy_controller", "end controller ;", "");
    cut("    ; generator inertia", "    ; hub mass", "    ; hub mass");
    return text;
}

// The kind of a mode, from the kinetic energy its shape v carries in groups
// of DOFs, v_d (TM v)_d summed over each group (TM the structural mass
// matrix): the tower's bending in the fore-aft (y, rotation about x) and the
// side-to-side (x, rotation about y) plane, the shaft, and the blades'
// flapwise (y, rotation about x) and edgewise (x, rotation about y) DOFs in
// each multi-blade coordinate: the rotor's first instance holds the
// collective motion, the second and third the cosine and sine components of
// the blades' motion over their azimuths. The mode is of the kind whose
// group holds the most energy; the drive-train torsion is the shaft's twist
// with the collective edgewise motion.
//
// Blade 1 stands vertical in the rotor plane (its hub arm has no turn about
// the shaft axis), so a cosine component moves blade 1 most and blades 2 and
// 3 half as much the other way, a sine component leaves blade 1 still and
// moves blades 2 and 3 opposite. Out of plane the first tilts the rotor
// (pitch) and the second turns it about the vertical (yaw); in plane the first
// puts a horizontal resultant on the hub (yaw), the second a vertical one
// (pitch).
std::string kind_of(const linear_model& model, const Eigen::MatrixXd& mass, const Eigen::VectorXd& v) {
    const Eigen::VectorXd energy = v.cwiseProduct(mass * v);
    std::map<std::string, double> group;
    const auto in_plane = [](const dof_map_entry& e, int translation, int rotation) {
        return (e.kind == dof_translation && e.component == translation) ||
               (e.kind == dof_rotation && e.component == rotation);
    };
    const substructure_type& rotor = model.substructure(3);
    for (int d = 1; d <= model.dimensions.ndofs_one; ++d) {
        const dof_map_entry& e = model.dof_map[static_cast<std::size_t>(d - 1)];
        const double here = energy(d - 1);
        if (e.substructure == 1) {
            if (in_plane(e, 2, 1)) group["tower fore-aft"] += here;
            if (in_plane(e, 1, 2)) group["tower side-to-side"] += here;
        } else if (e.substructure == 2) {
            group["drivetrain torsion"] += here;
        } else {
            const double cosine = energy(d - 1 + rotor.ndofs), sine = energy(d - 1 + 2 * rotor.ndofs);
            if (in_plane(e, 2, 1)) {
                group["blade collective flap"] += here;
                group["blade asymmetric flapwise pitch"] += cosine;
                group["blade asymmetric flapwise yaw"] += sine;
            }
            if (in_plane(e, 1, 2)) {
                group["drivetrain torsion"] += here;
                group["blade asymmetric edgewise yaw"] += cosine;
                group["blade asymmetric edgewise pitch"] += sine;
            }
        }
    }
    return std::max_element(group.begin(), group.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
}

// The published full-system natural frequencies [Hz] of the land-based
// reference turbine at standstill with the generator locked, from two
// simulation codes, and the order of each mode within its kind.
struct published_mode {
    const char* kind;
    int order;
    double first, second;
};
constexpr published_mode published_modes[] = {
    {"tower fore-aft", 1, 0.3240, 0.3195},
    {"tower side-to-side", 1, 0.3120, 0.3164},
    {"drivetrain torsion", 1, 0.6205, 0.6094},
    {"blade asymmetric flapwise yaw", 1, 0.6664, 0.6296},
    {"blade asymmetric flapwise pitch", 1, 0.6675, 0.6686},
    {"blade collective flap", 1, 0.6993, 0.7019},
    {"blade asymmetric edgewise pitch", 1, 1.0793, 1.0740},
    {"blade asymmetric edgewise yaw", 1, 1.0898, 1.0877},
    {"blade asymmetric flapwise yaw", 2, 1.9337, 1.6507},
    {"blade asymmetric flapwise pitch", 2, 1.9223, 1.8558},
    {"blade collective flap", 2, 2.0205, 1.9601},
    {"tower fore-aft", 2, 2.9003, 2.8590},
    {"tower side-to-side", 2, 2.9361, 2.9408},
};

// The structural analysis of the entire turbine at 0 rpm (one point of a
// rotor-speed sweep) finds each published mode, identified by its shape,
// within 5 % of the nearer of the two published frequencies.
TEST(example_turbine_test, standstill_modes_with_the_generator_locked_match_the_published_frequencies) {
    numerics::use_calling_thread_for_blas();
    k2test::scratch_dir dir;
    testing::copy_example(dir.path());
    dir.write("turbine_5mw.kmf", locked_generator_model());
    testing::opened_model opened = testing::open_model(dir.path(), "turbine_5mw.kmf");
    std::unique_ptr<linear_model> model;
    {
        k2test::cwd_guard cwd(dir.path());
        model = testing::translate(*opened.model, opened.settings).model;
    }
    ASSERT_TRUE(model);
    ASSERT_EQ(model->dimensions.nfree_bearings, 0) << "the drive train is held by the shaft's torsion alone";

    total_system system;
    std::atomic<bool> error{false};
    total_system_settings settings;
    settings.error = &error;
    run_flags flags;
    linear_model_assembly assembly(*model, system, settings, flags);
    eigensolution_store store;
    modal_results results;
    testing::recording_worker worker;
    worker.run = true;
    modal_run run;
    run.store = &store;
    run.results = &results;
    run.flags = &flags;
    run.assembly = &assembly;
    run.worker = &worker;
    run.point_count = 1;
    run.versus_wind = false;
    run.mode_count = 20;
    run.max_rotor_speed = 0.0;
    {
        numerics::log_capture capture;
        compute_modal(run);
        ASSERT_FALSE(worker.error) << ::testing::PrintToString(capture.lines());
    }
    ASSERT_EQ(results.modal_points(0, 0), 0.0) << "standstill";

    // The modes by kind, in increasing frequency.
    std::vector<std::pair<double, int>> order;
    for (int m = 0; m < run.mode_count; ++m) order.emplace_back(results.modal_frequencies(m, 0), m);
    std::sort(order.begin(), order.end());
    std::map<std::string, std::vector<double>> found;
    std::ostringstream table;
    const Eigen::MatrixXd& mass = model->structural_matrices.at(0).tm;
    ASSERT_EQ(mass.rows(), model->dimensions.ndofs);
    for (const auto& [frequency, m] : order) {
        // The shape turned so that its largest component is real.
        const Eigen::VectorXcd shape = results.modal_shapes_re[0].col(m).cast<std::complex<double>>() +
                                       std::complex<double>(0.0, 1.0) * results.modal_shapes_im[0].col(m);
        Eigen::Index largest = 0;
        shape.cwiseAbs().maxCoeff(&largest);
        const Eigen::VectorXd real = (shape * std::conj(shape(largest)) / std::abs(shape(largest))).real();
        const std::string kind = kind_of(*model, mass, real);
        found[kind].push_back(frequency);
        table << frequency << " Hz: " << kind << "\n";
    }
    SCOPED_TRACE(table.str());
    for (const published_mode& p : published_modes) {
        const auto& of_kind = found[p.kind];
        ASSERT_GE(of_kind.size(), static_cast<std::size_t>(p.order)) << p.kind << " " << p.order;
        const double f = of_kind[static_cast<std::size_t>(p.order - 1)];
        const double nearer = std::abs(f - p.first) < std::abs(f - p.second) ? p.first : p.second;
        EXPECT_NEAR(f, nearer, 0.05 * nearer) << p.order << ". " << p.kind;
    }
}

// ---------------------------------------------------------------------------
// Operational data.

// With the elastic blades the steady power of every pitched point (above
// rated) is the reference turbine's rated aerodynamic power, 5 MW at the
// generator's 94.4 % efficiency, within 0.2 %; then the controller regions
// found from these steady states put the start of the pitch region at the
// last unpitched point and its end at the last point, so that the tuning's
// full-load fit runs through every point above rated.
TEST(example_turbine_test, operational_data_hold_the_rated_power_and_the_full_load_fit_takes_every_point_above_rated) {
    const std::vector<std::array<double, 3>> rows = testing::example_operational_points();
    ASSERT_EQ(rows.size(), 22u);
    testing::translated_turbine turbine = testing::translate_example(rows);
    ASSERT_TRUE(turbine.model);
    linear_model& model = *turbine.model;
    multibody::analysis_settings settings = turbine.opened->settings;
    settings.elastic_blade_deformation = k_true;
    testing::steady_run_state steady;
    run_flags flags;
    testing::recording_worker worker;
    worker.run = true;
    numerics::log_capture capture;
    compute_steadystate(steady.arguments(&model, &settings, &flags, &worker));
    ASSERT_FALSE(steady.error.load()) << ::testing::PrintToString(capture.lines());
    ASSERT_EQ(worker.finished.size(), rows.size());

    constexpr double rated_power = 5.296e6;
    int last_unpitched = 0;
    for (int k = 1; k <= model.nop; ++k) {
        const double pitch = rows[static_cast<std::size_t>(k - 1)][1];
        if (pitch == 0.0) {
            last_unpitched = k;
            continue;
        }
        const double power = model.substructure(3).state[static_cast<std::size_t>(k)].power;
        EXPECT_NEAR(power, rated_power, 0.002 * rated_power) << rows[static_cast<std::size_t>(k - 1)][0] << " m/s";
    }
    ASSERT_EQ(rows[static_cast<std::size_t>(last_unpitched - 1)][0], 11.0);

    region_bound_array bounds{};
    controller_regions regions;
    compute_controller_regions(model, bounds, regions, settings);
    EXPECT_EQ(bounds[2], last_unpitched);
    EXPECT_EQ(bounds[3], model.nop);
    EXPECT_NEAR(settings.rated_power, 0.001 * rated_power, 0.002 * 0.001 * rated_power);
}

}  // namespace
}  // namespace computation

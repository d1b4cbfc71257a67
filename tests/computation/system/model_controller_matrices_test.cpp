/*
 * Checks how a controller described as a network of named sub-systems becomes the state-space
 * matrices Ac, Bc, Cc and Dc. The tests wire sub-systems into an input structure, number them for
 * one region, and only then fill matrices, either block by block into the joint matrices or as a
 * whole network through update_controller. Numbering writes the indices into the input and the
 * sizes into the dimensions, so it has to come before either update and use the same region.
 * Expected values are closed-form transfer functions, hand-derived matrices or exact log lines
 * with the abort flag. A separate path reads ready-made matrices from an operating-point table
 * instead of the sub-systems.
 */
#include "computation/system/model_controller_matrices.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "computation/system/model_total_system.hpp"
#include "numerics/constants.hpp"
#include "numerics/log.hpp"

namespace computation {
namespace {

using Eigen::MatrixXd;
using cplx = std::complex<double>;
using multibody::controller_subsystem_type;

const double pi = numerics::get_pi();

// One input of a sub-system in every region: the feeding sub-system's name
// and its output, or a blank name and the controller input.
struct wire {
    // A blank source makes the signal a controller input number; otherwise it is an output number
    // of the named sub-system. Both count from 1.
    std::string source;
    int signal = 1;
};

// Appends a sub-system with the counts of its kind, wired the same in all
// regions.
controller_subsystem_type& add(multibody::korvalin2_input& input, const std::string& kind, const std::string& name,
                               std::array<double, 4> parameters, const std::vector<wire>& inputs,
                               const std::vector<int>& outputs = {}) {
    // The bounds-checked at() throws when the array is full. The returned reference points into
    // the input's own array, so it must not outlive the input.
    controller_subsystem_type& s = input.controller_subsystems.at(static_cast<std::size_t>(input.controller_subsystem_count++));
    s.subsystem_kind = kind;
    s.subsystem_name = name;
    s.parameters = parameters;
    // The counts are derived from the kind: pi_pitch_col has no states, 4 inputs and 2 outputs,
    // the first-order kinds have one state, and whatever else is passed gets two. A new kind of
    // another size needs its own case here, as an unknown name silently counts as second order.
    const bool pi_col = kind == "pi_pitch_col";
    const bool first_order = kind == "integrator" || kind == "lowpass_filter1";
    s.n_states = pi_col ? 0 : (first_order ? 1 : 2);
    s.n_inputs = pi_col ? 4 : 1;
    s.n_outputs = pi_col ? 2 : 1;
    // The same wiring goes into the four regions; a caller that needs one region to differ
    // overwrites it afterwards through the returned reference. Entries past the given inputs and
    // outputs keep their defaults.
    for (std::size_t r = 0; r < 4; ++r) {
        for (std::size_t k = 0; k < inputs.size(); ++k) {
            s.input_name[r][k] = inputs[k].source;
            s.input_signal[r][k] = inputs[k].signal;
        }
        for (std::size_t k = 0; k < outputs.size(); ++k) s.output_target[r][k] = outputs[k];
    }
    return s;
}

// C (sI - A)^-1 B + D of the joint matrices, input 1 to output 1.
cplx transfer(const subsystem_matrices& m, cplx s) {
    // Solves (sI - A) x = B by LU instead of forming the inverse. s must not be an eigenvalue of
    // A, since partialPivLu does not report a singular matrix; an integrator, for example, cannot
    // be evaluated at s = 0.
    const Eigen::Index n = m.A_sub.rows();
    const Eigen::MatrixXcd lhs = s * Eigen::MatrixXcd::Identity(n, n) - m.A_sub.cast<cplx>();
    const Eigen::MatrixXcd x = lhs.partialPivLu().solve(m.B_sub.cast<cplx>());
    return (m.C_sub.cast<cplx>() * x)(0, 0) + m.D_sub(0, 0);
}

// The joint matrices of the sub-systems of `input` numbered for `region`.
subsystem_matrices joint_matrices(multibody::korvalin2_input& input, int region, linear_model_dimensions& dims) {
    // Starting with the flag already set keeps the numbering from logging unlinked inputs.
    bool reported = true;
    // The counters start at zero and the numbering fills them, so the zero matrices can be sized
    // only after that call. A band-pass, a band-stop and a first-order low-pass filter together
    // give 5 states, 3 inputs and 3 outputs.
    dims.ncs = dims.nsi = dims.nso = 0;
    number_controller_subsystems(input, region, dims, reported);
    return {MatrixXd::Zero(dims.ncs, dims.ncs), MatrixXd::Zero(dims.ncs, dims.nsi), MatrixXd::Zero(dims.nso, dims.ncs),
            MatrixXd::Zero(dims.nso, dims.nsi)};
}

// Compares the matrices of each filter kind with its closed-form transfer function. The region
// should make no difference to a filter, so the same closed form is expected in all four.
TEST(model_controller_matrices_test, sub_system_transfer_functions) {
    // The second-order filters take their frequency in Hz while the closed forms need rad/s: 1.3
    // Hz gives w of about 8.17 rad/s.
    const double f = 1.3, w = 2.0 * pi * f;
    struct row {
        const char* kind;
        std::array<double, 4> p;
        std::function<cplx(cplx)> closed_form;
    };
    // The first parameter is the gain of the filters. The second is the time constant of the
    // first-order low-pass and the frequency in Hz of the second-order kinds, the third their
    // damping ratio, and the fourth the numerator damping ratio of the band-stop filter. The
    // integrator takes none.
    const row rows[] = {
        {"integrator", {}, [](cplx s) { return 1.0 / s; }},
        {"lowpass_filter1", {2.5, 0.4}, [](cplx s) { return 2.5 / (0.4 * s + 1.0); }},
        {"lowpass_filter2", {-1.5, f, 0.7},
         [&](cplx s) { return -1.5 * w * w / (s * s + 2.0 * 0.7 * w * s + w * w); }},
        {"bandpass_filter", {3.0, f, 0.2},
         [&](cplx s) { return 3.0 * 2.0 * 0.2 * w * s / (s * s + 2.0 * 0.2 * w * s + w * w); }},
        {"bandstop_filter", {-1.0, f, 0.1, 0.001},
         [&](cplx s) { return -1.0 * (s * s + 2.0 * 0.001 * w * s + w * w) / (s * s + 2.0 * 0.1 * w * s + w * w); }},
    };
    const controller_model model;
    for (const row& r : rows) {
        SCOPED_TRACE(r.kind);
        for (int region = 0; region < 4; ++region) {
            multibody::korvalin2_input input;
            add(input, r.kind, "block", r.p, {{"", 1}});
            linear_model_dimensions dims;
            subsystem_matrices m = joint_matrices(input, region, dims);
            // A false return means an element had no value, so the comparison below would be
            // meaningless and the test stops.
            ASSERT_TRUE(update_sub_system(input.controller_subsystems[0], model, 0.0, 1.0, 0.0, {}, region, m));
            // One point well below the centre frequency, one on it and one a decade above. None is
            // a pole. On the centre the band-stop response shrinks to -0.001 / 0.1 = -0.01, and
            // the relative tolerance demands the same accuracy there as elsewhere.
            for (cplx s : {cplx(0.0, 0.3), cplx(0.0, w), cplx(0.0, 10.0 * w)}) {
                const cplx expected = r.closed_form(s);
                EXPECT_NEAR(std::abs(transfer(m, s) - expected), 0.0, 1e-12 * std::abs(expected)) << s;
            }
        }
    }

    // The band-pass filter passes its gain at the centre frequency; the
    // band-stop filter with equal damping ratios is the pure gain p1; a
    // first-order low-pass filter of gain 1 and 10 s time constant.
    multibody::korvalin2_input input;
    // The three blocks share the joint matrices, which shows that each update writes at its own
    // numbered place: zero-based states 0 and 1 belong to bp, 2 and 3 to bs, and 4 to lp.
    add(input, "bandpass_filter", "bp", {0.8, f, 0.3}, {{"", 1}});
    add(input, "bandstop_filter", "bs", {-2.0, f, 0.2, 0.2}, {{"", 1}});
    add(input, "lowpass_filter1", "lp", {1.0, 10.0}, {{"", 1}});
    linear_model_dimensions dims;
    subsystem_matrices m = joint_matrices(input, 0, dims);
    for (int j = 0; j < 3; ++j) ASSERT_TRUE(update_sub_system(input.controller_subsystems[j], model, 0, 1, 0, {}, 0, m));
    // The feed-through is left out because the band-pass transfer function is strictly proper. At
    // s = jw its s^2 and w^2 terms cancel, which leaves the gain 0.8.
    const cplx centre = (m.C_sub.row(0) * (cplx(0, w) * Eigen::MatrixXcd::Identity(5, 5) - m.A_sub.cast<cplx>())
                                              .inverse() *
                         m.B_sub.col(0).cast<cplx>())(0, 0);
    EXPECT_NEAR(std::abs(centre - 0.8), 0.0, 1e-12);
    // The velocity state enters the band-stop output in proportion to the difference of the two
    // damping ratios, here 0.2 - 0.2, so only the feed-through p1 = -2 remains.
    EXPECT_EQ(m.C_sub(1, 3), 0.0);
    EXPECT_EQ(m.D_sub(1, 1), -2.0);
    // With time constant T = 10 and gain 1 the state equation is x' = -x / T + u / T.
    EXPECT_DOUBLE_EQ(m.A_sub(4, 4), -0.1);
    EXPECT_DOUBLE_EQ(m.B_sub(4, 2), 0.1);
}

// The collective controller's feed-through per region: inputs 1 filtered
// speed, 2 its integral, 3 unused, 4 the speed; outputs 1 torque, 2 pitch.
TEST(model_controller_matrices_test, collective_controller_regions) {
    multibody::korvalin2_input input;
    multibody::controller_gains& k = input.controller_gains;
    k.torque_kp = 3.0e6;
    k.torque_ki = 4.0e5;
    k.torque_k = 2.2e6;
    k.pitch_kp = 0.015;
    k.pitch_ki = 0.006;
    // The scheduling constants are the reciprocals of 6 degrees and of 400 square degrees,
    // converted to radians because the pitch angle is given in radians.
    k.pitch_k1 = 1.0 / (6.0 * pi / 180.0);
    k.pitch_k2 = 1.0 / (400.0 * pi * pi / 180.0 / 180.0);
    k.pitch_kp2 = 0.004;
    k.pitch_ko1 = 1.0 / (20.0 * pi / 180.0);
    k.pitch_ko2 = 0.5;
    add(input, "pi_pitch_col", "pi", {}, {{"", 1}, {"", 1}, {"", 2}, {"", 1}});
    const double omega = 1.2, power = 5.0e6;

    struct row {
        int region;
        double theta;
        bool constant_power, rotorspeed_gs;
        given_pitch_gains gains;
        // Expected feed-through entries named by output and input. The entries without a field,
        // d13, d23 and d24, are zero in every row.
        double d11, d12, d14, d21, d22;
    };
    const double th = 0.1;
    // Gain-scheduling factor: at 0.1 rad the denominator is about 1 + 0.955 + 0.082 = 2.037, so g
    // is about 0.491 and the proportional pitch gain falls from 0.015 to about 0.0074.
    const double g = 1.0 / (1.0 + k.pitch_k1 * th + k.pitch_k2 * th * th);
    // Rotor-speed scheduling adds this term to the proportional pitch gain only, about 0.0025
    // here; the integral gain is untouched.
    const double extra = g * k.pitch_kp2 * (1.0 + k.pitch_ko1 * th + k.pitch_ko2 * th * th);
    // Magnitude of the derivative of P / W with respect to W: 5.0e6 / 1.44 is about 3.47e6.
    const double slope = power / (omega * omega);
    // Regions 0 and 2 apply the PI gains to the torque. Region 1 linearises the law K W^2, giving
    // 2 K W = 5.28e6. Region 3 moves the PI action to the pitch and adds the torque slope only
    // with constant power. At zero pitch g is 1. Gains supplied by the caller replace the
    // scheduled ones without being multiplied by g, yet still receive the rotor-speed term.
    const row rows[] = {
        {0, th, true, true, {}, k.torque_kp, k.torque_ki, 0, 0, 0},
        {1, th, true, true, {}, 2.0 * k.torque_k * omega, 0, 0, 0, 0},
        {2, th, true, true, {}, k.torque_kp, k.torque_ki, 0, 0, 0},
        {3, th, true, false, {}, 0, 0, slope, g * k.pitch_kp, g * k.pitch_ki},
        {3, th, true, true, {}, 0, 0, slope, g * k.pitch_kp + extra, g * k.pitch_ki},
        {3, th, false, false, {}, 0, 0, 0, g * k.pitch_kp, g * k.pitch_ki},
        {3, 0.0, false, false, {}, 0, 0, 0, k.pitch_kp, k.pitch_ki},
        {3, 0.0, false, true, {}, 0, 0, 0, k.pitch_kp + k.pitch_kp2, k.pitch_ki},
        {3, th, false, false, {true, {0.05, 0.01}}, 0, 0, 0, 0.05, 0.01},
        {3, th, false, true, {true, {0.05, 0.01}}, 0, 0, 0, 0.05 + extra, 0.01},
    };
    for (const row& r : rows) {
        SCOPED_TRACE("region " + std::to_string(r.region) + " theta " + std::to_string(r.theta));
        controller_model model{&input, r.constant_power, r.rotorspeed_gs};
        linear_model_dimensions dims;
        subsystem_matrices m = joint_matrices(input, r.region, dims);
        ASSERT_TRUE(update_sub_system(input.controller_subsystems[0], model, r.theta, omega, power, r.gains, r.region, m));
        MatrixXd expected = MatrixXd::Zero(2, 4);
        expected(0, 0) = r.d11;
        expected(0, 1) = r.d12;
        expected(0, 3) = r.d14;
        expected(1, 0) = r.d21;
        expected(1, 1) = r.d22;
        // The tolerance is relative to the expected entry, so an entry expected to be zero has to
        // be exactly zero. This covers the unused third input and whatever the region leaves out.
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 4; ++j) EXPECT_NEAR(m.D_sub(i, j), expected(i, j), 1e-14 * std::abs(expected(i, j)));
    }
}

// Elements without a value are logged with the sub-system's name and raise
// the abort flag.
TEST(model_controller_matrices_test, elements_without_value) {
    multibody::korvalin2_input input;
    // Chosen so that the scheduling denominator vanishes at the pitch used below: 1 + 4.0 *
    // (-0.25) = 0.
    input.controller_gains.pitch_k1 = 4.0;
    input.region_bounds = {1, 1, 1, 1};   // every point in region 3
    add(input, "pi_pitch_col", "pitch_pi", {}, {{"", 1}, {"", 1}, {"", 2}, {"", 1}}, {1, 2});
    add(input, "lowpass_filter1", "lp1", {1.0, 0.0}, {{"", 1}});
    linear_model_dimensions dims;
    dims.ncontroller_inputs = dims.ncontroller_outputs = 2;
    bool reported = false;
    number_controller_subsystems(input, 3, dims, reported);
    controller_matrices cm;
    run_flags flags;
    flags.current_point = 1;
    numerics::log_capture capture;
    // One call meets three divisions by zero: the scheduling denominator, the slope P / W^2 at
    // rotor speed 0, and the reciprocal of the time constant 0 of lp1.
    update_controller({&input, true, false}, dims, -0.25, 0.0, 1.0e6, {}, cm, flags);
    EXPECT_TRUE(flags.abort.load());
    // An element without a value does not end the update: both faults of the first sub-system and
    // the one of the next are logged, in array order.
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{" *** ERROR *** Controller sub-system pitch_pi: gain-scheduling denominator 0 at "
                                        "pitch -0.25 rad",
                                        " *** ERROR *** Controller sub-system pitch_pi: rotor speed 0 with constant power",
                                        " *** ERROR *** Controller sub-system lp1: time constant 0"}));
    // The abort flag is only a request, so the matrices must hold no infinity or NaN for code that
    // still runs before the flag is acted on.
    EXPECT_TRUE(cm.Ac->allFinite() && cm.Bc->allFinite() && cm.Cc->allFinite() && cm.Dc->allFinite());
}

// The network of the basic controller: PI pitch and torque controller, the
// integrator and the second-order low-pass filter of the speed signal, the
// band-stop filter; controller input 1 the speed.
struct basic_controller {
    multibody::korvalin2_input input;
    // These repeat the filter parameters passed to add below, with the frequencies in rad/s; a
    // change to one needs the same change to the other.
    double w = 2.0 * pi * 0.8, zeta = 0.7, wb = 2.0 * pi * 1.2;
    basic_controller() {
        multibody::controller_gains& k = input.controller_gains;
        k.torque_kp = 3.0e6;
        k.torque_ki = 4.0e5;
        k.torque_k = 2.2e6;
        k.pitch_kp = 0.015;
        k.pitch_ki = 0.006;
        k.pitch_k1 = 1.0 / (6.0 * pi / 180.0);
        // Point 1 lies before the first bound and falls in region 0; point 5 is past the third
        // bound and falls in region 3.
        input.region_bounds = {2, 3, 4, 10};
        add(input, "pi_pitch_col", "pi_pitch_col",
            {}, {{"gen_speed_filt_lp2", 1}, {"gen_speed_filt_int", 1}, {"", 2}, {"", 1}}, {1, 2});
        add(input, "integrator", "gen_speed_filt_int", {}, {{"gen_speed_filt_lp2", 1}});
        controller_subsystem_type& lp2 =
            add(input, "lowpass_filter2", "gen_speed_filt_lp2", {-1.0, 0.8, 0.7}, {{"", 1}});
        // In region 3 alone the low-pass filter reads the band-stop output instead of the raw
        // speed, so the wiring depends on the region.
        lp2.input_name[3][0] = "gen_speed_band_filt";
        lp2.input_signal[3][0] = 1;
        add(input, "bandstop_filter", "gen_speed_band_filt", {-1.0, 1.2, 0.1, 0.001}, {{"", 1}});
    }
};

// The tolerance is absolute for entries up to 1 and relative above, which suits matrices mixing
// unit entries with torque gains of order 1e6. A failed size check returns from this helper only,
// not from the calling test.
void expect_matrix(const MatrixXd& actual, const MatrixXd& expected, const char* name) {
    ASSERT_EQ(actual.rows(), expected.rows()) << name;
    ASSERT_EQ(actual.cols(), expected.cols()) << name;
    for (Eigen::Index i = 0; i < actual.rows(); ++i)
        for (Eigen::Index j = 0; j < actual.cols(); ++j)
            EXPECT_NEAR(actual(i, j), expected(i, j), 1e-12 * std::max(1.0, std::abs(expected(i, j))))
                << name << "(" << i + 1 << "," << j + 1 << ")";
}

// Compares the assembled network with matrices eliminated by hand, once with the low-pass filter
// fed directly and once through the band-stop filter.
TEST(model_controller_matrices_test, basic_controller_in_regions_0_and_3) {
    basic_controller b;
    const multibody::controller_gains& k = b.input.controller_gains;
    const double theta = 0.1, omega = 1.1, power = 4.5e6;
    for (const int point : {1, 5}) {
        const int region = point == 1 ? 0 : 3;
        SCOPED_TRACE("region " + std::to_string(region));
        linear_model_dimensions dims;
        dims.ncontroller_inputs = dims.ncontroller_outputs = 2;
        bool reported = false;
        numerics::log_capture capture;
        // The numbering is repeated for each region with fresh dimensions, because the links
        // between the sub-systems differ.
        number_controller_subsystems(b.input, region, dims, reported);
        EXPECT_EQ(dims.ncs, 5);
        controller_matrices cm;
        run_flags flags;
        flags.current_point = point;
        update_controller({&b.input, true, false}, dims, theta, omega, power, {}, cm, flags);
        EXPECT_FALSE(flags.abort.load());
        EXPECT_TRUE(capture.lines().empty());
        EXPECT_EQ(cm.controller_region, region);

        // States: integrator, low-pass position and velocity, band-stop
        // position and velocity.
        MatrixXd ac = MatrixXd::Zero(5, 5), bc = MatrixXd::Zero(5, 2), cc = MatrixXd::Zero(2, 5),
                 dc = MatrixXd::Zero(2, 2);
        // The low-pass gain of -1 sits in its output, not in its input, so the integrator and the
        // PI controller read minus the position state. The same sign appears in Cc below.
        ac(0, 1) = -1.0;
        ac(1, 2) = 1.0;
        ac(2, 1) = -b.w * b.w;
        ac(2, 2) = -2.0 * b.zeta * b.w;
        ac(3, 4) = 1.0;
        ac(4, 3) = -b.wb * b.wb;
        ac(4, 4) = -0.2 * b.wb;
        // The band-stop filter is driven by the speed in both regions, so its states are present
        // in region 0 even though nothing reads them there.
        bc(4, 0) = 1.0;
        if (region == 0) {
            bc(2, 0) = b.w * b.w;
            cc(0, 0) = k.torque_ki;
            cc(0, 1) = -k.torque_kp;
        } else {
            const double g = 1.0 / (1.0 + k.pitch_k1 * theta);
            // The band-stop output is its feed-through -1 times the speed plus -1 * 2 * (0.001 -
            // 0.1) * wb = 0.198 wb times its velocity state. Passing through the low-pass input
            // gain w^2, the two parts give this entry and the negative Bc entry below.
            ac(2, 4) = 0.198 * b.w * b.w * b.wb;
            bc(2, 0) = -b.w * b.w;
            cc(1, 0) = g * k.pitch_ki;
            cc(1, 1) = -g * k.pitch_kp;
            // The constant-power slope acts on the fourth input, which is wired to the unfiltered
            // speed. It therefore appears as a direct feed-through, and the torque row of Cc stays
            // zero.
            dc(0, 0) = power / (omega * omega);
        }
        expect_matrix(*cm.Ac, ac, "Ac");
        expect_matrix(*cm.Bc, bc, "Bc");
        expect_matrix(*cm.Cc, cc, "Cc");
        expect_matrix(*cm.Dc, dc, "Dc");
    }
}

// Special shapes of network. The blocks share the dimensions, flags and log capture, so later ones
// zero the counters, clear the captured lines and lower the abort flag before relying on them.
TEST(model_controller_matrices_test, networks) {
    linear_model_dimensions dims;
    dims.ncontroller_inputs = dims.ncontroller_outputs = 2;
    run_flags flags;
    flags.current_point = 1;
    numerics::log_capture capture;
    {
        // No sub-systems.
        multibody::korvalin2_input input;
        controller_matrices cm;
        bool reported = false;
        number_controller_subsystems(input, 3, dims, reported);
        update_controller({&input}, dims, 0, 1, 0, {}, cm, flags);
        // With no states the matrices are still allocated, with zero rows or columns, so they can
        // be dereferenced; Dc keeps the controller's full 2 by 2 size.
        EXPECT_EQ(cm.Ac->size(), 0);
        EXPECT_EQ(cm.Bc->rows(), 0);
        EXPECT_EQ(cm.Cc->cols(), 0);
        EXPECT_EQ(*cm.Dc, MatrixXd::Zero(2, 2));
    }
    {
        // Two feed-throughs in series: a band-stop filter with equal damping
        // ratios (gain -0.5) ahead of the torque law of region 1, and a
        // band-pass damper also driving the torque: the torque receives the sum.
        multibody::korvalin2_input input;
        input.controller_gains.torque_k = 2.0e6;
        // Point 1 has reached the first bound but not the second, which puts it in region 1, the
        // region the numbering below is given.
        input.region_bounds = {1, 5, 6, 8};
        add(input, "pi_pitch_col", "pi", {}, {{"bs", 1}, {"", 1}, {"", 2}, {"", 1}}, {1, 2});
        add(input, "bandstop_filter", "bs", {-0.5, 1.0, 0.3, 0.3}, {{"", 1}});
        add(input, "bandpass_filter", "damper", {2.0, 1.5, 0.1}, {{"", 1}}, {1});
        dims.ncs = dims.nsi = dims.nso = 0;
        bool reported = false;
        number_controller_subsystems(input, 1, dims, reported);
        controller_matrices cm;
        update_controller({&input}, dims, 0, 1.2, 0, {}, cm, flags);
        EXPECT_FALSE(flags.abort.load());
        // The series gain is the slope 2 K W = 4.8e6 times -0.5, that is -2.4e6.
        EXPECT_DOUBLE_EQ((*cm.Dc)(0, 0), 2.0 * 2.0e6 * 1.2 * -0.5);
        // The damper's output (its velocity state, 2 p1 zeta w) adds to the torque.
        EXPECT_DOUBLE_EQ((*cm.Cc)(0, 3), 2.0 * 2.0 * 0.1 * 2.0 * pi * 1.5);
        // With equal damping ratios the states of bs do not reach its output, so the torque does
        // not see them.
        EXPECT_EQ((*cm.Cc)(0, 1), 0.0);
    }
    {
        // Two unit feed-throughs feeding each other: loop gain 1.
        multibody::korvalin2_input input;
        // Each output equals the other, so the equations for the signals have the determinant 1 -
        // 1 * 1 = 0 and no unique solution. The interconnection cannot be inverted and the run has
        // to abort.
        add(input, "bandstop_filter", "a", {1.0, 1.0, 0.3, 0.3}, {{"b", 1}}, {1});
        add(input, "bandstop_filter", "b", {1.0, 1.0, 0.3, 0.3}, {{"a", 1}});
        dims.ncs = dims.nsi = dims.nso = 0;
        bool reported = false;
        number_controller_subsystems(input, 3, dims, reported);
        controller_matrices cm;
        capture.clear();
        update_controller({&input}, dims, 0, 1, 0, {}, cm, flags);
        EXPECT_TRUE(flags.abort.load());
        EXPECT_EQ(capture.lines(),
                  (std::vector<std::string>{" ERROR in setup of controller matrices with DLINRG, INFO =   2"}));
        flags.abort = false;
    }
    {
        // Wiring outside the controller's signals: reported, nothing written
        // past the wiring matrices.
        multibody::korvalin2_input input;
        input.region_bounds = {5, 5, 5, 5};   // point 1 in region 0
        add(input, "pi_pitch_col", "pi", {}, {{"", 1}, {"", 1}, {"", 5}, {"", 1}}, {1, 3});
        add(input, "integrator", "int", {}, {{"pi", 4}});
        dims.ncs = dims.nsi = dims.nso = 0;
        bool reported = false;
        number_controller_subsystems(input, 0, dims, reported);
        controller_matrices cm;
        capture.clear();
        update_controller({&input}, dims, 0, 1, 0, {}, cm, flags);
        EXPECT_TRUE(flags.abort.load());
        // The three wiring errors are logged in one pass. The messages count inputs and outputs
        // from 1 but regions from 0.
        EXPECT_EQ(capture.lines(),
                  (std::vector<std::string>{
                      " *** ERROR *** Controller sub-system pi: input 3 in region 0 reads controller input 5; the "
                      "controller has 2 inputs",
                      " *** ERROR *** Controller sub-system pi: output 2 in region 0 drives controller output 3; the "
                      "controller has 2 outputs",
                      " *** ERROR *** Controller sub-system int: input 1 in region 0 reads output 4 of sub-system pi, "
                      "which has 2 outputs"}));
        flags.abort = false;
    }
}

TEST(model_controller_matrices_test, per_point_controller_data) {
    linear_model model;
    model.dimensions.ncs = 1;
    model.dimensions.ncontroller_inputs = 2;
    model.dimensions.ncontroller_outputs = 2;
    operational_point_table points;
    points.count = 2;
    points.controller_states = 1;
    points.controller_inputs = 2;
    points.controller_outputs = 2;
    points.from_controller_file = true;
    // The 12 rows are 3 operating values, then 1 entry for Ac, 2 for Bc, 2 for Cc and 4 for Dc.
    points.points = MatrixXd::Zero(12, 2);
    // Only the second column is filled, with 10 to 21 down the rows. Each value reveals the row it
    // came from, and reading the wrong point would give zeros.
    for (int r = 0; r < 12; ++r) points.points(r, 1) = 10.0 + r;
    multibody::korvalin2_input input;   // its sub-systems are not used
    add(input, "integrator", "int", {}, {{"", 1}});
    controller_matrices cm;
    run_flags flags;
    setup_controller_matrices(model, {&input}, &points, 2, cm, flags);
    EXPECT_FALSE(flags.abort.load());
    // After wind speed, pitch and rotor speed: Ac, Bc, Cc, Dc column by column.
    expect_matrix(*cm.Ac, MatrixXd::Constant(1, 1, 13.0), "Ac");
    expect_matrix(*cm.Bc, (MatrixXd(1, 2) << 14, 15).finished(), "Bc");
    expect_matrix(*cm.Cc, (MatrixXd(2, 1) << 16, 17).finished(), "Cc");
    // The stream initialiser fills by rows while the table is stored by columns, hence 18, 20, 19,
    // 21: the first column of Dc is 18, 19.
    expect_matrix(*cm.Dc, (MatrixXd(2, 2) << 18, 20, 19, 21).finished(), "Dc");

    // A table whose sizes disagree with the controller is rejected. The matrices object is reused
    // on purpose, so the last check shows that the earlier values of Dc are cleared and not left
    // behind.
    points.controller_inputs = 3;
    numerics::log_capture capture;
    setup_controller_matrices(model, {&input}, &points, 2, cm, flags);
    EXPECT_TRUE(flags.abort.load());
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                   " *** ERROR *** The controller data file has 1 states, 3 inputs and 2 outputs; the "
                                   "controller has 1 states, 2 inputs and 2 outputs"}));
    EXPECT_EQ(*cm.Dc, MatrixXd::Zero(2, 2));
}

// The controller numbering: consecutive global numbers in array order, the
// column of the region only, inputs linked by blank-padded names.
TEST(model_controller_matrices_test, numbering_and_names) {
    multibody::korvalin2_input input;
    add(input, "lowpass_filter2", "filt", {1.0, 1.0, 0.7}, {{"", 1}});
    add(input, "integrator", "filt", {}, {{"", 1}});
    // Two sub-systems are called filt, and a link goes to the first of them. Trailing blanks are
    // ignored, but a leading blank or a different case makes another name, so inputs 3 and 4 stay
    // unlinked.
    add(input, "pi_pitch_col", "pi", {}, {{"filt", 1}, {"filt  ", 1}, {" filt", 2}, {"FILT", 1}});
    linear_model_dimensions dims;
    bool reported = false;
    numerics::log_capture capture;
    number_controller_subsystems(input, 2, dims, reported);
    EXPECT_EQ(dims.ncs, 3);
    EXPECT_EQ(dims.nsi, 6);
    EXPECT_EQ(dims.nso, 4);
    const auto& s = input.controller_subsystems;
    // The index tables are flat, with the sub-system's own count as stride: entry k of region r is
    // at k + r * count, while the stored numbers start at 1. For the four inputs of pi, the last
    // one in region 2 is at 3 + 2 * 4 and holds 1 + 1 + 4 = 6.
    EXPECT_EQ(s[0].state_index[0 + 2 * 2], 1);
    EXPECT_EQ(s[0].state_index[1 + 2 * 2], 2);
    EXPECT_EQ(s[1].state_index[2], 3);
    EXPECT_EQ(s[2].input_index[3 + 2 * 4], 6);
    EXPECT_EQ(s[2].output_index[1 + 2 * 2], 4);
    // Sources are stored per region as sub-system numbers from 1, with 0 for an input that has no
    // source.
    EXPECT_EQ(s[2].input_source[2], (std::array<std::int32_t, 20>{1, 1}));
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                   " *** WARNING *** Controller sub-system pi: input 3 names no sub-system:  filt",
                                   " *** WARNING *** Controller sub-system pi: input 4 names no sub-system: FILT"}));
    EXPECT_TRUE(reported);
    // The next point of the computation reports nothing again; an unlinked
    // input reads the controller input of its signal number.
    capture.clear();
    // The assignment inside the call resets the counters and passes the same object on, while the
    // reported flag keeps its value from the first call.
    number_controller_subsystems(input, 2, dims = {}, reported);
    EXPECT_TRUE(capture.lines().empty());
}

}  // namespace
}  // namespace computation

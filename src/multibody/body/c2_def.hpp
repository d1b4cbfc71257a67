#pragma once
// The centre line of a main body (`c2_def` sub-block): a smooth space curve
// through numbered sections, each with a position and a twist, in main-body
// coordinates.
//
// Curve parameter s: the chord length from the first section divided by the
// total chord length, 0 at the first section and 1 at the last. Outside 0..1
// the end pieces of the splines extrapolate. A caller that knows a distance d
// along the line passes d / c2_curve_length.
//
// x, y, z and twist are four Akima splines over s, fitted on the first
// evaluation of position, twist or frame and never refitted afterwards.
//
// Section frame: a 3 x 3 matrix whose columns are the section's x, y and z
// axes in main-body coordinates; column 3 is the unit tangent. x and y follow
// from the tangent by a fixed rule and are then turned about z by the twist
// (right-hand rule).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "numerics/akima_spline.hpp"

namespace multibody {

struct command_file_type;

struct c2_section_type {
    Eigen::Vector3d position = Eigen::Vector3d::Zero();  // main-body coordinates [m]
    double twist = 0.0;                                  // [rad]; degrees in the model file
    bool defined = false;                                // set by a `sec` command
};

struct c2_def_type {
    std::int32_t nsec = 0;               // number of sections (`nsec` command)
    std::int32_t n_intervals = 0;        // cubic pieces of each spline; set by the fit
    std::vector<c2_section_type> sec;    // sec[i - 1] is section i
    // Breakpoints (one per fit point, the curve parameters; the four arrays are
    // equal) and coefficients (4 per fit point, column-major: for interval i
    // the cubic c1 + c2 u + c3 u^2 + c4 u^3 in u = s - breakpoint(i)).
    std::vector<double> breaks_x, breaks_y, breaks_z, breaks_twist;
    std::vector<double> coefs_x, coefs_y, coefs_z, coefs_twist;
    bool ready = false;                  // true once the splines are fitted
};

// Reads one `c2_def` sub-block (its "begin" line already read) into `c2`, up to
// and including its "end" line, or up to a failing command, whose remaining
// lines are then left to the caller. All messages go to the log.
void read_c2_def(command_file_type*& current, c2_def_type& c2);

// Fits the four splines (called by the evaluations on a record not yet
// ready). A centre line with which no curve can be fitted - fewer than two
// sections, a section not given, or two consecutive sections at one point -
// is refused: the reason and "*** ERROR *** The model is not opened" are logged
// and numerics::model_error is thrown.
void setup_c2_curve(c2_def_type& c2);

// Position and section frame at s.
void evaluate_c2_curve(c2_def_type& c2, double s, Eigen::Vector3d& position, Eigen::Matrix3d& frame);
Eigen::Vector3d c2_curve_position(c2_def_type& c2, double s);
double c2_curve_twist(c2_def_type& c2, double s);
// The section frame from a tangent (any length) and a twist [rad]. Tangents
// within 1e-6 of the main-body y or x axis take that exact axis as z and a
// fixed y axis; otherwise y is the unit vector normal to the body x axis and
// to z with a non-negative y component.
Eigen::Matrix3d c2_curve_frame(const Eigen::Vector3d& tangent, double twist);
// Sum of the distances between consecutive sections as read [m]; no fit.
double c2_curve_length(const c2_def_type& c2);
// A section (not `defined`) interpolated on the straight line at s between A
// at s1 and B at s2; A's values when s1 and s2 are closer than 1e-7.
c2_section_type add_c2_extra_points(double s, double s1, double s2, const c2_section_type& a,
                                    const c2_section_type& b);

// The pieces the main-body centre line and the blade centre line share; `Curve` is either record (both hold
// the same eight spline arrays).

// The first fault of the polyline through a centre line's sections that keeps
// it from describing a beam: a section that is no finite point; two
// consecutive sections that merge, their step at most 1e-9 of the polyline's
// length, the resolution of the fit's chord parameter; or a segment that turns
// back against the one before it (their directions more than 90 degrees apart:
// the beam would fold back onto itself). Of merging sections the pair is named
// that merges by itself, its step at most 1e-9 of the length of the steps that
// are not far off (at one point when the step is 0); when no pair does, the
// section far off is named (a step more than 1e6 times the typical step, the
// upper median of the steps, a section that juts out alone left out) that
// stretches the line so that sections merge in its length. Distances are named
// with the digits the sections' coordinates carry.
// `section` is the 1-based section where the fault shows, 0 when there is
// none; `what` says what is wrong and what is expected.
struct c2_line_fault {
    std::size_t section = 0;
    std::string what;
};
c2_line_fault find_c2_line_fault(const std::vector<c2_section_type>& sections);

// Chord parameters of the sections: cumulative chord length over the total, 0 at the first section and 1 at
// the last. Empty when two consecutive sections stand at one point (no parameter tells them apart).
std::vector<double> c2_chord_parameters(const std::vector<c2_section_type>& sections);

// The x, y, z and twist splines of `curve` through `points` at the curve parameters `parameters`.
template <class Curve>
void fit_c2_splines(Curve& curve, const std::vector<double>& parameters, const std::vector<c2_section_type>& points) {
    const int n = static_cast<int>(parameters.size());
    std::vector<double> values(points.size());
    const auto fit = [&](auto value_of, std::vector<double>& breaks, std::vector<double>& coefs) {
        for (std::size_t i = 0; i < points.size(); ++i) values[i] = value_of(points[i]);
        breaks.assign(parameters.size(), 0.0);
        coefs.assign(4 * parameters.size(), 0.0);
        numerics::setup_spline(n, parameters, values, breaks, coefs);
    };
    fit([](const c2_section_type& p) { return p.position.x(); }, curve.breaks_x, curve.coefs_x);
    fit([](const c2_section_type& p) { return p.position.y(); }, curve.breaks_y, curve.coefs_y);
    fit([](const c2_section_type& p) { return p.position.z(); }, curve.breaks_z, curve.coefs_z);
    fit([](const c2_section_type& p) { return p.twist; }, curve.breaks_twist, curve.coefs_twist);
}

// Position on the fitted splines (`intervals` cubic pieces each) at curve parameter s.
template <class Curve>
Eigen::Vector3d c2_spline_position(const Curve& curve, int intervals, double s) {
    return {numerics::evaluate_spline(s, intervals, curve.breaks_x, curve.coefs_x),
            numerics::evaluate_spline(s, intervals, curve.breaks_y, curve.coefs_y),
            numerics::evaluate_spline(s, intervals, curve.breaks_z, curve.coefs_z)};
}

// Tangent dP/ds of the fitted splines at s, not normalised.
template <class Curve>
Eigen::Vector3d c2_spline_tangent(const Curve& curve, int intervals, double s) {
    return {numerics::dcsder(1, s, intervals, curve.breaks_x, curve.coefs_x),
            numerics::dcsder(1, s, intervals, curve.breaks_y, curve.coefs_y),
            numerics::dcsder(1, s, intervals, curve.breaks_z, curve.coefs_z)};
}

// The frame of the unit axes y and z (normal to each other) and x = y x z, with x and y turned about z by
// `twist` [rad]: columns x, y, z.
Eigen::Matrix3d c2_twisted_frame(const Eigen::Vector3d& y, const Eigen::Vector3d& z, double twist);

}  // namespace multibody

#include "multibody/body/c2_def.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "multibody/command/command_reader.hpp"
#include "multibody/command/reader_support.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "numerics/text.hpp"
#include "numerics/akima_spline.hpp"
#include "numerics/vector_algebra.hpp"

namespace multibody {

namespace {

constexpr double deg_to_rad = std::numbers::pi / 180.0;
// Below this length (|P1| plus the chords) a centre line is reported as degenerate.
constexpr double min_structure_length = 1e-7;

}  // namespace

void read_c2_def(command_file_type*& current, c2_def_type& c2) {
    block_reader_state state;
    bool nsec_given = false;
    while (state.next(current)) {
        const std::string& first = state.word(1);
        if (first.empty()) continue;
        if (first == "nsec") {
            std::int32_t nsec = 0;
            if (!read_rounded_count(current, state.command, 2, whole_number::round, "section count", nsec)) {
                log_in_command_line_error(current);
                return;
            }
            // A new table each time: sections set before a second nsec are
            // dropped. The table grows with the sections given, never by the
            // count alone: a damaged count allocates nothing.
            c2.nsec = nsec;
            c2.sec.clear();
            nsec_given = true;
            if (nsec < 2) {
                numerics::log("*** ERROR *** Number of c2_def sections less than 2, line not defined!");
                log_in_command_line_error(current);
                return;
            }
        } else if (first == "sec") {
            std::array<double, 5> values{};
            int status = 0;
            refuse_unless_rounded(current, state.command, 2, whole_number::round, "section number");
            read_command_parameters(state.command, 2, 5, values.data(), status);
            if (status != 0) {
                log_in_command_line_error(current);
                return;
            }
            if (!nsec_given) {
                numerics::log("*** ERROR ***  in topologi_c2_input command - nsec not specifyed before sec");
                return;
            }
            std::int32_t nr = 0;
            if (!whole_parameter_in_range(state.command, values[0], whole_number::round, nr)) {
                log_in_command_line_error(current);
                return;
            }
            if (nr > c2.nsec) {
                numerics::log("*** ERROR *** In c2_def, more sections defined than nsec=", c2.nsec);
                log_in_command_line_error(current);
                return;
            }
            // Section numbers run from 1; a lower one addresses no section.
            if (nr < 1) {
                numerics::log("*** ERROR *** In c2_def, section number less than 1: ", nr);
                log_in_command_line_error(current);
                return;
            }
            if (static_cast<std::size_t>(nr) > c2.sec.size()) c2.sec.resize(static_cast<std::size_t>(nr));
            c2_section_type& section = c2.sec[static_cast<std::size_t>(nr - 1)];
            section.position = Eigen::Vector3d(values[1], values[2], values[3]);
            section.twist = values[4] * deg_to_rad;
            section.defined = true;
        } else if (first == "end") {
            bool all_present = nsec_given && c2.sec.size() == static_cast<std::size_t>(c2.nsec);
            for (const auto& section : c2.sec) all_present = all_present && section.defined;
            if (all_present) {
                // Unlike c2_curve_length this length starts at the origin of
                // the main-body coordinates: a centre line away from the
                // origin is never reported, however short.
                double length = c2.sec.front().position.norm();
                for (std::size_t i = 1; i < c2.sec.size(); ++i) {
                    length += (c2.sec[i].position - c2.sec[i - 1].position).norm();
                }
                if (length < min_structure_length) {
                    numerics::log("*** ERROR *** In c2_def, length of structure less than ", min_structure_length,
                                  " - error?");
                }
                numerics::log("topologi_c2def_inputs read with succes");
            } else {
                numerics::log("*** ERROR *** Not all needed topologi_c2def_input commands present - error");
            }
            return;
        } else {
            log_in_unknown_command(current);
        }
    }
}

double c2_curve_length(const c2_def_type& c2) {
    double length = 0.0;
    for (std::size_t i = 1; i < c2.sec.size(); ++i) {
        length += numerics::euclidean_norm(c2.sec[i].position - c2.sec[i - 1].position);
    }
    return length;
}

c2_section_type add_c2_extra_points(double s, double s1, double s2, const c2_section_type& a,
                                    const c2_section_type& b) {
    c2_section_type point;
    point.position = numerics::interpolate_between_points_vector(s, s1, s2, a.position, b.position);
    point.twist = numerics::interpolate_between_points(s, s1, s2, a.twist, b.twist);
    point.defined = false;
    return point;
}

namespace {

[[noreturn]] void refuse_centre_line(const char* reason) {
    const numerics::error_lines_since logged;
    numerics::log("*** ERROR *** ", reason);
    numerics::log("*** ERROR *** The model is not opened");
    numerics::stop_program_after_log(reason, logged);
}

}  // namespace

void setup_c2_curve(c2_def_type& c2) {
    // The Akima fit needs two sections at least, every section given, and
    // strictly increasing chord parameters; anything else has no curve.
    if (c2.nsec < 2 || c2.sec.size() != static_cast<std::size_t>(c2.nsec)) {
        refuse_centre_line("Centre line with less than 2 sections can not be fitted");
    }
    for (const auto& section : c2.sec) {
        if (!section.defined) refuse_centre_line("Centre line with sections not defined can not be fitted");
    }
    const std::vector<double> chord = c2_chord_parameters(c2.sec);
    if (chord.empty()) refuse_centre_line("Centre line with two consecutive sections at one point can not be fitted");

    // Fit points: the sections themselves from four on; two or three sections
    // are padded on the straight chords so that the Akima fit gets four or
    // five points. The end parameters are exactly 0 and 1.
    std::vector<c2_section_type> points;
    std::vector<double> parameters;
    const auto& sec = c2.sec;
    if (c2.nsec >= 4) {
        points = sec;
        parameters = chord;
    } else if (c2.nsec == 3) {
        const double mid1 = (chord[0] + chord[1]) * 0.5;
        const double mid2 = (chord[1] + chord[2]) * 0.5;
        points = {sec[0], add_c2_extra_points(mid1, chord[0], chord[1], sec[0], sec[1]), sec[1],
                  add_c2_extra_points(mid2, chord[1], chord[2], sec[1], sec[2]), sec[2]};
        parameters = {0.0, mid1, chord[1], mid2, 1.0};
    } else {
        points = {sec[0], add_c2_extra_points(1.0 / 3.0, 0.0, 1.0, sec[0], sec[1]),
                  add_c2_extra_points(2.0 / 3.0, 0.0, 1.0, sec[0], sec[1]), sec[1]};
        parameters = {0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0};
    }
    parameters.front() = 0.0;
    parameters.back() = 1.0;
    c2.n_intervals = static_cast<std::int32_t>(points.size()) - 1;

    fit_c2_splines(c2, parameters, points);
    // The fit is made once: later changes of the sections do not reach the curve.
    c2.ready = true;
}

Eigen::Vector3d c2_curve_position(c2_def_type& c2, double s) {
    if (!c2.ready) setup_c2_curve(c2);
    return c2_spline_position(c2, c2.n_intervals, s);
}

double c2_curve_twist(c2_def_type& c2, double s) {
    if (!c2.ready) setup_c2_curve(c2);
    return numerics::evaluate_spline(s, c2.n_intervals, c2.breaks_twist, c2.coefs_twist);
}

void evaluate_c2_curve(c2_def_type& c2, double s, Eigen::Vector3d& position, Eigen::Matrix3d& frame) {
    if (!c2.ready) setup_c2_curve(c2);
    position = c2_curve_position(c2, s);
    const double twist = c2_curve_twist(c2, s);
    frame = c2_curve_frame(c2_spline_tangent(c2, c2.n_intervals, s), twist);
}

Eigen::Matrix3d c2_curve_frame(const Eigen::Vector3d& tangent, double twist) {
    constexpr double eps = 1e-6;
    Eigen::Vector3d z = numerics::normalize_vector(tangent);
    Eigen::Vector3d y;
    // Near the body y or x axis the general rule below loses its meaning (y
    // would be normal to x and z at once); those tangents snap to the axis.
    if (z.y() >= 1.0 - eps) {
        z = Eigen::Vector3d(0.0, 1.0, 0.0);
        y = Eigen::Vector3d(0.0, 0.0, -1.0);
    } else if (z.y() <= -1.0 + eps) {
        z = Eigen::Vector3d(0.0, -1.0, 0.0);
        y = Eigen::Vector3d(0.0, 0.0, 1.0);
    } else if (z.x() >= 1.0 - eps) {
        z = Eigen::Vector3d(1.0, 0.0, 0.0);
        y = Eigen::Vector3d(0.0, 1.0, 0.0);
    } else if (z.x() <= -1.0 + eps) {
        z = Eigen::Vector3d(-1.0, 0.0, 0.0);
        y = Eigen::Vector3d(0.0, 1.0, 0.0);
    } else {
        // y normal to the body x axis and to z, pointing to positive y.
        const double r = std::sqrt(z.y() * z.y() + z.z() * z.z());
        y = Eigen::Vector3d(0.0, z.z() / r, -z.y() / r);
        if (y.y() < 0.0) y = -y;
    }
    return c2_twisted_frame(y, z, twist);
}

namespace {

// A step far off the others: this many times the typical step of the line,
// six orders of magnitude, is no spacing of sections along one beam.
constexpr double far_off_factor = 1e6;
// Two sections merge when their step is at most this fraction of the line's
// length: the resolution allowed to the fit's parameter, the chord length over
// the line's length.
constexpr double merging_fraction = 1e-9;

// The value that a number's text shows.
double shown_value(const std::string& text) {
    double value = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// A distance as a fault line names it: the shortest decimal within
// `resolution` of it, the rounding that its sections' coordinates carry.
// Digits below it are noise of the subtraction (1.3667 + 3e-8 - 1.3667 gives
// 3.0000000039720476e-08), digits above it are what the file wrote.
std::string distance_text(double value, double resolution) {
    char buffer[64];
    for (int digits = 1; digits < 17; ++digits) {
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits).ptr;
        const double shown = shown_value(std::string(buffer, end));
        // Written as the log writes that decimal: 20, not 2e+01.
        if (std::abs(shown - value) <= resolution) return numerics::log_value(shown);
    }
    return numerics::log_value(value);
}

// The rounding of the step from a to b: that of their coordinates and of the
// norm.
double step_resolution(const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
    return std::numeric_limits<double>::epsilon() * (a.norm() + b.norm() + (b - a).norm());
}

// The typical step of a centre line: the upper median of its steps, taken
// after each section that juts out alone - far off both its neighbours, which
// lie close together - is left out (its two steps count as the one step
// between its neighbours). Steps that merge leave it unchanged while they
// are at most half of the steps, steps far off while they are fewer than half.
double typical_step(const std::vector<c2_section_type>& sections, const std::vector<double>& steps) {
    const std::size_t n = sections.size();
    const auto juts_out = [&](std::size_t k) {
        const double between = (sections[k + 1].position - sections[k - 1].position).norm();
        return std::min(steps[k - 1], steps[k]) > far_off_factor * between;
    };
    std::vector<double> kept;
    std::size_t last = 0;
    for (std::size_t k = 1; k < n; ++k) {
        if (k + 1 < n && juts_out(k)) continue;
        kept.push_back((sections[k].position - sections[last].position).norm());
        last = k;
    }
    const auto middle = kept.begin() + static_cast<std::ptrdiff_t>(kept.size() / 2);
    std::nth_element(kept.begin(), middle, kept.end());
    return *middle;
}

// The fault of two consecutive sections, `step` (0-based) between them, that
// merge in the line's length.
c2_line_fault merging_pair(const std::vector<c2_section_type>& sections, const std::vector<double>& steps,
                           double length, double length_resolution, std::size_t step) {
    const std::size_t i = step + 1;  // the pair's first section, 1-based
    if (steps[step] == 0.0) {
        return {i + 1,
                "it lies at the point of section " + std::to_string(i) + " - consecutive sections must be apart"};
    }
    std::string step_text =
        distance_text(steps[step], step_resolution(sections[step].position, sections[step + 1].position));
    std::string length_text = distance_text(length, length_resolution);
    // The texts must still show the step within the fraction of the length.
    if (!(shown_value(step_text) <= merging_fraction * shown_value(length_text))) {
        step_text = numerics::log_value(steps[step]);
        length_text = numerics::log_value(length);
    }
    return {i + 1, "it lies " + step_text + " m from section " + std::to_string(i) +
                       ", at most 1e-9 of the centre line's length (" + length_text +
                       " m), so that the two merge - consecutive sections must be apart"};
}

// The fault of a line whose step `first` (0-based, the first one) merges in
// the line's length. A pair that merges by itself - its step at most 1e-9 of
// the length of the steps that are not far off - is named, whatever the
// others do: it would merge without any section far off. When none does, the
// pairs merge only because a step far beyond the typical one stretches the
// line: then the section far off is named.
c2_line_fault merging_fault(const std::vector<c2_section_type>& sections, const std::vector<double>& steps,
                            double length, double length_resolution, std::size_t first) {
    const std::size_t n = sections.size();
    const double typical = typical_step(sections, steps);
    const auto far_off = [&](double step) { return step > far_off_factor * typical; };
    double regular_length = 0.0;
    for (const double step : steps) {
        if (!far_off(step)) regular_length += step;
    }
    for (std::size_t k = 0; k < steps.size(); ++k) {
        if (!(steps[k] > merging_fraction * regular_length)) {
            return merging_pair(sections, steps, length, length_resolution, k);
        }
    }
    const auto jump_at = std::find_if(steps.begin(), steps.end(), far_off);
    // No step far off leaves the regular length the whole length, in which
    // `first` merges; rounding of the two sums is all that can bring us here.
    if (jump_at == steps.end()) return merging_pair(sections, steps, length, length_resolution, first);
    const std::size_t jump = static_cast<std::size_t>(jump_at - steps.begin());

    // Named is the end of the first far step that lies farther from the
    // median point of the sections, with its distance from the other end.
    Eigen::Vector3d median;
    for (int c = 0; c < 3; ++c) {
        std::vector<double> values(n);
        for (std::size_t k = 0; k < n; ++k) values[k] = sections[k].position(c);
        std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>((n - 1) / 2), values.end());
        median(c) = values[(n - 1) / 2];
    }
    const auto from_median = [&](std::size_t k) { return (sections[k].position - median).norm(); };
    const std::size_t far = from_median(jump) > from_median(jump + 1) ? jump : jump + 1;
    const std::size_t neighbour = far == jump ? jump + 1 : jump;
    const auto step_text = [&](std::size_t k) {
        return distance_text(steps[k], step_resolution(sections[k].position, sections[k + 1].position));
    };
    return {far + 1, "it lies far off the other sections (" + step_text(jump) + " m from section " +
                         std::to_string(neighbour + 1) + "), so that sections " + std::to_string(first + 1) +
                         " and " + std::to_string(first + 2) + ", " + step_text(first) +
                         " m apart, are at most 1e-9 of the centre line's length apart"};
}

}  // namespace

c2_line_fault find_c2_line_fault(const std::vector<c2_section_type>& sections) {
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (!sections[i].position.allFinite()) return {i + 1, "the position is not a finite point"};
    }
    const std::size_t n = sections.size();
    if (n < 2) return {};
    std::vector<double> steps(n - 1);
    double length = 0.0;
    double length_resolution = 0.0;
    for (std::size_t i = 1; i < n; ++i) {
        steps[i - 1] = (sections[i].position - sections[i - 1].position).norm();
        length += steps[i - 1];
        length_resolution += step_resolution(sections[i - 1].position, sections[i].position) +
                             std::numeric_limits<double>::epsilon() * length;
    }
    // Finite sections can still sum to an infinite length.
    if (!std::isfinite(length)) return {n, "the centre line has no finite length"};

    // Every step of at most 1e-9 of the line's length is refused: two
    // sections merge there. What the line names is what is at fault.
    const auto merges_in_length = [&](double step) { return !(step > merging_fraction * length); };
    const auto first_merging = std::find_if(steps.begin(), steps.end(), merges_in_length);
    if (first_merging != steps.end()) {
        return merging_fault(sections, steps, length, length_resolution,
                             static_cast<std::size_t>(first_merging - steps.begin()));
    }
    for (std::size_t i = 2; i < n; ++i) {
        const Eigen::Vector3d step = sections[i].position - sections[i - 1].position;
        const Eigen::Vector3d before = sections[i - 1].position - sections[i - 2].position;
        const double cosine = step.dot(before) / (step.norm() * before.norm());
        if (cosine < -1e-12) {
            const double degrees = std::acos(std::max(cosine, -1.0)) * 180.0 / std::numbers::pi;
            const std::string angle = numerics::trim_blanks(numerics::format_text("(F6.1)", {degrees}));
            return {i + 1, "the segment from section " + std::to_string(i) +
                               " turns back against the segment before it (" + angle +
                               " deg apart) - at most 90 deg is expected"};
        }
    }
    return {};
}

std::vector<double> c2_chord_parameters(const std::vector<c2_section_type>& sections) {
    if (sections.empty()) return {};
    std::vector<double> chord(sections.size(), 0.0);
    for (std::size_t i = 1; i < sections.size(); ++i) {
        const double step = numerics::euclidean_norm(sections[i].position - sections[i - 1].position);
        if (!(step > 0.0)) return {};
        chord[i] = chord[i - 1] + step;
    }
    const double total = chord.back();
    for (double& value : chord) value /= total;
    return chord;
}

Eigen::Matrix3d c2_twisted_frame(const Eigen::Vector3d& y, const Eigen::Vector3d& z, double twist) {
    const Eigen::Vector3d x = numerics::vector_cross_product(y, z);
    Eigen::Matrix3d frame;
    frame.col(0) = numerics::rotate_vector_about_axis(x, z, twist);
    frame.col(1) = numerics::rotate_vector_about_axis(y, z, twist);
    frame.col(2) = z;
    return frame;
}

}  // namespace multibody

#include "computation/analysis/growing_roots.hpp"

#include <algorithm>
#include <cstddef>
#include <string>

#include "computation/analysis/compute_eigensol.hpp"
#include "numerics/constants.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"

namespace computation {
namespace {

using cplx = std::complex<double>;

// The notes of a point that mode selection ordered in this run: the store's
// allocation clears the ordered flags, so notes of an earlier run whose
// points this one never reached are not read.
const std::vector<cplx>* noted_roots(const eigensolution_store& store, int point) {
    const auto p = static_cast<std::size_t>(point);
    if (point < 1 || p > store.growing_roots.size() || p > store.point_ordered.size() ||
        store.point_ordered[p - 1] != 1) {
        return nullptr;
    }
    return &store.growing_roots[static_cast<std::size_t>(point - 1)];
}

// The point number after the text before it, one blank between: I2 after a
// blank, as wide as the number needs (no point is written as asterisks).
std::string point_descriptor(int point) { return "1X," + numerics::integer_descriptor(2, point); }

// A real in its field (`edit` F or ES, `width`.`decimals`), widened until a
// blank stands before the number: a value too large for the field is written
// whole instead of as asterisks, and never runs into the text before it. A
// value that leaves a blank in the field is written as the field writes it.
std::string whole_field(const char* edit, int width, int decimals, double value) {
    for (int w = width;; ++w) {
        const std::string descriptor = std::string("(") + edit + std::to_string(w) + "." + std::to_string(decimals) + ")";
        std::string text = numerics::format_text(descriptor, {value});
        if (text.front() == ' ') return text;
    }
}

// The root as the sigma +- i omega 1/s (f Hz, damping d %) part of a line.
std::string root_text(cplx lambda) {
    const double frequency = lambda.imag() * 0.5 / numerics::get_pi();
    const double damping = -100.0 * lambda.real() / std::abs(lambda);
    std::string text = whole_field("ES", 11, 4, lambda.real());
    if (lambda.imag() != 0.0) {
        text += " +- i";
        text += whole_field("ES", 11, 4, lambda.imag());
    }
    text += " 1/s (";
    text += whole_field("F", 9, 4, frequency);
    text += " Hz, damping";
    text += whole_field("F", 8, 2, damping);
    text += " %)";
    return text;
}

}  // namespace

void note_growing_roots(eigensolution_store& store, int point) {
    if (point < 1 || point > store.point_count || point > store.eigenvalues.cols()) return;
    if (point == 1) store.growing_roots.clear();
    if (store.growing_roots.size() != static_cast<std::size_t>(store.point_count)) {
        store.growing_roots.resize(static_cast<std::size_t>(store.point_count));
    }
    const int column = point - 1;
    const double norm = column < store.state_matrix_norms.size() ? store.state_matrix_norms(column) : 0.0;
    const double bound = zero_root_bound(norm);
    std::vector<cplx>& roots = store.growing_roots[static_cast<std::size_t>(column)];
    roots.clear();
    // The conjugate of a pair, of negative imaginary part, is the same growth.
    for (Eigen::Index i = 0; i < store.eigenvalues.rows(); ++i) {
        const cplx lambda = store.eigenvalues(i, column);
        if (lambda.real() > bound && lambda.imag() >= 0.0) roots.push_back(lambda);
    }
}

std::vector<cplx> hidden_growing_roots(const eigensolution_store& store, int point, int shown, bool structural) {
    const std::vector<cplx>* noted = noted_roots(store, point);
    if (noted == nullptr || noted->empty()) return {};
    std::vector<cplx> hidden = *noted;
    const int column = point - 1;
    const Eigen::Index modes = std::min<Eigen::Index>(std::max(shown, 0), store.eigenvalues.rows());
    for (Eigen::Index m = 0; m < modes && !hidden.empty() && column < store.eigenvalues.cols(); ++m) {
        cplx mode = store.eigenvalues(m, column);
        // A structural root without positive frequency is shown 100 % damped;
        // an aeroelastic mode shows its damping whatever its frequency sign.
        if (structural && !(mode.imag() > 0.0)) continue;
        if (mode.imag() < 0.0) mode = std::conj(mode);
        // The modes are the eigensolution's own values, copied bit for bit.
        for (auto it = hidden.begin(); it != hidden.end(); ++it) {
            if (*it == mode) {
                hidden.erase(it);
                break;
            }
        }
    }
    return hidden;
}

int log_hidden_growing_roots(const eigensolution_store& store, int point, int shown,
                             const operational_point_table& points) {
    const double wind_speed =
        point <= points.points.cols() && points.points.rows() > 0 ? points.wind_speed(point) : 0.0;
    const std::vector<cplx> hidden = hidden_growing_roots(store, point, shown, false);
    for (const cplx lambda : hidden) {
        numerics::log_text(numerics::format_text("(A," + point_descriptor(point) + ",A)",
                                                 {std::string("*** WARNING *** Operational point"),
                                                  static_cast<long long>(point), std::string(" (")}) +
                           whole_field("F", 6, 2, wind_speed) +
                           " m/s): a root with positive real part is not among the shown modes: " + root_text(lambda));
    }
    return static_cast<int>(hidden.size());
}

int log_hidden_structural_roots(const eigensolution_store& store, int point, int shown, double rotor_speed) {
    const std::vector<cplx> hidden = hidden_growing_roots(store, point, shown, true);
    const double rpm = rotor_speed * 30.0 / numerics::get_pi();
    // At rest nothing feeds energy into the structure's motion but its own
    // data; turning, the rotor speed can (far beyond the turbine's range).
    const char* cause = rotor_speed == 0.0
                            ? "; a structure does not grow by itself: please check the model data"
                            : "; a rotating structure can grow by itself at too high a rotor speed: please check "
                              "the rotor speed and the model data";
    for (const cplx lambda : hidden) {
        numerics::log_text(numerics::format_text("(A," + point_descriptor(point) + ",A)",
                                                 {std::string("*** WARNING *** Computation no."),
                                                  static_cast<long long>(point), std::string(" (rotor speed")}) +
                           whole_field("F", 7, 2, rpm) +
                           " rpm): a structural root with positive real part is not among the shown modes: " +
                           root_text(lambda) + cause);
    }
    return static_cast<int>(hidden.size());
}

std::vector<int> points_with_hidden_growing_roots(const eigensolution_store& store, int points, int shown,
                                                  bool structural) {
    std::vector<int> found;
    for (int k = 1; k <= points; ++k) {
        if (!hidden_growing_roots(store, k, shown, structural).empty()) found.push_back(k);
    }
    return found;
}

}  // namespace computation

#include "application/shell/growing_roots_box.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "application/shell/ui_ports.hpp"
#include "computation/analysis/growing_roots.hpp"
#include "computation/analysis/result_stores.hpp"

namespace application {
namespace {

// The box's text up to the count: "<what> of positive real part that is not
// among the shown modes: N of M."
std::string counted_text(const char* what, const std::vector<int>& growing, int points) {
    std::string text = what;
    text.append(" of positive real part that is not among the shown modes: ");
    text.append(std::to_string(growing.size()));
    text.append(" of ");
    text.append(std::to_string(points));
    text.append(".");
    return text;
}

// The points of the results whose eigensolutions hold hidden growing roots,
// among the points both hold.
struct hidden_growth {
    int points = 0;
    std::vector<int> growing;
};
hidden_growth find_hidden_growth(const computation::eigensolution_store& store, int point_count, int mode_count,
                                 bool structural) {
    const int points = std::min(point_count, store.point_count);
    return {points, computation::points_with_hidden_growing_roots(store, points, mode_count, structural)};
}

void show(message_port& messages, const std::string& text) {
    messages.message_box({text, "Korvalin2", message_icon::exclamation, message_buttons::ok, true, true});
}

}  // namespace

void growing_roots_box(const computation::eigensolution_store& store, const computation::modal_results& results,
                       message_port& messages) {
    const hidden_growth found = find_hidden_growth(store, results.point_count, results.mode_count, true);
    const std::vector<int>& growing = found.growing;
    if (growing.empty()) return;
    // A structure at rest does not grow by itself; a rotating one can.
    const Eigen::MatrixXd& table = results.modal_points;
    const bool turning = std::any_of(growing.begin(), growing.end(), [&table](int k) {
        return k <= table.cols() && table.rows() > 0 && table(0, k - 1) != 0.0;
    });
    std::string text = counted_text("Points with a structural root", growing, found.points);
    text.append(turning ? " The rotor speed may be too high, or the model data are faulty."
                        : " The model data are faulty.");
    text.append(" Please see log-file!");
    show(messages, text);
}

void growing_roots_box(const computation::eigensolution_store& store, const computation::stability_results& results,
                       message_port& messages) {
    const hidden_growth found = find_hidden_growth(store, results.point_count, results.mode_count, false);
    if (found.growing.empty()) return;
    std::string text = counted_text("Operational points with a root", found.growing, found.points);
    text.append(" Please see log-file!");
    show(messages, text);
}

}  // namespace application

#include "application/shell/growing_roots_box.hpp"

#include <gtest/gtest.h>

#include <complex>
#include <string>
#include <vector>

#include "computation/analysis/compute_eigensol.hpp"
#include "computation/analysis/growing_roots.hpp"
#include "computation/analysis/result_stores.hpp"
#include "fake_ui.hpp"

namespace {

using namespace application;

struct growing_roots_box_results {
    computation::eigensolution_store eigensolutions;
    computation::modal_results modal;
    computation::stability_results stability;
};

// Eigensolutions of `points` points with one shown mode each, a stable one;
// at the points `growing` a root of 0.3 +- 0.4 i 1/s grows beside it, not
// shown. Rotor speed [rad/s] `growing_speed` at the growing points,
// `other_speed` at the others. The results claim `result_points` points (0:
// as many as the eigensolutions hold).
void fill_results(growing_roots_box_results& model, int points, const std::vector<int>& growing, double growing_speed,
                  double other_speed, int result_points = 0) {
    using cplx = std::complex<double>;
    computation::eigensolution_store& store = model.eigensolutions;
    computation::allocate_eigensolution_store(store, 3, points);
    store.state_matrix_norms = Eigen::VectorXd::Constant(points, 1e6);
    store.eigenvalues.row(0).setConstant(cplx(-0.5, 3.0));
    store.eigenvalues.row(1).setConstant(cplx(-0.5, -3.0));
    store.eigenvalues.row(2).setConstant(cplx(-0.2, 0.0));
    model.modal.modal_points = Eigen::MatrixXd::Zero(3, points);
    model.modal.modal_points.row(0).setConstant(other_speed);
    for (const int k : growing) {
        store.eigenvalues(1, k - 1) = cplx(0.3, 0.4);
        model.modal.modal_points(0, k - 1) = growing_speed;
    }
    for (int k = 1; k <= points; ++k) computation::note_growing_roots(store, k);
    store.point_ordered.assign(static_cast<std::size_t>(points), 1);
    model.modal.point_count = model.stability.point_count = result_points > 0 ? result_points : points;
    model.modal.mode_count = model.stability.mode_count = 1;
}

// The box counts the points whatever their number, and blames the model data
// alone when no point that grows turns, whatever the other points do; a rotor
// turning backwards turns. The count is of the points both the results and
// their eigensolutions hold.
TEST(growing_roots_box_test, counts_every_point_and_names_the_cause) {
    const std::string structural = "Points with a structural root of positive real part that is not among the shown "
                                   "modes: ";
    const std::string stability = "Operational points with a root of positive real part that is not among the shown "
                                  "modes: ";
    const std::string faulty = ". The model data are faulty. Please see log-file!";
    const std::string too_fast = ". The rotor speed may be too high, or the model data are faulty. Please see log-file!";
    struct row {
        int points;
        std::vector<int> growing;
        double growing_speed, other_speed;
        std::string structural_box;
        std::string stability_box;
        int result_points = 0;
    };
    const std::vector<row> rows = {
        {999, {999}, 0.0, 0.0, structural + "1 of 999" + faulty, stability + "1 of 999. Please see log-file!"},
        {1000, {1, 1000}, 0.0, 1.0, structural + "2 of 1000" + faulty, stability + "2 of 1000. Please see log-file!"},
        {1000, {1000}, 31.4, 0.0, structural + "1 of 1000" + too_fast, stability + "1 of 1000. Please see log-file!"},
        {32767, {2, 999, 1000, 32767}, 1.27, 1.27, structural + "4 of 32767" + too_fast,
         stability + "4 of 32767. Please see log-file!"},
        {32767, {}, 1.27, 1.27, "", ""},
        {12, {12}, -1.27, 0.0, structural + "1 of 12" + too_fast, stability + "1 of 12. Please see log-file!"},
        // Results of more points than their eigensolutions (a run cut short):
        // the points beyond hold no roots to count.
        {12, {3, 12}, 0.0, 0.0, structural + "2 of 12" + faulty, stability + "2 of 12. Please see log-file!", 20},
        // Results of fewer points: the points beyond them are not counted.
        {12, {3, 12}, 0.0, 0.0, structural + "1 of 10" + faulty, stability + "1 of 10. Please see log-file!", 10},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.structural_box);
        growing_roots_box_results model;
        fill_results(model, r.points, r.growing, r.growing_speed, r.other_speed, r.result_points);
        for (const bool is_structural : {true, false}) {
            k2test::fake_messages messages;
            if (is_structural) {
                growing_roots_box(model.eigensolutions, model.modal, messages);
            } else {
                growing_roots_box(model.eigensolutions, model.stability, messages);
            }
            const std::string& expected = is_structural ? r.structural_box : r.stability_box;
            if (expected.empty()) {
                EXPECT_TRUE(messages.boxes.empty());
                continue;
            }
            ASSERT_EQ(messages.boxes.size(), 1u);
            EXPECT_EQ(messages.boxes[0].text, expected);
            EXPECT_EQ(messages.boxes[0].caption, "Korvalin2");
            EXPECT_EQ(messages.boxes[0].icon, message_icon::exclamation);
        }
    }
}

}  // namespace

#pragma once
// A drawing target that records one frame of the turbine drawing in drawing
// coordinates: every strip vertex and line end multiplied by the modelview
// matrix loaded at the time, and the display lists with their matrices.
#include <Eigen/Core>

#include <utility>
#include <vector>

#include "application/view/turbine_drawing.hpp"

namespace k2test {

using application::colour3;
using application::gl_matrix;
using Eigen::Vector3f;

class recording_target final : public application::drawing_target, public application::vertex_sink {
public:
    struct line_record {
        Vector3f from, to;
        colour3 colour;
    };
    void load_modelview(const gl_matrix& m) override { current = m; }
    application::vertex_sink& surfaces() override { return *this; }
    void line(const Vector3f& from, const Vector3f& to, const colour3& colour) override {
        lines.push_back({application::transform_point(current, from), application::transform_point(current, to), colour});
    }
    void call_list(unsigned list) override { lists.emplace_back(list, current); }
    void blending(bool on) override { blend.push_back(on); }

    void begin_strip() override { strips.emplace_back(); }
    void colour(float, float, float, float) override {}
    void normal(const float*) override {}
    void texture_coordinate(float, float) override {}
    void vertex(const float* p) override { strips.back().push_back(application::transform_point(current, Vector3f(p[0], p[1], p[2]))); }
    void end_strip() override {}
    void texture(bool) override {}

    gl_matrix current = application::identity_matrix();
    std::vector<std::vector<Vector3f>> strips;
    std::vector<line_record> lines;
    std::vector<std::pair<unsigned, gl_matrix>> lists;
    std::vector<bool> blend;
};

}  // namespace k2test

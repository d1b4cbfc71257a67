/*
 * Checks, without a window, the routines that turn section data into drawable surfaces: strips and
 * normals first, then section rings, the hub and the nacelle, and last the buffers and rings of a
 * whole model. Surface routines draw into a recording_sink, whose vertices the tests inspect
 * afterwards, while ring routines write plain float arrays. Points are x, y, z triples stored ring
 * after ring, so point j of ring i, both counted from 1, starts at 3 * ((j - 1) + npts * (i - 1)).
 * For a model, allocate_turbine sizes the buffers before initiate_station_rings fills them.
 */
#include "application/view/turbine_surfaces.hpp"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "computation/model/linear_model.hpp"

namespace application {
namespace {

// Records the drawing: every vertex with its normal and texture state.
struct recorded_vertex {
    Eigen::Vector3f point;
    Eigen::Vector3f normal;
    bool textured;
    // Counted from 1, since begin_strip raises the count before the strip's first vertex arrives.
    int strip;
};

// Normal and texture are running state, as in immediate-mode OpenGL: vertex() stores whatever was
// set last, so a change made after a vertex does not reach back to it.
class recording_sink final : public vertex_sink {
public:
    void begin_strip() override { ++strips; }
    // Only the latest colour is kept, not one per vertex, so a test can check just the last one
    // set.
    void colour(float r, float g, float b, float a) override { last_colour = {r, g, b, a}; }
    void normal(const float* n) override { current_normal = Eigen::Vector3f(n[0], n[1], n[2]); }
    // The coordinates are dropped; the count alone shows how many vertices were given a place in
    // the picture.
    void texture_coordinate(float, float) override { ++texture_coordinates; }
    void vertex(const float* p) override {
        vertices.push_back({Eigen::Vector3f(p[0], p[1], p[2]), current_normal, textured, strips});
    }
    void end_strip() override { ++ended; }
    void texture(bool enabled) override { textured = enabled; }

    std::vector<recorded_vertex> vertices;
    Eigen::Vector3f current_normal = Eigen::Vector3f::Zero();
    Eigen::Vector4f last_colour = Eigen::Vector4f::Zero();
    bool textured = false;
    int strips = 0;
    int ended = 0;
    int texture_coordinates = 0;
};

// Rings of radius 1 about z at the given heights, points counter-clockwise seen from +z.
std::vector<float> cylinder(int npts, const std::vector<float>& heights) {
    std::vector<float> p;
    for (float z : heights) {
        for (int j = 0; j < npts; ++j) {
            const double a = 2.0 * M_PI * j / npts;
            p.insert(p.end(), {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)), z});
        }
    }
    return p;
}

// Unit normals from single-precision cross products: a few float epsilons.
constexpr float normal_tolerance = 1e-5f;

TEST(turbine_surfaces_test, a_strip_joins_two_rings_one_point_ahead_and_closes_the_band) {
    const int npts = 4;
    // Two rings of four points take 24 floats. The y values stay zero; x and z alone identify the
    // point and the ring a vertex came from.
    std::vector<float> points(3 * npts * 2), normals(points.size(), 0.0f);
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < npts; ++j) {
            points[3 * (j + npts * i)] = static_cast<float>(j + 1);          // x = point number
            points[3 * (j + npts * i) + 2] = static_cast<float>(i + 1);      // z = ring number
        }
    }
    recording_sink sink;
    // The arguments 1 and 2 after the ring count are the first and last ring to join, here the
    // only band there is.
    generate_surface(sink, npts, 2, 1, 2, points.data(), normals.data());
    ASSERT_EQ(sink.vertices.size(), 10u);
    EXPECT_EQ(sink.strips, 1);
    EXPECT_EQ(sink.ended, 1);
    EXPECT_EQ(sink.last_colour, Eigen::Vector4f(0.7f, 0.7f, 0.7f, 0.5f));
    // Even vertices come from ring 1 and odd ones from ring 2, one point ahead: vertex 0 is point
    // 1 and vertex 1 is point 2. After point 4 the numbers wrap, so vertices 8 and 9 repeat 0 and
    // 1 and close the band, giving 2 * (4 + 1) = 10.
    const int expected_point[10] = {1, 2, 2, 3, 3, 4, 4, 1, 1, 2};
    for (int v = 0; v < 10; ++v) {
        EXPECT_EQ(sink.vertices[v].point.x(), static_cast<float>(expected_point[v])) << "vertex " << v;
        EXPECT_EQ(sink.vertices[v].point.z(), static_cast<float>(1 + v % 2)) << "vertex " << v;
    }
    // A range needs two rings in rising order to hold a band; 2 to 2 and 2 to 1 must both draw
    // nothing.
    recording_sink nothing;
    generate_surface(nothing, npts, 2, 2, 2, points.data(), normals.data());
    generate_surface(nothing, npts, 2, 2, 1, points.data(), normals.data());
    EXPECT_TRUE(nothing.vertices.empty());
}

TEST(turbine_surfaces_test, cylinder_normals_point_outward_on_every_ring_and_inward_when_reversed) {
    const int npts = 12;
    for (bool reversed : {false, true}) {
        // Listing the rings from the top down keeps the points counter-clockwise but flips the
        // direction from ring to ring, and with it the sign of the normals.
        const std::vector<float> heights = reversed ? std::vector<float>{2, 1, 0} : std::vector<float>{0, 1, 2};
        const std::vector<float> p = cylinder(npts, heights);
        for (int i = 1; i <= 3; ++i) {
            for (int j = 1; j <= npts; ++j) {
                float n[3];
                mean_n_surf(npts, 3, p.data(), j, i, n);
                // On a cylinder of radius 1 a point's own x and y are its outward normal, so the
                // points serve as expected values. Points 1 and 12 also cover the wrap around the
                // ring, and rings 1 and 3 the ends with a neighbouring ring on one side only.
                const float* q = p.data() + 3 * ((j - 1) + npts * (i - 1));
                const float sign = reversed ? -1.0f : 1.0f;
                EXPECT_NEAR(n[0], sign * q[0], normal_tolerance) << "ring " << i << " point " << j;
                EXPECT_NEAR(n[1], sign * q[1], normal_tolerance) << "ring " << i << " point " << j;
                EXPECT_NEAR(n[2], 0.0f, normal_tolerance) << "ring " << i << " point " << j;
            }
        }
    }
}

TEST(turbine_surfaces_test, flat_normals_and_degenerate_neighbourhoods) {
    // (Q2 - Q1) x (Q3 - Q2) = x x y = +z; sign -1 gives -z.
    const float q[9] = {0, 0, 0, 2, 0, 0, 2, 3, 0};
    float n[3];
    n_surf(q, n, 1.0f);
    EXPECT_EQ(Eigen::Vector3f(n[0], n[1], n[2]), Eigen::Vector3f(0, 0, 1));
    n_surf(q, n, -1.0f);
    EXPECT_EQ(Eigen::Vector3f(n[0], n[1], n[2]), Eigen::Vector3f(0, 0, -1));
    // Coincident points give a zero cross product, which has no direction to normalise. The result
    // is then +z, and the sign of -1 does not turn it.
    const float same[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    n_surf(same, n, -1.0f);
    EXPECT_EQ(Eigen::Vector3f(n[0], n[1], n[2]), Eigen::Vector3f(0, 0, 1));
    // The averaged normal follows the same rule when both rings have shrunk to a single point, so
    // no NaN reaches the drawing.
    const std::vector<float> collapsed(3 * 4 * 2, 0.5f);
    mean_n_surf(4, 2, collapsed.data(), 2, 1, n);
    EXPECT_EQ(Eigen::Vector3f(n[0], n[1], n[2]), Eigen::Vector3f(0, 0, 1));
}

TEST(turbine_surfaces_test, the_unit_ring_starts_one_step_past_pi_and_ends_at_pi) {
    const std::vector<float> ring = ring_template(32);
    ASSERT_EQ(ring.size(), 64u);
    const double step = 2.0 * M_PI / 32;
    // With 32 points the step is 11.25 degrees, so the first point lies at 191.25 degrees and the
    // last pair, values 62 and 63, at 180 degrees.
    EXPECT_NEAR(ring[0], std::cos(M_PI + step), 1e-5);
    EXPECT_NEAR(ring[1], std::sin(M_PI + step), 1e-5);
    EXPECT_NEAR(ring[62], -1.0, 1e-5);
    EXPECT_NEAR(ring[63], 0.0, 1e-5);
    EXPECT_TRUE(ring_template(0).empty());
}

TEST(turbine_surfaces_test, station_rings_are_airfoils_below_the_single_precision_0_9_and_ellipses_above) {
    const int npts = 32;
    const std::vector<float> unit = ring_template(npts);
    const Eigen::Vector3d no_offset = Eigen::Vector3d::Zero();
    const Eigen::Matrix3d identity = Eigen::Matrix3d::Identity();
    const double c = 2.0;
    std::vector<float> ring(3 * npts);
    // Reads ring by reference, so it describes the latest station_ring call that wrote there. The
    // start values of 1e30 lose against the first point compared.
    const auto extent = [&](int axis, bool largest) {
        float v = largest ? -1e30f : 1e30f;
        for (int k = 0; k < npts; ++k) v = largest ? std::max(v, ring[3 * k + axis]) : std::min(v, ring[3 * k + axis]);
        return v;
    };

    // tau = 0.89: an airfoil from the trailing edge at -0.75 c through the
    // leading edge at +0.25 c back to the trailing edge.
    station_ring(0.89, c, no_offset, identity, false, npts, unit, ring.data());
    EXPECT_NEAR(ring[0], -0.75 * c, 1e-6);
    // First and last point both sit on the trailing edge, at x = -1.5 for c = 2, so the outline
    // closes on itself without a visible gap.
    EXPECT_NEAR(ring[3 * (npts - 1)], ring[0], 1e-5 * c);          // closing segment of length ~0
    EXPECT_NEAR(ring[3 * (npts - 1) + 1], ring[1], 1e-5 * c);
    // The leading edge falls between two points, pi/31 either side of it.
    EXPECT_NEAR(extent(0, true), 0.25 * c, (1.0 - std::cos(M_PI / 31)) * c / 2 + 1e-6);
    EXPECT_NEAR(extent(0, false), -0.75 * c, 1e-6);
    // Thickness about tau * c (the shape function peaks at about 1.3).
    EXPECT_NEAR(extent(1, true) - extent(1, false), 0.89 * c, 0.02 * c);

    // tau = 0.9 exactly (above the single-precision 0.9): a circle of diameter c, 32 distinct points.
    station_ring(0.9, c, no_offset, identity, false, npts, unit, ring.data());
    // Dividing by the half axes, 1.0 along x and 0.9 along y, maps the outline onto the unit
    // circle, so each point must have length 1.
    for (int k = 0; k < npts; ++k) {
        EXPECT_NEAR(std::hypot(ring[3 * k] / (c / 2), ring[3 * k + 1] / (0.9 * c / 2)), 1.0, 1e-5);
        // The last point is compared with the first. Unlike the airfoil, this ring repeats no
        // point: neighbours lie about 0.18 to 0.2 apart, well over the limit of 0.1.
        const int l = (k + 1) % npts;
        EXPECT_GT(std::hypot(ring[3 * l] - ring[3 * k], ring[3 * l + 1] - ring[3 * k + 1]), 0.1);
    }

    // A circular section (tau 1) is centred at 0 on a tower body, at -0.25 c on the blade.
    for (bool blade : {false, true}) {
        station_ring(1.0, c, no_offset, identity, blade, npts, unit, ring.data());
        // For c = 2 the blade's circle is centred at -0.5. That is also the middle of an airfoil
        // running from -0.75 c to 0.25 c, so round and airfoil sections of a blade line up.
        EXPECT_NEAR((extent(0, true) + extent(0, false)) / 2, blade ? -0.25 * c : 0.0, 1e-3);
        EXPECT_NEAR(extent(0, true) - extent(0, false), c, 1e-3);
    }

    // The section axes turn the ring and the offset moves it: x of the section along y of the node.
    const Eigen::Matrix3d turn = Eigen::AngleAxisd(M_PI / 2, Eigen::Vector3d::UnitZ()).toRotationMatrix();
    const Eigen::Vector3d offset(0.1, 0.2, 0.3);
    std::vector<float> plain(3 * npts);
    station_ring(0.5, c, no_offset, identity, true, npts, unit, plain.data());
    station_ring(0.5, c, offset, turn, true, npts, unit, ring.data());
    for (int k = 0; k < npts; ++k) {
        // A quarter turn takes (x, y) to (-y, x), and the offset is added after it. Turning the
        // offset as well would shift x by -0.2 instead of 0.1.
        EXPECT_NEAR(ring[3 * k], -plain[3 * k + 1] + 0.1, 1e-6);
        EXPECT_NEAR(ring[3 * k + 1], plain[3 * k] + 0.2, 1e-6);
        EXPECT_NEAR(ring[3 * k + 2], 0.3, 1e-6);
    }
}

TEST(turbine_surfaces_test, the_hub_is_a_closed_spinner_seen_from_outside) {
    const int npts = 32;
    const double h = 2.0;
    recording_sink sink;
    hub_surface(sink, npts, ring_template(npts), h);
    // One strip for the rear cap and three for the body.
    EXPECT_EQ(sink.strips, 4);
    // Each strip has 2 * (32 + 1) = 66 vertices, because the first pair is repeated to close the
    // band; four strips make 264.
    EXPECT_EQ(sink.vertices.size(), 4u * 2 * (npts + 1));
    float z_low = 1e30f, z_high = -1e30f, radius = 0.0f;
    for (const recorded_vertex& v : sink.vertices) {
        z_low = std::min(z_low, v.point.z());
        z_high = std::max(z_high, v.point.z());
        radius = std::max(radius, std::hypot(v.point.x(), v.point.y()));
        if (v.strip == 1) {
            EXPECT_EQ(v.normal, Eigen::Vector3f(0, 0, -1));
        } else {
            // The body faces outward: away from the axis or forward at the nose.
            const Eigen::Vector3f outward(v.point.x(), v.point.y(), 0.0f);
            // Towards the nose the radial part shrinks to nothing, so a forward normal is credited
            // through its z. A negative z earns no credit, and the radial part must then carry the
            // check alone.
            EXPECT_GE(v.normal.dot(outward) + std::max(0.0f, v.normal.z()), 0.0f);
            EXPECT_NEAR(v.normal.norm(), 1.0f, normal_tolerance);
        }
    }
    // With h = 2 the spinner reaches from z = -0.5 to 0.8, and its largest radius is 0.8.
    EXPECT_FLOAT_EQ(z_low, static_cast<float>(-0.25 * h));
    EXPECT_FLOAT_EQ(z_high, static_cast<float>(0.4 * h));
    EXPECT_NEAR(radius, 0.4 * h, 1e-5);
}

TEST(turbine_surfaces_test, the_nacelle_sits_on_the_side_the_shaft_direction_gives) {
    const double h = 2.0;
    const double d = 0.5;
    for (bool negative_y : {true, false}) {
        recording_sink sink;
        nacelle_surface(sink, h, d, negative_y);
        float z_low = 1e30f, z_high = -1e30f;
        for (const recorded_vertex& v : sink.vertices) {
            z_low = std::min(z_low, v.point.z());
            z_high = std::max(z_high, v.point.z());
        }
        if (negative_y) {
            // For h = 2 and d = 0.5 this is -3.5 to 0.8, and the other side gives -1.0 to 3.3.
            // Both are 4.3 long, but the second is not the mirror image of the first, so each
            // needs its own limits.
            EXPECT_FLOAT_EQ(z_low, static_cast<float>(-1.5 * h - d));
            EXPECT_FLOAT_EQ(z_high, static_cast<float>(0.65 * h - d));
        } else {
            EXPECT_FLOAT_EQ(z_low, static_cast<float>(-0.75 * h + d));
            EXPECT_FLOAT_EQ(z_high, static_cast<float>(1.4 * h + d));
        }
        // Caps and chamfers (4 strips of 18 vertices), then 8 band faces of 4.
        EXPECT_EQ(sink.strips, 4 + 8);
        // The outline has eight corners, so a closed strip takes 2 * (8 + 1) = 18 vertices; with
        // the 32 of the band faces the total is 104.
        EXPECT_EQ(sink.vertices.size(), 4u * 18 + 8 * 4);
        // Only the two long sides at x = -+0.5 H carry the picture.
        int textured = 0;
        for (const recorded_vertex& v : sink.vertices) {
            if (!v.textured) continue;
            ++textured;
            EXPECT_FLOAT_EQ(std::abs(v.point.x()), static_cast<float>(0.5 * h));
            EXPECT_NEAR(std::abs(v.normal.x()), 1.0f, normal_tolerance);
            EXPECT_GT(v.normal.x() * v.point.x(), 0.0f);   // facing outward
        }
        // Two sides of four vertices each, with one texture coordinate for each vertex.
        EXPECT_EQ(textured, 8);
        EXPECT_EQ(sink.texture_coordinates, 8);
        // The texture has to be off again at the end, or surfaces drawn next would carry the
        // picture too.
        EXPECT_FALSE(sink.textured);
        // Every band face points away from the axis.
        for (const recorded_vertex& v : sink.vertices) {
            // Strips 1 to 4 are the caps and chamfers, which may face along the axis, where this
            // product would be zero.
            if (v.strip > 4) {
                EXPECT_GT(v.normal.dot(Eigen::Vector3f(v.point.x(), v.point.y(), 0)), 0.0f);
            }
        }
    }
}

TEST(turbine_surfaces_test, allocation_follows_the_counts_and_release_empties_everything) {
    turbine_geometry geometry;
    turbine_counts counts;
    // One list per substructure with the node count of each body. The -1 stands for a bad count
    // and must give an empty body that still keeps its place in the list.
    counts.body_nodes = {std::vector<int>{4, 3}, std::vector<int>{2}, std::vector<int>{3, -1}};
    counts.ndofs_n = 60;
    // A negative size must end as an empty vector; converted to an unsigned size it would ask for
    // an enormous one.
    counts.naeroforces_n = -5;
    allocate_turbine(geometry, 32, counts);
    ASSERT_EQ(geometry.substructure[0].size(), 2u);
    ASSERT_EQ(geometry.substructure[2].size(), 2u);
    EXPECT_EQ(geometry.substructure[0][0].station_rings.size(), 3u * 32 * 4);
    EXPECT_EQ(geometry.substructure[0][1].surface_points.size(), 3u * 32 * 3);
    EXPECT_EQ(geometry.substructure[1][0].surface_normals.size(), 3u * 32 * 2);
    EXPECT_EQ(geometry.substructure[2][1].nodes, 0);
    EXPECT_TRUE(geometry.substructure[2][1].station_rings.empty());
    EXPECT_EQ(geometry.frame_displacements.size(), 60u);
    EXPECT_TRUE(geometry.frame_forces.empty());
    // Rings are counted from 1, so ring 2 starts after the 3 * 32 = 96 floats of ring 1.
    EXPECT_EQ(geometry.substructure[0][0].station_ring(2, 32), geometry.substructure[0][0].station_rings.data() + 96);
    // A second allocation replaces the first.
    counts.body_nodes = {std::vector<int>{2}, {}, {}};
    allocate_turbine(geometry, 8, counts);
    EXPECT_EQ(geometry.substructure[0].size(), 1u);
    EXPECT_TRUE(geometry.substructure[2].empty());
    deallocate_turbine(geometry);
    EXPECT_TRUE(geometry.substructure[0].empty());
    EXPECT_TRUE(geometry.frame_displacements.empty());
}

// A hand-built linear model with node tables: a tower of one body, a shaft
// of one body, a rotor of a hub body and a blade.
computation::node_type drawing_node(double thickness, double width, Eigen::Vector3d offset = Eigen::Vector3d::Zero(),
                                    Eigen::Matrix3d triad = Eigen::Matrix3d::Identity()) {
    computation::node_type node;
    node.element = 1;
    node.thickness = thickness;
    node.width = width;
    node.offset = offset;
    node.section_triad = triad;
    return node;
}

computation::linear_model model_with_node_tables() {
    computation::linear_model model;
    const auto table = [](std::vector<computation::node_type> nodes) {
        computation::body_nodes_type t;
        // The size is taken before the move below, which leaves nodes empty; in the other order
        // the count would be lost.
        t.nnodes = static_cast<std::int32_t>(nodes.size());
        t.node = std::move(nodes);
        return t;
    };
    model.substructure(1).nbodies = 1;
    model.substructure(1).node_table = {table({drawing_node(1.0, 4.0), drawing_node(1.0, 3.0)})};
    model.substructure(2).nbodies = 1;
    model.substructure(2).node_table = {table({drawing_node(1.0, 0.8), drawing_node(1.0, 0.8)})};
    // The last rotor body is the blade and the one before it a hub body. Only the blade's circular
    // sections are shifted by a quarter of their width.
    model.substructure(3).nbodies = 2;
    const Eigen::Matrix3d twist = Eigen::AngleAxisd(0.3, Eigen::Vector3d::UnitZ()).toRotationMatrix();
    model.substructure(3).node_table = {
        table({drawing_node(1.0, 2.0), drawing_node(1.0, 2.0)}),
        table({drawing_node(1.0, 2.0), drawing_node(0.5, 1.5, Eigen::Vector3d(0.1, 0.2, 0.0), twist),
               drawing_node(0.3, 0.0001)})};
    model.dimensions.ndofs_n = 42;
    model.dimensions.naeroforces_n = 9;
    return model;
}

TEST(turbine_surfaces_test, station_rings_of_a_linear_model_follow_its_node_tables) {
    const computation::linear_model model = model_with_node_tables();
    turbine_geometry geometry;
    allocate_turbine(geometry, 32, model);
    ASSERT_EQ(geometry.substructure[2].size(), 2u);
    EXPECT_EQ(geometry.substructure[2][1].nodes, 3);
    EXPECT_EQ(geometry.frame_displacements.size(), 42u);
    EXPECT_EQ(geometry.frame_forces.size(), 9u);
    initiate_station_rings(geometry, model);

    // Takes the middle between the extreme x values rather than the mean of the points, so uneven
    // spacing of points does not move the centre.
    const auto centre_and_width = [](const float* ring, int npts) {
        float low = 1e30f, high = -1e30f;
        for (int k = 0; k < npts; ++k) {
            low = std::min(low, ring[3 * k]);
            high = std::max(high, ring[3 * k]);
        }
        return std::pair{(low + high) / 2, high - low};
    };
    // Circular sections: centred on the axis on the tower and the hub body,
    // at -0.25 c on the blade.
    const auto [tower_centre, tower_width] = centre_and_width(geometry.substructure[0][0].station_ring(1, 32), 32);
    EXPECT_NEAR(tower_centre, 0.0f, 1e-3f);
    EXPECT_NEAR(tower_width, 4.0f, 1e-3f);
    const auto [hub_centre, hub_width] = centre_and_width(geometry.substructure[2][0].station_ring(2, 32), 32);
    EXPECT_NEAR(hub_centre, 0.0f, 1e-3f);
    EXPECT_NEAR(hub_width, 2.0f, 1e-3f);
    const auto [root_centre, root_width] = centre_and_width(geometry.substructure[2][1].station_ring(1, 32), 32);
    // The root section is 2.0 wide, and -0.25 * 2.0 gives -0.5.
    EXPECT_NEAR(root_centre, -0.5f, 1e-3f);
    EXPECT_NEAR(root_width, 2.0f, 1e-3f);
    // An airfoil node takes its offset and section axes.
    std::vector<float> expected(3 * 32);
    const computation::node_type& node = model.substructure(3).node_table[1].node[1];
    // The same inputs go through the same routine, so the values below are compared for equality
    // without a tolerance.
    station_ring(node.thickness, node.width, node.offset, node.section_triad, true, 32, ring_template(32),
                 expected.data());
    // Ring 2 belongs to node[1], as rings count from 1 and the node vector from 0.
    const float* ring = geometry.substructure[2][1].station_ring(2, 32);
    for (int k = 0; k < 3 * 32; ++k) EXPECT_EQ(ring[k], expected[k]) << "value " << k;
}

}  // namespace
}  // namespace application

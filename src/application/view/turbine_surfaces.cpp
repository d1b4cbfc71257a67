/*
 * Sizes the drawing arrays of the turbine, fills the undeformed cross-section rings, and emits the
 * hub and nacelle as strips into a vertex_sink. The arrays must be allocated before
 * initiate_station_rings, which walks the node tables and lets station_ring write each ring in
 * place. The hub and nacelle routines use no turbine_geometry: they build local points and normals
 * and pass ring pairs to generate_surface. Point and normal arrays share one 1-based layout,
 * resolved by at, and rings run counter-clockwise so that mean_n_surf and n_surf yield outward
 * normals.
 */
#include "application/view/turbine_surfaces.hpp"

#include <cmath>

#include "computation/model/linear_model.hpp"

namespace application {

namespace {

// Each strip sets this colour right after begin_strip, so none depends on a colour left by earlier
// drawing.
constexpr float grey[4] = {0.7f, 0.7f, 0.7f, 0.5f};

// Both indices are 1-based and unchecked; j = 0 would wrap to a huge offset. With npts = 8, point
// 3 of ring 2 starts at 3 * (2 + 8 * 1) = 30. Widening to size_t before multiplying keeps large
// arrays clear of int overflow.
std::size_t at(int npts, int j, int i) {
    return 3 * (static_cast<std::size_t>(j - 1) + static_cast<std::size_t>(npts) * static_cast<std::size_t>(i - 1));
}

void cross(const float* a, const float* b, float* c) {
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

// normal := factor * m / |m|, or (0, 0, 1) when m has no length.
void unit(const float* m, float factor, float* normal) {
    const float length = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    // The negated comparison also catches NaN, which a plain length <= 0 test would let through,
    // and isfinite catches squares that overflowed. The fallback ignores factor, so it points to
    // +z even for factor -1.
    if (!(length > 0.0f) || !std::isfinite(length)) {
        normal[0] = 0.0f;
        normal[1] = 0.0f;
        normal[2] = 1.0f;
        return;
    }
    for (int c = 0; c < 3; ++c) normal[c] = factor * m[c] / length;
}

// Gives a whole ring one normal, for flat caps. A ring shared with another surface must be
// rewritten before that surface is emitted.
void set_ring_normals(std::vector<float>& normals, int npts, int ring, const float* n) {
    for (int j = 1; j <= npts; ++j) {
        for (int c = 0; c < 3; ++c) normals[at(npts, j, ring) + c] = n[c];
    }
}

}  // namespace

void allocate_turbine(turbine_geometry& geometry, int ring_points, const turbine_counts& counts) {
    // Bodies are appended below, so those of an earlier allocation have to go first or the body
    // indices would shift.
    deallocate_turbine(geometry);
    const int npts = ring_points > 0 ? ring_points : 0;
    geometry.ring_points = npts;
    geometry.frame_displacements.assign(counts.ndofs_n > 0 ? counts.ndofs_n : 0, 0.0f);
    geometry.frame_forces.assign(counts.naeroforces_n > 0 ? counts.naeroforces_n : 0, 0.0f);
    for (int s = 0; s < 3; ++s) {
        for (int n : counts.body_nodes[s]) {
            body_geometry body;
            body.nodes = n > 0 ? n : 0;
            // Uses the clipped counts, since a negative one cast to size_t would ask for an
            // enormous array. With 20 ring points and 11 nodes each array holds 660 floats.
            const std::size_t size = 3 * static_cast<std::size_t>(npts) * static_cast<std::size_t>(body.nodes);
            body.station_rings.assign(size, 0.0f);
            body.surface_points.assign(size, 0.0f);
            body.surface_normals.assign(size, 0.0f);
            geometry.substructure[s].push_back(std::move(body));
        }
    }
}

turbine_counts turbine_counts_of(const computation::linear_model& model) {
    turbine_counts counts;
    for (int s = 1; s <= 3; ++s) {
        const computation::substructure_type& sub = model.substructure(s);
        for (int b = 0; b < sub.nbodies; ++b) {
            // A body without a node table still gets an entry of 0 nodes, which keeps body b at
            // the same index in the geometry as in the model.
            const bool tabled = static_cast<std::size_t>(b) < sub.node_table.size();
            counts.body_nodes[s - 1].push_back(tabled ? sub.node_table[b].nnodes : 0);
        }
    }
    counts.ndofs_n = model.dimensions.ndofs_n;
    counts.naeroforces_n = model.dimensions.naeroforces_n;
    return counts;
}

void allocate_turbine(turbine_geometry& geometry, int ring_points, const computation::linear_model& model) {
    allocate_turbine(geometry, ring_points, turbine_counts_of(model));
}

void initiate_station_rings(turbine_geometry& geometry, const computation::linear_model& model) {
    const int npts = geometry.ring_points;
    const std::vector<float> unit_ring = ring_template(npts);
    for (int s = 1; s <= 3; ++s) {
        const computation::substructure_type& sub = model.substructure(s);
        std::vector<body_geometry>& bodies = geometry.substructure[s - 1];
        // Geometry and model may differ in size, so the body and node loops stop at the shorter of
        // the two. Rings beyond that keep the values they had, zeros after a fresh allocation.
        for (std::size_t b = 0; b < bodies.size() && b < sub.node_table.size(); ++b) {
            // Circular sections of the blade are centred at -0.25 c like its airfoils.
            const bool blade = s == 3 && b + 1 == bodies.size();
            const std::vector<computation::node_type>& nodes = sub.node_table[b].node;
            for (int i = 1; i <= bodies[b].nodes && static_cast<std::size_t>(i) <= nodes.size(); ++i) {
                const computation::node_type& node = nodes[static_cast<std::size_t>(i - 1)];
                station_ring(node.thickness, node.width, node.offset, node.section_triad, blade, npts, unit_ring,
                             bodies[b].station_ring(i, npts));
            }
        }
    }
}

// Resets the geometry to its empty state, so calling it twice is harmless. The list numbers are
// only forgotten here; no OpenGL call deletes the lists.
void deallocate_turbine(turbine_geometry& geometry) {
    geometry.frame_displacements = {};
    geometry.frame_forces = {};
    for (auto& bodies : geometry.substructure) bodies = {};
    geometry.ring_points = 0;
    geometry.hub_list = 0;
    geometry.nacelle_list = 0;
}

std::vector<float> ring_template(int npts) {
    std::vector<float> unit_ring;
    if (npts < 1) return unit_ring;
    unit_ring.resize(2 * static_cast<std::size_t>(npts));
    for (int j = 1; j <= npts; ++j) {
        // For npts = 4 the angles are 3/2, 2, 5/2 and 3 times pi, giving about (0, -1), (1, 0),
        // (0, 1) and (-1, 0), which is counter-clockwise.
        const float phi = 6.28319f * static_cast<float>(j) / static_cast<float>(npts) + 3.14159f;
        unit_ring[2 * (j - 1)] = std::cos(phi);
        unit_ring[2 * (j - 1) + 1] = std::sin(phi);
    }
    return unit_ring;
}

void station_ring(double thickness, double width, const Eigen::Vector3d& offset,
                  const Eigen::Matrix3d& section_triad, bool blade_body, int npts,
                  const std::vector<float>& unit_ring, float* ring) {
    const double half_chord = width / 2.0;
    for (int k = 0; k < npts; ++k) {
        double x = 0.0;
        double y = 0.0;
        // The limit is the float 0.9 widened to double, slightly below the double 0.9, so a
        // thickness of exactly 0.9 in the model takes the ellipse branch.
        if (thickness < static_cast<double>(0.9f)) {
            // Airfoil outline: sin t - 0.5 sin 2t peaks at about 1.3, so the
            // thickness is about tau * c, largest at x = 0.
            const float theta = npts > 1 ? 6.28319f * static_cast<float>(k) / static_cast<float>(npts - 1) : 0.0f;
            const double t = static_cast<double>(theta);
            // At t = 0 this is -1.5 half chords (-0.75 c) and at t = pi it is +0.5 (+0.25 c). The
            // minus sign on y sends the first half of the outline through negative y, so it also
            // runs counter-clockwise.
            x = -(std::cos(t) + 0.5) * half_chord;
            y = -half_chord * (thickness / 1.3) * (std::sin(t) - 0.5 * std::sin(2.0 * t));
        } else {
            const double u = unit_ring[2 * k];
            const double v = unit_ring[2 * k + 1];
            // With width 2 the half chord is 1, so a blade section spans x = -1.5 to 0.5 and other
            // bodies span -1 to 1.
            x = blade_body ? (u - 0.5) * half_chord : u * half_chord;
            y = v * thickness * half_chord;
        }
        const Eigen::Vector3d point = section_triad * Eigen::Vector3d(x, y, 0.0) + offset;
        for (int c = 0; c < 3; ++c) ring[3 * k + c] = static_cast<float>(point[c]);
    }
}

void hub_surface(vertex_sink& sink, int npts, const std::vector<float>& unit_ring, double hub_distance) {
    if (npts < 1) return;
    constexpr int rings = 5;
    // The end rings have a tiny radius instead of 0 so that their points stay distinct; coincident
    // points would leave mean_n_surf no ring direction at the nose.
    constexpr double radius[rings] = {0.0001, 0.4, 0.36, 0.28, 0.0001};
    constexpr double height[rings] = {-0.25, -0.25, 0.15, 0.34, 0.4};
    std::vector<float> points(3 * static_cast<std::size_t>(npts) * rings);
    std::vector<float> normals(points.size(), 0.0f);
    for (int r = 1; r <= rings; ++r) {
        const float rho = static_cast<float>(radius[r - 1] * hub_distance);
        const float z = static_cast<float>(height[r - 1] * hub_distance);
        for (int j = 1; j <= npts; ++j) {
            float* p = points.data() + at(npts, j, r);
            p[0] = unit_ring[2 * (j - 1)] * rho;
            p[1] = unit_ring[2 * (j - 1) + 1] * rho;
            p[2] = z;
        }
    }
    // Rear cap: a flat disk facing backwards.
    const float backwards[3] = {0.0f, 0.0f, -1.0f};
    set_ring_normals(normals, npts, 1, backwards);
    set_ring_normals(normals, npts, 2, backwards);
    generate_surface(sink, npts, rings, 1, 2, points.data(), normals.data());
    // Body: smooth up to the nose.
    for (int r = 2; r <= rings; ++r) {
        // Ring 2 is overwritten here, so the cap that needed its backward normals has to be
        // emitted first. Its new normals average the cap and the side, because ring 1 still counts
        // as a neighbour.
        for (int j = 1; j <= npts; ++j) mean_n_surf(npts, rings, points.data(), j, r, normals.data() + at(npts, j, r));
    }
    generate_surface(sink, npts, rings, 2, rings, points.data(), normals.data());
}

void nacelle_surface(vertex_sink& sink, double hub_distance, double nacelle_extent, bool shaft_axis_negative_y) {
    constexpr int npts = 8;
    constexpr int rings = 6;
    // Corners run counter-clockwise. Face j lies between corner j and the next, which makes faces
    // 4 and 8 the sides at constant x.
    constexpr float octagon[npts][2] = {{1.0f, 0.8f},   {0.8f, 1.0f},   {-0.8f, 1.0f}, {-1.0f, 0.8f},
                                        {-1.0f, -0.8f}, {-0.8f, -1.0f}, {0.8f, -1.0f}, {1.0f, -0.8f}};
    constexpr double size[rings] = {0.0001, 0.4, 0.5, 0.5, 0.4, 0.0001};
    constexpr double height[rings] = {-1.5, -1.5, -1.35, 0.5, 0.65, 0.65};
    const double h = hub_distance;
    const double d = nacelle_extent;
    std::vector<float> points(3 * npts * rings);
    std::vector<float> normals(points.size(), 0.0f);
    for (int r = 1; r <= rings; ++r) {
        const float sigma = static_cast<float>(size[r - 1] * h);
        // The nacelle sits behind the hub, on the side away from the rotor.
        const double z = shaft_axis_negative_y ? height[r - 1] * h - d : height[r - 1] * h + 0.75 * h + d;
        for (int j = 1; j <= npts; ++j) {
            float* p = points.data() + at(npts, j, r);
            p[0] = octagon[j - 1][0] * sigma;
            p[1] = octagon[j - 1][1] * sigma;
            p[2] = static_cast<float>(z);
        }
    }
    const auto point = [&](int j, int r) { return points.data() + at(npts, j, r); };
    const auto next = [](int j) { return j == npts ? 1 : j + 1; };
    const auto face_normal = [&](int j1, int r1, int j2, int r2, int j3, int r3, float* n) {
        float q[9];
        for (int c = 0; c < 3; ++c) {
            q[c] = point(j1, r1)[c];
            q[3 + c] = point(j2, r2)[c];
            q[6 + c] = point(j3, r3)[c];
        }
        // The corners are passed in the clockwise order seen from outside, so the raw cross
        // product points inward and -1 turns it outward.
        n_surf(q, n, -1.0f);
    };

    // Rear cap.
    const float backwards[3] = {0.0f, 0.0f, -1.0f};
    set_ring_normals(normals, npts, 1, backwards);
    set_ring_normals(normals, npts, 2, backwards);
    generate_surface(sink, npts, rings, 1, 2, points.data(), normals.data());
    // Rear and front chamfers: flat faces, the normal of face j at point j.
    for (int first : {2, 4}) {
        for (int j = 1; j <= npts; ++j) {
            float n[3];
            face_normal(j, first, next(j), first + 1, next(j), first, n);
            for (int c = 0; c < 3; ++c) {
                normals[at(npts, j, first) + c] = n[c];
                normals[at(npts, j, first + 1) + c] = n[c];
            }
        }
        generate_surface(sink, npts, rings, first, first + 1, points.data(), normals.data());
    }
    // Front cap.
    const float forwards[3] = {0.0f, 0.0f, 1.0f};
    set_ring_normals(normals, npts, 5, forwards);
    set_ring_normals(normals, npts, 6, forwards);
    generate_surface(sink, npts, rings, 5, 6, points.data(), normals.data());

    // Middle band: eight flat faces; faces 4 and 8 (the long sides at x = -+
    // sigma H) carry the picture, mirrored so that it reads the same way from
    // either side.
    constexpr float picture[2][4][2] = {{{0.0f, 1.0f}, {1.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 0.0f}},
                                        {{1.0f, 0.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}}};
    const auto band_face = [&](int j, const float (*coordinates)[2]) {
        const int j2 = next(j);
        float n[3];
        face_normal(j, 3, j, 4, j2, 3, n);
        const float* corners[4] = {point(j, 3), point(j, 4), point(j2, 3), point(j2, 4)};
        sink.begin_strip();
        sink.colour(grey[0], grey[1], grey[2], grey[3]);
        for (int v = 0; v < 4; ++v) {
            sink.normal(n);
            if (coordinates != nullptr) sink.texture_coordinate(coordinates[v][0], coordinates[v][1]);
            sink.vertex(corners[v]);
        }
        sink.end_strip();
    };
    // The plain faces go first so that texturing is switched on once for the two picture faces and
    // is off again on return.
    for (int j : {1, 2, 3, 5, 6, 7}) band_face(j, nullptr);
    sink.texture(true);
    band_face(4, picture[0]);
    band_face(8, picture[1]);
    sink.texture(false);
}

void generate_surface(vertex_sink& sink, int npts, int nrings, int first, int last, const float* points,
                      const float* normals) {
    (void)nrings;
    if (npts < 1) return;
    for (int i = first; i < last; ++i) {
        sink.begin_strip();
        sink.colour(grey[0], grey[1], grey[2], grey[3]);
        // The extra step closes the ring: with npts = 8 the last pair is point 1 of ring i and
        // point 2 of ring i + 1, giving 18 vertices and 16 triangles.
        for (int j = 1; j <= npts + 1; ++j) {
            for (int k = 0; k <= 1; ++k) {
                int q = j + k;
                while (q > npts) q -= npts;
                sink.normal(normals + at(npts, q, i + k));
                sink.vertex(points + at(npts, q, i + k));
            }
        }
        sink.end_strip();
    }
}

void mean_n_surf(int npts, int nrings, const float* points, int j, int i, float* normal) {
    const float* p0 = points + at(npts, j, i);
    const int previous = j == 1 ? npts : j - 1;
    // Wraps npts to 1; a ring of one point becomes its own neighbour and ends in the (0, 0, 1)
    // fallback.
    const int following = (j >= 2 && j <= npts - 1) ? j + 1 : (j == 1 && npts >= 2 ? 2 : 1);
    float a[3], b[3], c[3], d[3];
    for (int k = 0; k < 3; ++k) {
        a[k] = points[at(npts, previous, i) + k] - p0[k];
        b[k] = points[at(npts, following, i) + k] - p0[k];
    }
    if (i > 1 && i < nrings) {
        for (int k = 0; k < 3; ++k) {
            c[k] = points[at(npts, j, i - 1) + k] - p0[k];
            d[k] = points[at(npts, j, i + 1) + k] - p0[k];
        }
    } else if (i == 1 && nrings >= 2) {
        for (int k = 0; k < 3; ++k) {
            d[k] = points[at(npts, j, 2) + k] - p0[k];
            c[k] = -d[k];
        }
    } else if (i > 1) {
        for (int k = 0; k < 3; ++k) {
            c[k] = points[at(npts, j, i - 1) + k] - p0[k];
            d[k] = -c[k];
        }
    } else {
        // A single ring has no neighbouring ring: no normal to be had.
        for (int k = 0; k < 3; ++k) c[k] = d[k] = 0.0f;
    }
    float bd[3], ac[3], m[3];
    cross(b, d, bd);
    cross(a, c, ac);
    // The products are averaged before scaling, so larger neighbouring faces weigh more. On a
    // square tube at (1, 0), b x d = (1, 1, 0) and a x c = (1, -1, 0) average to (1, 0, 0).
    for (int k = 0; k < 3; ++k) m[k] = 0.5f * bd[k] + 0.5f * ac[k];
    unit(m, 1.0f, normal);
}

void n_surf(const float* q, float* normal, float sign) {
    float u[3], v[3], m[3];
    for (int k = 0; k < 3; ++k) {
        u[k] = q[3 + k] - q[k];
        v[k] = q[6 + k] - q[3 + k];
    }
    // Starting v at Q2 instead of Q1 gives the same product, since the difference is parallel to
    // u.
    cross(u, v, m);
    unit(m, sign, normal);
}

}  // namespace application

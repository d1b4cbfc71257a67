#pragma once
// Surface strips and static geometry of the turbine view.
//
// Every part of the turbine is drawn as a ring-structured surface: points
// P(1..3, j, i), j = 1..npts the point on a ring, i = 1..nrings the ring,
// stored flat in single precision at index 3 * ((j - 1) + npts * (i - 1)),
// with normals N of the same shape. Consecutive rings are joined by triangle
// strips; every ring is closed (point npts joins point 1). When the points of
// each ring run counter-clockwise about the surface's axis and the rings
// follow each other along that axis, the strips are wound clockwise seen from
// outside (the view's front faces) and mean_n_surf, and n_surf with sign -1,
// give outward normals.
//
// The routines emit their drawing into a vertex_sink: the view's sink passes
// it to OpenGL (inside display lists for the hub and the nacelle), tests
// record it.
//
// Units: metres for the section data and the drawing scales; everything that
// is drawn is single precision, the section transforms are evaluated in
// double precision and rounded.
#include <array>
#include <vector>

#include <Eigen/Core>

namespace computation {
struct linear_model;
}

namespace application {

// What the surface routines draw, in OpenGL 1.1 terms.
class vertex_sink {
public:
    virtual ~vertex_sink() = default;
    virtual void begin_strip() = 0;                                // glBegin(GL_TRIANGLE_STRIP)
    virtual void colour(float red, float green, float blue, float alpha) = 0;
    virtual void normal(const float* n) = 0;                       // 3 values
    virtual void texture_coordinate(float s, float t) = 0;
    virtual void vertex(const float* p) = 0;                       // 3 values
    virtual void end_strip() = 0;                                  // glEnd
    virtual void texture(bool enabled) = 0;                        // GL_TEXTURE_2D on or off
};

// The drawing arrays of one body of a substructure.
struct body_geometry {
    int nodes = 0;
    // The undeformed cross-section at every node, in the node's section
    // coordinates: 3 x ring_points per node, node after node.
    std::vector<float> station_rings;
    // The deformed surface of the current frame and its vertex normals,
    // 3 x ring_points x nodes (written by the frame drawing).
    std::vector<float> surface_points;
    std::vector<float> surface_normals;

    float* station_ring(int node, int ring_points) {
        return station_rings.data() + 3 * static_cast<std::size_t>(ring_points) * (node - 1);
    }
};

// The drawing arrays of the view, held from allocate_turbine to
// deallocate_turbine; the display lists live as long as the view's context.
struct turbine_geometry {
    int ring_points = 0;
    std::array<std::vector<body_geometry>, 3> substructure;   // ground-fixed, shaft, rotor
    std::vector<float> frame_displacements;   // ndofs_n DOF displacements of the current frame
    std::vector<float> frame_forces;          // naeroforces_n aerodynamic force values of the current frame
    unsigned hub_list = 0;
    unsigned nacelle_list = 0;
};

// Counts the drawing arrays are sized by: the node count of every body of
// each substructure, and the frame array lengths. Negative counts count as 0.
struct turbine_counts {
    std::array<std::vector<int>, 3> body_nodes;
    int ndofs_n = 0;
    int naeroforces_n = 0;
};

// The counts of the linear model: the node count of each body's node table
// (0 for a body without one), ndofs_n and naeroforces_n.
turbine_counts turbine_counts_of(const computation::linear_model& model);

// Releases what an earlier view left, then allocates every array (zeroed).
void allocate_turbine(turbine_geometry& geometry, int ring_points, const turbine_counts& counts);
void allocate_turbine(turbine_geometry& geometry, int ring_points, const computation::linear_model& model);
void deallocate_turbine(turbine_geometry& geometry);

// The unit ring of npts points: (cos phi_j, sin phi_j) with phi_j =
// 6.28319 j / npts + 3.14159 (single precision), j = 1..npts, so the first
// point sits one step past pi and the last one back at pi.
std::vector<float> ring_template(int npts);

// The drawn cross-section of one node, in its section coordinates: for a
// thickness ratio below 0.9f an airfoil outline of chord `width` from the
// trailing edge at -0.75 c through the leading edge at +0.25 c back to the
// trailing edge; otherwise an ellipse of width c and height thickness * c,
// centred at 0, or at -0.25 c on the blade body (blade_body) like the
// airfoils. Each point is section_triad * (x, y, 0) + offset, rounded to
// single precision. ring receives 3 x npts values.
void station_ring(double thickness, double width, const Eigen::Vector3d& offset,
                  const Eigen::Matrix3d& section_triad, bool blade_body, int npts,
                  const std::vector<float>& unit_ring, float* ring);

// Every station ring of the allocated geometry from the node tables of the
// model: thickness, width, offset and section_triad of each node; the blade
// is the last body of the rotor substructure.
void initiate_station_rings(turbine_geometry& geometry, const computation::linear_model& model);

// The spinner: five rings along z scaled by the hub distance H, a flat rear
// disk at -0.25 H and a rounded nose ending at 0.4 H.
void hub_surface(vertex_sink& sink, int npts, const std::vector<float>& unit_ring, double hub_distance);

// The nacelle box: an octagonal prism with chamfered ends scaled by H. With
// shaft_axis_negative_y it spans -1.5 H - D .. 0.65 H - D along z, otherwise
// -0.75 H + D .. 1.4 H + D, D the nacelle extent. Its two long flat sides
// (faces 4 and 8) carry the nacelle picture.
void nacelle_surface(vertex_sink& sink, double hub_distance, double nacelle_extent, bool shaft_axis_negative_y);

// Strips between rings first .. last (1-based); nrings is the arrays' ring
// count. Ring i + 1 runs one point ahead of ring i, so each quad is split
// along the diagonal from point j of ring i to point j + 1 of ring i + 1.
// Nothing is drawn when last <= first.
void generate_surface(vertex_sink& sink, int npts, int nrings, int first, int last, const float* points,
                      const float* normals);

// Unit vertex normal of point j on ring i (1-based) of a smooth surface, from
// its neighbours on the ring (wrapping) and on the neighbouring rings (the
// first and last rings mirror their one neighbour). A degenerate neighbourhood
// gives (0, 0, 1).
void mean_n_surf(int npts, int nrings, const float* points, int j, int i, float* normal);

// sign times the unit normal of the triangle Q1, Q2, Q3 (columns of q, 3 x 3),
// along (Q2 - Q1) x (Q3 - Q2). A degenerate triangle gives (0, 0, 1).
void n_surf(const float* q, float* normal, float sign);

}  // namespace application

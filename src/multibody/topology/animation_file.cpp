/*
 * Writes the model geometry and the first frame of body motion to a binary file. Opening puts out
 * a header with the counts, the undeformed sample points and the data of the animated external
 * systems, then appends one frame and closes the stream. The frame part carries no counts of its
 * own, so header and frame must visit the same bodies, elements and systems in the same order.
 * Both therefore share the helpers that count elements, fetch the body origin and decide whether a
 * system is animated.
 */
#include "multibody/topology/animation_file.hpp"

#include <bit>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "multibody/body/beam_shape.hpp"
#include "multibody/body/structure_body.hpp"
#include "multibody/external/esys_block.hpp"
#include "multibody/constraint/structure.hpp"
#include "numerics/file_units.hpp"
#include "numerics/log.hpp"
#include "numerics/paths.hpp"
#include "numerics/text.hpp"

namespace multibody {
namespace {

// Numbers are copied out as raw memory, so the byte order of the file is that of the machine.
static_assert(std::endian::native == std::endian::little, "the animation file is written little-endian");

void put_int(std::ostream& out, std::int32_t v) { out.write(reinterpret_cast<const char*>(&v), sizeof v); }
void put_real(std::ostream& out, double v) { out.write(reinterpret_cast<const char*>(&v), sizeof v); }
void put_vector(std::ostream& out, const vector3& v) {
    for (int i = 0; i < 3; ++i) put_real(out, v(i));
}

// The first three displacements are the body position. Entries absent from a shorter vector count
// as zero.
vector3 origin(const structure_body_type& body) {
    vector3 r = vector3::Zero();
    for (int i = 0; i < 3 && i < body.displacements.size(); ++i) r(i) = body.displacements(i);
    return r;
}

// Takes the smaller of the declared and the stored count, and never less than zero, so the loops
// cannot index past the elements: 5 declared with 3 stored gives 3.
int element_count(const structure_body_type& body) {
    return std::max(0, std::min(body.n_elements, static_cast<std::int32_t>(body.elements.size())));
}

// Distance of sample point k (0-based) from the element's first node.
double sample_distance(double length, int k) {
    // Four points leave three intervals, so a length of 6 is sampled at 0, 2, 4 and 6, both end
    // nodes included.
    return length / static_cast<double>(animation_points_per_element - 1) * k;
}

bool animated(const esys_type& system) {
    return system.visual_proc != nullptr && system.nvisual_frame != 0;
}

}  // namespace

// The values written are displacements in body axes, not positions; a reader has to add them to
// the local points of the header and then apply the frame's rotation and origin.
void write_animation_frame(std::ostream& out, const structure_type& structure, esys_list* systems) {
    for (const structure_body_type& body : structure.bodies) {
        for (int i = 0; i < 4; ++i) put_real(out, body.euler_parameters(i));
        put_vector(out, origin(body));
        const int n = element_count(body);
        // Elastic coordinates: six per node from node 2 on (translations,
        // rotations, body axes); node 1 is fixed to the body frame.
        const Eigen::Index offset = body.n_reference_dofs;
        // Part 0 is the translation and part 1 the rotation of a node. With an offset of 6, node 3
        // and part 1 start at 6 + 6 + 3 = 15 and use entries 15 to 17.
        auto node_block = [&](int node, int part) {
            vector3 v = vector3::Zero();
            if (node < 2) return v;
            const Eigen::Index first = offset + 6 * (node - 2) + 3 * part;
            for (int i = 0; i < 3; ++i) {
                // Coordinates beyond the end of the vector stay zero instead of being read.
                if (first + i < body.displacements.size()) v(i) = body.displacements(first + i);
            }
            return v;
        };
        for (int t = 1; t <= n; ++t) {
            const beam_element_type& element = body.elements[static_cast<std::size_t>(t - 1)];
            const matrix3& Ae = element.geometry.element_frame;
            vector12 d;
            // The shape functions work in element axes, so both nodes' translations and rotations
            // are first turned from body axes with the transposed element frame. The order,
            // translation then rotation, first node then second, must match the columns of N.
            d.segment<3>(0) = Ae.transpose() * node_block(t, 0);
            d.segment<3>(3) = Ae.transpose() * node_block(t, 1);
            d.segment<3>(6) = Ae.transpose() * node_block(t + 1, 0);
            d.segment<3>(9) = Ae.transpose() * node_block(t + 1, 1);
            for (int k = 0; k < animation_points_per_element; ++k) {
                matrix6x12 N;
                timoshenko_shape_functions(sample_distance(element.geometry.length, k), element.section,
                                           element.geometry, N);
                // Only the upper three rows, the translations, are needed for a sample point.
                const vector3 w = N.topRows<3>() * d;
                // Turns the displacement back from element to body axes, the frame the header's
                // local points are given in.
                put_vector(out, Ae * w);
            }
        }
    }
    if (!systems) return;
    for (esys_type& system : systems->systems) {
        if (!animated(system)) continue;
        // The system's own frame array; sized here when init did not.
        if (system.visual_values.size() < system.nvisual_frame) system.visual_values.setZero(system.nvisual_frame);
        // The procedure takes its mode by address. Mode 1 asks for frame values; the header uses
        // mode 2.
        std::int32_t mode = 1;
        system.visual_proc(&system.instance, &mode, system.visual_values.data());
        for (std::int32_t i = 0; i < system.nvisual_frame; ++i) put_real(out, system.visual_values(i));
    }
}

bool open_animation_file(const structure_type& structure, esys_list* systems, double deltat,
                         std::string_view file_name) {
    const std::string name = numerics::trim_blanks(file_name);
    std::int32_t element_total = 0;
    for (const structure_body_type& body : structure.bodies) element_total += element_count(body);
    (void)numerics::get_free_unit();
    // Opening a stream does not create folders, so they have to exist before the open below.
    numerics::create_output_directories(name);
    std::ofstream out;
    // An empty name leaves the stream closed and so ends in the same error branch as a failed
    // open.
    if (!name.empty()) out.open(numerics::resolve_output_path(name), std::ios::binary | std::ios::trunc);
    if (!out.is_open()) {
        numerics::log("*** ERROR *** opening animation file ", name);
        return false;
    }

    put_real(out, deltat);
    put_int(out, element_total);
    put_int(out, animation_points_per_element);
    put_int(out, static_cast<std::int32_t>(structure.bodies.size()));
    for (const structure_body_type& body : structure.bodies) {
        const vector3 r0 = origin(body);
        const int n = element_count(body);
        put_vector(out, r0);
        put_int(out, n);
        for (int t = 0; t < n; ++t) {
            const element_geometry_type& g = body.elements[static_cast<std::size_t>(t)].geometry;
            for (int k = 0; k < animation_points_per_element; ++k) {
                // The points divide the chord r1 .. r1 + r12 into three equal parts.
                const double fraction = static_cast<double>(k) / (animation_points_per_element - 1);
                // For k from 0 to 3 the fraction is 0, 1/3, 2/3 and 1, so the samples run from the
                // first node to the second and neighbouring elements repeat their common node.
                const vector3 p = g.r1 + fraction * g.r12;
                put_vector(out, p);
                put_vector(out, body.body_rotation_matrix * p + r0);
            }
        }
    }
    out.write("ESYS", 4);
    out.put('\0');
    std::int32_t animated_count = 0;
    if (systems) {
        // The count stands in front of the system entries, so it has to be found beforehand with
        // the same test that later selects them.
        for (const esys_type& system : systems->systems) animated_count += animated(system) ? 1 : 0;
    }
    put_int(out, animated_count);
    if (systems) {
        for (esys_type& system : systems->systems) {
            if (!animated(system)) continue;
            // Stored text fields are trimmed of trailing blanks only.
            for (const std::string_view text : {numerics::trim_trailing_blanks(system.dll_file),
                                                numerics::trim_trailing_blanks(system.visual_name)}) {
                out.write(text.data(), static_cast<std::streamsize>(text.size()));
                out.put('\0');
                out.put('\n');
            }
            // A negative header size is treated as zero.
            std::vector<double> header(static_cast<std::size_t>(std::max(system.nvisual_header, 0)));
            std::int32_t mode = 2;
            double dummy = 0.0;
            // The procedure is called even when there are no header values. It then gets the
            // address of a spare number, since an empty vector may hand out a null pointer.
            system.visual_proc(&system.instance, &mode, header.empty() ? &dummy : header.data());
            put_int(out, static_cast<std::int32_t>(header.size()));
            for (double v : header) put_real(out, v);
            put_int(out, system.nvisual_frame);
        }
    }
    write_animation_frame(out, structure, systems);
    // Closing flushes the buffer and can itself fail, so the state is tested only afterwards; a
    // test before it would miss a disk that fills up on the last bytes.
    out.close();
    if (out.fail()) {
        numerics::log("*** ERROR *** writing animation file ", name);
        return false;
    }
    return true;
}

}  // namespace multibody

/*
 * Turns the records of an output set into channel values for beam elements: internal loads, the
 * motion of a point and the orientation or rotation rate of a section. The loop at the end looks
 * at the first record of each sensor, picks one of three evaluators and moves on by the number of
 * records that sensor owns. Each evaluator finds the body holding the element, gets a global
 * result, turns it into the requested axes and sends it one component at a time. They share one
 * walk object, whose value is overwritten for each component, so a component must be complete
 * before it is sent.
 */
#include "multibody/output/mbdy_sensors.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

#include <Eigen/Core>

#include "multibody/body/body_kinematics.hpp"
#include "multibody/body/c2_def.hpp"
#include "multibody/body/main_body_lookup.hpp"
#include "multibody/output/output_numbers.hpp"
#include "multibody/output/sensor_output.hpp"
#include "multibody/output/structure_sensor_support.hpp"
#include "numerics/vector_algebra.hpp"

namespace multibody {

namespace {

// One sensor in hand: its first record, the components it writes and the
// labels of the call.
struct mbdy_walk {
    const output_context& context;
    std::string_view word;
    output_block_type& set;
    // Decided once per call; when false the evaluators skip building strings and fill in the
    // number alone.
    bool labels;
    output_value_type value;

    // Sends component j (0-based) of the sensor starting at record `first`
    // unless that record is switched off.
    void send(int first, int j) {
        const int index = first + j;
        // Guards a sensor at the end of the list that has fewer records than components: the
        // surplus components are dropped instead of indexing past the last record.
        if (index > set.nsensors()) return;
        if (set.sensor(index).switched_off == 0) write_sensor_output(index, value, word, set, context);
    }
    // Sends an empty value for every component, so a sensor that cannot be evaluated still fills
    // its channels and the ones after it keep their places.
    void send_empty(int first, int records, std::string_view unit) {
        set_empty_value(value, unit);
        for (int j = 0; j < records; ++j) send(first, j);
    }
};

std::string trimmed(std::string_view text) { return cut(text, text.size()); }

// Description and name end with the record's own text; trailing blanks go.
std::string description_of(std::string text) {
    return cut(text, value_description_length);
}

// ---------------------------------------------------------------- loads

void evaluate_section_load(mbdy_walk& walk, int i, bool moment) {
    // The parameters are the element number along the main body and the signed node. Words 3 and 4
    // are the main body and the coordinate word.
    const result_sensor_type& record = walk.set.sensor(i);
    const std::string main_body = trimmed(record.word(3));
    const std::string frame = trimmed(record.word(4));
    const std::int32_t k = truncate_to_int32(record.param(1));
    const long long node = std::llabs(truncate_to_int32(record.param(2)));
    // Only the sign of the node reverses the load; its magnitude picks the end. Node -1 with a
    // force of 5000 N in z therefore reads end 1 and gives Fz = -5.0 kN.
    const double sign = record.param(2) >= 0.0 ? 1.0 : -1.0;

    // The lookup turns k, counted along the main body, into the body that holds the element and e,
    // the element's number within that body. Element data are indexed with e, labels use k.
    std::int32_t e = 0;
    structure_body_type* body = body_of_main_body_element(walk.context, main_body, k, e);
    if (body == nullptr || e < 1 || e > body->n_elements) {
        walk.send_empty(i, 3, "-");
        return;
    }
    // Any magnitude other than 1 selects the second end.
    const std::int32_t end = node == 1 ? 1 : 2;
    const vector3 f = moment ? element_end_moment(*body, e, end, frame_global)
                             : element_end_force(*body, e, end, frame_global);
    vector3 y;
    if (frame == "global") {
        y = f;
    } else if (frame == "local") {
        // Two steps, since the load arrives in global axes: the transposed body rotation takes it
        // into body axes, then the transposed element frame takes it into element axes. The order
        // cannot be swapped.
        y = body->elements[static_cast<std::size_t>(e - 1)].geometry.element_frame.transpose() *
            (body->body_rotation_matrix.transpose() * f);
    } else if (const structure_body_type* axes = coordinate_body(walk.context, frame)) {
        y = axes->body_rotation_matrix.transpose() * f;
    } else {
        // Without a coordinate body the components are sent as zeros, not as empty channels.
        y.setZero();
    }

    static constexpr std::array<std::string_view, 3> force_labels{"Fx", "Fy", "Fz"};
    static constexpr std::array<std::string_view, 3> moment_labels{"Mx", "My", "Mz"};
    std::string node_label;
    // Node number along the main body: element 5 has nodes 5 and 6, so node 2 of it is labelled 6.
    if (walk.labels) node_label = integer_field(3, k + node - 1);
    for (int j = 0; j < 3; ++j) {
        walk.value.value = y(j) / 1000.0 * sign;
        if (walk.labels) {
            const std::string_view label = moment ? moment_labels[j] : force_labels[j];
            walk.value.description =
                description_of(std::string(moment ? "Moment" : "Force  ") + std::string(label) + " Mbdy:" +
                               main_body + " nodenr: " + node_label + " coo: " + frame + " " + record.description);
            walk.value.name = cut(std::string(label) + " coo: " + padded(frame, 20), value_name_length);
            walk.value.unit = moment ? "kNm" : "kN";
        }
        walk.send(i, j);
    }
}

// ---------------------------------------------------------------- point states

// The sensor's element as found for a point or rotation sensor: valid only
// with a relative position in 0..1 and an element of the main body.
struct element_point {
    structure_body_type* body = nullptr;
    std::int32_t element = 0;  // within the body
    std::int32_t k = 0;        // along the main body
    double z = 0.0;
};

// Fills `point` from parameters 1 and 2 and tells whether it may be used. The fields are written
// even when the result is false, so callers must test it before touching body or element. A NaN
// position fails the range comparisons and is rejected too.
bool find_element_point(const output_context& context, const result_sensor_type& record,
                        const std::string& main_body, element_point& point) {
    point.k = truncate_to_int32(record.param(1));
    point.z = record.param(2);
    point.body = body_of_main_body_element(context, main_body, point.k, point.element);
    return point.body != nullptr && point.z >= 0.0 && point.z <= 1.0 && point.element >= 1 &&
           point.element <= point.body->n_elements;
}

// The cross-section offset of a state_at2 point, from the centre-line section
// axes into the element's axes. False when the main body has no centre line.
bool centre_line_offset(const output_context& context, const std::string& main_body, const element_point& point,
                        double px, double py, double& x, double& y) {
    const main_body_type& mb = find_main_body(context_main_bodies(context), main_body);
    const std::vector<double>& sigma = mb.node_parameters;
    // Element k lies between node parameters k-1 and k (0-based), so k must be at least 1 and
    // below the number of parameters.
    if (!mb.c2_def || point.k < 1 || static_cast<std::size_t>(point.k) >= sigma.size()) return false;
    const auto k = static_cast<std::size_t>(point.k);
    // Linear between the element's two nodes: with node parameters 0.2 and 0.4 and z = 0.25 the
    // curve is evaluated at 0.25.
    const double parameter = sigma[k - 1] + point.z * (sigma[k] - sigma[k - 1]);
    Eigen::Vector3d c;
    Eigen::Matrix3d m;
    evaluate_c2_curve(*mb.c2_def, parameter, c, m);
    const element_geometry_type& g = point.body->elements[static_cast<std::size_t>(point.element - 1)].geometry;
    // From the curve point c to the point at the same relative position on the straight element;
    // the two differ where the centre line is curved between nodes.
    const Eigen::Vector3d d = g.r1 + point.z * g.r12 - c;
    // With m orthogonal this is the curve point plus the offset (px, py) in section axes, measured
    // from the element point and turned into element axes. The component along the element, q(2),
    // is dropped, because the motion routine takes only x and y besides the distance s.
    const Eigen::Vector3d q = g.element_frame.transpose() * (m * (Eigen::Vector3d(px, py, 0.0) - m.transpose() * d));
    x = q(0);
    y = q(1);
    return true;
}

void evaluate_point_state(mbdy_walk& walk, int i) {
    const result_sensor_type& record = walk.set.sensor(i);
    const std::string sensor = trimmed(record.word(2));
    // Three characters decide the kind, so "position" and "pos" are the same.
    const std::string kind = trimmed(record.word(3)).substr(0, 3);
    const std::string main_body = trimmed(record.word(4));
    const std::string frame = trimmed(record.word(5));
    const bool known_kind = kind == "pos" || kind == "vel" || kind == "acc" || kind == "acg";

    element_point point;
    const bool found = find_element_point(walk.context, record, main_body, point);
    double x = 0.0;
    double y = 0.0;
    bool valid = known_kind && found;
    if (valid && sensor == "state_at") {
        x = record.param(3);
        y = record.param(4);
    } else if (valid && sensor == "state_at2") {
        // Runs only once the element is known to be valid, as it indexes the body's elements.
        valid = centre_line_offset(walk.context, main_body, point, record.param(3), record.param(4), x, y);
    }
    if (!valid) {
        walk.send_empty(i, 3, " -");
        return;
    }

    // Relative position to distance along the element: z = 0.25 on a 4 m element gives s = 1 m.
    const double s = point.z * point.body->elements[static_cast<std::size_t>(point.element - 1)].geometry.length;
    vector3 v;
    // Exactly one of the three pointers is set, because an unknown kind has already left above; v
    // is therefore always written. "acc" and "acg" ask for the same acceleration and part only in
    // the frame step below.
    element_point_motion(*point.body, point.element, s, x, y, kind == "pos" ? &v : nullptr,
                         kind == "vel" ? &v : nullptr, kind == "acc" || kind == "acg" ? &v : nullptr);
    vector3 out;
    if (frame == "global") {
        out = v;
    } else if (const structure_body_type* axes = coordinate_body(walk.context, frame)) {
        const matrix3& r2 = axes->body_rotation_matrix;
        if (kind == "pos") {
            // A position needs the origin of the coordinate body taken off before the rotation.
            out = r2.transpose() * (v - axes->displacements.head<3>());
        } else if (kind == "acg") {
            // Gravity is subtracted while the vector is still in global axes, where it has a z
            // component only. With "global" as coordinate word this branch is not reached, and
            // "acg" equals "acc".
            out = r2.transpose() * (v - vector3(0.0, 0.0, point.body->body_gravity));
        } else {
            // Velocity and acceleration are only rotated: the motion of the coordinate body itself
            // is not subtracted, so they stay absolute values expressed in its axes.
            out = r2.transpose() * v;
        }
    } else {
        out.setZero();
    }

    static constexpr std::array<std::string_view, 3> labels{"x ", "y ", "z "};
    for (int j = 0; j < 3; ++j) {
        walk.value.value = out(j);
        if (walk.labels) {
            const std::string lead = "State " + padded(kind, 3) + " " + std::string(labels[j]);
            walk.value.description =
                description_of(lead + " Mbdy:" + main_body + " E-nr: " + integer_field(3, point.k) + " Z-rel:" +
                               fixed_point_field(4, 2, point.z) + " coo: " + frame + " " + record.description);
            walk.value.name = cut(lead + " coo: " + padded(frame, 12), value_name_length);
            walk.value.unit = kind == "pos" ? "m" : kind == "vel" ? "m/s" : "m/s^2";
        }
        walk.send(i, j);
    }
}

// ---------------------------------------------------------------- rotations

struct rotation_kind {
    std::string_view name;
    int records;
    std::array<std::string_view, 4> labels;
    std::string_view unit;
    std::size_t frame_width;  // characters of the coordinate word in the name
};

constexpr rotation_kind rotation_kinds[] = {
    {"eulerp", 4, {"r0", "r1", "r2", "r3"}, "-", 12},
    {"axisangle", 4, {"angle", "r1", "r2", "r3"}, "-", 11},
    {"eulerang_xyz", 3, {"tx", "ty", "tz"}, "deg", 9},
    {"eulerang_yxz", 3, {"tx", "ty", "tz"}, "deg", 9},
    {"proj_ang", 3, {"tx", "ty", "tz"}, "deg", 9},
    {"omega", 3, {"tx", "ty", "tz"}, "rad/s", 10},
    {"omegadot", 3, {"tx", "ty", "tz"}, "rad/s^2", 10},
};

const rotation_kind* find_rotation_kind(std::string_view name) {
    for (const rotation_kind& kind : rotation_kinds) {
        if (kind.name == name) return &kind;
    }
    return nullptr;
}

// Returns the records the sensor consumes.
int evaluate_rotation(mbdy_walk& walk, int i) {
    const result_sensor_type& record = walk.set.sensor(i);
    const std::string kind_name = trimmed(record.word(3));
    const rotation_kind* kind = find_rotation_kind(kind_name);
    // The reader admits only the kinds of the table; any other record is
    // passed over as one record.
    if (kind == nullptr) return 1;
    const std::string main_body = trimmed(record.word(4));
    const std::string frame = trimmed(record.word(5));

    element_point point;
    if (!find_element_point(walk.context, record, main_body, point)) {
        walk.send_empty(i, kind->records, " -");
        return kind->records;
    }
    const double s = point.z * point.body->elements[static_cast<std::size_t>(point.element - 1)].geometry.length;
    const bool rates = kind->name == "omega" || kind->name == "omegadot";
    vector3 rate;
    // Rates come from the motion routine, with a null pointer for the one not wanted; the Euler
    // parameters it also delivers are not used here.
    if (rates) {
        Eigen::Vector4d ignored;
        element_point_rotation_motion(*point.body, point.element, s, ignored,
                                      kind->name == "omega" ? &rate : nullptr,
                                      kind->name == "omegadot" ? &rate : nullptr);
    }
    // Stays the identity for "global", and also when no coordinate body is returned, so the result
    // is then in global axes.
    matrix3 t = matrix3::Identity();
    if (frame != "global") {
        if (const structure_body_type* axes = coordinate_body(walk.context, frame)) t = axes->body_rotation_matrix;
    }

    std::array<double, 4> values{};
    const double deg = 180.0 / walk.context.pi;
    if (rates) {
        const vector3 y = t.transpose() * rate;
        values = {y(0), y(1), y(2), 0.0};
    } else {
        // Orientation of the section relative to the chosen axes; the angle formulas below all
        // read their entries from this product.
        const matrix3 c = t.transpose() * element_point_orientation(*point.body, point.element, s);
        if (kind->name == "eulerp" || kind->name == "axisangle") {
            Eigen::Vector4d e = numerics::matrix_to_euler_parameters(c);
            if (kind->name == "eulerp") {
                values = {e(0), e(1), e(2), e(3)};
            } else {
                const Eigen::Vector4d a = numerics::euler_parameters_to_axis_angle(e);
                // The conversion returns the axis first and the angle last, while the channels
                // start with the angle. No degree factor is applied here.
                values = {a(3), a(0), a(1), a(2)};
            }
        } else if (kind->name == "eulerang_xyz") {
            // Entries of c = Rx Ry Rz, where c(0,2) is sin(ty). A turn of 30 degrees about y gives
            // c(0,2) = 0.5 and so ty = 30, with tx and tz zero. The clamp keeps a rounding error
            // just beyond 1 from making asin return NaN.
            values = {std::atan2(-c(1, 2), c(2, 2)) * deg, std::asin(std::clamp(c(0, 2), -1.0, 1.0)) * deg,
                      std::atan2(-c(0, 1), c(0, 0)) * deg, 0.0};
        } else if (kind->name == "eulerang_yxz") {
            // Same approach for c = Ry Rx Rz, where c(1,2) is -sin(tx), so here x is the angle
            // limited to -90..90 degrees.
            values = {std::asin(std::clamp(-c(1, 2), -1.0, 1.0)) * deg, std::atan2(c(0, 2), c(2, 2)) * deg,
                      std::atan2(c(1, 0), c(1, 1)) * deg, 0.0};
        } else {  // proj_ang, with P = C^T
            // The rows of p are the section axes seen in the chosen frame. Each angle is taken
            // from two of their components by itself, not as part of a rotation sequence.
            const matrix3 p = c.transpose();
            values = {std::atan2(p(1, 2), p(2, 2)) * deg, std::atan2(p(2, 0), p(0, 0)) * deg,
                      std::atan2(p(0, 1), p(1, 1)) * deg, 0.0};
        }
    }

    for (int j = 0; j < kind->records; ++j) {
        walk.value.value = values[static_cast<std::size_t>(j)];
        if (walk.labels) {
            // Two characters at least: "angle" is the one longer label.
            const std::string_view name = kind->labels[static_cast<std::size_t>(j)];
            const std::string label = padded(name, std::max<std::size_t>(name.size(), 2));
            walk.value.description =
                description_of("State_rot " + kind_name + " " + label + " Mbdy:" + main_body + " E-nr: " +
                               integer_field(3, point.k) + " Z-rel:" + fixed_point_field(4, 2, point.z) + " coo: " +
                               frame + " " + record.description);
            walk.value.name = cut(kind_name + " " + label + " coo: " + padded(frame, kind->frame_width),
                                  value_name_length);
            walk.value.unit = kind->unit;
        }
        walk.send(i, j);
    }
    return kind->records;
}

}  // namespace

void evaluate_mbdy_sensors(const output_context& context, std::string_view word, output_block_type& set, bool) {
    mbdy_walk walk{context, word, set, labels_wanted(word, set), {}};
    int i = 1;
    while (i <= set.nsensors()) {
        const result_sensor_type& record = set.sensor(i);
        // Records of other families are stepped over singly.
        if (trimmed(record.word(1)) != "mbdy") {
            ++i;
            continue;
        }
        const std::string sensor = trimmed(record.word(2));
        // The steps of 3 here, and the count returned for rotations, must match the records the
        // reader lays down per sensor; otherwise the loop would land in the middle of the next
        // one.
        if (sensor == "forcevec" || sensor == "momentvec") {
            evaluate_section_load(walk, i, sensor == "momentvec");
            i += 3;
        } else if (sensor == "state" || sensor == "state_at" || sensor == "state_at2") {
            evaluate_point_state(walk, i);
            i += 3;
        } else if (sensor == "state_rot") {
            i += evaluate_rotation(walk, i);
        } else {
            ++i;
        }
    }
}

}  // namespace multibody

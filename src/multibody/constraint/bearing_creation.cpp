/*
 * Each bearing is built from generic constraints in one routine, create_bearing, which the five
 * public creators call with their kind. It first locates the two bodies and the axis, then appends
 * the constraints, then adds the sensors. For bearings with a prescribed value, the position of
 * the last constraint is kept in the input record, and the register functions later use it to
 * publish that value by name. Creation must therefore be complete before registration.
 */
#include "multibody/constraint/bearing_creation.hpp"

#include <cassert>
#include <string>

#include <Eigen/Core>

#include "multibody/constraint/bearing_sensors.hpp"
#include "multibody/constraint/body_access.hpp"
#include "multibody/constraint/constraint.hpp"
#include "multibody/constraint/creation_support.hpp"
#include "multibody/constraint/named_variables.hpp"
#include "multibody/constraint/structure.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "numerics/text.hpp"
#include "numerics/vector_algebra.hpp"

namespace multibody {

using namespace constraint_detail;
using numerics::trim_trailing_blanks;

namespace {

// In this order the kinds belong to bearing1 to bearing5.
enum class bearing_kind { free_axis, prescribed_angle, prescribed_speed, locked_axis, free_rotation };

// The two bodies, their local nodes and the bearing's unit triad.
struct bearing_frame {
    // The bodies are borrowed from the structure, not owned; k1 and k2 are node numbers within
    // those bodies, not within the main bodies the input names.
    structure_body_type* b1 = nullptr;
    structure_body_type* b2 = nullptr;
    std::int32_t k1 = 0;
    std::int32_t k2 = 0;
    Eigen::Vector3d a, u, w;
};

bearing_frame locate_bearing(structure_type& structure, std::span<const main_body_type> main_bodies,
                             const bearing_input_base& input) {
    bearing_frame f;
    // The input numbers the node within a main body. The call returns the body that holds it and
    // writes the local node number into its last argument.
    f.b1 = &body_holding_node(structure, main_bodies, input.mbdy1, input.node1, 0, f.k1);
    f.b2 = &body_holding_node(structure, main_bodies, input.mbdy2, input.node2, 0, f.k2);
    const Eigen::Vector3d v(input.bearing_vector[0], input.bearing_vector[1], input.bearing_vector[2]);
    const std::string name(trim_trailing_blanks(input.name));
    // The axis is needed in global components: 0 means it is given so already, 1 and 2 that it is
    // given in the frame of body 1 or body 2 and must be turned by that body's orientation.
    switch (input.coordinate_system) {
    case 0:
        f.a = v;
        break;
    case 1:
        f.a = body_orientation(*f.b1) * v;
        break;
    case 2:
        f.a = body_orientation(*f.b2) * v;
        break;
    default:
        numerics::stop_program_logged("Bearing " + name + ": coordinate system " +
                                      std::to_string(input.coordinate_system) + " of bearing_vector is not 0, 1 or 2");
    }
    // Without a direction there is no axis to leave free.
    if (f.a.cwiseAbs().maxCoeff() == 0.0) numerics::stop_program_logged("Bearing " + name + ": bearing_vector is zero");
    // Only the direction of the input counts: (0, 0, 2) gives the axis (0, 0, 1). The zero vector
    // had to be refused before this, as it cannot be scaled to unit length.
    numerics::complete_orthonormal_triad(f.a, f.u, f.w);
    return f;
}

// `first` counts parameters from 1: first = 4 fills param[3] to param[5].
void set_param3(constraint_type& c, int first, const Eigen::Vector3d& v) {
    for (int r = 0; r < 3; ++r) c.param[first - 1 + r] = v(r);
}

// Appends a constraint of type `code` with both ends attached. The caller still has to set its
// parameters and allocate its Jacobian.
constraint_type& bearing_constraint(structure_type& structure, const bearing_frame& f, std::int32_t code) {
    constraint_type& c = new_constraint(structure, code);
    c.body[0] = f.b1;
    c.body[1] = f.b2;
    c.node[0] = f.k1;
    c.node[1] = f.k2;
    return c;
}

void add_sensor(bearing_sensor_registry& sensors, const bearing_frame& f, const std::string& name,
                const Eigen::Vector3d& vector) {
    bearing_sensor_type& s = add_bearing_sensor(sensors);
    s.name = name.substr(0, bearing_sensor_name_length);
    s.body1 = f.b1;
    s.node1 = f.k1;
    s.body2 = f.b2;
    s.node2 = f.k2;
    s.bearing_vector = vector;
    // Comes last, when the bodies, nodes and vector of the sensor are in place.
    init_bearing_sensor(s);
}

// One bearing; returns the position (from 1) of its last constraint.
std::int32_t create_bearing(structure_type& structure, std::span<const main_body_type> main_bodies,
                            const bearing_input_base& input, bearing_kind kind, double prescribed, double disable_at,
                            bearing_sensor_registry& sensors) {
    const bearing_frame f = locate_bearing(structure, main_bodies, input);
    // References into the constraint list do not survive the next append:
    // each record is finished before the next one is made.
    allocate_constraint_jacobian(bearing_constraint(structure, f, coincident_nodes));
    // Taken after the first append, so it is the position of the coincident_nodes constraint. With
    // 10 constraints before, it is 11; a bearing1 then ends at 13 and a bearing2 at 14.
    const std::int32_t first_index = structure.n_constraints;
    if (kind == bearing_kind::locked_axis) {
        // One equation: keeping u of body 1 perpendicular to w of body 2 locks the rotation about
        // a and leaves the two about u and w.
        constraint_type& c = bearing_constraint(structure, f, perpendicular_vectors);
        set_param3(c, 1, f.u);
        set_param3(c, 4, f.w);
        allocate_constraint_jacobian(c);
    } else if (kind != bearing_kind::free_rotation) {
        // Two equations: with both normals of body 1 held perpendicular to a of body 2, the axis
        // cannot tilt and only the rotation about it remains.
        for (const Eigen::Vector3d* normal : {&f.u, &f.w}) {
            constraint_type& c = bearing_constraint(structure, f, perpendicular_vectors);
            set_param3(c, 1, *normal);
            set_param3(c, 4, f.a);
            allocate_constraint_jacobian(c);
        }
        if (kind == bearing_kind::prescribed_angle || kind == bearing_kind::prescribed_speed) {
            constraint_type& c = bearing_constraint(
                structure, f, kind == bearing_kind::prescribed_angle ? bearing_at_angle : bearing_at_speed);
            // The prescribed value goes first, in param[0], because register_prescribed_values
            // publishes that slot; u then takes param[1] to param[3] and w param[4] to param[6].
            c.param[0] = prescribed;
            set_param3(c, 2, f.u);
            set_param3(c, 5, f.w);
            allocate_constraint_jacobian(c);
        }
    }
    // bearing1 and bearing2 carry their switch-off time on every constraint.
    if (kind == bearing_kind::free_axis || kind == bearing_kind::prescribed_angle) {
        // Goes by position from the first constraint of this bearing to its last. If one were left
        // out, it would go on acting after the others had been switched off.
        for (std::int32_t i = first_index; i <= structure.n_constraints; ++i)
            structure.constraints[i - 1].disable_at = disable_at;
    }

    const std::string name(trim_trailing_blanks(input.name));
    // A locked axis leaves two rotations free, so it gets two sensors, told apart by suffix; the
    // other kinds get one, about a.
    if (kind == bearing_kind::locked_axis) {
        add_sensor(sensors, f, name + "_r1", f.u);
        add_sensor(sensors, f, name + "_r2", f.w);
    } else {
        add_sensor(sensors, f, name, f.a);
    }
    // For bearing2 and bearing3 this is the prescribed-value constraint, because it is appended
    // after the others; a constraint added behind it would break the index the callers store.
    return structure.n_constraints;
}

}  // namespace

void create_bearing1(structure_type& structure, std::span<const main_body_type> main_bodies,
                     const std::vector<bearing1_input_type>& inputs, std::int32_t count,
                     bearing_sensor_registry& sensors) {
    // `count` may be smaller than the vector but not larger; records beyond it are ignored.
    for (std::int32_t i = 0; i < count; ++i) {
        create_bearing(structure, main_bodies, inputs[i], bearing_kind::free_axis, 0.0, inputs[i].disable_at, sensors);
    }
}

void create_bearing2(structure_type& structure, std::span<const main_body_type> main_bodies,
                     std::vector<bearing2_input_type>& inputs, std::int32_t count, bearing_sensor_registry& sensors) {
    // A position is stored instead of a pointer, since creating later bearings can move the
    // constraint list.
    for (std::int32_t i = 0; i < count; ++i) {
        // The prescribed angle starts at 0; actions set it through the named variable.
        inputs[i].constraint_index = create_bearing(structure, main_bodies, inputs[i], bearing_kind::prescribed_angle,
                                                    0.0, inputs[i].disable_at, sensors);
    }
}

void create_bearing3(structure_type& structure, std::span<const main_body_type> main_bodies,
                     std::vector<bearing3_input_type>& inputs, std::int32_t count, bearing_sensor_registry& sensors) {
    for (std::int32_t i = 0; i < count; ++i) {
        // The -1.0 has no effect: create_bearing writes a switch-off time for bearing1 and
        // bearing2 only.
        inputs[i].constraint_index = create_bearing(structure, main_bodies, inputs[i], bearing_kind::prescribed_speed,
                                                    inputs[i].omegas, -1.0, sensors);
    }
}

void create_bearing4(structure_type& structure, std::span<const main_body_type> main_bodies,
                     const std::vector<bearing4_input_type>& inputs, std::int32_t count,
                     bearing_sensor_registry& sensors) {
    for (std::int32_t i = 0; i < count; ++i) {
        create_bearing(structure, main_bodies, inputs[i], bearing_kind::locked_axis, 0.0, -1.0, sensors);
    }
}

void create_bearing5(structure_type& structure, std::span<const main_body_type> main_bodies,
                     const std::vector<bearing5_input_type>& inputs, std::int32_t count,
                     bearing_sensor_registry& sensors) {
    for (std::int32_t i = 0; i < count; ++i) {
        create_bearing(structure, main_bodies, inputs[i], bearing_kind::free_rotation, 0.0, -1.0, sensors);
    }
}

namespace {

template <class Record>
void register_prescribed_values(std::int32_t count, const std::vector<Record>& inputs, structure_type& structure,
                                named_variable_registry& registry) {
    for (std::int32_t i = 0; i < count; ++i) {
        const Record& input = inputs[i];
        // Holds only once the matching create function has filled constraint_index; the assert
        // vanishes in builds with NDEBUG.
        assert(input.constraint_index >= 1 && input.constraint_index <= structure.n_constraints);
        constraint_type& c = structure.constraints[input.constraint_index - 1];
        // The registry is given the parameter itself, so a value written to the variable changes
        // the constraint directly. The name is trimmed in the same way as the target of an action,
        // which lets the two match.
        register_named_variable(registry, c.param[0], trim_trailing_blanks(input.name), "NON-DIM");
    }
}

}  // namespace

void register_bearing2_angles(std::int32_t count, const std::vector<bearing2_input_type>& inputs,
                              structure_type& structure, named_variable_registry& registry) {
    register_prescribed_values(count, inputs, structure, registry);
}

void register_bearing3_speeds(std::int32_t count, const std::vector<bearing3_input_type>& inputs,
                              structure_type& structure, named_variable_registry& registry) {
    register_prescribed_values(count, inputs, structure, registry);
}

}  // namespace multibody

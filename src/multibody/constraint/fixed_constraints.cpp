/*
 * Reads the fix0 to fix4 sub-blocks into input records and later turns those records into generic
 * constraints of the structure. Each reader hands a line handler to read_kind_sub_block, and the
 * handler sets one flag per required command; a flag still unset at "end" changes only the closing
 * log line, not the return value. The creators walk the first `count` records, find the bodies,
 * append constraints, fill them and allocate the Jacobian last. One record can give several
 * constraints: four for fix1, up to three for fix2 and fix3, one for fix0 and fix4.
 */
#include "multibody/constraint/fixed_constraints.hpp"

#include <array>

#include <Eigen/Core>

#include "multibody/constraint/body_access.hpp"
#include "multibody/constraint/constraint.hpp"
#include "multibody/constraint/creation_support.hpp"
#include "multibody/constraint/structure.hpp"
#include "numerics/vector_algebra.hpp"

namespace multibody {

using namespace constraint_detail;

namespace {

// Both spellings name the same command, so "body1" and "mbdy1" fill the same fields. The
// comparison is exact.
bool is_body_word(const std::string& word, const char* body, const char* mbdy) { return word == body || word == mbdy; }

// One real from word 2 ("disable_at", "time").
command_result read_real(const command_line_type& command, double& value) {
    int status = 0;
    read_command_parameters(command, 2, 1, &value, status);
    // parameter_failed makes read_kind_sub_block log the line and return true at once, so the
    // remaining lines of the sub-block are left unread.
    return status == 0 ? command_result::done : command_result::parameter_failed;
}

// Three flags from words 2 to 4, each truncated toward zero.
command_result read_dof(const command_file_type* current, const command_line_type& command,
                        std::array<std::int32_t, 3>& dof) {
    for (int word = 2; word <= 4; ++word) refuse_unless_rounded(current, command, word, whole_number::truncate, "flag");
    double values[3] = {0.0, 0.0, 0.0};
    int status = 0;
    read_command_parameters(command, 2, 3, values, status);
    if (status != 0) return command_result::parameter_failed;
    // The flags are collected in a local array and copied to `dof` only after all three have
    // passed. If the third word is out of range, `dof` keeps its previous three values instead of
    // a mix of old and new.
    std::array<std::int32_t, 3> flags{};
    for (int i = 0; i < 3; ++i) {
        if (!whole_parameter_in_range(command, values[i], whole_number::truncate, flags[i])) {
            return command_result::parameter_failed;
        }
    }
    dof = flags;
    return command_result::done;
}

// A name-and-node command; its flag is set once the node is stored.
command_result name_and_node(const command_file_type* current, const command_line_type& command,
                             std::span<const main_body_type> main_bodies,
                             std::string& name, std::int32_t& node, bool& given) {
    if (!read_name_and_node(current, command, main_bodies, name, node)) return command_result::parameter_failed;
    // Reached only when the node word was read, so a failed line does not count as given even
    // though its name may already be stored.
    given = true;
    return command_result::done;
}

}  // namespace

bool read_fix0(command_file_type*& current, fix0_input_type& input) {
    // The handler captures this array by reference while read_kind_sub_block views the same array
    // through a span. That is how a flag set on one line is seen when "end" is reached.
    std::array<bool, 1> given{};
    return read_kind_sub_block(current, given, "Fix0 constraint input commands read with succes",
                               "*** ERROR *** Not all needed Fix0 constraint commands present - error",
                               [&](const command_line_type& command) {
                                   const std::string& first = command.word(1);
                                   if (is_body_word(first, "body", "mbdy")) {
                                       // The name is stored unchecked. One that names no main body
                                       // comes to light only in create_fix0, when
                                       // body_holding_node looks it up.
                                       input.mbdy = command.word(2);
                                       given[0] = true;
                                       return command_result::done;
                                   }
                                   // No flag belongs to this command: without it the record keeps
                                   // the value it came with, and the sub-block still counts as
                                   // complete.
                                   if (first == "disable_at") return read_real(command, input.disable_at);
                                   return command_result::not_a_command;
                               });
}

// The main bodies are needed during reading because "last" is turned into a node count on the
// spot. A main body must therefore be in the list before a sub-block that refers to it is read.
bool read_fix1(command_file_type*& current, fix1_input_type& input, std::span<const main_body_type> main_bodies) {
    std::array<bool, 2> given{};
    return read_kind_sub_block(current, given, "Fix1 constraint input commands read with succes",
                               "*** ERROR *** Not all needed fix1 constraint commands present - error",
                               [&](const command_line_type& command) {
                                   const std::string& first = command.word(1);
                                   if (is_body_word(first, "body1", "mbdy1")) {
                                       // The two body commands may come in either order, as each
                                       // has its own flag. A repeated command overwrites the name
                                       // and node read before.
                                       return name_and_node(current, command, main_bodies, input.mbdy1, input.node1,
                                                            given[0]);
                                   }
                                   if (is_body_word(first, "body2", "mbdy2")) {
                                       return name_and_node(current, command, main_bodies, input.mbdy2, input.node2,
                                                            given[1]);
                                   }
                                   if (first == "disable_at") return read_real(command, input.disable_at);
                                   return command_result::not_a_command;
                               });
}

bool read_fix2(command_file_type*& current, fix2_input_type& input) {
    std::array<bool, 2> given{};
    return read_kind_sub_block(current, given, "fix2 constraint input commands read with succes",
                               "*** ERROR *** Not all needed fix2 constraint commands present - error",
                               [&](const command_line_type& command) {
                                   const std::string& first = command.word(1);
                                   // fix2 always acts at node 1: a node word is not read.
                                   if (is_body_word(first, "body", "mbdy")) {
                                       input.mbdy = command.word(2);
                                       given[0] = true;
                                       return command_result::done;
                                   }
                                   if (first == "dof") {
                                       const command_result result = read_dof(current, command, input.dof);
                                       // Set once three flags are stored, whatever their values.
                                       // "dof 0 0 0" thus completes the sub-block, yet create_fix2
                                       // then skips all three directions and appends nothing.
                                       if (result == command_result::done) given[1] = true;
                                       return result;
                                   }
                                   return command_result::not_a_command;
                               });
}

bool read_fix3(command_file_type*& current, fix3_input_type& input, std::span<const main_body_type> main_bodies) {
    std::array<bool, 2> given{};
    return read_kind_sub_block(current, given, "fix3 constraint input commands read with succes",
                               "*** ERROR *** Not all needed fix3 constraint commands present - error",
                               [&](const command_line_type& command) {
                                   const std::string& first = command.word(1);
                                   if (is_body_word(first, "body", "mbdy")) {
                                       return name_and_node(current, command, main_bodies, input.mbdy, input.node,
                                                            given[0]);
                                   }
                                   if (first == "dof") {
                                       const command_result result = read_dof(current, command, input.dof);
                                       // As in fix2, this records that the command was read, not
                                       // that an axis is locked; create_fix3 decides that from the
                                       // values.
                                       if (result == command_result::done) given[1] = true;
                                       return result;
                                   }
                                   return command_result::not_a_command;
                               });
}

bool read_fix4(command_file_type*& current, fix4_input_type& input, std::span<const main_body_type> main_bodies) {
    std::array<bool, 2> given{};
    return read_kind_sub_block(current, given, "fix4 constraint input commands read with succes",
                               "*** ERROR *** Not all needed fix4 constraint commands present - error",
                               [&](const command_line_type& command) {
                                   const std::string& first = command.word(1);
                                   if (is_body_word(first, "body1", "mbdy1")) {
                                       return name_and_node(current, command, main_bodies, input.mbdy1, input.node1,
                                                            given[0]);
                                   }
                                   if (is_body_word(first, "body2", "mbdy2")) {
                                       return name_and_node(current, command, main_bodies, input.mbdy2, input.node2,
                                                            given[1]);
                                   }
                                   // Optional like disable_at. The value ends up in the first
                                   // parameter of the constraint that create_fix4 makes.
                                   if (first == "time") return read_real(command, input.time);
                                   return command_result::not_a_command;
                               });
}

void create_fix0(structure_type& structure, std::span<const main_body_type> main_bodies,
                 const std::vector<fix0_input_type>& inputs, std::int32_t count) {
    // `count` must not exceed the number of inputs, since the indexing is unchecked here and in
    // the other creators. A count of zero appends nothing.
    for (std::int32_t i = 0; i < count; ++i) {
        const fix0_input_type& input = inputs[i];
        constraint_type& c = new_constraint(structure, fixed_body_frame);
        std::int32_t local_node = 0;
        // The lookup is asked for main-body node 1. The local node it returns is dropped, because
        // this kind is given a body but no node.
        c.body[0] = &body_holding_node(structure, main_bodies, input.mbdy, 1, 0, local_node);
        // Follows the body assignment because a Jacobian block has one row for each degree of
        // freedom of its body. The other creators keep the same order.
        allocate_constraint_jacobian(c);
        c.disable_at = input.disable_at;
    }
}

void create_fix1(structure_type& structure, std::span<const main_body_type> main_bodies,
                 const std::vector<fix1_input_type>& inputs, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        const fix1_input_type& input = inputs[i];
        std::int32_t m1 = 0;
        std::int32_t m2 = 0;
        // Both bodies are found once, before any record is appended, and shared by the four
        // constraints below.
        structure_body_type& b1 =
            body_holding_node(structure, main_bodies, input.mbdy1, input.node1, input.next_body1, m1);
        structure_body_type& b2 =
            body_holding_node(structure, main_bodies, input.mbdy2, input.node2, input.next_body2, m2);
        // Pairs of body 1's frame axes (global, at creation): perpendicular
        // now, so their three dot products lock the relative rotation as it
        // stands.
        const Eigen::Matrix3d axes = body_orientation(b1);
        // Each pair locks the rotation about the axis it leaves out: a relative turn about axis 2
        // moves axis 0 towards or away from axis 1, so their dot product leaves zero. Pair {0, 1}
        // thus holds axis 2, {0, 2} holds axis 1 and {1, 2} holds axis 0.
        const std::array<std::array<int, 2>, 3> pairs = {{{0, 1}, {0, 2}, {1, 2}}};
        // Turn 0 ties the positions of the two nodes, and turns 1 to 3 tie the rotation, one pair
        // of axes each.
        for (int k = 0; k < 4; ++k) {
            constraint_type& c = new_constraint(structure, k == 0 ? coincident_nodes : perpendicular_vectors);
            c.body[0] = &b1;
            c.body[1] = &b2;
            c.node[0] = m1;
            c.node[1] = m2;
            // The coincident-nodes record gets no vectors. create_fix4 uses the first parameter of
            // that same kind for its time, so here it is left as allocated.
            if (k > 0) {
                const auto [first, second] = pairs[k - 1];
                for (int r = 0; r < 3; ++r) {
                    // Parameters 0 to 2 hold the first vector and 3 to 5 the second. For k = 2 the
                    // pair is {0, 2}, so column 0 of `axes` goes to entries 0 to 2 and column 2 to
                    // entries 3 to 5.
                    c.param[r] = axes(r, first);
                    c.param[3 + r] = axes(r, second);
                }
            }
            allocate_constraint_jacobian(c);
            // All four records receive the same value, so that the joint is disabled as a whole
            // and not left partly locked.
            c.disable_at = input.disable_at;
        }
    }
}

void create_fix2(structure_type& structure, std::span<const main_body_type> main_bodies,
                 const std::vector<fix2_input_type>& inputs, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        const fix2_input_type& input = inputs[i];
        for (std::int32_t direction = 1; direction <= 3; ++direction) {
            // Only the exact value 1 fixes a direction; 2 or -1 counts as free, just like 0. Flags
            // 1 0 1 give two records, with directions 1 and 3.
            if (input.dof[direction - 1] != 1) continue;
            constraint_type& c = new_constraint(structure, fixed_body_coordinate);
            std::int32_t local_node = 0;
            c.body[0] = &body_holding_node(structure, main_bodies, input.mbdy, input.node, 0, local_node);
            // Numbered from 1, unlike the index into `dof`.
            c.direction = direction;
            allocate_constraint_jacobian(c);
        }
    }
}

void create_fix3(structure_type& structure, std::span<const main_body_type> main_bodies,
                 const std::vector<fix3_input_type>& inputs, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        const fix3_input_type& input = inputs[i];
        for (std::int32_t axis = 1; axis <= 3; ++axis) {
            // The same test as in create_fix2, here applied to rotation axes: each flag equal to 1
            // adds one record.
            if (input.dof[axis - 1] != 1) continue;
            constraint_type& c = new_constraint(structure, perpendicular_vectors);
            std::int32_t local_node = 0;
            structure_body_type& body =
                body_holding_node(structure, main_bodies, input.mbdy, input.node, 0, local_node);
            // Two unit vectors normal to the global axis: the first turns with
            // the body, the second stays in the ground, so their dot product
            // locks the rotation about that axis.
            Eigen::Vector3d a = Eigen::Vector3d::Unit(axis - 1);
            Eigen::Vector3d u;
            Eigen::Vector3d w;
            numerics::complete_orthonormal_triad(a, u, w);
            // create_fix1 uses this kind with two bodies. Here there is only one and the second
            // vector belongs to the ground, so the count is set before the Jacobian is allocated
            // and body entry 1 is not filled.
            c.nbodies = 1;
            c.body[0] = &body;
            c.node[0] = local_node;
            for (int r = 0; r < 3; ++r) {
                // The order matters: u, in entries 0 to 2, is the vector that turns with the body,
                // and w, in entries 3 to 5, is the one that stays fixed.
                c.param[r] = u(r);
                c.param[3 + r] = w(r);
            }
            allocate_constraint_jacobian(c);
        }
    }
}

void create_fix4(structure_type& structure, std::span<const main_body_type> main_bodies,
                 const std::vector<fix4_input_type>& inputs, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        const fix4_input_type& input = inputs[i];
        // A single record ties the positions only. Unlike fix1, no perpendicular vectors are
        // added, so the two nodes may still turn relative to each other.
        constraint_type& c = new_constraint(structure, coincident_nodes);
        std::int32_t m1 = 0;
        std::int32_t m2 = 0;
        // The reference `c` stays valid across both lookups because they append no constraint. A
        // node that is not found stops the model, so the half-filled record is not used.
        c.body[0] = &body_holding_node(structure, main_bodies, input.mbdy1, input.node1, input.next_body1, m1);
        c.body[1] = &body_holding_node(structure, main_bodies, input.mbdy2, input.node2, input.next_body2, m2);
        c.node[0] = m1;
        c.node[1] = m2;
        c.param[0] = input.time;
        allocate_constraint_jacobian(c);
    }
}

}  // namespace multibody

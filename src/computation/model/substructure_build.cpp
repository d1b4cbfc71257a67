/*
 * Turns the main bodies named in the korvalin2 block into the three substructures of the linear
 * model, with their elements, masses, operating points and damping data. The steps share the
 * linear model in the context and depend on their order. The records are created first, which
 * clears earlier contents, and the build then fills bodies, elements and the relative triads of
 * point 0. Placing the masses needs the absolute triads of point 0 as well, so these must be
 * computed in between. The operating points are copies of point 0 and come after it is complete,
 * and the decrements need final DOF counts. The warning about bodies left out only reads the input
 * model.
 */
#include "computation/model/substructure_build.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "computation/model/bearing_roles.hpp"
#include "computation/model/model_kinematics.hpp"
#include "computation/model/steady_state_copy.hpp"
#include "multibody/body/main_body_lookup.hpp"
#include "multibody/constraint/constraint.hpp"
#include "numerics/log.hpp"
#include "numerics/misc_mat_fcn.hpp"
#include "numerics/text.hpp"

namespace computation {

namespace {

// A half turn about the y axis: (1, 2, 3) becomes (-1, 2, -3). Its determinant is +1, so a
// rotation multiplied by it stays a proper rotation, and y components keep their sign.
const matrix3& global_flip() {
    static const matrix3 flip = vector3(-1.0, 1.0, -1.0).asDiagonal();
    return flip;
}

// Rounds every entry to -1, 0 or +1 (|f| <= 0.5 gives 0).
matrix3 round_frame(const matrix3& f) {
    matrix3 s;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            const double v = f(r, c);
            s(r, c) = v > 0.5 ? 1.0 : (v < -0.5 ? -1.0 : 0.0);
        }
    }
    return s;
}

// A signed permutation of determinant +1: one non-zero entry in every row
// and column, and a proper rotation.
bool is_proper_signed_permutation(const matrix3& s) {
    // The entries must already be rounded to -1, 0 or +1. Then a row whose absolute values add up
    // to exactly 1 has one non-zero entry, and the exact comparison is not upset by round-off.
    for (int k = 0; k < 3; ++k) {
        if (s.row(k).cwiseAbs().sum() != 1.0 || s.col(k).cwiseAbs().sum() != 1.0) return false;
    }
    // The determinant of a signed permutation is +1 or -1, so the sign alone separates a rotation
    // from a mirrored frame.
    return s.determinant() > 0.0;
}

// The angle between two vectors as the arc cosine of their dot product (the
// vectors are unit columns of a rotation); the argument is clamped so that
// rounding cannot give NaN, which would pass every comparison.
double angle_between(const vector3& a, const vector3& b) {
    return std::acos(std::clamp(a.dot(b), -1.0, 1.0));
}

std::span<const multibody::main_body_type> main_bodies_of(const multibody::multibody_model& model) {
    return {model.topology->main_bodies.data(), model.topology->main_bodies.size()};
}

const multibody::main_body_type& main_body_named(translation_context& context, const std::string& name) {
    return multibody::find_main_body(*context.model.topology, name);
}

// The multibody body holding element k of the main body, and the element.
struct located_element {
    const multibody::structure_body_type* body = nullptr;
    const multibody::beam_element_type* element = nullptr;
};

located_element locate_element(translation_context& context, const std::string& name, int k) {
    const std::span<const multibody::structure_body_type> bodies(context.model.structure.bodies.data(),
                                                                context.model.structure.bodies.size());
    // Starts at 0, outside the 1-based range of element numbers, so that a lookup that leaves it
    // untouched fails the range test below.
    std::int32_t local = 0;
    // A lookup that finds no body writes its own error line.
    const numerics::error_lines_since lookup_lines;
    const auto* body = multibody::find_body_by_element(main_bodies_of(context.model), bodies, name, k, local);
    if (body == nullptr || local < 1 || static_cast<std::size_t>(local) > body->elements.size()) {
        throw translation_failure("No element " + std::to_string(k) + " in main body " + name, lookup_lines);
    }
    return {body, &body->elements[static_cast<std::size_t>(local - 1)]};
}

// The axisymmetry of a shaft element, compared exactly.
bool axisymmetric(const element_type& e) {
    return e.i_x == e.i_y && e.ri_x == e.ri_y && e.x_cg == 0.0 && e.y_cg == 0.0 && e.mass_pitch == 0.0 &&
           e.x_sh == 0.0 && e.y_sh == 0.0;
}

void copy_section(element_type& to, const multibody::beam_element_type& from) {
    const auto& s = from.section;
    // The masses are counted upwards from this zero when they are placed.
    to.nconc = 0;
    to.m = s.m;
    to.x_cg = s.x_cg;
    to.y_cg = s.y_cg;
    to.x_sh = s.x_sh;
    to.y_sh = s.y_sh;
    to.e_modulus = s.E;
    to.g_modulus = s.G;
    to.i_x = s.Ix;
    to.i_y = s.Iy;
    to.k_torsion = s.K;
    to.k_x = s.kx;
    to.k_y = s.ky;
    to.area = s.A;
    to.ri_x = s.ri_x;
    to.ri_y = s.ri_y;
    // The section interpolation leaves the product radius at 0, so the mass
    // axes are not pitched.
    to.mass_pitch = std::atan2(s.ri_xy, std::sqrt(s.ri_x * s.ri_x + s.ri_y * s.ri_y));
    to.damping = from.element_damping_coefficients;
}

// The added mass of the main body over its elements' end-node motions: each
// multibody body's matrix without its reference rows (its first node) is
// its elastic block and goes onto that body's own elements.
void copy_added_mass(body_type& body, const multibody::main_body_type& mb,
                     const std::vector<multibody::structure_body_type>& bodies) {
    body.has_added_mass = k_false;
    Eigen::Index offset = 0;
    const Eigen::Index order = 6 * static_cast<Eigen::Index>(body.nelem);
    // The offset advances by the size of each body's elements, whether or not the body has added
    // mass, so that later blocks stay on their own rows.
    for (const std::int32_t index : mb.body_indices) {
        const auto& b = bodies[static_cast<std::size_t>(index)];
        const Eigen::Index own = 6 * static_cast<Eigen::Index>(b.elements.size());
        if (b.added_mass && b.added_mass->rows() > 0) {
            // Allocated at the first body that has added mass. Later bodies write only their own
            // diagonal block, so the coupling between different bodies stays zero.
            if (!is_true(body.has_added_mass)) body.added_mass = Eigen::MatrixXd::Zero(order, order);
            body.has_added_mass = k_true;
            // The smallest of three limits: the matrix without its 6 reference rows, the rows of
            // the body's own elements, and the room left in the main body. A body of 3 elements
            // has 4 nodes and 24 rows; 24 - 6 = 18 = 6 * 3, and the whole elastic block is copied.
            const Eigen::Index n = std::min({b.added_mass->rows() - 6, own, order - offset});
            if (n > 0) body.added_mass.block(offset, offset, n, n) = b.added_mass->block(6, 6, n, n);
        }
        offset += own;
    }
}

}  // namespace

void create_model_records(translation_context& context) {
    linear_model& lm = context.result;
    // Point 0 is the state as modelled and points 1..nop are the operating points, so nop = 5
    // gives 6 records. The structural matrices use the same index.
    const auto points = static_cast<std::size_t>(lm.nop) + 1;
    for (auto& sub : lm.substructures) {
        sub = substructure_type{};
        sub.state.assign(points, steady_state_type{});
    }
    lm.structural_matrices.assign(points, structural_matrices_type{});
    lm.substructure(1).state[0].head_values = {0.0, 0.0, 0.0};
}

void build_substructures(translation_context& context) {
    linear_model& lm = context.result;
    const matrix3& flip = global_flip();
    const double right_angle = 90.0 * translation_deg_to_rad;
    // The orientation reached so far along the chain. It is carried over elements, bodies and
    // substructures without a reset, so the three loops must run in chain order.
    matrix3 running = matrix3::Identity();
    std::string previous_name;
    for (int i = 1; i <= 3; ++i) {
        const auto& definition = context.model.korvalin2.substructure_inputs[static_cast<std::size_t>(i - 1)];
        substructure_type& sub = lm.substructure(i);
        sub.nbodies = definition.main_body_count;
        sub.body.assign(static_cast<std::size_t>(sub.nbodies), body_type{});
        steady_state_type& state = sub.state[0];
        state.body.assign(static_cast<std::size_t>(sub.nbodies), body_state_type{});
        for (int j = 1; j <= sub.nbodies; ++j) {
            const std::string& name = definition.main_body_names[static_cast<std::size_t>(j - 1)];
            const multibody::main_body_type& mb = main_body_named(context, name);
            body_type& body = sub.body[static_cast<std::size_t>(j - 1)];
            body_state_type& body_state = state.body[static_cast<std::size_t>(j - 1)];
            body.name = name;
            const int nelem = mb.nnodes - 1;
            // The orientation of the first multibody body of the main body.
            const matrix3 a = nelem >= 1 ? locate_element(context, name, 1).body->body_rotation_matrix
                                         : matrix3::Identity();
            if (j == 1) {
                // The orientation of the first body seen from the end of the preceding
                // substructure, rounded to the nearest axes. A turn of 20 degrees about one axis
                // has entries 0.94 and 0.34, which round to 1 and 0 and pass. At 45 degrees the
                // entries are 0.71, two in a row round to 1, and the frame is rejected.
                const matrix3 s = round_frame(running.transpose() * flip * a);
                if (!is_proper_signed_permutation(s)) {
                    fail_translation(translation_message("Error: The frame of substructure no. ", i,
                                                         " is not aligned with the frame it starts from.", 1));
                }
                sub.relative_triad = s;
                // From here the columns of running are the axes of the substructure, which the two
                // direction tests below read. They must come before the body's own rotation is
                // multiplied in.
                running = running * s;
                const vector3 e_y(0.0, 1.0, 0.0);
                if (i == 2 && angle_between(running.col(2), -e_y) > right_angle) {
                    fail_translation("Error: The e3 vector (unit vector of z-coordinate) of shaft substructure system "
                                     "must go upwind.");
                }
                if (i == 3 && angle_between(running.col(1), e_y) > right_angle) {
                    fail_translation("Error: The e2 vector (unit vector of y-coordinate) of rotor substructure system "
                                     "must go downwind.");
                }
            }
            // What is left between the frame reached so far and the body: for a first body the
            // tilt that the rounding took out, for a later one the turn from the last element
            // before it. Multiplying it in makes running equal to flip * a, so rounding does not
            // build up along the chain.
            const matrix3 c = running.transpose() * flip * a;
            body.relative_triad = c;
            body_state.relative_triad = c;
            running = running * c;

            // Called while previous_name still names the body before this one in the chain. For
            // the first body of the shaft or rotor that is the last body of an earlier
            // substructure, and for the very first body it is empty. The elements of the body are
            // not there yet.
            make_bearings(context, i, previous_name, body);

            // A main body without nodes would give -1 elements; it counts as having none.
            body.nelem = std::max(nelem, 0);
            body.element.assign(static_cast<std::size_t>(body.nelem), element_type{});
            body_state.element.assign(static_cast<std::size_t>(body.nelem), element_state_type{});
            matrix3 previous_frame = matrix3::Identity();
            const multibody::structure_body_type* last_body = nullptr;
            for (int k = 1; k <= body.nelem; ++k) {
                const located_element found = locate_element(context, name, k);
                last_body = found.body;
                element_type& element = body.element[static_cast<std::size_t>(k - 1)];
                copy_section(element, *found.element);
                // Needs the section copied just above, since the test also covers the mass pitch
                // derived there.
                if (i == 2 && !axisymmetric(element)) {
                    fail_translation("Error: The elements on shaft must axis-seymmetric.");
                }
                element.length = found.element->geometry.length;
                // The curve length up to the end of the element, not its start: lengths 2, 3 and 4
                // give 2, 5 and 9.
                element.curve_s = k == 1 ? element.length
                                         : body.element[static_cast<std::size_t>(k - 2)].curve_s + element.length;
                const matrix3& frame = found.element->geometry.element_frame;
                // The turn from the element before. In the product over elements 1..k each
                // previous frame cancels against its transpose, so the chain arrives at frame k;
                // for element 1 the turn is the frame itself.
                const matrix3 r = previous_frame.transpose() * frame;
                element.relative_triad = r;
                element_state_type& element_state = body_state.element[static_cast<std::size_t>(k - 1)];
                element_state = element_state_type{};
                element_state.relative_triad = r;
                previous_frame = frame;
                running = running * r;
                // Taken once, at the first element of the first shaft body: the sign of the y
                // component of that element's z axis, before later elements turn the chain
                // further.
                if (i == 2 && j == 1 && k == 1) lm.shaft_axis_negative_y = running(1, 2) < 0.0 ? k_true : k_false;
            }
            // When a main body was cut into several bodies, the one holding its last element
            // supplies these values. A main body without elements keeps the defaults. A damping
            // word shorter than three letters is taken whole.
            if (last_body != nullptr) {
                body.gravity = last_body->body_gravity;
                body.damping_code = last_body->damping_kind.substr(0, 3);
            }
            copy_added_mass(body, mb, context.model.structure.bodies);
            previous_name = name;
        }
    }
}

void place_concentrated_masses(translation_context& context) {
    linear_model& lm = context.result;
    for (int i = 1; i <= 3; ++i) {
        substructure_type& sub = lm.substructure(i);
        for (std::size_t j = 0; j < sub.body.size(); ++j) {
            body_type& body = sub.body[j];
            const multibody::main_body_type& mb = main_body_named(context, body.name);
            const auto& masses = mb.concentrated_masses;
            // A negative count is taken as zero, and a count above the length of the list is cut
            // to it, so the loops below stay within the list.
            const auto count = std::min(static_cast<std::size_t>(std::max(mb.n_concentrated_masses, 0)), masses.size());
            // Element of a mass: node n >= 2 is the end node of element n - 1,
            // node 1 the first node of element 1.
            auto element_of = [](const multibody::concentrated_mass_type& m) { return std::max(m.node - 1, 1); };
            // The first of two passes checks the nodes and counts the masses of each element, so
            // that every list gets its size once; the second fills the lists in input order.
            for (std::size_t q = 0; q < count; ++q) {
                const auto& m = masses[q];
                // With 5 nodes and 4 elements, nodes 1 and 2 belong to element 1 and node 5 to
                // element 4. In a main body of one node there is no element to carry a mass, so
                // even node 1 fails by the last condition.
                if (m.node > mb.nnodes || m.node < 1 || element_of(m) > body.nelem) {
                    fail_translation("Error: The requested node for concentrated mass does not exist.");
                }
                // Counts on from the zero set when the section was copied. Running this step again
                // without a rebuild would count the masses twice.
                ++body.element[static_cast<std::size_t>(element_of(m) - 1)].nconc;
            }
            for (auto& element : body.element) element.conc_mass.assign(static_cast<std::size_t>(element.nconc), {});
            std::vector<std::size_t> filled(body.element.size(), 0);
            const body_state_type& body_state = sub.state[0].body[j];
            for (std::size_t q = 0; q < count; ++q) {
                const auto& m = masses[q];
                const auto k = static_cast<std::size_t>(element_of(m) - 1);
                // The element frame in body coordinates.
                const matrix3 frame = body_state.triad.transpose() * body_state.element[k].triad;
                element_mass_type& placed = body.element[k].conc_mass[filled[k]++];
                // The transpose takes the offset from body to element coordinates. In an element
                // turned 90 degrees about z, the offset (1, 0, 0) becomes (0, -1, 0).
                placed.position = frame.transpose() * vector3(m.offset[0], m.offset[1], m.offset[2]);
                // Tells the two ends of element 1 apart, as nodes 1 and 2 both land there: 0 is
                // its first node, 1 the end node.
                placed.zrel = m.node == 1 ? 0.0 : 1.0;
                placed.mass = m.mass;
                // The inertia tensor of the mass: the file's products of
                // inertia are the sums m x y, m x z, m y z, which the tensor
                // holds negated (as the multibody library reads them), so that
                // 1/2 w.J w is the kinetic energy of the mass turning at w. The
                // element's inertia fields 4..6 are the turned tensor's entries
                // (1,2), (1,3), (2,3), the products negated.
                matrix3 tensor;
                tensor << m.inertia[0], -m.products[0], -m.products[1],  //
                    -m.products[0], m.inertia[1], -m.products[2],        //
                    -m.products[1], -m.products[2], m.inertia[2];
                const matrix3 turned = frame.transpose() * tensor * frame;
                placed.inertia = {turned(0, 0), turned(1, 1), turned(2, 2), turned(0, 1), turned(0, 2), turned(1, 2)};
                if (i == 2) {
                    // An offset of zero stays exactly zero when turned, so the comparison needs no
                    // tolerance.
                    if (placed.position.x() != 0.0 || placed.position.y() != 0.0 || placed.position.z() != 0.0) {
                        fail_translation("Error: The concentrated mass on shaft must placed in (0,0,0).");
                    }
                    // Turning the tensor into the element frame of a tilted
                    // shaft leaves round-off of some machine epsilons of its
                    // largest entry in the entries that vanish: the tolerance
                    // follows that size (1e-9 of it, six orders above the
                    // round-off, far below any real asymmetry), and is 1e-6
                    // for an inertia below 1000 kg m^2.
                    const double size = turned.diagonal().cwiseAbs().maxCoeff();
                    // A largest entry of 5e6 gives a tolerance of 5e-3; for one of 100 the product
                    // is 1e-7 and the floor of 1e-6 applies.
                    const double tolerance = std::max(1e-6, 1e-9 * size);
                    // Symmetry about the element's z axis: equal inertias about x and y and no
                    // products. The inertia about z itself may have any value.
                    if (std::abs(turned(0, 0) - turned(1, 1)) > tolerance || std::abs(turned(0, 1)) > tolerance ||
                        std::abs(turned(0, 2)) > tolerance || std::abs(turned(1, 2)) > tolerance) {
                        fail_translation("Error: The concentrated mass on shaft must axis-symmetric.");
                    }
                }
                // Logged once for each mass. The mass stays in its element's list and count.
                if (i == 3) numerics::log_text("Warning: The concentrated masses on rotor are not implemented.");
            }
        }
    }
}

void create_operational_point_states(translation_context& context) {
    linear_model& lm = context.result;
    for (int i = 1; i <= 3; ++i) {
        substructure_type& sub = lm.substructure(i);
        for (int p = 1; p <= lm.nop; ++p) {
            // A fresh record for each point, so that it takes over only geometry and deflection
            // from point 0 and none of its results.
            steady_state_type copy;
            copy_steady_state(copy, sub.state[0], sub);
            sub.state[static_cast<std::size_t>(p)] = std::move(copy);
        }
    }
    substructure_type& rotor = lm.substructure(3);
    for (int p = 1; p <= lm.nop; ++p) {
        if (!rotor.body.empty()) {
            // Starts from the triad as built, not from the one in the state, so the pitch replaces
            // any earlier one instead of adding to it. Only the last rotor body is turned, and
            // point 0 keeps its own pitch.
            rotor.state[static_cast<std::size_t>(p)].body.back().relative_triad =
                rotor.body.back().relative_triad * numerics::rot3_matrix(context.points.pitch(p));
        }
        // The triads and positions copied from point 0 belong to the unpitched blade, so this call
        // has to follow the change of the relative triad.
        element_position_rotation(lm, p);
    }
}

void warn_main_bodies_left_out(const translation_context& context) {
    const multibody::multibody_model& model = context.model;
    if (!model.topology) return;
    static constexpr std::array<const char*, 3> sub_blocks = {
        "ground_fixed_substructure", "rotating_axissym_substructure", "rotating_threebladed_substructure"};
    const auto& main_bodies = model.topology->main_bodies;
    const std::size_t none = main_bodies.size();
    // Gives the index of the first main body of that name, trailing blanks ignored, or the list
    // size, which is no valid index, when there is none.
    const auto index_of = [&](std::string_view name) {
        const std::string_view wanted = numerics::trim_trailing_blanks(name);
        for (std::size_t k = 0; k < main_bodies.size(); ++k) {
            if (numerics::trim_trailing_blanks(main_bodies[k].name) == wanted) return k;
        }
        return none;
    };

    // The substructure (1..3) of every main body, 0 for none.
    std::vector<int> substructure_of(main_bodies.size(), 0);
    for (int i = 1; i <= 3; ++i) {
        const auto& definition = model.korvalin2.substructure_inputs[static_cast<std::size_t>(i - 1)];
        const int count = std::clamp(definition.main_body_count, 0, multibody::max_substructure_main_bodies);
        for (int j = 0; j < count; ++j) {
            const std::size_t k = index_of(definition.main_body_names[static_cast<std::size_t>(j)]);
            // A main body named more than once keeps the first substructure that names it.
            if (k != none && substructure_of[k] == 0) substructure_of[k] = i;
        }
    }

    // Main bodies joined by a constraint of the built structure (whatever its
    // kind, a plug-in's included), through the bodies each main body was cut into.
    const auto& bodies = model.structure.bodies;
    std::vector<std::size_t> owner(bodies.size(), none);
    for (std::size_t k = 0; k < main_bodies.size(); ++k) {
        for (const std::int32_t b : main_bodies[k].body_indices) {
            if (b >= 0 && static_cast<std::size_t>(b) < bodies.size()) owner[static_cast<std::size_t>(b)] = k;
        }
    }
    std::vector<std::vector<std::size_t>> joined(main_bodies.size());
    for (const multibody::constraint_type& constraint : model.structure.constraints) {
        std::vector<std::size_t> owners;
        for (const multibody::structure_body_type* body : constraint.body) {
            // Only a pointer into the body list can be turned into an index, so null and bodies
            // held elsewhere are passed over.
            if (body == nullptr || body < bodies.data() || body >= bodies.data() + bodies.size()) continue;
            const std::size_t k = owner[static_cast<std::size_t>(body - bodies.data())];
            if (k != none && std::find(owners.begin(), owners.end(), k) == owners.end()) owners.push_back(k);
        }
        // Enters each join in both directions and once only: owners 2 and 5 put 5 in the list of 2
        // and 2 in the list of 5. A constraint within a single main body has one owner and joins
        // nothing.
        for (const std::size_t a : owners) {
            for (const std::size_t b : owners) {
                if (a != b && std::find(joined[a].begin(), joined[a].end(), b) == joined[a].end()) {
                    joined[a].push_back(b);
                }
            }
        }
    }

    // The linear model formulates the blade of the rotor substructure and
    // repeats it: the other blades of the rotor, and the bodies left out that
    // are joined to them through one another (their hubs), are not left out
    // but stand where the repeated blade does. Only when some blade of the
    // rotor is in a substructure.
    std::vector<std::size_t> blades;
    for (const auto& input : model.aero.inputs) {
        for (const auto& link : input.blade_links) {
            const std::size_t k = index_of(link.link);
            if (k != none) blades.push_back(k);
        }
    }
    std::vector<bool> repeated(main_bodies.size(), false);
    const bool blade_formulated =
        std::any_of(blades.begin(), blades.end(), [&](std::size_t k) { return substructure_of[k] != 0; });
    if (blade_formulated) {
        std::vector<std::size_t> open;
        for (const std::size_t k : blades) {
            if (substructure_of[k] == 0 && !repeated[k]) {
                repeated[k] = true;
                open.push_back(k);
            }
        }
        // Spreads from the other blades along the joins and stops at main bodies that are in a
        // substructure. With blade 1 in the rotor, blade 2 marks its left-out hub, and the shaft
        // behind the hub ends the search. A body is marked before it is pushed, so each enters the
        // list at most once and the loop ends.
        while (!open.empty()) {
            const std::size_t k = open.back();
            open.pop_back();
            for (const std::size_t other : joined[k]) {
                if (substructure_of[other] == 0 && !repeated[other]) {
                    repeated[other] = true;
                    open.push_back(other);
                }
            }
        }
    }

    for (std::size_t k = 0; k < main_bodies.size(); ++k) {
        if (substructure_of[k] != 0 || repeated[k]) continue;
        std::string joins;
        int count = 0;
        for (const std::size_t other : joined[k]) {
            // Joins to other left-out bodies are not reported. The test also keeps the index into
            // sub_blocks from becoming -1.
            if (substructure_of[other] == 0) continue;
            joins += (count++ == 0 ? "" : ", ") + std::string(numerics::trim_trailing_blanks(main_bodies[other].name)) +
                     " (" + sub_blocks[static_cast<std::size_t>(substructure_of[other] - 1)] + ")";
        }
        const std::string how = count == 0 ? "and no constraint joins it to a main body of a substructure"
                                : count == 1 ? "though a constraint joins it to main body " + joins
                                             : "though constraints join it to main bodies " + joins;
        numerics::log("*** WARNING *** Main body ", numerics::trim_trailing_blanks(main_bodies[k].name),
                      " is in no substructure of the korvalin2 block, ", how, ": the linear model leaves it out");
    }
}

void copy_log_decrements(translation_context& context) {
    for (int i = 1; i <= 3; ++i) {
        const auto& definition = context.model.korvalin2.substructure_inputs[static_cast<std::size_t>(i - 1)];
        const int n = std::min(definition.log_decrement_count, static_cast<std::int32_t>(definition.log_decrements.size()));
        for (body_type& body : context.result.substructure(i).body) {
            // The decrement list and matrix are not cleared here, so the count and the flags
            // decide whether they hold anything.
            if (n <= 0) {
                body.nlog_decrements = 0;
                body.has_log_decrements = k_false;
                body.damping_tuning_pending = k_false;
                continue;
            }
            body.nlog_decrements = n;
            // Every body of the substructure gets the same decrements, as the input gives them per
            // substructure.
            body.log_decrements.assign(definition.log_decrements.begin(), definition.log_decrements.begin() + n);
            // One row fewer for each bearing, so ndofs and nbearings must both be final before
            // this step.
            const Eigen::Index order = body.ndofs - body.nbearings;
            body.damping_matrix = Eigen::MatrixXd::Zero(order, order);
            body.has_log_decrements = k_true;
            // The damping matrix is still all zeros here; the flag marks that its values are yet
            // to be found.
            body.damping_tuning_pending = k_true;
        }
    }
}

}  // namespace computation

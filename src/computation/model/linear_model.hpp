#pragma once
// The linear model of the turbine: three substructures (1 ground-fixed tower
// and nacelle, 2 rotating axisymmetric shaft, 3 rotating rotor formulated for
// one blade), their bodies, bearings and elements, the steady states of every
// operational point with their body and element states, the per-point
// structural matrices, the degree-of-freedom map and the counts.
//
// One `linear_model` is built by each model translation
// (velk2_model_translation) and belongs to the open model; the kinematics,
// the structural and aerodynamic matrices, the system assembly, the analyses,
// the result writers and the turbine view read it and update states and
// matrices in place. Nothing of it is shared with another model.
//
// Conventions of every record here:
// - Field order is the declared order of the records (the interpolated
//   element file and other writers take fields by position); do not reorder.
// - Reals are double; angles in rad, lengths in m, masses in kg, moduli in
//   Pa, rotor speeds in rad/s.
// - A logical is an int32 holding -1 (true) or 0 (false); readers test bit 0.
// - 3x3 matrices are column-major (Eigen's default). A triad's columns are
//   the unit vectors e1, e2, e3 of a frame in the coordinates of the
//   enclosing frame.
// - Arrays the model numbers from 1 are stored 0-based: `substructures[s-1]`,
//   `body[b-1]`, `element[e-1]`, `bearing[j-1]`, `dof_map[d-1]`; arrays over
//   operational points keep the point number: `state[p]`, p = 0..nop, point 0
//   being the undeflected reference state.
// - The linear model's global frame is the multibody global frame with x and
//   z reversed (diag(-1, 1, -1)): y points downwind. Positions and triads of
//   bodies and elements are in substructure coordinates; in the rotor
//   substructure y is the rotor axis.
//
// Names other parts of the program use for fields defined here (same data,
// no second field): `log_decrement_targets` = body_type::log_decrements,
// `body_damping_matrix` = body_type::damping_matrix, `added_mass_matrix` =
// body_type::added_mass, `element_concentrated_mass_type` =
// element_mass_type, `naerostates_in` = linear_model_dimensions::ninflow,
// `drivetrain_bearing_dof` = linear_model::shaft_bearing_dof; the section
// model's `force_dds`, `inflow_dds`, `ds_dinflow`, `ds_k`, `ds_k_inv`,
// `inflow_a`, `ds_dspeed`, `ds_dv` = aero_point_type::ds_output_matrix,
// inflow_ds_matrix, ds_inflow_matrix, ds_state_matrix,
// ds_state_matrix_inverse, inflow_state_matrix, ds_input_matrix_1,
// ds_input_matrix_2; `force_velocity_matrix_1`, `force_velocity_matrix_2`,
// `force_flow_angle_matrix` = aero_point_type::force_dv_frozen,
// force_dv_alpha, force_dv_drag; the
// external-system transformation `esys_dof_transformation` and
// `esys_interface_selection` are linear_model::independent_dof_selection and
// dependent_dof_selection.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <Eigen/Dense>

namespace computation {

using logical = std::int32_t;
inline constexpr logical k_true = -1;
inline constexpr logical k_false = 0;
inline constexpr bool is_true(logical value) { return (value & 1) != 0; }

using matrix3 = Eigen::Matrix3d;
using vector3 = Eigen::Vector3d;

// A kinematic derivative: the derivative of a triad (3x3, column by column)
// followed by the derivative of a position (3).
using derivative_record = std::array<double, 12>;

// ---------------------------------------------------------------------------
// Structure of the linear model.

// One bearing whose second body is the body that holds it.
struct bearing_type {
    std::int32_t axis = 3;                    // rotation axis in the body frame: always z
    double axis_sign = 1.0;                   // +1 or -1: bearing axis along +z or -z of the body
    std::int32_t kind = 1;                    // 1 free, 2 actuated (second-order actuator)
    std::string name;                         // bearing constraint name, at most 64 characters
    std::vector<double> actuator_parameters;  // kind 2 only: natural frequency [rad/s], damping ratio
    std::int32_t dof_index = 0;               // its degree of freedom
    std::int32_t reduced_index = 0;           // its reduced coordinate
    std::int32_t bearing_number = 0;          // running number of the bearing in the model
};

// A concentrated mass of the multibody model placed on an element.
struct element_mass_type {
    vector3 position = vector3::Zero();       // offset from its node, element frame [m]
    double zrel = 0.0;                        // 0 at the element's first node, 1 at its end node
    double mass = 0.0;                        // [kg]
    std::array<double, 6> inertia{};          // inertia tensor entries (1,1), (2,2), (3,3), (1,2), (1,3), (2,3): the products are the file's m x y, m x z, m y z negated; element frame [kg m^2]
};

// One two-node beam element of a body. The first eighteen values are, in
// this order, the columns of the interpolated element data file.
struct element_type {
    double length = 0.0;       // [m]
    double curve_s = 0.0;      // curve length along the body at the element's end node [m]
    double m = 0.0;            // mass per unit length [kg/m]
    double x_cg = 0.0;         // centre of gravity in the section frame [m]
    double y_cg = 0.0;
    double ri_x = 0.0;         // radius of gyration about x [m]
    double ri_y = 0.0;         // radius of gyration about y [m]
    double mass_pitch = 0.0;   // pitch of the mass principal axes [rad]
    double x_sh = 0.0;         // shear centre [m]
    double y_sh = 0.0;
    double e_modulus = 0.0;    // [Pa]
    double g_modulus = 0.0;    // [Pa]
    double i_x = 0.0;          // area moment about x [m^4]
    double i_y = 0.0;          // area moment about y [m^4]
    double k_torsion = 0.0;    // torsional stiffness constant [m^4]
    double k_x = 0.0;          // shear factors [-]
    double k_y = 0.0;
    double area = 0.0;         // [m^2]
    std::array<double, 6> damping{};          // structural damping coefficients of the main body
    std::array<std::int32_t, 6> dof{};        // DOFs of the end node: translations x, y, z, rotations x, y, z
    matrix3 relative_triad = matrix3::Identity();  // undeformed, relative to the preceding element (first: body frame)
    std::int32_t nconc = 0;
    std::vector<element_mass_type> conc_mass; // nconc masses
    // Aerodynamic sections on the element (rotor's last body only): their
    // count, section numbers and positions along the element.
    std::int32_t naero_sections = 0;
    std::vector<std::int32_t> aero_section;
    std::vector<double> aero_z;
};

// One body of a substructure = one main body of the multibody model.
struct body_type {
    std::string name;                         // main body name
    std::int32_t nbearings = 0;               // bearings ending on this body
    std::vector<bearing_type> bearing;
    std::int32_t nelem = 0;                   // main body's nodes - 1
    std::int32_t ndofs = 0;                   // 6 nelem + nbearings
    std::int32_t nphis = 0;                   // 3 nelem + nbearings
    std::int32_t first_dof = 0;
    std::int32_t first_phi = 0;
    std::int32_t last_dof = 0;
    std::int32_t nlog_decrements = 0;
    std::vector<element_type> element;        // from the main body's first node to its last
    // Undeformed body frame relative to the end frame of the preceding body
    // (first body: relative to the substructure frame).
    matrix3 relative_triad = matrix3::Identity();
    logical has_log_decrements = k_false;
    logical has_added_mass = k_false;
    std::vector<double> log_decrements;       // target logarithmic decrements of the structural damping
    Eigen::MatrixXd damping_matrix;           // 6 nelem square when log decrements are given
    Eigen::MatrixXd added_mass;               // 6 nelem square: end-node motions, first node left out
    std::string damping_code = "pos";         // "jtp" or "pos"
    double gravity = 0.0;                     // gravity value of the multibody body [m/s^2]
    // Set by the translation when the body has target log decrements; the
    // structural damping tuning clears it once it has formed damping_matrix.
    logical damping_tuning_pending = k_false;
    // Set when that tuning failed (damping_matrix is then zero); stays set
    // until the next translation, so that every damping set-up of the
    // configuration reports it.
    logical damping_tuning_failed = k_false;
};

// One aerodynamic calculation point of the blade in the linear model.
struct body_aero_section_type {
    std::int32_t element = 0;                 // element of the body that carries it (1..nelem)
    double zrel = 0.0;                        // position on the element, 0 at its first node
    double curve_s = 0.0;                     // curve position along the body [m]
    Eigen::Matrix<double, 6, 9> shape = Eigen::Matrix<double, 6, 9>::Zero();  // element shape functions at zrel
    double chord = 0.0;                       // [m]
    double twist = 0.0;                       // about the section's third axis [rad]
    double thickness = 0.0;                   // relative thickness, fraction
    vector3 chord_point = vector3::Zero();    // chord-system origin from the element axis, element frame
    vector3 point = vector3::Zero();          // aerodynamic point from the element axis, element frame
    matrix3 section_triad = matrix3::Identity();  // section frame in element coordinates
    std::int32_t nalpha = 0;
    double alpha_min = 0.0;                   // [rad]
    double alpha_max = 0.0;
    std::vector<double> alpha;                // angle-of-attack grid
    Eigen::MatrixXd cl_spline, cd_spline, cm_spline;  // 4 x nalpha cubic coefficients per interval
    std::int32_t flap_id = 0;                 // flap section covering the section, 0 = none
    std::array<double, 4> induction_poly{0.0, 0.24604, 0.058593, 0.088251};  // k0..k3
};

// The aerodynamic sections of one body (only the rotor's last body has any).
struct body_aero_type {
    std::int32_t nsections = 0;
    std::int32_t nds_states = 0;              // dynamic-stall states per section
    std::int32_t ninflow_states = 0;          // inflow states per section
    std::int32_t nflaps = 0;
    std::vector<body_aero_section_type> section;
    std::vector<double> section_s;            // Ns + 2 curve positions along the body
};

// One drawing node of a body.
struct node_type {
    std::int32_t element = 0;
    double z = 0.0;                           // from the element's first node [m]
    Eigen::Matrix<double, 6, 9> shape = Eigen::Matrix<double, 6, 9>::Zero();
    double thickness = 1.0;                   // relative thickness: 1 for circular sections
    double width = 0.0;                       // [m]
    vector3 offset = vector3::Zero();         // element frame
    matrix3 section_triad = matrix3::Identity();
};

// The drawing nodes of one body.
struct body_nodes_type {
    std::int32_t nnodes = 0;
    std::vector<node_type> node;
};

// One aerodynamic calculation point of the blade in one steady state (one
// per aerodynamic section). Field order is fixed: the steady-state writers
// take the reals by position (reals 16-18 are chord_position). Vectors and
// triads are in rotor-substructure coordinates unless marked local (element
// frame). The translation sizes the section-model matrices with ns = 4
// dynamic-stall and ni = 2 inflow states and seeds the geometry; the chord
// kinematics, the steady-state solution and the section model fill the rest.
struct aero_point_type {
    // In-plane offsets of the chord-system origin (x, y) and its distance
    // from the element's first node (z), element frame [m].
    vector3 chord_position_local = vector3::Zero();
    matrix3 chord_triad_local = matrix3::Identity();  // chord frame, element coordinates
    vector3 initial_chord_position = vector3::Zero(); // undeflected blade [m]
    vector3 chord_position = vector3::Zero();         // deflected blade [m]
    matrix3 initial_chord_triad = matrix3::Identity();
    matrix3 chord_triad = matrix3::Identity();        // t1 along the chord, t2 normal to it
    double a = 0.0;                                   // axial induction factor
    double a_tan = 0.0;                               // tangential induction factor
    double axial_induced_velocity = 0.0;              // a u_y [m/s]
    double tangential_induced_velocity = 0.0;         // a' u_x [m/s]
    double alpha = 0.0;                               // angle of attack [rad]
    double relative_speed = 0.0;                      // W in the chord plane [m/s]
    double v_x = 0.0;                                 // -W cos(alpha) [m/s]
    double v_y = 0.0;                                 // W sin(alpha) [m/s]
    double phi = 0.0;                                 // inflow angle [rad]
    double ct_tip_corrected = 0.0;                    // C_T / F_tip, within +-4
    double ct = 0.0;                                  // local thrust coefficient
    double cp = 0.0;                                  // local power coefficient
    vector3 force = vector3::Zero();                  // per unit length [N/m]
    double moment = 0.0;                              // pitching moment per unit length [N m/m]
    // The linear unsteady section model about this steady state (58 reals of
    // fixed size, then the state matrices). Chord-frame force F = (tangential,
    // normal, pitching moment) per unit span; v the relative velocity in the
    // chord frame; x the dynamic-stall states, xdot = -K x + inputs; w the two
    // inflow states, wdot = A_w w + inputs. Rows are forces or states.
    matrix3 force_dv_drag = matrix3::Zero();          // dF/dv of the drag term (alpha - alpha_E) cl
    matrix3 force_dv_frozen = matrix3::Zero();        // dF/dv at frozen coefficients, drag term included
    matrix3 force_dv_alpha = matrix3::Zero();         // dF/dv through the effective angle of attack
    vector3 force_dalpha_rate = vector3::Zero();      // dF/d(alpha rate)
    vector3 force_dflap = vector3::Zero();            // dF/d(flap angle)
    vector3 force_dinflow = vector3::Zero();          // dF/d(each inflow state)
    Eigen::Matrix<double, 2, 3> inflow_dv_frozen = Eigen::Matrix<double, 2, 3>::Zero();  // inflow input of v, frozen part
    Eigen::Matrix<double, 2, 3> inflow_dv_alpha = Eigen::Matrix<double, 2, 3>::Zero();   // effective-angle part
    Eigen::Matrix<double, 2, 3> inflow_dwind = Eigen::Matrix<double, 2, 3>::Zero();      // inflow input of the wind (chord frame)
    Eigen::Vector2d inflow_dalpha_rate = Eigen::Vector2d::Zero();
    Eigen::Vector2d inflow_dflap = Eigen::Vector2d::Zero();
    Eigen::MatrixXd ds_output_matrix;                 // 3 x ns: dF/dx (force_dds)
    Eigen::MatrixXd inflow_ds_matrix;                 // ni x ns: inflow coupling to x (inflow_dds)
    Eigen::MatrixXd ds_inflow_matrix;                 // ns x ni: dynamic-stall coupling to w (ds_dinflow)
    Eigen::MatrixXd ds_state_matrix;                  // ns x ns: K (ds_k)
    Eigen::MatrixXd ds_state_matrix_inverse;          // ns x ns: K^-1 (ds_k_inv)
    Eigen::MatrixXd inflow_state_matrix;              // 2 x 2: A_w (inflow_a)
    Eigen::MatrixXd inflow_matrix_inverse;            // ni x ni: kept for the record layout; not formed
    Eigen::MatrixXd ds_input_matrix_1;                // ns x 3: input of the relative speed, zero (ds_dspeed)
    Eigen::MatrixXd ds_input_matrix_2;                // ns x 3: input of v (ds_dv)
    Eigen::VectorXd ds_dalpha_rate;                   // ns: input of the alpha rate
    double dcldb = 0.0;                               // d(cl, cd, cm)/d(flap angle) at alpha; 0 without flap
    double dcddb = 0.0;
    double dcmdb = 0.0;
};

// The flap-angle gradients of one flap section over the angle of attack.
struct flap_gradient_type {
    double beta_min = 0.0;                    // flap-angle range of the fit
    double beta_max = 0.0;
    std::int32_t naoa = 400;                  // angle-of-attack points
    std::vector<double> aoa;                  // [rad], ascending
    std::vector<double> dcldb, dcddb, dcmdb;  // per unit flap angle
};

// The flap gradients of the trailing-edge flap model: one entry per flap
// section, entry k - 1 for flap section k.
struct flap_gradient_table {
    std::int32_t nflaps = 0;
    std::vector<flap_gradient_type> flaps;
};

// ---------------------------------------------------------------------------
// Kinematic derivatives.
//
// Every DOF acts on the chain downstream of it as a small rigid motion, its
// generator, in the coordinates of its substructure: a bearing turns by
// W = B S_c B^T about the start s of its body (B the body triad), a node
// translation moves along t = E_d e_c, a node rotation turns by
// W = E_d S_c E_d^T about the element's second node p (E_d the triad of the
// DOF's element). A frame E and point x downstream move by dE = W E and
// dx = W (x - pivot), or dx = t. The derivative records of an element are
// formed from the generators of its point and its own evaluation record on
// access (kinematic_derivatives.hpp): kept as tables per element and point the
// pair records grow with the cube of the model size.

// The generator of one DOF at one operational point.
struct dof_generator {
    std::int32_t kind = 0;                    // dof_kind
    std::int32_t body = 0;                    // body within the substructure, from 1
    std::int32_t element = 0;                 // element within the body, from 1; 0 for a bearing
    std::int32_t component = 0;               // 1..3
    matrix3 w = matrix3::Zero();              // bearing, rotation: cross-product matrix of the axis
    vector3 t = vector3::Zero();              // translation: direction
    vector3 pivot = vector3::Zero();          // bearing: s; rotation: p
};

// The generators of one substructure at one point: DOF k at k - first_dof.
struct substructure_generators {
    std::int32_t first_dof = 0;
    std::vector<dof_generator> dofs;

    const dof_generator& operator[](int k) const { return dofs[static_cast<std::size_t>(k - first_dof)]; }
};

// An element's derivative tables at one point: the DOFs first_dof..last_dof
// move its first node (no tables when last_dof < first_dof); pair records
// exist when has_second is set; triad and position are the element's frame
// and first node when the tables were evaluated.
struct element_derivative_table {
    std::int32_t first_dof = 0;
    std::int32_t last_dof = -1;
    logical has_second = k_false;
    matrix3 triad = matrix3::Identity();
    vector3 position = vector3::Zero();

    bool has_first() const { return last_dof >= first_dof; }
};

// ---------------------------------------------------------------------------
// Steady states.

// One element at one operational point. The first 43 reals are the
// deflection state copied from point to point.
struct element_state_type {
    matrix3 relative_triad = matrix3::Identity();   // relative to the preceding element (first: body frame)
    double elongation = 0.0;                        // chord length between the nodes minus length [m]
    vector3 node1_angles = vector3::Zero();         // node triads' angles relative to the element frame
    vector3 node2_angles = vector3::Zero();
    matrix3 node1_triad = matrix3::Identity();      // node triads in the element frame
    matrix3 node2_triad = matrix3::Identity();
    matrix3 previous_node2_triad = matrix3::Identity();  // end-node triad before the last deflection update
    matrix3 triad = matrix3::Identity();            // element frame, substructure coordinates
    vector3 position = vector3::Zero();             // first node, substructure coordinates [m]
    // first_derivatives (per DOF) and second_derivatives (per packed DOF pair)
    // of triad and position: read them through element_first_derivative and
    // element_second_derivative (kinematic_derivatives.hpp).
    element_derivative_table derivatives;
};

// One body at one operational point.
struct body_state_type {
    // Relative to the end triad of the preceding body (first body: the
    // substructure frame); on the rotor's last body it includes the point's pitch.
    matrix3 relative_triad = matrix3::Identity();
    std::vector<element_state_type> element;
    matrix3 triad = matrix3::Identity();            // body frame, substructure coordinates
    vector3 position = vector3::Zero();             // start point, substructure coordinates [m]
    Eigen::MatrixXd linear_motion_matrix;           // 3 nelem x 6 nelem
    Eigen::MatrixXd node_motion_matrix;             // 6 nelem x 6 nelem
    Eigen::MatrixXd reduction_basis;                // ndofs x nphis
};

// One substructure at one operational point; the rotor fields are meaningful
// on substructure 3.
struct steady_state_type {
    std::array<double, 3> head_values{};            // zero at point 0 of substructure 1; copied with the record
    std::vector<body_state_type> body;
    logical update_upstream_derivatives = k_true;   // derivatives of substructures 1 and 2 still to be computed
    double wind_speed = 0.0;                        // [m/s]
    double rotor_speed = 0.0;                       // [rad/s]
    double pitch = 0.0;                             // [rad], sign as in the operational point table
    double rotor_radius = 0.0;                      // tip distance from the rotor axis [m]
    double power = 0.0;                             // aerodynamic power [W]
    double thrust = 0.0;                            // [N]
    double aero_torque = 0.0;                       // [N m]
    double pitch_moment = 0.0;                      // about a blade's pitch bearing [N m]
    double flap_moment = 0.0;                       // blade root [N m]
    double edge_moment = 0.0;
    vector3 tip_position = vector3::Zero();         // blade tip, rotor substructure coordinates [m]
    double rotor_inertia = 0.0;                     // about the shaft [kg m^2]
    double drivetrain_inertia = 0.0;                // [kg m^2]
    // Mean axial induction factor of the blade's points; three times it
    // enters the time constants of the linear dynamic-inflow model.
    double mean_axial_induction = 0.0;
    // d(torque), d(thrust) / d(pitch, wind speed, rotor speed): frozen-wake set and finite-difference set.
    vector3 torque_gradients_fw = vector3::Zero();
    vector3 thrust_gradients_fw = vector3::Zero();
    vector3 torque_gradients = vector3::Zero();
    vector3 thrust_gradients = vector3::Zero();
    std::vector<std::vector<aero_point_type>> aero_points;  // per body, one per aerodynamic section
    Eigen::VectorXd point_force;                    // steady aerodynamic force on the DOFs (ndofs)
    Eigen::MatrixXd motion_matrix;                  // node motions per own DOF
    Eigen::MatrixXd base_position_derivatives;      // 3 x upstream DOFs
    Eigen::MatrixXd base_triad_derivatives;         // 9 x upstream DOFs
    // Generators of the substructure's own DOFs at this point, from which
    // the element derivative records are formed.
    substructure_generators dof_generators;
};

// One substructure: one instance (the rotor: one blade).
struct substructure_type {
    std::int32_t nbodies = 0;
    std::int32_t ndofs = 0;                         // of one instance
    std::int32_t nphis = 0;
    std::int32_t nbearings = 0;
    std::int32_t first_phi = 0;
    std::int32_t first_dof = 0;
    std::int32_t last_dof = 0;
    std::int32_t nextra_blades = 0;                 // nblades3 - 1 on the rotor, 0 elsewhere
    std::int32_t nelements = 0;
    logical rigid = k_false;                        // set by the shell's "Lock DOFs" dialog
    // Substructure frame relative to the end frame of the preceding
    // substructure (substructure 1: the linear model's global frame);
    // entries -1, 0, +1.
    matrix3 relative_triad = matrix3::Identity();
    std::vector<body_type> body;
    std::vector<steady_state_type> state;           // state[p], p = 0..nop
    std::vector<body_nodes_type> node_table;        // per body
    matrix3 triad = matrix3::Identity();            // chained substructure frame
    std::vector<derivative_record> first_derivatives;   // base frame per upstream DOF
    std::vector<derivative_record> second_derivatives;  // per packed pair of upstream DOFs
    std::vector<body_aero_type> body_aero;          // per body (the rotor's last body holds the sections)
};

// The structural matrices of the whole turbine at one operational point.
struct structural_matrices_type {
    std::int32_t status = 0;                        // bit 0: the point's matrices are set up
    // The matrices have been transformed to the system DOFs of the external
    // systems' couplings (reduction basis); cleared whenever the structural
    // set-up rebuilds them.
    logical system_transformed = k_false;
    Eigen::MatrixXd tm;                             // mass
    Eigen::MatrixXd g;                              // gyroscopic
    Eigen::MatrixXd c;                              // structural damping
    Eigen::MatrixXd tk;                             // stiffness
    Eigen::MatrixXd tk_elas;                        // elastic stiffness
    Eigen::MatrixXd phi;                            // reduction basis
};

// ---------------------------------------------------------------------------
// Degrees of freedom and counts.

enum dof_kind : std::int32_t { dof_bearing = 1, dof_translation = 2, dof_rotation = 3 };

// What one degree of freedom of substructures 1, 2 and one blade is.
struct dof_map_entry {
    std::int32_t kind = 0;                // dof_kind
    std::int32_t substructure = 0;        // 1, 2, 3
    std::int32_t body = 0;                // within the substructure
    std::int32_t element = 0;             // within the body; 0 for a bearing
    std::int32_t component = 0;           // node DOFs 1, 2, 3 = x, y, z of the element frame; bearing: its axis
    // Blade element DOFs: the first aerodynamic section on this element or
    // further out (Ns + 1 when none); every other DOF: 1.
    std::int32_t first_aero_section = 1;
};

// The counts every later stage sizes its matrices with. "3" counts use the
// three-bladed formulation, "_n" counts the rotor's real blade count.
struct linear_model_dimensions {
    std::int32_t nblades = 0;
    double nblades_real = 0.0;            // the same, as a real
    std::int32_t nblades3 = 3;
    std::int32_t ndofs_one = 0;           // substructures 1, 2 and one blade
    std::int32_t ndofs3 = 0;
    std::int32_t ndofs_n = 0;
    std::int32_t nesys = 0;
    std::int32_t ndofs_esys = 0;
    std::int32_t nesys_interface_dofs = 0;
    std::int32_t ndofs = 0;               // ndofs3 + ndofs_esys - nesys_interface_dofs
    std::int32_t nfree_bearings = 0;
    std::int32_t nbearings = 0;
    std::int32_t nbearings_n = 0;
    std::int32_t naerosections = 0;
    std::int32_t naerostates_ds_bld = 0;
    std::int32_t naerostates_ds = 0;
    std::int32_t naerostates_ds_n = 0;
    std::int32_t ninflow_bld = 0;
    std::int32_t ninflow = 0;
    std::int32_t ninflow_n = 0;
    std::int32_t naeroforces_bld = 0;
    std::int32_t naeroforces = 0;
    std::int32_t naeroforces_n = 0;
    std::int32_t nflap_inputs = 0;
    std::int32_t nphis3 = 0;
    std::int32_t nphis_n = 0;
    std::int32_t nphis = 0;
    std::int32_t ndim_y = 0;
    std::int32_t ndim_u = 0;
    std::int32_t ncontroller_inputs = 0;
    std::int32_t ncontroller_outputs = 0;
    // Set by the total-system assembly: open-loop states of the point
    // (2 n_struct + the aerodynamic states not condensed away), controller
    // states, sub-system inputs and outputs, closed-loop states, and the
    // controller's input plus output signal count.
    std::int32_t n_states = 0;
    std::int32_t ncs = 0;
    std::int32_t nsi = 0;
    std::int32_t nso = 0;
    std::int32_t n_cl = 0;
    std::int32_t n_ci_co = 0;
};

// Reduced coordinates per element node (a constant of the summary).
inline constexpr std::int32_t phi_per_node = 3;

// The linear aerodynamic matrices (filled by the aerodynamic side of the
// linear model): T takes the aerodynamic point forces to the structural DOFs,
// F1..F7 give the point forces in the structural, aerodynamic-state and input
// variables, R_i = T F_i, and Gds_i, Gin_i drive the dynamic-stall and inflow
// states.
struct linear_aero_matrices {
    Eigen::MatrixXd T;                        // ndofs x naeroforces
    Eigen::MatrixXd F1, F2, F3, F4, F5, F6, F7;
    Eigen::MatrixXd R1, R2, R3, R4, R5, R6, R7;
    Eigen::MatrixXd Gds1, Gds2, Gds5, Gds6;
    Eigen::MatrixXd Gin1, Gin2, Gin5, Gin6, Gin7;
};

// The lift-curve analysis of every aerodynamic point of the blade, made once
// after the translation (initial_ds_data) and read by the separation model
// of the linear section model, the steady-state writers and the airfoil
// diagrams. It belongs to the open model, hence its place here.
struct ds_point_table {
    // Per point (entry p - 1 for point p), in this order: zero-lift angle
    // alpha0 [rad], cd and cm at alpha0, lift slope of the linear range cla
    // [1/rad], upper and lower limit of the separated range (beyond them the
    // flow is fully separated) [rad], lower and upper limit of the linear
    // (attached) range [rad].
    std::vector<std::array<double, 8>> values;
    std::vector<logical> fully_separated;     // no lift between -15 and 15 degrees
    // The point the separation functions worked on last: the analysis leaves
    // it one past the last point (or at a point whose analysis failed), the
    // section-model coefficients at the point they were formed for.
    std::int32_t current_point = 0;
};

// ---------------------------------------------------------------------------
// The linear model of one open model.
struct linear_model {
    std::int32_t nop = 0;                                // operational points; states run 0..nop
    std::array<substructure_type, 3> substructures;      // substructures[s - 1]
    std::vector<structural_matrices_type> structural_matrices;  // [p], p = 0..nop
    // The third axis of the shaft's first element points towards negative y
    // of the linear model's global frame (read by the turbine view).
    logical shaft_axis_negative_y = k_false;
    std::vector<dof_map_entry> dof_map;                  // dof_map[d - 1], d = 1..ndofs_one
    linear_model_dimensions dimensions;

    // Ground fixation: false when the model has no fix0 constraint.
    logical base_fixed = k_true;
    // Bearing roles: a body of substructure 1 (yaw), 2 (shaft), 3 (pitch)
    // has a bearing, and the DOF of the first bearing of the last such body.
    // A DOF is meaningful only when its present flag is set.
    logical yaw_bearing_present = k_false;
    logical shaft_bearing_present = k_false;
    logical pitch_bearing_present = k_false;
    std::int32_t yaw_bearing_dof = 0;
    std::int32_t shaft_bearing_dof = 0;
    std::int32_t pitch_bearing_dof = 0;

    // External-system transformation, (ndofs_n + ndofs_esys) rows: the
    // independent DOFs (structure and non-interface system DOFs) and the
    // interface DOFs that the system couplings eliminate; the coupling
    // conditions themselves (nesys_interface_dofs rows) are filled by the
    // structural matrices. Empty when the model has no work storage for them.
    Eigen::MatrixXd independent_dof_selection;
    Eigen::MatrixXd dependent_dof_selection;
    Eigen::MatrixXd esys_constraint_matrix;

    // Work storage of the computations, sized by allocate_matrices
    // (model_storage.hpp) and filled by the structural matrices, the steady
    // state and the aerodynamic matrices. Empty until then.
    // With a blade count other than three or external systems, the system of
    // the real blade count and the systems' DOFs, N = ndofs_n + ndofs_esys:
    Eigen::MatrixXd TM_full, G_full, TK_full, TK_ELAS_full;  // N x N
    Eigen::MatrixXd dof_transformation;                      // N x (N - 6 nesys)
    // Always:
    Eigen::VectorXd steady_structural_force;  // ndofs: rotor inertia force minus internal elastic force
    Eigen::VectorXd steady_aero_force;        // ndofs
    Eigen::MatrixXd TK_SF;                    // ndofs x ndofs: stiffness of the steady aerodynamic forces
    linear_aero_matrices aero_matrices;
    Eigen::MatrixXd bearing_moment_tmat;      // ndofs x nbearings: generalised forces per unit bearing input
    // The structural damping of the isolated blade / the turbine is tuned to
    // its log decrements; cleared when the work storage is released.
    logical blade_damping_ready = k_false;
    logical turbine_damping_ready = k_false;
    // The structural damping C of the reference point 0 of each
    // configuration, kept when its set-up succeeded: every later assembly of
    // that configuration starts from its own copy (point 0's C is rebuilt by
    // any assembly of point 0, of either configuration).
    Eigen::MatrixXd blade_damping_reference;
    Eigen::MatrixXd turbine_damping_reference;

    // Aerodynamic settings of the linear model: air density [kg/m^3] and the
    // constants of the linear unsteady section model (indicial-function
    // amplitudes a1, a2 and exponents b1, b2; pressure and boundary-layer
    // time-lag constants).
    double air_density = 0.0;
    double ds_a1 = 0.0;
    double ds_a2 = 0.0;
    double ds_b1 = 0.0;
    double ds_b2 = 0.0;
    double ds_taupre = 0.0;
    double ds_taubly = 0.0;
    flap_gradient_table flap_gradients;
    ds_point_table ds_points;                  // built after the translation
    // Flap inputs of the controller that take part (0 without an active
    // flap model: the controller's flap lines are then dropped).
    std::int32_t effective_flap_inputs = 0;

    // Drawing scales of the turbine view, reference state: the last tower
    // body (0 when no body turns away from the tower axis), the distance of
    // the shaft end from the tower top and the part of it not covered by the
    // shaft [m], and the width factor of the first tower node.
    std::int32_t tower_top_body = 0;
    double hub_distance = 0.0;
    double nacelle_extent = 0.0;
    double tower_base_ratio = 0.4;

    // Model inputs and outputs and the controller wiring.
    logical model_has_io = k_false;            // ndim_y ndim_u >= 1
    logical collective_controller_active = k_false;
    logical cyclic_controller_active = k_false;
    std::vector<std::int32_t> controller_output_map;  // 1..ncontroller_outputs
    std::vector<std::int32_t> controller_input_map;   // 1..ncontroller_inputs

    substructure_type& substructure(int s) { return substructures[static_cast<std::size_t>(s - 1)]; }
    const substructure_type& substructure(int s) const { return substructures[static_cast<std::size_t>(s - 1)]; }
};

}  // namespace computation

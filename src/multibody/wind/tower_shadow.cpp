/*
 * Reads the tower's section tables from the model file and turns the wind velocity at a point into
 * one correction factor per global component. A reading routine shared by the four sub-block
 * readers fills the inputs. At run time compute_tower_shadow picks the model: the point is
 * expressed in axes aligned with the wind, the table gives the section at its height, a flow law
 * gives the perturbation, and apply_tower_factor_rule folds it into the factors. Fixed towers keep
 * no state between calls, while body-linked towers cache their placement, which must be refreshed
 * before their axes are used.
 */
#include "multibody/wind/tower_shadow.hpp"

#include <cmath>
#include <string_view>

#include "multibody/command/reader_support.hpp"
#include "multibody/wind/turbulence_support.hpp"
#include "numerics/constants.hpp"
#include "numerics/log.hpp"
#include "numerics/vector_algebra.hpp"

namespace multibody {

namespace {

// This constant must be the same in the tanh argument and under the square root of tower_jet_law.
// Only then does b cancel when the squared deficit is integrated across the wake.
constexpr double jet_constant = 7.67;
// 2.922 as a single-precision constant.
constexpr double jet_width_factor = static_cast<double>(2.922f);
constexpr std::string_view inside_tower = "*** ERROR *** Wind speed requested inside tubular tower ...";

// What distinguishes the four sub-block readers.
struct tower_reader_words {
    int row_values;                  // 2: z, radius; 3: z, radius, c
    bool body_linked;                // tower_mbdy_link instead of tower_offset; heights >= 0
    std::string_view nsec_missing;   // "radius" before "nsec"
    std::string_view negative_z;     // body-linked towers only
    std::string_view model_name;     // in the end lines
};

// The shared reader. offset is the fixed tower's offset (null for a
// body-linked tower), main_body the body-linked tower's main-body name.
int read_tower_block(command_file_type*& current, const tower_reader_words& words, std::int32_t& nsec,
                     std::vector<tower_section>& sections, double* offset, std::string* main_body) {
    // The loop below is left only by a return: -1 at the failing line, or status at "end".
    int status = 0;
    int count = 0;
    bool nsec_given = false, radius_given = false, link_given = false;
    block_reader_state state;
    double values[max_words] = {};
    while (true) {
        // The end of the model file ends the sub-block as a failure.
        if (!state.next(current)) return -1;
        const std::string& first = state.word(1);
        if (first.empty()) continue;
        if (first == "nsec") {
            // Rounded; a word, nan or a count beyond int32 refuses the model at its line.
            refuse_unless_rounded(current, state.command, 2, whole_number::round, "section count");
            read_command_parameters(state.command, 2, 1, values, status);
            if (status != 0) return -1;
            const auto rounded = truncate_to_int(std::round(values[0]));
            if (!rounded) {
                log_turbulence_command_error(current);
                return -1;
            }
            nsec = *rounded;
            // The rows are created here with zeros and filled by the "radius" lines that follow,
            // which is why "nsec" has to come first. A count of zero or less gives an empty table,
            // which "end" then reports as incomplete.
            sections.assign(nsec > 0 ? static_cast<std::size_t>(nsec) : 0u, tower_section{});
            nsec_given = true;
        } else if (first == "tower_offset" && offset != nullptr) {
            // Only a fixed tower passes an offset pointer. In a body-linked block the condition
            // fails and "tower_offset" ends up in the unknown-command branch, just as
            // "tower_mbdy_link" does in a fixed tower's block.
            read_command_parameters(state.command, 2, 1, values, status);
            if (status != 0) return -1;
            *offset = values[0];
        } else if (first == "tower_mbdy_link" && main_body != nullptr) {
            *main_body = state.word(2).substr(0, word_length);
            link_given = true;
        } else if (first == "radius") {
            read_command_parameters(state.command, 2, words.row_values, values, status);
            if (status != 0) return -1;
            if (!nsec_given) {
                numerics::log(words.nsec_missing);
                return -1;
            }
            // Surplus rows are counted but not stored. With nsec = 3 and four "radius" lines the
            // fourth is dropped, count becomes 4, and the test count == nsec at "end" reports the
            // block as incomplete.
            ++count;
            if (count <= nsec) {
                tower_section& row = sections[static_cast<std::size_t>(count - 1)];
                row.z = values[0];
                row.radius = values[1];
                if (words.row_values == 3) row.c = values[2];
            }
            if (words.body_linked && values[0] < 0.0) {
                numerics::log(words.negative_z);
                return -1;
            }
            radius_given = true;
        } else if (first == "end") {
            // A table needs two rows to interpolate between.
            const bool complete = count == nsec && nsec >= 2 && nsec_given && radius_given &&
                                  (!words.body_linked || link_given);
            if (complete) {
                numerics::log("Tower shadow (", words.model_name, ") commands read with succes");
            } else {
                numerics::log("*** ERROR *** Not all needed Tower shadow (", words.model_name,
                              ") commands present - error");
            }
            // The status is 0 here, since a nonzero one has already returned at its own line. An
            // incomplete block therefore differs from a complete one only in the logged line.
            return status;
        } else {
            log_in_unknown_command(current);
        }
    }
}

// Rows k-1 and k (0-based k) of a table around z, and the interpolated
// value of each field. Fixed towers: rows in decreasing z, k the first row
// from the second on with z(k) <= z; body-linked towers: increasing z,
// z(k) >= z. nsec when there is none.
std::size_t bracket_row(const std::vector<tower_section>& rows, double z, bool decreasing) {
    // The search starts at 1 because the callers also read row k - 1. For decreasing heights 0,
    // -40, -80 and z = -50, row 1 fails (-40 > -50) and row 2 is returned, so the value comes from
    // rows 1 and 2. A height before the first row gives k = 1.
    for (std::size_t k = 1; k < rows.size(); ++k) {
        if (decreasing ? rows[k].z <= z : rows[k].z >= z) return k;
    }
    // The last row is the fallback, so k stays a valid index with a row before it. This needs at
    // least two rows, which the callers check with usable.
    return rows.size() - 1;
}

// The member pointer selects the column, so radius and c of one height are interpolated by the
// same formula between the same two rows.
double interpolate_field(const std::vector<tower_section>& rows, std::size_t k, double z,
                         double tower_section::*field) {
    return numerics::interpolate_between_points(z, rows[k - 1].z, rows[k].z, rows[k - 1].*field, rows[k].*field);
}

// Callers test this before they read row nsec - 1 or the front row. It keeps those indices inside
// the table and leaves bracket_row two rows to work with.
bool usable(const std::vector<tower_section>& rows, std::int32_t nsec) {
    return nsec >= 2 && rows.size() >= static_cast<std::size_t>(nsec);
}

// The wind-aligned axes of a fixed tower: theta from the horizontal wind.
struct fixed_axes {
    double u;            // horizontal wind speed
    Eigen::Vector3d n;   // lateral
    Eigen::Vector3d w;   // along the wind
    double l1, l2;       // the position along n and w
};

// Theta is chosen so that w points along the horizontal wind and n across it. For v = (3, 4, 0)
// the speed is 5, c = 0.8 and s = -0.6, which gives w = (0.6, 0.8, 0) and n = (0.8, -0.6, 0). The
// vertical wind component plays no part.
fixed_axes fixed_tower_axes(const std::array<double, 3>& p, const std::array<double, 3>& v) {
    const double theta = std::atan2(-v[0], v[1]);
    const double c = std::cos(theta), s = std::sin(theta);
    fixed_axes a;
    a.u = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    a.n = Eigen::Vector3d(c, s, 0.0);
    a.w = Eigen::Vector3d(-s, c, 0.0);
    // The position turned about (0, 0, -1) by theta.
    a.l1 = p[0] * c + p[1] * s;
    // The sign matters: l2 is positive downwind of the tower axis and negative upwind.
    a.l2 = p[1] * c - p[0] * s;
    return a;
}

// Where a point lies along a body-linked tower: the table height, the
// lateral distance and the turn phi of the lateral perturbation.
struct tower_station {
    double height;
    double y;
    double phi;
    bool beyond_end;
};

tower_station station_along(const tower_shadow_input_type& input, double d1, double d3) {
    const double z_first = input.sections.front().z;
    const double z_last = input.sections[static_cast<std::size_t>(input.nsec - 1)].z;
    if (!(d3 < z_first) && !(d3 > z_last)) return {d3, d1, 0.0, false};  // in range (or not a number)
    const double end = d3 < z_first ? z_first : z_last;
    // The height is held at the nearer end, and the distance is taken from the end point in the
    // plane across the wind. With the last row at 80, d1 = 3 and d3 = 84, the result is height 80,
    // y = 5 and phi = atan2(4, 3).
    return {end, std::sqrt(d1 * d1 + (d3 - end) * (d3 - end)), std::atan2(d3 - end, d1), true};
}

// The wind-aligned axes W of a body-linked tower, the speed across its axis
// and the position in W.
struct linked_axes {
    double u;
    Eigen::Matrix3d w;
    Eigen::Vector3d d;
};

linked_axes linked_tower_axes(const tower_shadow_tower_type& tower, const std::array<double, 3>& p,
                              const std::array<double, 3>& v) {
    // The wind is first turned into tower coordinates so that its part along the tower axis can be
    // left out. Only the first two components set theta and the speed u.
    const Eigen::Vector3d vt = tower.tower_frame_t * Eigen::Vector3d(v[0], v[1], v[2]);
    const double theta = std::atan2(-vt(0), vt(1));
    linked_axes a;
    a.u = std::sqrt(vt(0) * vt(0) + vt(1) * vt(1));
    // Theta follows the same convention as in fixed_tower_axes, now about the tower's own axis.
    // Column 0 of W is lateral, column 1 along the wind and column 2 the tower axis, and d uses
    // the same order, so d(2) is the height above the base.
    a.w = numerics::rotate_triad_about_axis(tower.tower_frame, tower.tower_frame.col(2), theta);
    a.d = a.w.transpose() * (Eigen::Vector3d(p[0], p[1], p[2]) - tower.tower_base);
    return a;
}

}  // namespace

int read_tower_shadow_potential(command_file_type*& current, tower_shadow_potential_input& input) {
    static constexpr tower_reader_words words{
        2, false, "*** ERROR ***  in tower shadow input - nsec not specifyed before radius", "", "potential flow"};
    return read_tower_block(current, words, input.nsec, input.sections, &input.tower_offset, nullptr);
}

int read_tower_shadow_jet(command_file_type*& current, tower_shadow_jet_input& input) {
    static constexpr tower_reader_words words{
        3, false, "*** ERROR ***  in tower shadow input - nsec not specifyed before radius", "", "jet model"};
    return read_tower_block(current, words, input.nsec, input.sections, &input.tower_offset, nullptr);
}

int read_tower_shadow_pot2(command_file_type*& current, std::shared_ptr<tower_shadow_input_type>& input) {
    static constexpr tower_reader_words words{2, true,
                                              "*** ERROR ***  in tower shadow2 input - nsec not specifyed before radius",
                                              "*** ERROR ***  in tower shadow2 input - Z coordinate negative!",
                                              "potential2 flow"};
    // A new input object is made for each sub-block, so any other holder of the previous pointer
    // keeps its own table unchanged.
    input = std::make_shared<tower_shadow_input_type>();
    return read_tower_block(current, words, input->nsec, input->sections, nullptr, &input->tower_main_body);
}

int read_tower_shadow_jet2(command_file_type*& current, std::shared_ptr<tower_shadow_input_type>& input) {
    static constexpr tower_reader_words words{
        3, true, "*** ERROR ***  in tower shadow jet2 input - nsec not specifyed before radius",
        "*** ERROR ***  in tower shadow jet2 input - Z coordinate negative!", "jet2 flow"};
    input = std::make_shared<tower_shadow_input_type>();
    return read_tower_block(current, words, input->nsec, input->sections, nullptr, &input->tower_main_body);
}

// A new tower has refresh_pending = -1, so its first compute call places it. Growing the vector
// can move the towers, so references into the list must not be kept across this call.
void append_tower_shadow_pot2(std::vector<tower_shadow_tower_type>& list) { list.emplace_back(); }
void append_tower_shadow_jet2(std::vector<tower_shadow_tower_type>& list) { list.emplace_back(); }

void tower_cylinder_law(double x, double y, double& du, double& dv) {
    const double s = x * x + y * y;
    // Outside the cylinder the dipole formula holds. At (-1, 0), the upwind stagnation point, du =
    // -1 cancels the wind, while at (0, 1) on the flank du = +1 doubles it. Inside, the
    // perturbation is set to cancel the wind entirely. The test is negated so that a value that is
    // not a number takes the formula and not the error line.
    if (!(std::sqrt(s) < 1.0)) {
        du = -(x * x - y * y) / (s * s);
        dv = -2.0 * x * y / (s * s);
    } else {
        numerics::log(inside_tower);
        du = -1.0;
        dv = 0.0;
    }
}

double tower_jet_law(double x, double y, double radius, double c, double u, double density, double b,
                     double inside) {
    // Here x, y and radius are in metres, unlike the normalised coordinates of tower_cylinder_law.
    if (std::sqrt(x * x + y * y) < radius) {
        numerics::log(inside_tower);
        return inside;
    }
    const double pi = numerics::get_pi();
    // K grows with the square of u, so the deficit, which takes its root, is proportional to the
    // wind speed. With c = 0 there is no deficit at all.
    const double k = (u * u * radius * density / pi) * (16.0 / (3.0 * pi) + 0.125) * c * c;
    const double eta = jet_constant * y / b;
    const double t = std::tanh(eta);
    // The term 1 - t * t is sech squared: 1 on the wake's centre line and tending to 0 far to the
    // side. It is even in y, so the side on which the point lies does not matter.
    return 0.5 * std::sqrt(3.0 * k * jet_constant / b) * (1.0 - t * t);
}

void apply_tower_factor_rule(const std::array<double, 3>& velocity, const Eigen::Vector3d& g,
                             std::array<double, 3>& factor) {
    for (int i = 0; i < 3; ++i) {
        // This avoids dividing by a vanishing component. The factor is set, not multiplied, so
        // whatever earlier towers left in this component is replaced by 1.
        if (std::fabs(velocity[i]) <= 1.0e-6) {
            factor[i] = 1.0;
        } else {
            // With a velocity of 10 and g = -1 the factor is multiplied by 0.9. A second tower
            // with the same g brings it to 0.81, because each tower is given the same uncorrected
            // velocity.
            factor[i] = factor[i] * (velocity[i] + g(i)) / velocity[i];
        }
    }
}

double interpolate_tower_radius_potential(const tower_shadow_potential_input& input, double z) {
    const auto& rows = input.sections;
    if (!usable(rows, input.nsec)) return 0.0;
    // Heights decrease down the table, so a z smaller than the last row's lies beyond the top,
    // where there is no section.
    if (z < rows[static_cast<std::size_t>(input.nsec - 1)].z) return 0.0;
    return interpolate_field(rows, bracket_row(rows, z, true), z, &tower_section::radius);
}

void interpolate_tower_section_jet(const tower_shadow_jet_input& input, double z, double& radius, double& c) {
    const auto& rows = input.sections;
    if (!usable(rows, input.nsec) || z < rows[static_cast<std::size_t>(input.nsec - 1)].z) {
        // The tiny positive radius keeps the width b in the jet law above zero, and c = 0 makes
        // the deficit zero.
        radius = 1.0e-5;
        c = 0.0;
        return;
    }
    const std::size_t k = bracket_row(rows, z, true);
    radius = interpolate_field(rows, k, z, &tower_section::radius);
    c = interpolate_field(rows, k, z, &tower_section::c);
}

double interpolate_tower_radius_pot2(double z, const tower_shadow_input_type& input) {
    const auto& rows = input.sections;
    if (!usable(rows, input.nsec)) return 0.0;
    // Both ends of a body-linked tower are free, so both are tested. station_along has already
    // moved a height outside the table to the nearer end, so the compute path gets a section there
    // too.
    if (z > rows[static_cast<std::size_t>(input.nsec - 1)].z || z < rows.front().z) return 0.0;
    return interpolate_field(rows, bracket_row(rows, z, false), z, &tower_section::radius);
}

void interpolate_tower_section_jet2(double z, const tower_shadow_input_type& input, double& radius, double& c) {
    const auto& rows = input.sections;
    if (!usable(rows, input.nsec) || z > rows[static_cast<std::size_t>(input.nsec - 1)].z) {
        radius = 1.0e-5;
        c = 0.0;
        return;
    }
    const std::size_t k = bracket_row(rows, z, false);
    radius = interpolate_field(rows, k, z, &tower_section::radius);
    c = interpolate_field(rows, k, z, &tower_section::c);
}

void compute_tower_shadow_potential(const tower_shadow_potential_input& input, const std::array<double, 3>& position,
                                    const std::array<double, 3>& velocity, std::array<double, 3>& factor) {
    if (!usable(input.sections, input.nsec)) return;
    const fixed_axes a = fixed_tower_axes(position, velocity);
    const double h = position[2] - input.tower_offset;
    const double z_end = input.sections[static_cast<std::size_t>(input.nsec - 1)].z;
    double radius, phi = 0.0, x, y;
    // Global z points down, so h > z_end means the point is level with or below the top. There l1
    // keeps its sign and phi stays 0.
    if (!(h <= z_end)) {
        radius = interpolate_tower_radius_potential(input, h);
        x = a.l2 / radius;
        y = a.l1 / radius;
    } else {
        // Beyond the free end: the distance from the end point across the wind.
        radius = input.sections[static_cast<std::size_t>(input.nsec - 1)].radius;
        // Phi turns the lateral perturbation onto the line from the end point to the point. With
        // l1 = 3 and the point 4 m above the top, the distance is 5, and q1 is split into 0.6
        // along n and -0.8 along global z, which is upwards. Since y is now a distance without
        // sign, phi also carries the side: at the end height itself a negative l1 gives phi = pi,
        // whose cosine restores the sign.
        phi = std::atan2(z_end - h, a.l1);
        x = a.l2 / radius;
        y = std::sqrt(a.l1 * a.l1 + (h - z_end) * (h - z_end)) / radius;
    }
    double du, dv;
    tower_cylinder_law(x, y, du, dv);
    // The law works with a free stream of 1, so its results are scaled by the wind speed: q1 acts
    // across the wind and q2 along it.
    const double q1 = a.u * dv, q2 = a.u * du;
    // q turned about (0, 1, 0) by phi, then back into global axes.
    const Eigen::Vector3d g = q1 * std::cos(phi) * a.n + q2 * a.w + (-q1 * std::sin(phi)) * Eigen::Vector3d::UnitZ();
    apply_tower_factor_rule(velocity, g, factor);
}

void compute_tower_shadow_jet(const tower_shadow_jet_input& input, double density,
                              const std::array<double, 3>& position, const std::array<double, 3>& velocity,
                              std::array<double, 3>& factor) {
    if (!usable(input.sections, input.nsec)) return;
    const fixed_axes a = fixed_tower_axes(position, velocity);
    const double h = position[2] - input.tower_offset;
    const double z_end = input.sections[static_cast<std::size_t>(input.nsec - 1)].z;
    double radius, c, y;
    if (!(h < z_end)) {
        interpolate_tower_section_jet(input, h, radius, c);
        y = a.l1;
    } else {
        // The lookup uses the end height, because at h itself it would return c = 0 and the shadow
        // would stop abruptly at the top.
        interpolate_tower_section_jet(input, z_end, radius, c);
        // No turn phi is needed here, because the jet changes only the velocity along the wind and
        // y enters only as a distance.
        y = std::sqrt(a.l1 * a.l1 + (h - z_end) * (h - z_end));
    }
    // The width starts from the diameter and grows with the distance along the wind. For a radius
    // of 2 and l2 = 10, b = 2.922 * 4 + 10 = 21.688.
    const double b = jet_width_factor * 2.0 * radius + std::fabs(a.l2);
    const double deficit = tower_jet_law(a.l2, y, radius, c, a.u, density, b, 1.0);
    apply_tower_factor_rule(velocity, -deficit * a.w, factor);
}

void refresh_tower_placement(tower_shadow_tower_type& tower, double t, const tower_body_pose& pose) {
    // A pending tower is placed at its first call whatever the time: at the
    // initialisation's time 0 it would otherwise stand at the global origin.
    if (!(t > tower.refresh_time) && tower.refresh_pending != -1) return;
    // The time is stored before the pose is read, so a pose that is not available is not asked for
    // again at this time. A pending tower is the exception: its flag is still -1 and the next call
    // tries again.
    tower.refresh_time = t;
    Eigen::Vector3d origin;
    Eigen::Matrix3d rotation;
    if (!pose || !pose(tower.body, origin, rotation)) return;
    bool due = false;
    if (tower.refresh_pending == -1) {
        tower.refresh_pending = 0;
        due = true;
    }
    // The comparison is with the pose of the last recomputation, not of the last call, so many
    // small movements add up until they pass the limit.
    if ((origin - tower.body_origin).cwiseAbs().sum() > 1.0e-6) due = true;
    if ((rotation - tower.body_rotation).cwiseAbs().sum() > 1.0e-6) due = true;
    if (!due) return;
    tower.body_origin = origin;
    tower.body_rotation = rotation;
    tower.body_rotation_t = rotation.transpose();
    // The base point and c2_frame are fixed in the body, so its pose alone carries them into
    // global axes. The frame and its transpose must be updated together, since linked_tower_axes
    // uses both.
    tower.tower_base = origin + rotation * tower.base_point;
    tower.tower_frame = rotation * tower.c2_frame;
    tower.tower_frame_t = tower.tower_frame.transpose();
}

void compute_tower_shadow_pot2(const std::array<double, 3>& position, const std::array<double, 3>& velocity,
                               tower_shadow_tower_type& tower, std::array<double, 3>& factor, double t,
                               const tower_body_pose& pose) {
    // The refresh has to come first, because linked_tower_axes reads the cached base and frames.
    refresh_tower_placement(tower, t, pose);
    if (!tower.input || !usable(tower.input->sections, tower.input->nsec)) return;
    const linked_axes a = linked_tower_axes(tower, position, velocity);
    const tower_station s = station_along(*tower.input, a.d(0), a.d(2));
    const double radius = interpolate_tower_radius_pot2(s.height, *tower.input);
    double du, dv;
    tower_cylinder_law(a.d(1) / radius, s.y / radius, du, dv);
    // In the next step the sine term is positive, unlike for the fixed tower, because
    // station_along measures phi towards the positive tower axis. In both cases the perturbation
    // lies on the line through the end point.
    const double q1 = a.u * dv, q2 = a.u * du;
    // q turned about (0, -1, 0) by phi, then into global axes by W.
    const Eigen::Vector3d g = a.w * Eigen::Vector3d(q1 * std::cos(s.phi), q2, q1 * std::sin(s.phi));
    apply_tower_factor_rule(velocity, g, factor);
}

void compute_tower_shadow_jet2(const std::array<double, 3>& position, const std::array<double, 3>& velocity,
                               tower_shadow_tower_type& tower, std::array<double, 3>& factor, double t,
                               const tower_body_pose& pose) {
    refresh_tower_placement(tower, t, pose);
    if (!tower.input || !usable(tower.input->sections, tower.input->nsec)) return;
    const linked_axes a = linked_tower_axes(tower, position, velocity);
    const tower_station s = station_along(*tower.input, a.d(0), a.d(2));
    double radius, c;
    interpolate_tower_section_jet2(s.height, *tower.input, radius, c);
    // Beyond an end the radius, not the diameter, sets the start width.
    const double b = jet_width_factor * (s.beyond_end ? 1.0 : 2.0) * radius + std::fabs(a.d(1));
    // The density is the tower's own, not an argument as in the fixed jet model.
    const double deficit = tower_jet_law(a.d(1), s.y, radius, c, a.u, tower.density, b, -1.0);
    apply_tower_factor_rule(velocity, -deficit * a.w.col(1), factor);
}

void compute_tower_shadow(tower_shadow_models& models, int method, double density, double t,
                          const std::array<double, 3>& position, const std::array<double, 3>& velocity,
                          std::array<double, 3>& factor, const tower_body_pose& pose) {
    // The factors are both input and output: the models multiply into them, so the caller has to
    // set them beforehand, to 1 for the shadow alone. Any other method leaves them as they are.
    // The density argument reaches method 2 only.
    switch (method) {
        case 1:
            if (models.potential) compute_tower_shadow_potential(*models.potential, position, velocity, factor);
            break;
        case 2:
            if (models.jet) compute_tower_shadow_jet(*models.jet, density, position, velocity, factor);
            break;
        case 3:
            for (auto& tower : models.potential_2) compute_tower_shadow_pot2(position, velocity, tower, factor, t, pose);
            break;
        case 4:
            for (auto& tower : models.jet_2) compute_tower_shadow_jet2(position, velocity, tower, factor, t, pose);
            break;
        default: break;
    }
}

}  // namespace multibody

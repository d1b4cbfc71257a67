/*
 * Computes the channels of the aero output sensors from the state stored in the rotor, its blade
 * sections and its induction grid. A caller finds a sensor by name with find_aero_sensor_case and
 * passes the entry to evaluate_aero_sensor_case, which packs the inputs into an aero_case_call and
 * runs the entry's function. That function reads its numbered parameters, picks a section or grid
 * point, rotates the quantity if a frame is asked for, fills the shared value block and hands it
 * to the sink once per channel. A section or grid point that is not found yields a placeholder
 * channel of value 0, so the number of columns holds.
 */
#include "multibody/output/aero/aero_sensor_engine.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "multibody/aero/aero_numerics.hpp"
#include "multibody/aero/blade_loads.hpp"
#include "multibody/aero/flap_data.hpp"
#include "multibody/aero/induction_grid.hpp"
#include "multibody/aero/vawt_inflow.hpp"
#include "multibody/body/c2_def.hpp"
#include "multibody/body/main_body_lookup.hpp"
#include "multibody/output/aero/section_inflow_angle.hpp"
#include "multibody/output/aero/section_profile_slope.hpp"
#include "multibody/wind/wind_block.hpp"
#include "multibody/wind/wind_model.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"
#include "numerics/whole_numbers.hpp"

namespace multibody {

using numerics::format_item;

// One evaluation of one case: its inputs, the value block it fills and the
// sink its channels go to.
struct aero_case_call {
    // The object borrows everything from the caller of evaluate_aero_sensor_case and lives for one
    // call. The same value block serves each channel of a case, so the sink has to take what it
    // needs inside put, before the next channel overwrites it.
    const aero_rotor_view& view;
    std::span<const double> params;
    aero_sensor_memory& memory;
    output_value_type& value;
    bool labels;
    aero_channel_sink& sink;
    int written = 0;

    // Parameters are numbered from 1, and one that was not given reads as 0. With two parameters
    // given, param(2) is params[1] and param(3) is 0.
    double param(int k) const {
        return k >= 1 && k <= static_cast<int>(params.size()) ? params[static_cast<std::size_t>(k - 1)] : 0.0;
    }
    // whole drops the fraction and nearest rounds: 2.9 is 2 through the first and 3 through the
    // second. Blade, component and frame numbers go through whole, the VAWT level and position
    // through nearest.
    std::int32_t whole(int k) const { return numerics::truncate_to_int32(param(k)); }
    std::int32_t nearest(int k) const { return numerics::round_to_int32(param(k)); }
    const aero_rotor_type& rotor() const { return *view.rotor; }
    double rad_to_deg() const { return 180.0 / view.pi; }
    double deg_to_rad() const { return view.pi / 180.0; }

    // The sink gets the index before it is advanced, so the channels of a case are numbered from 0
    // and written ends as their count.
    void put() { sink.put(written++, value); }
    // The placeholder is counted like any other channel, so a sensor with unusable parameters
    // keeps its column.
    void empty(std::string_view unit = "-") {
        set_empty_channel(value, unit, labels);
        put();
    }
    // A channel whose labels are all fixed texts.
    void fixed(double v, std::string_view description, std::string_view name, std::string_view unit) {
        // The number is set on each call but the texts only when labels are asked for, which
        // spares building them when only values are wanted.
        value.value = v;
        if (labels) {
            value.description = description;
            value.name = name;
            value.unit = unit;
        }
        put();
    }
};

namespace {

const std::string& empty_text() {
    // Built on first use and shared by the later empty channels. The label is the free-format
    // record of the word, not the bare word.
    static const std::string text = [] {
        std::string t = numerics::list_directed_record({std::string("Empty")});
        return t;
    }();
    return text;
}

// Free-format text of one item: a blank, then the text without its trailing
// blanks (the field is blank-padded by the writers).
std::string free_format(std::string_view text) {
    std::string t = numerics::list_directed_record({std::string(text)});
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

std::string format(std::string_view layout, std::initializer_list<format_item> items) {
    return numerics::format_text(layout, items);
}

format_item text(std::string_view s) { return std::string(s); }
format_item integer(long long i) { return i; }

constexpr double load_divisor = 1000.0;  // N -> kN, W -> kW

// ---------------------------------------------------------------------------
// Blades, sections and frames

const aero_blade_type* blade_of(const aero_case_call& c, int b) {
    const aero_rotor_type& rotor = c.rotor();
    // nblades is the rotor's stated number of blades and blades the storage behind it; the index
    // below has to lie within both.
    if (b < 1 || b > rotor.nblades || b > static_cast<int>(rotor.blades.size())) return nullptr;
    return &rotor.blades[static_cast<std::size_t>(b - 1)];
}

struct blade_point {
    // The pointers lead into the rotor's own vectors and hold only while those are not resized, so
    // a blade_point is used within one evaluation. b and k are the 1-based blade and section
    // numbers.
    const aero_blade_type* blade = nullptr;
    const aero_section_type* section = nullptr;
    int b = 0;
    int k = 0;
};

// Blade b and its section nearest to r; nothing when the blade is outside the
// rotor or has no sections. The blade number becomes the family's kept one.
std::optional<blade_point> select_section(aero_case_call& c, int b, double r) {
    // Stored before the checks, so a blade number outside the rotor is kept too. The description
    // of the spinner lidar channel prints it.
    c.memory.blade = b;
    const aero_blade_type* blade = blade_of(c, b);
    if (blade == nullptr || blade->sections.empty()) return std::nullopt;
    const int k = find_section_index(*blade, r);
    // find_section_index counts from 1. A result outside the section list is treated like a
    // missing blade and not used as an index.
    if (k < 1 || k > static_cast<int>(blade->sections.size())) return std::nullopt;
    return blade_point{blade, &blade->sections[static_cast<std::size_t>(k - 1)], b, k};
}

// M (global -> blade) and B (blade -> global) of blade b; zero without a frame block.
Eigen::Matrix3d global_to_blade(const aero_case_call& c, int b) {
    // A zero matrix turns what it multiplies into zero, so a missing frame shows as zero
    // components and not as a read past the end of the list.
    if (b < 1 || b > static_cast<int>(c.view.blade_frames.size())) return Eigen::Matrix3d::Zero();
    return c.view.blade_frames[static_cast<std::size_t>(b - 1)].global_to_body;
}
Eigen::Matrix3d blade_to_global(const aero_case_call& c, int b) {
    if (b < 1 || b > static_cast<int>(c.view.blade_frames.size())) return Eigen::Matrix3d::Zero();
    return c.view.blade_frames[static_cast<std::size_t>(b - 1)].body_to_global;
}

// Q^T of blade b: the global -> rotor-plane rotation.
Eigen::Matrix3d rotor_plane_t(const aero_case_call& c, int b, int k, bool guarded) {
    Eigen::Matrix3d q;
    Eigen::Matrix3d qt;
    // k matters to the unguarded routine only. The position sensor asks for the guarded form, the
    // other point vectors and the integrated loads for the unguarded one.
    if (guarded) {
        compute_blade_azimuth_frame_guarded(c.rotor(), b, q, qt);
    } else {
        compute_blade_azimuth_frame(c.rotor(), b, k, q, qt);
    }
    return qt;
}
// The opposite direction to rotor_plane_t: rotor-plane components to global ones, which
// evaluate_rotation needs as the right-hand factor of its product.
Eigen::Matrix3d rotor_plane(const aero_case_call& c, int b) {
    Eigen::Matrix3d q;
    Eigen::Matrix3d qt;
    compute_blade_azimuth_frame_guarded(c.rotor(), b, q, qt);
    return q;
}

Eigen::Vector3d wind_at(const aero_case_call& c, const Eigen::Vector3d& x) {
    // Without a wind model the air is at rest, and the boom and lidar speeds come out as 0.
    if (c.view.wind == nullptr) return Eigen::Vector3d::Zero();
    std::array<double, 3> v{};
    compute_wind_velocity(*c.view.wind, c.view.time, {x(0), x(1), x(2)}, v, true);
    return {v[0], v[1], v[2]};
}

double air_density(const aero_case_call& c) {
    // A density of 0 makes the denominators in evaluate_actuator_disk_load zero, and that function
    // skips such terms.
    return c.view.wind != nullptr ? c.view.wind->settings.density : 0.0;
}

// Component j (1..3) of v; nothing outside.
std::optional<double> component(const Eigen::Vector3d& v, int j) {
    if (j < 1 || j > 3) return std::nullopt;
    return v(j - 1);
}

// Indexed by the coordinate code minus 1: section axes, blade axes, global axes, rotor plane. The
// order has to stay in step with frame_names and with the switch statements on the code.
constexpr std::array<std::string_view, 4> frame_descriptions{", local ae coo.", ", local bl coo.", ", global coo.",
                                                             ", RP coo."};
constexpr std::array<std::string_view, 4> frame_names{", locco, R=", ", blco, R=", ", glco, R=", ", RPco, R="};

// ---------------------------------------------------------------------------
// Rotor quantities

void evaluate_time(aero_case_call& c) { c.fixed(c.view.time, "Time", "Time", "s"); }

void evaluate_azimuth(aero_case_call& c) {
    const int b = c.whole(1);
    c.memory.blade = b;
    if (blade_of(c, b) == nullptr) return c.empty();
    // The third column of blade_to_global is the blade's z axis in global components, and
    // rotor_frame turns it into rotor axes. The angle is 0 along rotor z and 90 along rotor x,
    // within -180 to 180; x = (0.5, 0, 0.866) gives 30.
    const Eigen::Vector3d x = c.rotor().rotor_frame * blade_to_global(c, b).col(2);
    c.value.value = std::atan2(x(0), x(2)) * c.rad_to_deg();
    if (c.labels) {
        c.value.description = format("(A,I2)", {text("Azimuth of blade "), integer(b)});
        c.value.name = format("(A,I2)", {text("Azi "), integer(b)});
        c.value.unit = "deg";
    }
    c.put();
}

void evaluate_omega(aero_case_call& c) {
    // The component along the rotor axis with its sign kept; evaluate_power uses the magnitude of
    // the same component.
    c.value.value = c.rotor().rotation_vector(1);
    if (c.labels) {
        c.value.description = free_format("Rotor speed ");
        c.value.name = free_format("Omega ");
        c.value.unit = "rad/s";
    }
    c.put();
}

// The aerodynamic moment of all blades about the rotor centre, global [Nm]:
// each blade's moment about its root reference point plus, when the rotor
// centre is apart from the first section of blade 1, the lever arm of each
// blade's force from its first section.
Eigen::Vector3d rotor_moment(const aero_case_call& c) {
    const aero_rotor_type& rotor = c.rotor();
    // Bounds both loops by the blades that are really stored. The callers have already made sure
    // that blades is not empty, which front() below relies on.
    const int n = std::min(rotor.nblades, static_cast<int>(rotor.blades.size()));
    Eigen::Vector3d m = Eigen::Vector3d::Zero();
    for (int b = 1; b <= n; ++b) {
        m += integrate_blade_load(rotor, *c.view.input, c.view.main_bodies, c.view.blade_centre_lines, b, 0.0);
    }
    const auto& first = rotor.blades.front().sections;
    const double d = first.empty() ? 0.0 : (rotor.rotor_center - first.front().position).norm();
    // The distance at blade 1 decides for all blades. When its first section lies on the rotor
    // centre, the second pass over the sections is left out.
    if (d > 1e-10) {
        for (int b = 1; b <= n; ++b) {
            const aero_blade_type& blade = rotor.blades[static_cast<std::size_t>(b - 1)];
            if (blade.sections.empty()) continue;
            // Arm first, force second: swapping the factors would flip the sign of the added
            // moment.
            m += compute_cross_product(blade.sections.front().position - rotor.rotor_center,
                                       integrate_section_force(blade, 0.0));
        }
    }
    return m;
}

void evaluate_torque(aero_case_call& c) {
    if (c.rotor().nblades < 1 || c.rotor().blades.empty()) return c.empty();
    // In rotor axes the second component lies along the rotor axis. A moment of 2.5e6 Nm about it
    // is written as 2500 kNm.
    const Eigen::Vector3d y = c.rotor().rotor_frame * rotor_moment(c);
    c.fixed(y(1) / load_divisor, "Aero rotor torque", "Ae rot. torque", "kNm");
}

void evaluate_power(aero_case_call& c) {
    if (c.rotor().nblades < 1 || c.rotor().blades.empty()) return c.empty();
    const Eigen::Vector3d y = c.rotor().rotor_frame * rotor_moment(c);
    // Torque times speed: 2.5e6 Nm at 1.2 rad/s is 3e6 W, written as 3000 kW. Taking the magnitude
    // of the speed gives the power the sign of the torque whichever way the rotor turns.
    c.fixed(y(1) * std::fabs(c.rotor().rotation_vector(1)) / load_divisor, "Aero rotor power", "Ae rot. power",
            "kW");
}

void evaluate_thrust(aero_case_call& c) {
    const aero_rotor_type& rotor = c.rotor();
    if (rotor.nblades < 1 || rotor.blades.empty()) return c.empty();
    const int n = std::min(rotor.nblades, static_cast<int>(rotor.blades.size()));
    Eigen::Vector3d f = Eigen::Vector3d::Zero();
    // The forces are added in global axes, which the blades have in common, and the sum is rotated
    // once. Its second rotor component is the axial one.
    for (int b = 0; b < n; ++b) f += integrate_section_force(rotor.blades[static_cast<std::size_t>(b)], 0.0);
    const Eigen::Vector3d y = rotor.rotor_frame * f;
    c.fixed(y(1) / load_divisor, "Aero rotor thrust", "Ae rot. thrust", "kN");
}

// The ratio is read as stored in the rotor; nothing is recomputed here from wind or rotor speed.
double lambda_value(const aero_case_call& c) { return c.rotor().tip_speed_ratio; }

void evaluate_lambda(aero_case_call& c) {
    if (c.rotor().nblades < 1) return c.empty();
    c.fixed(lambda_value(c), "lambda", "tip-speed", "[]");
}

// ---------------------------------------------------------------------------
// Section quantities: one value of the section nearest to the radius.

// Free wind plus induced velocity minus the section's own velocity, in the
// section's aerodynamic frame.
Eigen::Vector3d relative_air(const aero_section_type& s) {
    // The three velocities are combined first and then rotated, so they have to share one set of
    // axes. vrel_3d takes the length of this vector, while vrel shows the stored relative_speed,
    // so the two channels can differ.
    return s.velocity_transform() * (s.free_wind + s.induced_velocity - s.velocity);
}

// One row describes a channel that is a single number of a section. value receives the degree
// factor as an argument because a function pointer can only hold a lambda without captures, which
// cannot see the call.
struct section_quantity {
    std::string_view name;
    std::string_view description;
    std::string_view label;
    std::string_view unit;
    double (*value)(const aero_section_type& s, double rad_to_deg);
};

// A row is identified by its position: the case table refers to it as
// evaluate_section_quantity<I>, so a row inserted in the middle would shift the later channels to
// the wrong quantity. New rows belong at the end. The lookup by sensor name uses the name in the
// case table, not the one here.
constexpr section_quantity section_quantities[] = {
    {"vrel", "Relative velocity of blade ", "Vrel, R=", "m/s",
     [](const aero_section_type& s, double) { return s.relative_speed; }},
    {"vrel_3d", "Relative velocity (3D) of blade ", "Vrel 3D, R=", "m/s",
     [](const aero_section_type& s, double) { return relative_air(s).norm(); }},
    {"alfa", "Angle of attack of blade ", "Alfa, R=", "deg",
     [](const aero_section_type& s, double deg) { return s.angle_of_attack * deg; }},
    {"alfadot", "Pitch rate term of blade ", "AlfaDot, R=", "rad/s",
     [](const aero_section_type& s, double) { return (s.velocity_transform() * s.angular_velocity)(2); }},
    {"sideslip", "Side slip angle of blade ", "Side slip, R=", "deg",
     [](const aero_section_type& s, double deg) {
         // Both components enter with reversed sign, so air moving along the negative first axis
         // gives 0. y = (-50, 0, -5) gives atan2(5, 50), about 5.7 degrees; the second component
         // plays no part.
         const Eigen::Vector3d y = relative_air(s);
         return std::atan2(-y(2), -y(0)) * deg;
     }},
    {"cl", "Cl of blade ", "Cl, R=", "[]", [](const aero_section_type& s, double) { return s.cl; }},
    {"cd", "Cd of blade ", "Cd, R=", "[]", [](const aero_section_type& s, double) { return s.cd; }},
    {"cm", "Cm of blade ", "Cm, R=", "[]", [](const aero_section_type& s, double) { return s.cm; }},
    {"lift", "Lift force of blade ", "Lift, R=", "kN/m",
     [](const aero_section_type& s, double) { return s.lift / load_divisor; }},
    {"drag", "Drag force of blade ", "Drag, R=", "kN/m",
     [](const aero_section_type& s, double) { return s.drag / load_divisor; }},
    {"moment", "Aero moment of blade ", "Ae mom., R=", "kNm/m",
     [](const aero_section_type& s, double) { return s.pitching_moment / load_divisor; }},
};

// Description "<text><b I2> at radius <section radius F6.2>", name
// "<label><requested radius F5.1>".
void section_labels(aero_case_call& c, std::string_view description, std::string_view label,
                    std::string_view unit, int b, double section_radius, double r) {
    // The description carries the radius of the section that was found and the name the radius
    // that was asked for. A request at 40.0 served by a section at 39.52 shows both numbers.
    if (!c.labels) return;
    c.value.description =
        format("(A,I2,A,F6.2)", {text(description), integer(b), text(" at radius "), section_radius});
    c.value.name = format("(A,F5.1)", {text(label), r});
    c.value.unit = unit;
}

template <std::size_t I>
void evaluate_section_quantity(aero_case_call& c) {
    const section_quantity& q = section_quantities[I];
    const int b = c.whole(1);
    const double r = c.param(2);
    const auto point = select_section(c, b, r);
    if (!point) return c.empty();
    c.value.value = q.value(*point->section, c.rad_to_deg());
    section_labels(c, q.description, q.label, q.unit, b, point->section->distance, r);
    c.put();
}

// secforce, secmoment: component j of the section's force or moment per span.
template <bool Moment>
void evaluate_section_load(aero_case_call& c) {
    static constexpr std::array<std::string_view, 3> forces{"Fx", "Fy", "Fz"};
    static constexpr std::array<std::string_view, 3> moments{"Mx", "My", "Mz"};
    const std::string_view unit = Moment ? "kNm/m" : "kN/m";
    const int b = c.whole(1);
    const int j = c.whole(2);
    const double r = c.param(3);
    const auto point = select_section(c, b, r);
    if (!point) return c.empty();
    const auto v = component(Moment ? point->section->moment : point->section->force, j);
    // A bad component on an existing section keeps the unit of the load, whereas a missing section
    // gives the default unit "-".
    if (!v) return c.empty(unit);
    c.value.value = *v / load_divisor;
    if (c.labels) {
        // component has returned a value, so j is known to be 1 to 3 and the name arrays need no
        // further check.
        const std::string_view name = (Moment ? moments : forces)[static_cast<std::size_t>(j - 1)];
        const std::string description =
            std::string(Moment ? "Aero moment " : "Aero force  ") + std::string(name) + " of blade ";
        const std::string label = std::string(Moment ? "Ae secmom " : "Ae secfrc ") + std::string(name) + ", R=";
        section_labels(c, description, label, unit, b, point->section->distance, r);
    }
    c.put();
}

// ---------------------------------------------------------------------------
// Integrated loads

template <bool Moment>
void evaluate_integrated_load(aero_case_call& c) {
    static constexpr std::array<std::string_view, 3> forces{"Fx", "Fy", "Fz"};
    static constexpr std::array<std::string_view, 3> moments{"Mx", "My", "Mz"};
    const std::string_view unit = Moment ? "kNm" : "kN";
    // The parameters are frame code, blade, component and radius. evaluate_section_load has no
    // frame code, so there each of the others stands one place earlier.
    const int code = c.whole(1);
    const int b = c.whole(2);
    const int j = c.whole(3);
    const double r = c.param(4);
    // The nearest section supplies the axes for code 1 and the section number for code 4; the
    // integration itself receives r as requested.
    const auto point = select_section(c, b, r);
    if (!point) return c.empty();
    if (code < 1 || code > 4) {
        // Logged at each evaluation, since nothing remembers that the message has been given.
        numerics::log(Moment ? "*** ERROR *** Error in coordinate system input for aero int_moment command"
                             : "*** ERROR *** Error in coordinate system input for aero int_force command");
        return c.empty(unit);
    }
    if (j < 1 || j > 3) return c.empty(unit);
    const Eigen::Vector3d v =
        Moment ? integrate_blade_load(c.rotor(), *c.view.input, c.view.main_bodies, c.view.blade_centre_lines, b, r)
               : integrate_section_force(*point->blade, r);
    Eigen::Vector3d y;
    // v is in global axes and the cases differ only in the rotation applied. Only code 4 can reach
    // the default branch, because the range was checked above.
    switch (code) {
        case 1: y = point->section->velocity_transform() * v; break;
        case 2: y = global_to_blade(c, b) * v; break;
        case 3: y = v; break;
        default: y = rotor_plane_t(c, b, point->k, false) * v; break;
    }
    c.value.value = y(j - 1) / load_divisor;
    if (c.labels) {
        const auto at = static_cast<std::size_t>(code - 1);
        const std::string name((Moment ? moments : forces)[static_cast<std::size_t>(j - 1)]);
        // Two texts depart from the common pattern: the force in rotor-plane axes has one blank
        // fewer, and the moment in section axes is tagged with an extra dot after "locco".
        const std::string head =
            Moment ? "Aero int. moment " : (code == 4 ? "Aero int. force " : "Aero int. force  ");
        const std::string tag = Moment && code == 1 ? ", locco., R=" : std::string(frame_names[at]);
        c.value.description = format("(A,I2,A,F6.2,A)", {text(head + name + " of blade "), integer(b),
                                                         text(" at radius "), r, text(frame_descriptions[at])});
        c.value.name = format("(A,F5.1)", {text(std::string(Moment ? "Ae intmom " : "Ae intfrc ") + name + tag), r});
        c.value.unit = unit;
    }
    c.put();
}

// The mean over the blades of a non-dimensional load per span at r from the
// blade-frame load of average_section_load and the second free-wind component
// w at the section of blade 1 nearest r: tangential y1 |omega| / (rho w^3 pi4),
// axial or radial yj / (rho w^2 pi4 r), pi4 = 3.1415. A term whose denominator
// is zero adds nothing.
void evaluate_actuator_disk_load(aero_case_call& c) {
    static constexpr std::array<std::string_view, 3> names{"Ft", "Fa", "Fr"};
    constexpr double pi4 = 3.1415;
    const aero_rotor_type& rotor = c.rotor();
    const int j = c.whole(1);
    const double r = c.param(2);
    if (j < 1 || j > 3) return c.empty("[]");
    const int n = std::min(rotor.nblades, static_cast<int>(rotor.blades.size()));
    const double rho = air_density(c);
    const double omega = std::fabs(rotor.rotation_vector(1));
    double sum = 0.0;
    if (n >= 1 && !rotor.blades.front().sections.empty()) {
        // The section number is found on blade 1 and reused to read the wind on each blade. A
        // blade with too few sections adds nothing to the sum but still counts in the divisor n.
        const int k = find_section_index(rotor.blades.front(), r);
        for (int b = 1; b <= n; ++b) {
            const aero_blade_type& blade = rotor.blades[static_cast<std::size_t>(b - 1)];
            if (k > static_cast<int>(blade.sections.size())) continue;
            const Eigen::Vector3d y = global_to_blade(c, b) * average_section_load(blade, r);
            const double w = blade.sections[static_cast<std::size_t>(k - 1)].free_wind(1);
            // With rho = 1.225, w = 10 and r = 50, a tangential 500 N/m at 1 rad/s gives 500 /
            // 3848, about 0.130, and an axial 3000 N/m gives 3000 / 19242, about 0.156.
            const double denominator = j == 1 ? rho * w * w * w * pi4 : rho * w * w * pi4 * r;
            // Reached without a wind model, in still air and, for the axial and radial loads, at r
            // = 0. Skipping the term keeps infinities and NaN out of the mean.
            if (denominator == 0.0) continue;
            sum += (j == 1 ? y(0) * omega : y(j - 1)) / denominator;
        }
    }
    c.value.value = n >= 1 ? sum / n : 0.0;
    if (c.labels) {
        const std::string name(names[static_cast<std::size_t>(j - 1)]);
        // The blade number of the description is one past the last blade.
        c.value.description =
            format("(A,I2,A,F6.2,A)", {text("Ae ActuatorDiskLoad  " + name + " of blade "),
                                       integer(static_cast<long long>(std::max(n, 0)) + 1), text(" at radius "), r,
                                       text(" ")});
        c.value.name = format("(A,F5.1)", {text("Ae Disk " + name + ", blco, R="), r});
        c.value.unit = "[]";
    }
    c.put();
}

// ---------------------------------------------------------------------------
// Vectors at a blade point: position, velocity, acceleration, free wind,
// induced velocity.

enum class point_vector { position, velocity, acceleration, wind, induction };

// kind selects the section field that evaluate_point_vector reads; the remaining members are
// texts. outside is what the channel says when no section is found.
struct point_sensor {
    point_vector kind;
    std::array<std::string_view, 3> components;  // at their full field width
    std::string_view description;
    std::string_view label;
    std::array<std::string_view, 4> description_suffixes;
    std::array<std::string_view, 4> name_tags;
    std::string_view unit;
    std::string_view outside;
};

constexpr std::array<std::string_view, 3> xyz{"x ", "y ", "z "};
constexpr std::array<std::string_view, 3> vxyz{"Vx", "Vy", "Vz"};

// Addressed by index from the case table: position 0, velocity 1, acceleration 2, wind 3,
// induction 4. The wind and induction rows spell the rotor-plane tag of the name in small letters,
// unlike the shared array.
constexpr point_sensor point_sensors[] = {
    {point_vector::position, xyz, "Aero position ", "Ae pos ", frame_descriptions, frame_names, "m",
     "Aero pos requested outside structure!"},
    {point_vector::velocity, vxyz, "Aero velocity ", "Ae vel ", frame_descriptions, frame_names, "m/s",
     "Aero vel requested outside structure!"},
    {point_vector::acceleration, {"Acc_x", "Acc_y", "Acc_z"}, "Aero acceleration ", "Ae acc ", frame_descriptions,
     frame_names, "m/s^2", "Aero acc requested outside structure!"},
    {point_vector::wind, vxyz, "Wind speed ", "WSP ", frame_descriptions,
     {", locco, R=", ", blco, R=", ", glco, R=", ", rpco, R="}, "m/s", "Aero wsp requested outside structure!"},
    {point_vector::induction, vxyz, "Induced wsp ", "Induc. ",
     {", local ae coo.", ", local bl coo.", ", global coo.", ", RP. coo."},
     {", locco, R=", ", blco, R=", ", glco, R=", ", rpco, R="}, "m/s", "Aero induc requested outside structure!"},
};

// Value 0, unit "-", the outside text as description and (cut to the name
// field) name.
void outside_channel(aero_case_call& c, std::string_view outside) {
    c.value.value = 0.0;
    if (c.labels) {
        c.value.description = outside;
        // "Aero pos requested outside structure!" has 37 characters and is cut to "Aero pos
        // requested outside str"; a short text such as "empty" passes unchanged.
        c.value.name = outside.substr(0, 30);
        c.value.unit = "-";
    }
    c.put();
}

template <std::size_t I>
void evaluate_point_vector(aero_case_call& c) {
    const point_sensor& q = point_sensors[I];
    const int code = c.whole(1);
    const int b = c.whole(2);
    const int j = c.whole(3);
    const double r = c.param(4);
    const auto point = select_section(c, b, r);
    // The section is tested first, so a wrong blade gives the outside text, while a wrong frame
    // code or component on a valid blade gives an empty channel that keeps its unit.
    if (!point) return outside_channel(c, q.outside);
    if (code < 1 || code > 4 || j < 1 || j > 3) return c.empty(q.unit);
    const aero_section_type& s = *point->section;
    const Eigen::Vector3d& centre = c.rotor().rotor_center;
    Eigen::Vector3d y;
    if (q.kind == point_vector::position) {
        switch (code) {
            case 1: y.setZero(); break;  // the section point is the origin of its own frame
            // Positions in blade and rotor-plane axes are measured from the rotor centre, while
            // the global position of code 3 keeps the global origin.
            case 2: y = global_to_blade(c, b) * (s.position - centre); break;
            case 3: y = s.position; break;
            default: y = rotor_plane_t(c, b, point->k, true) * (s.position - centre); break;
        }
    } else {
        // Unlike the position, these vectors have no origin to subtract, so a rotation alone
        // brings them into each frame.
        const Eigen::Vector3d& v = q.kind == point_vector::velocity       ? s.velocity
                                   : q.kind == point_vector::acceleration ? s.acceleration
                                   : q.kind == point_vector::wind         ? s.free_wind
                                                                          : s.induced_velocity;
        switch (code) {
            case 1: y = s.velocity_transform() * v; break;
            case 2: y = global_to_blade(c, b) * v; break;
            case 3: y = v; break;
            default: y = rotor_plane_t(c, b, point->k, false) * v; break;
        }
    }
    c.value.value = y(j - 1);
    if (c.labels) {
        const auto at = static_cast<std::size_t>(code - 1);
        const std::string component(q.components[static_cast<std::size_t>(j - 1)]);
        c.value.description =
            format("(A,I2,A,F6.2,A)", {text(std::string(q.description) + component + " of blade "), integer(b),
                                       text(" at radius "), s.distance, text(q.description_suffixes[at])});
        // The name shows the radius of the section found, not the requested one that
        // section_labels would put there.
        c.value.name = format("(A,F5.1)", {text(std::string(q.label) + component + std::string(q.name_tags[at])),
                                           s.distance});
        c.value.unit = q.unit;
    }
    c.put();
}

// The rotation of the section's aerodynamic axes relative to the blade axes
// (code 1) or the rotor-plane axes (code 2): Y = S B or S Q, and the angles
// tx = atan2(Y23, Y33), ty = atan2(Y31, Y11), tz = atan2(Y12, Y22).
double rotation_angle(const Eigen::Matrix3d& y, int j) {
    // For a turn by t about the third axis alone, Y12 = sin t and Y22 = cos t, so tz returns t: 10
    // degrees gives atan2(0.174, 0.985). Each angle is read from two entries of its own, so with
    // turns about several axes the three need not rebuild Y.
    switch (j) {
        case 1: return std::atan2(y(1, 2), y(2, 2));
        case 2: return std::atan2(y(2, 0), y(0, 0));
        default: return std::atan2(y(0, 1), y(1, 1));
    }
}

void evaluate_rotation(aero_case_call& c) {
    static constexpr std::array<std::string_view, 3> names{"tx", "ty", "tz"};
    const int b = c.whole(1);
    const int j = c.whole(2);
    const double r = c.param(3);
    // The frame code stands last here, not first as in evaluate_point_vector, and has two values
    // only.
    const int code = c.whole(4);
    const auto point = select_section(c, b, r);
    if (!point) return outside_channel(c, "empty");
    if (code != 1 && code != 2) {
        numerics::log("*** ERROR *** Error in output command aero rotation : coo");
        return c.empty("deg");
    }
    if (j < 1 || j > 3) return c.empty("deg");
    const aero_section_type& s = *point->section;
    // The right-hand factor leads from the reference axes to global ones and velocity_transform
    // from there to the section axes, so Y turns reference components into section components. The
    // factors cannot change places.
    const Eigen::Matrix3d y = s.velocity_transform() * (code == 1 ? blade_to_global(c, b) : rotor_plane(c, b));
    c.value.value = rotation_angle(y, j) * c.rad_to_deg();
    if (c.labels) {
        const std::string tag = code == 1 ? "Bl.co" : "RP.co";  // the first five characters of the frame's text
        const std::string name(names[static_cast<std::size_t>(j - 1)]);
        c.value.description =
            format("(A,I2,A,F6.2,A)", {text("Aero rotation " + name + " of blade "), integer(b), text(" at radius "),
                                       s.distance, text(", " + tag)});
        c.value.name = format("(A,F5.1)", {text("Ae rot " + name + ", " + tag + ", R="), s.distance});
        c.value.unit = "deg";
    }
    c.put();
}

// Twist [rad] of blade b's centre line at the relative radius of a section:
// the blade_c2_def line or the centre line of the main body the blade is
// linked to (a link naming no main body stops the run in find_main_body).
double centre_line_twist(const aero_case_call& c, int b, const aero_section_type& s) {
    const aero_input_type& input = *c.view.input;
    // b is at least 1 because the caller has already found a section on this blade. Without a link
    // entry the twist counts as 0, and the torsion channel then shows the whole angle.
    if (b > static_cast<int>(input.blade_links.size())) return 0.0;
    // A view into the input: trimming the trailing blanks shortens the view and leaves the stored
    // link as it is.
    std::string_view link = input.blade_links[static_cast<std::size_t>(b - 1)].link;
    while (!link.empty() && link.back() == ' ') link.remove_suffix(1);
    if (link == "blade_c2_def") {
        if (b > static_cast<int>(c.view.blade_centre_lines.size())) return 0.0;
        return blade_c2_twist(c.view.blade_centre_lines[static_cast<std::size_t>(b - 1)], s.relative_distance);
    }
    main_body_type& body = find_main_body(c.view.main_bodies, link);
    return body.c2_def ? c2_curve_twist(*body.c2_def, s.relative_distance) : 0.0;
}

void evaluate_torsion(aero_case_call& c) {
    const int b = c.whole(1);
    const double r = c.param(2);
    const auto point = select_section(c, b, r);
    if (!point) return outside_channel(c, "empty");
    const aero_section_type& s = *point->section;
    const Eigen::Matrix3d y = s.velocity_transform() * blade_to_global(c, b);
    // The section's present angle about the third axis less the twist built into the centre line:
    // 12 degrees on a line with 10 degrees of twist gives 2. Both are in radians until the
    // difference is converted.
    c.value.value = (rotation_angle(y, 3) - centre_line_twist(c, b, s)) * c.rad_to_deg();
    if (c.labels) {
        c.value.description = format("(A,I2,A,F6.2)", {text("Aero elastic torsion of blade "), integer(b),
                                                       text(" at radius "), s.distance});
        c.value.name = format("(A,F5.1)", {text("Tors_e, R="), s.distance});
        c.value.unit = "deg";
    }
    c.put();
}

// The free wind at a point fixed to the blade: the section point moved by
// whole metres along the first two blade axes; three global components.
void evaluate_boom_wind(aero_case_call& c) {
    const int b = c.whole(1);
    const double r = c.param(2);
    // The fraction is dropped, so an offset of 2.7 moves the point by 2 m.
    const int dx = c.whole(3);
    const int dy = c.whole(4);
    const auto point = select_section(c, b, r);
    if (!point) {
        // The table entry promises three records, so the placeholder is written three times to
        // keep the columns that follow in place.
        for (int i = 0; i < 3; ++i) outside_channel(c, "Aero wsp requested outside structure!");
        return;
    }
    // The position is rotated without subtracting the rotor centre. That does no harm, because
    // rotating back undoes it and leaves only the offset, now turned into global axes.
    Eigen::Vector3d q = global_to_blade(c, b) * point->section->position;
    q(0) += dx;
    q(1) += dy;
    // A single wind evaluation at the moved point serves all three channels.
    const Eigen::Vector3d w = wind_at(c, blade_to_global(c, b) * q);
    for (int i = 0; i < 3; ++i) {
        c.value.value = w(i);
        if (c.labels) {
            const std::string name(vxyz[static_cast<std::size_t>(i)]);
            // The requested radius stands in a two-column whole-number field.
            c.value.description =
                format("(A,I2,A,F6.2)", {text("WSP at boom " + name + " radius "),
                                         integer(numerics::truncate_to_int32(r)), text(" "),
                                         point->section->distance});
            c.value.name = "WSP boom," + name;
            c.value.unit = "m/s";
        }
        c.put();
    }
}

// ---------------------------------------------------------------------------
// Spinner lidar

double fraction(double x) { return x - std::trunc(x); }

// The wind along the beam d (rotor coordinates, unit length) at the point P
// (rotor coordinates): positive when the wind blows toward the lidar.
double line_of_sight_speed(const aero_case_call& c, const Eigen::Vector3d& p, const Eigen::Vector3d& d) {
    const aero_rotor_type& rotor = c.rotor();
    // reference_frame takes the point from rotor to global axes, where the wind is evaluated, and
    // rotor_frame brings the velocity back so that it can be projected on d.
    const Eigen::Vector3d w = rotor.rotor_frame * wind_at(c, rotor.reference_frame * p);
    return d.dot(w);
}

void evaluate_spinner_lidar(aero_case_call& c) {
    const aero_rotor_type& rotor = c.rotor();
    const double two_pi = 2.0 * c.view.pi;
    const double t = c.view.time;
    const int mode = c.whole(1);
    const int pattern = c.whole(2);
    const double focus = c.param(3);
    const double cone = c.param(4) * c.deg_to_rad();
    // The scan frequency in patterns 1, 2, 3 and 5, but the fixed azimuth in degrees in pattern 4.
    const double f = c.param(5);
    // Used by pattern 5 alone, whose second circle turns at ratio times the frequency of the
    // first.
    const double ratio = c.param(6);
    // The beam radius, the number of points and the wavelength matter in mode 2 only; mode 1
    // samples the focus point alone.
    const double beam_radius = c.param(7);
    const int np = c.whole(8);
    const double wavelength = c.param(9);

    // theta is the tilt of the beam from the rotor axis. Patterns 2, 3 and 5 replace it; patterns
    // 1 and 4, and numbers not listed, keep the cone angle.
    double theta = cone;
    double& phi = c.memory.lidar_azimuth;
    // Azimuth of a circular scan at frequency fs, via degrees.
    auto circle = [&](double fs) { return fraction(360.0 * fs * t / 360.0) * 360.0 * c.deg_to_rad(); };
    switch (pattern) {
        // circle returns the azimuth within the current turn: at 0.5 turns per second and t = 3 s,
        // 1.5 turns leave 0.5, which is 180 degrees.
        case 1: phi = circle(f); break;
        case 2:
            // With the azimuth held at 90 degrees the beam stays in one plane. It starts at the
            // full cone angle at t = 0 and swings to the other side when the cosine turns
            // negative.
            phi = c.view.pi / 2.0;
            theta = cone * std::cos(two_pi * f * t);
            break;
        case 3: {
            phi = c.view.pi / 2.0;
            // A triangle wave between +cone and -cone. k counts the half periods completed and m
            // is k + 1, so start value and slope change sign every half period. With f = 0.5 the
            // period is 2 s, and theta is cone at t = 0, zero at 0.5, -cone at 1 and cone again at
            // 2.
            const double period = 1.0 / f;
            const double k = std::floor(t / (period / 2.0));
            const double m = std::floor(t / (period / 2.0) + 1.0);
            theta = cone * std::pow(-1.0, k) + 4.0 * cone / period * (t - k * period / 2.0) * std::pow(-1.0, m);
            break;
        }
        case 4: phi = f * c.deg_to_rad(); break;
        case 5: {
            // Two circular deflections are added in the plane at the focus distance, and both beam
            // angles follow from their sum. With both circles at azimuth 0 and a cone of 10
            // degrees, rho is 2 sin(10), or 0.347 times the focus distance, and theta is about
            // 20.3 degrees.
            const double phi1 = circle(f);
            const double phi2 = circle(ratio * f);
            const double x = -focus * std::sin(cone) * (std::sin(phi1) + std::sin(phi2));
            const double y = -focus * std::sin(cone) * (std::cos(phi1) + std::cos(phi2));
            const double rho = std::sqrt(x * x + y * y);
            // A focus at the lidar gives no cone; a deflection beyond the
            // focus distance points the beam at right angles to the axis.
            theta = focus == 0.0 ? 0.0 : std::asin(std::min(rho / std::fabs(focus), 1.0));
            // Without a deflection the azimuth is undefined, and y / rho below would divide zero
            // by zero.
            if (rho == 0.0) {
                phi = 0.0;
            } else {
                // acos covers half a turn only, so the sign of x picks the half: x = -1, y = 0
                // gives a = pi/2 and phi = 3 pi/2. The clamp stops rounding from pushing the
                // argument past 1, which would give NaN.
                const double a = std::acos(std::clamp(y / rho, -1.0, 1.0));
                phi = x >= 0.0 ? a : two_pi - a;
            }
            break;
        }
        default: break;  // the azimuth stays as the last evaluation left it
    }

    // A unit vector about the rotor's y axis: theta = 0 gives (0, 1, 0), the axis itself, and phi
    // = 90 degrees tilts the beam toward rotor x.
    const Eigen::Vector3d d(std::sin(theta) * std::sin(phi), std::cos(theta), std::sin(theta) * std::cos(phi));
    // The centre is moved to rotor axes because d is given there and line_of_sight_speed expects
    // both in those axes.
    const Eigen::Vector3d centre = rotor.rotor_frame * rotor.rotor_center;
    // A reference into the memory: for a mode other than 1 or 2 nothing is assigned and the
    // channel repeats the last speed.
    double& speed = c.memory.lidar_speed;
    if (mode == 1) {
        // The beam starts at the rotor centre, and the measured point lies at the focus distance
        // from it, against the direction of d.
        speed = line_of_sight_speed(c, centre - focus * d, d);
    } else if (mode == 2) {
        // Lorentzian weights over +-3a around the focus, the weight outside
        // spread evenly over the 6a sampled so that they integrate to 1.
        double sum = 0.0;
        double v = 0.0;
        // Two points are the least that define a step. With fewer, the speed is 0 and sum stays 0,
        // so the warning below is printed.
        if (np >= 2) {
            // The distance from the focus at which the Lorentzian has dropped to half its peak. A
            // wavelength of 1.55e-6, a focus of 100 and a beam radius of 0.02 give about 12.3 m,
            // so the samples span about 74 m.
            const double a = wavelength * focus * focus / (c.view.pi * beam_radius * beam_radius);
            // 2/pi atan(3) is the share of the Lorentzian within 3a, about 0.795. The other 0.205
            // spread over 6a adds 0.034 / a to each weight, against a peak of 0.318 / a.
            const double uniform = (1.0 - 2.0 / c.view.pi * std::atan(3.0)) / (6.0 * a);
            const double step = 6.0 * a / (np - 1);
            double previous = 0.0;
            for (int k = 1; k <= np; ++k) {
                // s runs from -3a, which is beyond the focus, to +3a, which is nearer the lidar,
                // because the sampled distance is focus - s.
                const double s = -3.0 * a + (k - 1) * step;
                const double weight = (a / c.view.pi) / (s * s + a * a) + uniform;
                const double vk = line_of_sight_speed(c, centre - (focus - s) * d, d);
                if (k >= 2) {
                    sum += 0.5 * (weight + previous) * step;
                    v += 0.5 * (weight + previous) * step * vk;
                }
                previous = weight;
            }
        }
        speed = v;
        // sum is the trapezoidal integral of the weights, and a coarse step misjudges the narrow
        // peak: np = 3 gives about 1.255, a miss of 0.255. The speed is reported as computed and
        // is not rescaled by sum.
        const double miss = std::fabs(1.0 - sum);
        if (miss > static_cast<double>(0.05f)) numerics::console("!!!!!WARNING INCREASE Np!!!!!", miss);
    }

    const double theta_deg = theta * c.rad_to_deg();
    c.value.value = speed;
    // This case takes no blade parameter. The number in the description is the one that the last
    // blade-related case left in the memory.
    if (c.labels) {
        c.value.description = format("(A,I2,A,F6.2)", {text("Measured wind + rot, blade: "),
                                                       integer(c.memory.blade), text(" Meas ang: "), theta_deg});
        c.value.name = "WSP spinder LIDAR,";
        c.value.unit = "m/s";
    }
    c.put();
    // The shared value block is reused from here on, so the speed channel has to be put before the
    // two angles. The three channels match the three records of the table entry.
    c.fixed(phi * c.rad_to_deg(), "Spinner LIDAR", "AziAng", "deg");
    c.fixed(theta_deg, "Spinner LIDAR", "MeasAng", "deg");
}

// ---------------------------------------------------------------------------
// Induction grid

// The rotor's induction grid when it has one that is set up.
const induction_grid_type* grid_of(const aero_case_call& c) {
    const aero_rotor_type& rotor = c.rotor();
    if (!rotor.induction || !rotor.induction->grid) return nullptr;
    const induction_grid_type& grid = *rotor.induction->grid;
    // These size checks let the callers index the radii and the points up to nradial and nazimuth
    // without tests of their own.
    if (grid.nradial < 1 || grid.nazimuth < 1 || grid.relative_radius.size() < static_cast<std::size_t>(grid.nradial) ||
        grid.points.size() < static_cast<std::size_t>(grid.nradial) * static_cast<std::size_t>(grid.nazimuth))
        return nullptr;
    return &grid;
}

// The grid of a rotor with BEM induction (methods 1, 2).
const induction_grid_type* bem_grid_of(const aero_case_call& c) {
    // The sector and normalisation channels come through here, whereas the grid_ channels call
    // grid_of directly and accept a grid under any induction method.
    const int method = c.view.input->induction_method;
    return method == 1 || method == 2 ? grid_of(c) : nullptr;
}

// The station at or inboard of the relative radius x: the last station whose
// r/R lies below x, station 1 at or below the first; nothing when x is not
// below the last station's r/R (or is NaN).
std::optional<int> grid_station(const induction_grid_type& grid, double x) {
    const auto& rr = grid.relative_radius;
    // Written as a negation so that NaN fails too. It also guarantees that the search ends at the
    // last station or before. With stations 0.1, 0.3, 0.6 and 1.0, x = 0.4 stops at i = 3 and
    // gives station 2, x = 0.3 gives station 1 and x = 1.0 nothing.
    if (!(x < rr[static_cast<std::size_t>(grid.nradial - 1)])) return std::nullopt;
    int i = 1;
    while (rr[static_cast<std::size_t>(i - 1)] < x) ++i;
    return std::max(i - 1, 1);
}

double station_radius(const aero_case_call& c, const induction_grid_type& grid, int k) {
    return grid.relative_radius[static_cast<std::size_t>(k - 1)] * c.rotor().rotor_radius;
}

// The enumerator's value indexes the text arrays in evaluate_sector, so the two orders have to
// agree.
enum class sector_quantity { ct, cq, a, am };

template <sector_quantity Q>
void evaluate_sector(aero_case_call& c) {
    const induction_grid_type* grid = bem_grid_of(c);
    const double x = c.param(1) / c.rotor().rotor_radius;
    const double psi = wrap_angle(c.param(2) * c.deg_to_rad());
    // The channel shows the stored value of one grid point, found by station and sector; nothing
    // is interpolated.
    const auto k = grid != nullptr ? grid_station(*grid, x) : std::nullopt;
    if (!k) return c.empty();
    const double two_pi = 2.0 * c.view.pi;
    const double step = two_pi / grid->nazimuth;
    // Brings psi into one positive turn whatever its sign. With 16 sectors of 22.5 degrees, an
    // azimuth of 50 gives 50 / 22.5 + 1 = 3.2 and so sector 3, which starts at 45; -10 becomes 350
    // and falls in sector 16.
    const double turned = psi - two_pi * std::floor(psi / two_pi);
    // An azimuth a hair below a full turn rounds to 2 pi: the last sector.
    const int j = std::clamp(numerics::truncate_to_int32(turned / step + 1.0), 1, grid->nazimuth);
    const induction_grid_point_type& p = grid->point(j, *k);
    // The labels state where the sector starts and the radius of the station, not the azimuth and
    // radius requested.
    const double start = (j - 1) * step * c.rad_to_deg();
    const double radius = station_radius(c, *grid, *k);
    static constexpr std::array<std::string_view, 4> descriptions{
        "CT in induction grid at azi", "CQ in induction grid at azi", "a in induction grid at azi",
        "am in induction grid at azi"};
    static constexpr std::array<std::string_view, 4> names{"CT, azi ", "CQ, azi ", "a_grid, azi ", "am_grid, azi "};
    c.value.value = Q == sector_quantity::ct ? p.ct : Q == sector_quantity::cq ? p.cq : Q == sector_quantity::a ? p.a : p.a_tan;
    if (c.labels) {
        const auto at = static_cast<std::size_t>(Q);
        c.value.description = format("(A,F7.2,A,F6.2)", {text(descriptions[at]), start, text(" at radius "), radius});
        c.value.name = format("(A,F7.2,A,F6.2)", {text(names[at]), start, text(" r "), radius});
        c.value.unit = "-";
    }
    c.put();
}

void evaluate_a_norm(aero_case_call& c) {
    const induction_grid_type* grid = bem_grid_of(c);
    if (grid == nullptr) return c.empty("m/s");
    // One speed holds for the whole grid, so this case reads no parameters.
    c.fixed(grid->wind_speed, "Normalization wind speed used in induction calc.", "a_norm", "m/s");
}

void evaluate_am_norm(aero_case_call& c) {
    const induction_grid_type* grid = bem_grid_of(c);
    const auto k = grid != nullptr ? grid_station(*grid, c.param(1) / c.rotor().rotor_radius) : std::nullopt;
    // grid_of does not cover the length of rotational_speed, so it is tested here. A k that holds
    // a value also proves that grid is not null, which makes the order of the two tests matter.
    if (!k || grid->rotational_speed.size() < static_cast<std::size_t>(*k)) return c.empty("m/s");
    c.value.value = grid->rotational_speed[static_cast<std::size_t>(*k - 1)];
    if (c.labels) {
        c.value.description = format("(A,F6.2)", {text("Norm. wind speed used in induc. calc. at rad. "),
                                                 station_radius(c, *grid, *k)});
        c.value.name = "am_norm";
        c.value.unit = "m/s";
    }
    c.put();
}

// Point m of the grid: station ((m - 1) mod nr) + 1 (fastest) at azimuth
// position (m - station) / nr + 1; nothing beyond the last position.
struct grid_point_ref {
    int azimuth;
    int station;
};
std::optional<grid_point_ref> grid_point(const induction_grid_type& grid, int m) {
    // With 10 stations, point 23 has station 3 and azimuth (23 - 3) / 10 + 1 = 3, and point 20 has
    // station 10 and azimuth 2. Taking the station off first makes the division exact.
    const int station = wrap_index(m, 1, grid.nradial);
    const int azimuth = (m - station) / grid.nradial + 1;
    if (azimuth > grid.nazimuth) return std::nullopt;
    return grid_point_ref{azimuth, station};
}

std::string grid_point_label(std::string_view head, const grid_point_ref& p) {
    return format("(2(A,I4))", {text(head), integer(p.azimuth), text(" rad"), integer(p.station)});
}

void evaluate_grid_radius(aero_case_call& c) {
    const int n = c.whole(1);
    const induction_grid_type* grid = grid_of(c);
    // The parameter, not the grid, sets the number of channels: stations past nradial, or all of
    // them without a grid, are written as empty ones.
    for (int m = 1; m <= n; ++m) {
        if (grid == nullptr || m > grid->nradial) {
            c.empty();
            continue;
        }
        c.value.value = grid->relative_radius[static_cast<std::size_t>(m - 1)];
        if (c.labels) {
            c.value.description = format("(A,I4)", {text("Grid radius nd "), integer(m)});
            c.value.name = "Grid r/R";
            c.value.unit = "[r/R]";
        }
        c.put();
    }
}

template <bool Induction>
void evaluate_grid_scalar(aero_case_call& c) {
    const int n = c.whole(1);
    const induction_grid_type* grid = grid_of(c);
    for (int m = 1; m <= n; ++m) {
        const auto p = grid != nullptr ? grid_point(*grid, m) : std::nullopt;
        // Points past the end of the grid keep their columns as empty channels, so the output
        // width does not depend on the grid.
        if (!p) {
            c.empty();
            continue;
        }
        const induction_grid_point_type& point = grid->point(p->azimuth, p->station);
        // The axial induced velocity is the second of the point's own components.
        c.value.value = Induction ? point.induced_velocity_local(1) : point.ct;
        if (c.labels) {
            c.value.description = grid_point_label(Induction ? "Grid induc_u, azi" : "Grid ct, azi", *p);
            c.value.name = Induction ? "Grid induc_u" : "Grid Ct";
            c.value.unit = Induction ? "[m/s]" : "[-]";
        }
        c.put();
    }
}

// The free wind at every grid point: kind 1 its three global components,
// any other kind the first two of the point's own components.
void evaluate_grid_wind(aero_case_call& c) {
    const int n = c.whole(1);
    const int kind = c.whole(2);
    // Sets the width of the output: 3 n channels for kind 1 and 2 n for the others, with the
    // components of one point next to each other.
    const int per_point = kind == 1 ? 3 : 2;
    static constexpr std::array<std::string_view, 3> global{"x ", "y ", "z "};
    // The point frame has the tangential component first and the axial one
    // second.
    static constexpr std::array<std::string_view, 2> polar{"t ", "a "};
    const induction_grid_type* grid = grid_of(c);
    for (int m = 1; m <= n; ++m) {
        const auto p = grid != nullptr ? grid_point(*grid, m) : std::nullopt;
        if (!p) {
            // A missing point has to use up as many channels as a present one, or the points after
            // it would move to other columns.
            for (int i = 0; i < per_point; ++i) c.empty();
            continue;
        }
        const induction_grid_point_type& point = grid->point(p->azimuth, p->station);
        // The explicit Vector3d gives both branches one type and evaluates the product on the
        // spot. frame_t takes the global components to the point's own axes.
        const Eigen::Vector3d w = kind == 1 ? point.wind_velocity : Eigen::Vector3d(point.frame_t * point.wind_velocity);
        for (int i = 0; i < per_point; ++i) {
            c.value.value = w(i);
            if (c.labels) {
                const std::string name(kind == 1 ? global[static_cast<std::size_t>(i)]
                                                 : polar[static_cast<std::size_t>(i)]);
                c.value.description =
                    grid_point_label((kind == 1 ? "Grid wsp global wsp_" : "Grid wsp polar wsp_") + name + ", azi", *p);
                c.value.name = (kind == 1 ? "Grid gl. WSP_" : "Grid pol. WSP_") + name;
                c.value.unit = "[m/s]";
            }
            c.put();
        }
    }
    // A polar line of fractional n owns trunc(2 n) records, one more than
    // its points fill: that record gets an empty channel.
    if (kind == 2) {
        // A first parameter of 2.5 gives n = 2 and 4 channels, while trunc(5.0) is 5, so one empty
        // channel follows. A whole number gives 2 n on both sides and adds none.
        const double records = std::trunc(2.0 * c.param(1));
        if (records > 2.0 * n && n >= 0) c.empty();
    }
}

template <bool Y>
void evaluate_vawt_induction(aero_case_call& c) {
    // Rounded and not cut, so a level given as 2.9999 still means level 3.
    const int level = c.nearest(1);
    const int position = c.nearest(2);
    const aero_rotor_type& rotor = c.rotor();
    // The inflow data stay owned by the rotor's induction object and are only borrowed here. With
    // a method other than 3 the pointer is null and the channel empty.
    const vawt_inflow_type* inflow =
        c.view.input->induction_method == 3 && rotor.induction ? rotor.induction->vawt_inflow.get() : nullptr;
    if (inflow == nullptr || level < 1 || level > static_cast<int>(inflow->levels.size()) ||
        level > static_cast<int>(inflow->level_radius.size()))
        return c.empty();
    const vawt_level_type& l = inflow->levels[static_cast<std::size_t>(level - 1)];
    // Each level has its own list of points, so the position can be checked only after the level
    // has been found.
    if (position < 1 || position > static_cast<int>(l.points.size())) return c.empty();
    const vawt_point_type& p = l.points[static_cast<std::size_t>(position - 1)];
    c.value.value = Y ? p.wy : p.wx;
    if (c.labels) {
        // The azimuth position stands in a fixed-point field of the description.
        c.value.description =
            format("(A,F7.2,A,F6.2)", {text(Y ? "VAWT induc_y in grid at azi pos nr" : "VAWT induc_x in grid at azi pos nr"),
                                       static_cast<double>(position), text(" at l "),
                                       inflow->level_radius[static_cast<std::size_t>(level - 1)]});
        c.value.name = format("(A,I2,A,I2)", {text(Y ? "VAWT grid induc_y, azi " : "VAWT grid induc_x, azi "),
                                              integer(position), text(" r "), integer(level)});
        c.value.unit = "-";
    }
    c.put();
}

// ---------------------------------------------------------------------------
// Inflow angle, profile slopes, flap angle, circulation

void evaluate_inflow_angle(aero_case_call& c) {
    const int b = c.whole(1);
    const double r = c.param(2);
    const auto point = select_section(c, b, r);
    if (!point) return c.empty();
    // section_inflow_angle receives the degree factor itself, so its result is stored without a
    // further conversion.
    c.value.value = section_inflow_angle(c.rotor(), b, *point->section, c.rad_to_deg());
    section_labels(c, "Inflow angle of blade ", "Inflow ang, R=", "deg", b, point->section->distance, r);
    c.put();
}

template <bool Drag>
void evaluate_profile_slope(aero_case_call& c) {
    const int b = c.whole(1);
    const double r = c.param(2);
    const auto point = select_section(c, b, r);
    // The order of the test matters, because the section may be read only when point holds one. A
    // section without a profile has no curve to take a slope from and is reported like a missing
    // section.
    if (!point || !point->section->profile) return c.empty("deg^-1");
    // Both slopes are evaluated at the section's present angle of attack; Drag only chooses which
    // one is shown.
    const profile_slopes slopes =
        section_profile_slopes(*point->section->profile, point->section->angle_of_attack, c.rad_to_deg());
    c.value.value = Drag ? slopes.drag : slopes.lift;
    section_labels(c, Drag ? "dCd/dalfa of blade " : "dCl/dalfa of blade ", Drag ? "dCd/dalfa, R=" : "dCl/dalfa, R=",
                   "deg^-1", b, point->section->distance, r);
    c.put();
}

void evaluate_flap_angle(aero_case_call& c) {
    constexpr int flap_capacity = 99;
    const int b = c.whole(1);
    const int f = c.whole(2);
    // This case does not go through select_section, so it stores the blade number itself, likewise
    // before the range check.
    c.memory.blade = b;
    if (b < 1 || f < 1) return c.empty("deg");
    // The condition below is evaluated from left to right, so dynstall_vantrel is dereferenced
    // only after it has been found set. A zero from the other branch still gets its full labels,
    // unlike an empty channel.
    const aero_input_type& input = *c.view.input;
    // Without the flap model, and for a flap beyond the flap table, there is
    // no flap angle: 0.
    c.value.value = input.dynstall_method == 3 && input.dynstall_vantrel && f <= flap_capacity
                        ? get_flap_angle(c.rotor(), b, f, *input.dynstall_vantrel)
                        : 0.0;
    if (c.labels) {
        c.value.description =
            format("(A,I2,A,I2)", {text("Flap angle for blade "), integer(b), text(" flap number "), integer(f)});
        c.value.name = "setbeta";
        c.value.unit = "deg";
    }
    c.put();
}

void evaluate_circulation(aero_case_call& c) {
    const int b = c.whole(1);
    const double r = c.param(2);
    const auto point = select_section(c, b, r);
    if (!point) return c.empty("m^2/s");
    // Shown as stored in the section. The name carries no radius, so only the description tells
    // the channels of different sections apart.
    c.value.value = point->section->circulation;
    if (c.labels) {
        c.value.description =
            format("(A,I2,A,F6.2)", {text("Blade="), integer(b), text(" r="), point->section->distance});
        c.value.name = "Gamma";
        c.value.unit = "m^2/s";
    }
    c.put();
}

// ---------------------------------------------------------------------------

constexpr aero_sensor_case cases[] = {
    // name, aero_mr, rotor, settings, records, case
    {"time", true, false, false, 1, evaluate_time},
    {"azimuth", true, true, false, 1, evaluate_azimuth},
    {"omega", true, true, false, 1, evaluate_omega},
    {"vrel", true, true, false, 1, evaluate_section_quantity<0>},
    {"vrel_3d", false, true, false, 1, evaluate_section_quantity<1>},
    {"alfa", true, true, false, 1, evaluate_section_quantity<2>},
    {"alfadot", true, true, false, 1, evaluate_section_quantity<3>},
    {"sideslip", false, true, false, 1, evaluate_section_quantity<4>},
    {"actuatordiskload", true, true, false, 1, evaluate_actuator_disk_load},
    {"cl", true, true, false, 1, evaluate_section_quantity<5>},
    {"cd", true, true, false, 1, evaluate_section_quantity<6>},
    {"cm", true, true, false, 1, evaluate_section_quantity<7>},
    {"lift", true, true, false, 1, evaluate_section_quantity<8>},
    {"drag", true, true, false, 1, evaluate_section_quantity<9>},
    {"moment", true, true, false, 1, evaluate_section_quantity<10>},
    {"secforce", true, true, false, 1, evaluate_section_load<false>},
    {"secmoment", true, true, false, 1, evaluate_section_load<true>},
    {"int_moment", true, true, true, 1, evaluate_integrated_load<true>},
    {"int_force", true, true, false, 1, evaluate_integrated_load<false>},
    {"torque", true, true, true, 1, evaluate_torque},
    {"power", true, true, true, 1, evaluate_power},
    {"thrust", true, true, false, 1, evaluate_thrust},
    {"position", true, true, false, 1, evaluate_point_vector<0>},
    {"rotation", true, true, false, 1, evaluate_rotation},
    {"velocity", true, true, false, 1, evaluate_point_vector<1>},
    {"acceleration", true, true, false, 1, evaluate_point_vector<2>},
    {"tors_ang", false, true, true, 1, evaluate_torsion},
    {"windspeed", true, true, false, 1, evaluate_point_vector<3>},
    {"windspeed_boom", true, true, false, 3, evaluate_boom_wind},
    {"spinner_lidar", false, true, false, 3, evaluate_spinner_lidar},
    {"induc", true, true, false, 1, evaluate_point_vector<4>},
    {"induc_sector_ct", true, true, true, 1, evaluate_sector<sector_quantity::ct>},
    {"induc_sector_cq", true, true, true, 1, evaluate_sector<sector_quantity::cq>},
    {"induc_sector_a", true, true, true, 1, evaluate_sector<sector_quantity::a>},
    {"induc_sector_am", true, true, true, 1, evaluate_sector<sector_quantity::am>},
    {"induc_a_norm", true, true, true, 1, evaluate_a_norm},
    {"induc_am_norm", true, true, true, 1, evaluate_am_norm},
    {"inflow_angle", true, true, false, 1, evaluate_inflow_angle},
    {"dcldalfa", true, true, false, 1, evaluate_profile_slope<false>},
    {"dcddalfa", true, true, false, 1, evaluate_profile_slope<true>},
    {"beta", true, true, true, 1, evaluate_flap_angle},
    {"gamma", true, true, false, 1, evaluate_circulation},
    {"lambda", true, true, false, 1, evaluate_lambda},
    {"grid_radius_nd", false, true, false, 0, evaluate_grid_radius},
    {"grid_all_ct", false, true, false, 0, evaluate_grid_scalar<false>},
    {"grid_all_wsp", false, true, false, 0, evaluate_grid_wind},
    {"grid_all_induc_u", false, true, false, 0, evaluate_grid_scalar<true>},
    {"vawt_induc_x", false, true, true, 1, evaluate_vawt_induction<false>},
    {"vawt_induc_y", false, true, true, 1, evaluate_vawt_induction<true>},
};

}  // namespace

// A view of the static table in its own order, valid for the whole run.
std::span<const aero_sensor_case> aero_sensor_cases() { return cases; }

const aero_sensor_case* find_aero_sensor_case(std::string_view name, bool multi_rotor) {
    for (const aero_sensor_case& c : cases) {
        // The first entry with this name decides. A case that is not offered for multi-rotor
        // output gives null just as an unknown name does, so the caller cannot tell the two apart.
        // Names must match exactly, and the pointer leads into the static table.
        if (c.name == name) return !multi_rotor || c.multi_rotor ? &c : nullptr;
    }
    return nullptr;
}

// The flags of the entry are not checked here, so the caller has to honour them: the cases marked
// as needing settings dereference view.input, and those marked as needing a rotor dereference
// view.rotor.
int evaluate_aero_sensor_case(const aero_sensor_case& sensor_case, const aero_rotor_view& view,
                              std::span<const double> params, aero_sensor_memory& memory,
                              output_value_type& value, bool labels, aero_channel_sink& sink) {
    // The initialisers follow the member order of aero_case_call, and written keeps its default of
    // 0. A member added in the middle would shift the ones after it.
    aero_case_call call{view, params, memory, value, labels, sink};
    sensor_case.evaluate(call);
    return call.written;
}

void set_empty_channel(output_value_type& value, std::string_view unit, bool labels) {
    value.value = 0.0;
    // Without labels only the number is cleared, and the texts in the block stay as an earlier
    // call left them.
    if (!labels) return;
    value.description = empty_text();
    value.name = empty_text();
    value.unit = unit;
}

}  // namespace multibody

/*
 * Reads the hydro sensor lines and evaluates them as channels: water surface elevation, water
 * velocity and acceleration at a point, and the inertia or drag force per metre on a section of a
 * hydro element. A sensor with several channels occupies consecutive records. The evaluator
 * computes the vector once from the parameters of the first record, then hands out its components
 * while moving through the group, so records of a group must stay together and in order. Without
 * hydro loads the channels are still written, as zeros with "empty" labels.
 */
#include "multibody/output/hydro_sensors.hpp"

#include <array>
#include <cmath>
#include <string>

#include <Eigen/Core>

#include "multibody/aero/aero_numerics.hpp"
#include "multibody/loads/water_kinematics.hpp"
#include "multibody/output/output_numbers.hpp"
#include "multibody/output/sensor_lines.hpp"
#include "multibody/output/sensor_output.hpp"
#include "multibody/output/structure_sensor_support.hpp"
#include "numerics/log.hpp"

namespace multibody {

namespace {

// Parameters from word 3; "only" for all but the water surface.
constexpr sensor_line_row lines[] = {
    {"water_surface", {{{3, 2, 1}}}, 1, nullptr, {}, nullptr, false},
    {"water_vel_acc", {{{3, 3, 1}}}, 6},
    {"fm", {{{3, 3, 1}}}, 3},
    {"fd", {{{3, 3, 1}}}, 3},
};

std::string trimmed(std::string_view text) { return cut(text, text.size()); }

// A channel with nothing to measure: 0 and "empty" labels.
void set_reset_value(output_value_type& value, std::string_view unit = "") {
    // Sets all four fields, because the caller reuses one value object for all channels and an
    // earlier channel's labels would otherwise remain.
    value.value = 0.0;
    value.description = "empty";
    value.name = "empty";
    value.unit = unit;
}

std::string point_text(std::span<const double> x) {
    std::string text;
    for (std::size_t k = 0; k < x.size(); ++k) {
        // Commas go between the fields only, so a point of three coordinates has two.
        if (k > 0) text += ',';
        text += fixed_point_field(7, 2, x[k]);
    }
    return text;
}

}  // namespace

std::span<const sensor_line_row> hydro_sensor_lines() { return lines; }

void read_hydro_sensor(const command_line_type& line, const command_file_type& current, output_block_type& set) {
    read_sensor_line(*find_sensor_family("hydro"), line, current, set);
}

// Returns the 1-based number of the section nearest to r, or 0 if the element has none. The
// sections must be ordered by increasing distance, since the search takes the last entry as the
// largest.
std::int32_t find_hydro_section(const hydro_element_type& element, double r) {
    const auto& sections = element.sections;
    const auto n = static_cast<std::int32_t>(sections.size());
    if (n == 0) return 0;
    if (!(r < sections.back().distance)) return n;  // at or beyond the last, or NaN
    // The scan needs no end test: r is below the last distance here, so it stops at the last
    // section at the latest. It finds the first section at or beyond r.
    std::int32_t j = 1;
    while (sections[static_cast<std::size_t>(j - 1)].distance < r) ++j;
    const std::int32_t j0 = j - 1;
    // r lies at or before the first section, so there is no lower neighbour to interpolate from.
    if (j0 == 0) return 1;
    const double z0 = sections[static_cast<std::size_t>(j0 - 1)].distance;
    const double z1 = sections[static_cast<std::size_t>(j0)].distance;
    // Interpolates the section number itself and rounds it. With distances 0, 10 and 20, r = 13
    // lies between sections 2 and 3 and gives 2.3, so section 2; r = 17 gives 2.7, so section 3.
    const double k = interpolate_linear(r, z0, z1, static_cast<double>(j0), static_cast<double>(j0 + 1));
    return std::clamp(round_to_int32(k), std::int32_t{1}, n);
}

void evaluate_hydro_sensors(const output_context& context, std::string_view word, output_block_type& set, bool) {
    // Label text is built only when asked for; values and units are set in either case.
    const bool labels = labels_wanted(word, set);
    const hydro_loads_type* hydro = context.hydro;
    output_value_type value;
    int i = 1;
    // Hands the value over as channel i (unless switched off) and moves on.
    const auto send = [&] {
        // A switched-off channel is not written but still moves i on, which keeps the other
        // components on their own records. Since i is captured by reference, the loops below must
        // not advance it themselves.
        if (set.sensor(i).switched_off == 0) write_sensor_output(i, value, word, set, context);
        ++i;
    };
    while (i <= set.nsensors()) {
        const result_sensor_type& record = set.sensor(i);
        if (trimmed(record.word(1)) != "hydro") {
            ++i;
            continue;
        }
        const std::string sensor = trimmed(record.word(2));
        // Copied from the first record of a group and used for all its channels; the parameters of
        // the following records are not looked at.
        const std::array<double, 3> p{record.param(1), record.param(2), record.param(3)};
        if (sensor == "water_surface") {
            if (hydro == nullptr) {
                set_reset_value(value);
            } else {
                value.value = sea_elevation_at(Eigen::Vector3d(p[0], p[1], 0.0), hydro->water);
                if (labels) {
                    value.description = "Water surface gl. coo, at gl. coo, x,y=" + point_text(std::span(p).first(2));
                    value.name = "Water surf.";
                }
                value.unit = "m";
            }
            send();
        } else if (sensor == "water_vel_acc") {
            Eigen::Vector3d velocity = Eigen::Vector3d::Zero();
            Eigen::Vector3d acceleration = Eigen::Vector3d::Zero();
            if (hydro != nullptr) {
                double pressure = 0.0;
                // One call serves all six channels, and the pressure it also returns is not used.
                water_kinematics_at(Eigen::Vector3d(p[0], p[1], p[2]), hydro->water, velocity, acceleration, pressure);
            }
            static constexpr std::array<char, 3> axis{'x', 'y', 'z'};
            // The records run velocity x, y, z, then acceleration x, y, z, so j = 4 is the y
            // acceleration. The test on i ends the group early if the set runs out of records.
            for (int j = 0; j < 6 && i <= set.nsensors(); ++j) {
                const auto m = static_cast<std::size_t>(j % 3);
                const bool velocity_channel = j < 3;
                if (hydro == nullptr) {
                    set_reset_value(value);
                } else {
                    value.value = velocity_channel ? velocity(j % 3) : acceleration(j % 3);
                    if (labels) {
                        std::string description = velocity_channel ? "Water vel., " : "Water acc., ";
                        description += axis[m];
                        description += "-dir, at gl. coo, x,y,z=";
                        description += point_text(p);
                        value.description = std::move(description);
                        value.name = std::string(velocity_channel ? "W_vel_" : "W_acc_") + axis[m];
                    }
                    value.unit = velocity_channel ? "m/s" : "m/s^2";
                }
                send();
            }
        } else if (sensor == "fm" || sensor == "fd") {
            const bool inertia = sensor == "fm";
            // The element number is truncated, so 2.9 means element 2; numbers outside the element
            // list give a null element.
            const std::int32_t e = truncate_to_int32(p[0]);
            const double r = p[1];
            const std::int32_t c = truncate_to_int32(p[2]);
            const hydro_element_type* element =
                hydro != nullptr && e >= 1 && static_cast<std::size_t>(e) <= hydro->elements.size()
                    ? &hydro->elements[static_cast<std::size_t>(e - 1)]
                    : nullptr;
            // k = 0 stands for missing hydro loads, an unknown element and an element without
            // sections alike, so one test below covers them.
            const std::int32_t k = element != nullptr ? find_hydro_section(*element, r) : 0;
            Eigen::Vector3d force = Eigen::Vector3d::Zero();
            if (k >= 1) {
                const hydro_section_type& section = element->sections[static_cast<std::size_t>(k - 1)];
                // The division by 1000 brings the force to the kN/m given as the unit.
                force = (inertia ? section.inertia_force : section.drag_force) / 1000.0;
                // The stored forces are in section coordinates; the section frame turns them to
                // global ones for c = 1, while c = 2 leaves them as they are.
                if (c == 1) force = section.frame * force;
            }
            static constexpr std::array<std::string_view, 3> components{"Fx", "Fy", "Fz"};
            const std::string_view kind = inertia ? "Fm" : "Fd";
            for (int j = 0; j < 3 && i <= set.nsensors(); ++j) {
                // A missing section is tested first and stays silent. A wrong coordinate choice is
                // logged once per component at each evaluation, even for switched-off channels, as
                // the switch is looked at only in send.
                if (k < 1) {
                    set_reset_value(value);
                } else if (c != 1 && c != 2) {
                    numerics::log("*** ERROR *** Error in coordinates system, output hydro ", kind);
                    set_reset_value(value, "kN/m");
                } else {
                    value.value = force(j);
                    if (labels) {
                        const std::string_view component = components[static_cast<std::size_t>(j)];
                        // Long body names can make the text exceed the label length, so it is cut;
                        // the radius at the end is lost first.
                        value.description = cut("Hydro " + std::string(kind) + " force/m " +
                                                    trimmed(element->main_body_name) + " " + std::string(component) +
                                                    (c == 1 ? ", gl.coo, at radius " : ", l.sec coo, at radius ") +
                                                    fixed_point_field(7, 2, r),
                                                value_description_length);
                        value.name = cut("Hydro " + std::string(kind) + (c == 1 ? " gl.coo.," : " sec.coo.,") +
                                             std::string(component),
                                         value_name_length);
                    }
                    value.unit = "kN/m";
                }
                send();
            }
        } else {
            // An unknown second word sends nothing, and only this one record is passed over.
            ++i;
        }
    }
}

}  // namespace multibody

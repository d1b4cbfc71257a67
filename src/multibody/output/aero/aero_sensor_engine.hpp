#pragma once
// The aerodynamic sensors of a rotor: one table of cases shared by the two
// sensor families that observe a rotor, "aero" (the model's first rotor) and
// "aero_mr" (a rotor named on the sensor line).
//
// A case reads a rotor view (rotor, aero settings, blade frames, wind, clock)
// and the parameters of its sensor line, and hands its channels, value and
// labels, to a sink: channel 0 belongs to the line's own record, channel 1 to
// the record after it, and so on. How records are walked, how a rotor is found
// and what a missing rotor gives is the business of the family's frame.
//
// Conventions of every case:
//   - whole-number parameters (blade, component, frame code, flap) are
//     truncated toward zero, clamped to int32 (NaN 0); the vertical-axis level
//     and azimuth position are rounded to the nearest (halves away from zero);
//   - blades count from 1; a blade number below 1 or above the rotor's blade
//     count is outside the rotor; the section is the one nearest to the
//     radius (find_section_index);
//   - frame codes of vector sensors: 1 aerodynamic section frame (S, the
//     section's velocity_transform), 2 blade frame (M, the global_to_body of
//     the blade's frame block), 3 global frame, 4 the blade's rotor-plane
//     frame (Q, the rotor axes turned about the rotor axis by the blade's
//     azimuth); positions in frames 2 and 4 are measured from the rotor centre;
//   - loads in kN, kN/m, kNm, kNm/m and kW; angles in degrees;
//   - the "Empty" channel: value 0, description and name " Empty", unit "-"
//     (or the case's own unit); a component or frame code out of range gives
//     it too, after the case's message where it has one, and an outside
//     blade point writes its outside text as description and name.
// Labels are built only when asked for: the file writers take them at the
// first output step, the controller exchange arrays at every step.
#include <cstdint>
#include <numbers>
#include <span>
#include <string_view>

#include "multibody/aero/aero_rotor.hpp"
#include "multibody/aero/load_section.hpp"
#include "multibody/body/main_body.hpp"
#include "multibody/output/aero/aero_sensor_memory.hpp"
#include "multibody/output/aero/output_value.hpp"
#include "multibody/topology/blade_c2_def.hpp"

namespace multibody {

struct wind_input;

// What a case reads of the model for one rotor. Null or empty members are
// records the model does not have.
struct aero_rotor_view {
    const aero_rotor_type* rotor = nullptr;
    const aero_input_type* input = nullptr;     // the rotor's aero settings
    std::span<const link_frame_type> blade_frames;  // [b - 1] belongs to blade b
    wind_input* wind = nullptr;                 // free wind and air density; null: still air, density 0
    double time = 0.0;                          // current simulation time [s]
    double pi = std::numbers::pi;               // the model's pi
    // Centre lines of the blades: the main bodies and the blade_c2_def lines
    // the aero settings link the blades to.
    std::span<main_body_type> main_bodies;
    std::span<blade_c2_def_type> blade_centre_lines;
};

// Receives the channels of one case in order.
class aero_channel_sink {
public:
    virtual void put(int offset, const output_value_type& value) = 0;

protected:
    ~aero_channel_sink() = default;
};

struct aero_case_call;

// One sensor name of the table.
struct aero_sensor_case {
    std::string_view name;
    bool multi_rotor;   // also a sensor of the "aero_mr" family
    bool needs_rotor;   // every case but "time"
    bool needs_input;   // reads the rotor's aero settings
    int records;        // records of its line when fixed (1 or 3); 0 when the line's count decides
    void (*evaluate)(aero_case_call& call);
};

// The 49 cases in the order the "aero" family tries its names.
std::span<const aero_sensor_case> aero_sensor_cases();

// The case of a sensor name (exact match) for one family; null when the
// family has no such sensor.
const aero_sensor_case* find_aero_sensor_case(std::string_view name, bool multi_rotor);

// Evaluates the case for the view (whose rotor, and settings when the case
// needs them, must be present) and the line's parameters (params[0] is
// parameter 1); returns the number of channels handed to the sink.
int evaluate_aero_sensor_case(const aero_sensor_case& sensor_case, const aero_rotor_view& view,
                              std::span<const double> params, aero_sensor_memory& memory,
                              output_value_type& value, bool labels, aero_channel_sink& sink);

// Fills the value block as the "Empty" channel (labels only when asked for).
void set_empty_channel(output_value_type& value, std::string_view unit, bool labels);

}  // namespace multibody

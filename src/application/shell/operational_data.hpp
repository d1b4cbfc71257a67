#pragma once
// Readers of the operational-data file and of its controller variant.
//
// Plain file: line 1 holds the number of points as its first value; then one
// line per point whose first three values are wind speed [m/s], pitch [deg] and
// rotor speed [rpm] (further values and titles are ignored, so an optimal-
// operation file reads as well). Controller variant: a header of four values
// (points, controller states s, inputs u, outputs y), then per point one
// free-format record of 3 + s(s + u + y) + u y values that starts on a new line.
//
// Both replace the table (pitch stored as -pitch * pi/180, rotor speed as
// rpm * pi/30) with a table built whole from the file, a plain file's without
// controller counts; every failure is logged with an "*** ERROR ***" line
// that names the file, sets the error flag of run_control, which is never
// cleared here, and leaves the previous table as it was. The name is taken
// without the blanks, tabs and carriage return around it; a missing file is
// "*** ERROR *** The operational data file <name> does not exist.". A
// point count (or controller size) that does not read as a whole number, or
// that is negative, is named as the file writes it ("*** ERROR ***
// Operational data file <name>: the point count two is not a whole number",
// "...: the controller state count -1 is below 0"; numerics::count_fault);
// a file that ends before its header is a read error ("*** ERROR *** Error
// reading <name>"); a point count of 0 is refused with "*** ERROR ***
// Operational data file <name> holds no operational points"; a point count
// that the rest of the file cannot hold is found before anything is
// allocated: the end-of-file lines of a short file are logged (a controller
// record longer than an int32 count is a read error of the header). A point
// whose wind speed is not above 0 m/s, whose pitch lies outside -180 to 180
// deg or whose rotor speed is below 0 rpm, or one of whose values is no
// number or beyond double precision, refuses the file with "*** ERROR ***
// Operational data file <name>, point <p>: the <quantity> <value> <unit> is
// ..." or "...: the <quantity> <value> is not a number", the value as the
// file writes it; so does, in the controller variant, a matrix value that is
// not a finite number ("..., point <p>: value <i> of the controller
// matrices, <value>, is not a (finite) number"), and, in a plain file, a
// point line without three values.
#include <optional>
#include <string>
#include <string_view>

#include "computation/model/operational_point_table.hpp"
#include "multibody/command/analysis_settings.hpp"

namespace application {

struct run_control;
class message_port;

void read_operational_data_file(std::string_view name, computation::operational_point_table& table,
                                run_control& run, const multibody::analysis_settings& settings);

void read_operational_controller_data_file(std::string_view name, computation::operational_point_table& table,
                                           run_control& run, const multibody::analysis_settings& settings);

// The first operating value of an operational point that the steady states
// and the analyses about them cannot use: wind not from ahead (not above
// 0 m/s), a pitch angle beyond half a turn either way, a rotor turning
// backwards; a non-finite value ("is not finite"). `column` and `quantity`
// name it, `expected` is the rest of the sentence after its value.
struct operating_value_fault {
    int column;  // 0 wind speed, 1 pitch, 2 rotor speed
    const char* quantity;
    double value;
    const char* expected;
};
std::optional<operating_value_fault> operating_value_fault_of(double wind_speed, double pitch_deg,
                                                              double rotor_speed_rpm);

// True when the table has at least one point with its operating values: a
// file may declare 0 points, which leaves nothing to compute about.
bool has_operational_points(const computation::operational_point_table& table);

// A command that computes at the operational points goes on only when the
// table has some. Otherwise the log gets "*** ERROR *** The operational data
// hold no points", the command's box shows `error_text` and the result is
// false.
bool operational_points_ready(const computation::operational_point_table& table, message_port& messages,
                              const std::string& error_text);

// More than one point and sqrt(sum of squared deviations from the mean wind
// speed) / count below 0.1 m/s.
bool constant_wind_speed(const computation::operational_point_table& table);

}  // namespace application

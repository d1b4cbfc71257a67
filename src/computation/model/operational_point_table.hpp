#pragma once
// The operational points of the open model: per point a wind speed, a pitch
// angle and a rotor speed, about which every per-point analysis is done.
//
// Units in the table: wind speed m/s; pitch in rad with its sign reversed
// (positive towards feather in the file is stored negative); rotor speed rad/s.
// Points are numbered from 1; column p-1 of `points` holds point p.
//
// Rows of a column: 1 wind speed, 2 pitch, 3 rotor speed. A table read from a
// controller operational-data file has, after these three, the point's linear
// controller matrices A (s x s), B (s x u), C (y x s), D (y x u), each column
// by column, where s, u and y are the counts of the file's header.
#include <Eigen/Dense>

namespace computation {

struct operational_point_table {
    // Number of points exactly as read (also when below one).
    int count = 0;
    // rows x max(count, 0); no rows until operational data were read.
    Eigen::MatrixXd points;
    // More than one point and practically one wind speed: the mode diagrams are
    // drawn over the rotor speed.
    bool constant_wind_speed = false;
    // Header counts of a controller operational-data file (0 for a plain file):
    // controller states s, controller inputs u and controller outputs y.
    int controller_states = 0;
    int controller_inputs = 0;
    int controller_outputs = 0;
    // The table was read from the controller's operational-data file: only
    // then do its input and output counts describe the model's.
    bool from_controller_file = false;

    // True once operational data were read into the table.
    bool allocated() const { return points.rows() > 0; }
    double wind_speed(int point) const { return points(0, point - 1); }
    double pitch(int point) const { return points(1, point - 1); }
    double rotor_speed(int point) const { return points(2, point - 1); }
};

}  // namespace computation

#pragma once
// The values the "aero" sensor family keeps from one evaluation to the next.
// They belong to the open model (its output lists); a new model starts from
// zeros.
#include <cstdint>

namespace multibody {

struct aero_sensor_memory {
    // The blade number the last blade sensor of the family was given; the
    // spinner lidar writes it into its first description.
    std::int32_t blade = 0;
    // The spinner lidar's scan azimuth [rad] and measured speed [m/s], kept
    // for a scan pattern that sets no azimuth and a mode that measures nothing.
    double lidar_azimuth = 0.0;
    double lidar_speed = 0.0;
};

}  // namespace multibody

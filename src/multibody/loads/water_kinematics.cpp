/*
 * Gives the water motion, the surface height and the current at a point, taking the waves from a
 * plug-in when one is attached. init_water_frame has to run first: it sets the two rotation
 * matrices that the later lookups use and starts the plug-in. Points arrive in global axes and are
 * turned into the water frame for the plug-in; velocity and acceleration are turned back once the
 * current has been added. The procedure pointers are shared by the calls, and a null one turns its
 * call into a no-op.
 */
#include "multibody/loads/water_kinematics.hpp"

#include <cmath>
#include <cstdint>
#include <string>

#include "multibody/wind/wind_model.hpp"
#include "numerics/file_units.hpp"
#include "numerics/log.hpp"
#include "numerics/text.hpp"
#include "numerics/vector_algebra.hpp"

namespace multibody {

namespace {

template <class Procedure>
Procedure bind(void* handle, const char* name, const char* message_head) {
    auto* address = reinterpret_cast<Procedure>(numerics::get_dll_procedure(handle, name));
    if (address == nullptr) numerics::log(message_head, name, " could not be loaded - error!");
    return address;
}

}  // namespace

void init_water_kinematics_dll(water_kinematics_dll_type& dll, double simulation_length, double time_step) {
    // The pointers are cleared first, so the early return after a failed load leaves none from an
    // earlier start behind.
    dll.init = nullptr;
    dll.set_new_time = nullptr;
    dll.get_sea_elevation = nullptr;
    dll.get_kinematics = nullptr;
    const std::string name(numerics::trim_trailing_blanks(dll.file_name));
    dll.handle = numerics::load_dll(name);
    if (dll.handle == nullptr) {
        numerics::log("*** ERROR *** Water kinematics DLL ", name, " could not be loaded - error!");
        return;
    }
    const char* head = "*** ERROR *** In water kinematics. The DLL subroutine";
    dll.init = bind<water_init_procedure>(dll.handle, "init", head);
    // init runs as soon as it is bound, before the other procedures are looked up; a missing init
    // does not stop their binding.
    if (dll.init != nullptr) {
        const std::string text(numerics::trim_trailing_blanks(dll.init_string));
        const double zero = 0.0;
        dll.init(text.data(), &zero, &simulation_length, &time_step, static_cast<std::int32_t>(text.size()));
    }
    dll.set_new_time = bind<water_set_new_time_procedure>(dll.handle, "set_new_time", head);
    dll.get_sea_elevation = bind<water_sea_elevation_procedure>(
        dll.handle, "get_sea_elevation", "*** ERROR ***In water kinematics. The DLL subroutine");
    dll.get_kinematics = bind<water_kinematics_procedure>(dll.handle, "get_kinematics", head);
}

void call_set_new_time(const water_kinematics_dll_type& dll, double time) {
    if (dll.set_new_time != nullptr) dll.set_new_time(&time);
}

void call_get_sea_elevation(const water_kinematics_dll_type& dll, const Eigen::Vector3d& position, double& elevation) {
    if (dll.get_sea_elevation == nullptr) return;
    const Eigen::Vector3d p = position;
    dll.get_sea_elevation(p.data(), &elevation);
}

void call_get_kinematics(const water_kinematics_dll_type& dll, const Eigen::Vector3d& position,
                         Eigen::Vector3d& velocity, Eigen::Vector3d& acceleration, double& pressure) {
    if (dll.get_kinematics == nullptr) return;
    const Eigen::Vector3d p = position;
    dll.get_kinematics(p.data(), velocity.data(), acceleration.data(), &pressure);
}

void init_water_frame(water_properties_type& water, const wind_clock& clock) {
    Eigen::Matrix3d start;
    // Global y, global x and -z, in this order, form a right-handed set: y cross x is -z.
    start.col(0) = Eigen::Vector3d(0.0, 1.0, 0.0);
    start.col(1) = Eigen::Vector3d(1.0, 0.0, 0.0);
    start.col(2) = Eigen::Vector3d(0.0, 0.0, -1.0);
    water.water_to_global = numerics::rotate_triad_about_axis(start, Eigen::Vector3d::UnitZ(), water.wave_direction);
    water.global_to_water = water.water_to_global.transpose();
    if (water.kinematics_dll != nullptr) {
        init_water_kinematics_dll(*water.kinematics_dll, clock.simulation_length, clock.time_step);
    }
}

void set_water_kinematics_time(const water_properties_type& water, double time) {
    if (water.kinematics_dll != nullptr) call_set_new_time(*water.kinematics_dll, time);
}

double sea_elevation_at(const Eigen::Vector3d& position, const water_properties_type& water) {
    // Stays 0 without a plug-in or its procedure, so the surface then lies at the mean water
    // level.
    double elevation = 0.0;
    if (water.kinematics_dll != nullptr) {
        call_get_sea_elevation(*water.kinematics_dll, water.global_to_water * position, elevation);
    }
    return water.mwl - elevation;
}

Eigen::Vector3d current_velocity_at(const water_properties_type& water, const Eigen::Vector3d& position,
                                    const Eigen::Vector3d& water_position) {
    // sea_elevation_at returns mwl less the elevation, so this subtraction recovers the elevation,
    // measured upwards like h.
    const double elevation = water.mwl - sea_elevation_at(position, water);
    const double h = water_position(2);
    double c1 = 0.0;
    if (h <= elevation && h >= water.mwl - water.mudlevel) {
        if (water.current_kind == 1) {
            c1 = water.current_speed;
        } else if (water.current_kind == 2) {
            // With mwl = 0 and mudlevel = 20, a height of -10 gives r = 10 / 20 = 0.5. Under a
            // wave crest r can pass 1.
            const double r = (h + water.mudlevel - water.mwl) / (water.mudlevel - water.mwl);
            c1 = water.current_speed * std::pow(std::pow(r, water.current_exponent), water.current_exponent);
        }
    }
    // The axis points down in the water frame, which is global +z, so the current turns in the
    // same sense as the waves and its direction counts from theirs.
    return numerics::rotate_vector_about_axis(Eigen::Vector3d(c1, 0.0, 0.0), Eigen::Vector3d(0.0, 0.0, -1.0),
                                              water.current_direction);
}

void water_kinematics_at(const Eigen::Vector3d& position, const water_properties_type& water,
                         Eigen::Vector3d& velocity, Eigen::Vector3d& acceleration, double& pressure) {
    Eigen::Vector3d p = water.global_to_water * position;
    // A point at global z = 5 with mwl = 2 gets the height -3, that is 3 below the mean water
    // level.
    p(2) += water.mwl;
    Eigen::Vector3d v = Eigen::Vector3d::Zero();
    Eigen::Vector3d a = Eigen::Vector3d::Zero();
    // v and a start at zero, so without a plug-in only the current remains, and the pressure is
    // left untouched.
    if (water.kinematics_dll != nullptr) call_get_kinematics(*water.kinematics_dll, p, v, a, pressure);
    v += current_velocity_at(water, position, p);
    velocity = water.water_to_global * v;
    acceleration = water.water_to_global * a;
}

}  // namespace multibody

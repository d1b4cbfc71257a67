#pragma once
// The leading part of every load section record.
//
// Each load model (hydro, soil, aerodrag and the aerodynamic sections of a
// rotor blade) keeps its own section record, and every such record begins
// with these fields in this order. The structure-to-load link works on a
// model's sections through this common part only: the load model places the
// section (initial fields) and fills its loads, the link writes the current
// kinematics.
//
// Frames are 3x3 matrices whose columns are the section axes; "initial" ones
// are written in main-body coordinates, the current ones in global
// coordinates, so that frame * v gives the global components of a vector with
// section-axis components v. Loads are per unit length and in section axes.
#include <concepts>
#include <cstddef>
#include <span>

#include <Eigen/Core>

namespace multibody {

struct load_section_type {
    Eigen::Vector3d initial_position = Eigen::Vector3d::Zero();  // point on the centre line, main-body coordinates [m]
    Eigen::Matrix3d initial_frame = Eigen::Matrix3d::Zero();     // section axes in main-body coordinates
    Eigen::Matrix3d initial_frame_t = Eigen::Matrix3d::Zero();   // its transpose
    double distance = 0.0;           // from the start of the centre line [m]
    double relative_distance = 0.0;  // distance / distance of the last section
    Eigen::Matrix3d frame = Eigen::Matrix3d::Zero();    // current section axes, global
    Eigen::Matrix3d frame_t = Eigen::Matrix3d::Zero();  // its transpose
    Eigen::Vector3d position = Eigen::Vector3d::Zero();              // current global position [m]
    Eigen::Vector3d velocity = Eigen::Vector3d::Zero();              // global [m/s]
    Eigen::Vector3d acceleration = Eigen::Vector3d::Zero();          // global [m/s^2]
    Eigen::Vector3d angular_velocity = Eigen::Vector3d::Zero();      // global [rad/s]
    Eigen::Vector3d angular_acceleration = Eigen::Vector3d::Zero();  // global [rad/s^2]
    Eigen::Vector3d force = Eigen::Vector3d::Zero();                 // distributed force [N/m], section axes
    Eigen::Vector3d moment = Eigen::Vector3d::Zero();                // distributed moment [Nm/m], section axes
    Eigen::Vector3d concentrated_force = Eigen::Vector3d::Zero();    // point force at the section [N], section axes
    Eigen::Vector3d concentrated_moment = Eigen::Vector3d::Zero();   // point moment [Nm], section axes
};

// The sections of one load element as the link sees them: a view over the
// load model's own section records (any record that begins with
// load_section_type), exposing their common leading part. The records must
// outlive the view and the link built from it.
class load_section_view {
public:
    load_section_view() = default;
    template <std::derived_from<load_section_type> Section>
    load_section_view(std::span<Section> sections)  // NOLINT: implicit on purpose
        : data_(sections.data()), size_(sections.size()), at_(&section_at<Section>) {}

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Section i, 1 <= i <= size().
    load_section_type& operator()(std::size_t i) const { return at_(data_, i - 1); }

private:
    template <class Section>
    static load_section_type& section_at(void* data, std::size_t i) {
        return static_cast<Section*>(data)[i];
    }
    void* data_ = nullptr;
    std::size_t size_ = 0;
    load_section_type& (*at_)(void*, std::size_t) = nullptr;
};

// The frame block inside each load element record (and each blade): the
// orientation of the first body of the element's main body, written by the
// link kinematics.
struct link_frame_type {
    Eigen::Matrix3d global_to_body = Eigen::Matrix3d::Zero();  // transpose of the first body's rotation matrix
    Eigen::Matrix3d body_to_global = Eigen::Matrix3d::Zero();  // the first body's rotation matrix
};

}  // namespace multibody

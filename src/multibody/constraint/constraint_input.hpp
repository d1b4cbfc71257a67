#pragma once
// The constraint input of the structure block: one list per constraint kind,
// fix0 to fix4 and bearing1 to bearing5, each a count and its records in
// reading order (the count always equals the number of records). The
// structure build appends the fix1 joints between consecutive bodies of one
// main body after the records read from the model file.
//
// Node numbers count the nodes of a main body from 1 along the whole main
// body. A node shared by two consecutive bodies is taken as the last node of
// the earlier body when its next-body selector is 0, else as the first node of
// the later body.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace multibody {

// Names are main-body names as read (lower case unless quoted).
struct fix0_input_type {
    std::string mbdy;
    double disable_at = -1.0;      // [s]; negative: never
};

struct fix1_input_type {
    std::string mbdy1;
    std::string mbdy2;
    std::int32_t node1 = 0;
    std::int32_t node2 = 0;
    std::int32_t next_body1 = 0;   // selector of the body at node 1 (0: the one that ends there)
    std::int32_t next_body2 = 0;   // selector of the body at node 2
    double disable_at = -1.0;
};

struct fix2_input_type {
    std::string mbdy;
    std::int32_t node = 1;
    std::array<std::int32_t, 3> dof{};  // 1 selects the global direction x, y or z
};

// The fix3 record has the fix2 layout; its reader also sets `node`.
using fix3_input_type = fix2_input_type;

struct fix4_input_type {
    std::string mbdy1;
    std::string mbdy2;
    std::int32_t node1 = 0;
    std::int32_t node2 = 0;
    double time = 2.0;             // ramp time [s]
    std::int32_t next_body1 = 0;
    std::int32_t next_body2 = 0;
};

// The fields every bearing kind starts with.
struct bearing_input_base {
    std::string name;
    std::string mbdy1;
    std::string mbdy2;
    std::int32_t node1 = 0;
    std::int32_t node2 = 0;
    std::int32_t coordinate_system = 0;     // 0 global, 1 body of node 1, 2 body of node 2
    std::array<double, 3> bearing_vector{}; // bearing axis, any length
};

struct bearing1_input_type : bearing_input_base {
    double disable_at = -1.0;
};
struct bearing2_input_type : bearing_input_base {
    std::int32_t constraint_index = 0;      // its prescribed-angle constraint in the structure's list
    double disable_at = -1.0;
};
struct bearing3_input_type : bearing_input_base {
    double omegas = 0.0;                    // prescribed rotation speed [rad/s]
    std::int32_t constraint_index = 0;
};
struct bearing4_input_type : bearing_input_base {};
struct bearing5_input_type : bearing_input_base {};

struct constraint_input_type {
    std::int32_t n_fix0 = 0;
    std::vector<fix0_input_type> fix0;
    std::int32_t n_fix1 = 0;
    std::vector<fix1_input_type> fix1;
    std::int32_t n_fix2 = 0;
    std::vector<fix2_input_type> fix2;
    std::int32_t n_fix3 = 0;
    std::vector<fix3_input_type> fix3;
    std::int32_t n_fix4 = 0;
    std::vector<fix4_input_type> fix4;
    std::int32_t n_bearing1 = 0;
    std::vector<bearing1_input_type> bearing1;
    std::int32_t n_bearing2 = 0;
    std::vector<bearing2_input_type> bearing2;
    std::int32_t n_bearing3 = 0;
    std::vector<bearing3_input_type> bearing3;
    std::int32_t n_bearing4 = 0;
    std::vector<bearing4_input_type> bearing4;
    std::int32_t n_bearing5 = 0;
    std::vector<bearing5_input_type> bearing5;
};

// Grow a kind's list by one record holding the kind's defaults, at its end;
// the records before it keep their values and order. The caller raises the
// list's count and fills the new last record.
void append_fix0(std::vector<fix0_input_type>& list);
void append_fix1(std::vector<fix1_input_type>& list);
void append_fix2(std::vector<fix2_input_type>& list);
void append_fix3(std::vector<fix3_input_type>& list);
void append_fix4(std::vector<fix4_input_type>& list);
void append_bearing1(std::vector<bearing1_input_type>& list);
void append_bearing2(std::vector<bearing2_input_type>& list);
void append_bearing3(std::vector<bearing3_input_type>& list);
void append_bearing4(std::vector<bearing4_input_type>& list);
void append_bearing5(std::vector<bearing5_input_type>& list);

}  // namespace multibody

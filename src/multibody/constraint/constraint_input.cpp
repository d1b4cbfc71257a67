#include "multibody/constraint/constraint_input.hpp"

namespace multibody {

// emplace_back keeps the earlier records and their order; the new record
// holds the defaults of its type.
void append_fix0(std::vector<fix0_input_type>& list) { list.emplace_back(); }
void append_fix1(std::vector<fix1_input_type>& list) { list.emplace_back(); }
void append_fix2(std::vector<fix2_input_type>& list) { list.emplace_back(); }
void append_fix3(std::vector<fix3_input_type>& list) { list.emplace_back(); }
void append_fix4(std::vector<fix4_input_type>& list) { list.emplace_back(); }
void append_bearing1(std::vector<bearing1_input_type>& list) { list.emplace_back(); }
void append_bearing2(std::vector<bearing2_input_type>& list) { list.emplace_back(); }
void append_bearing3(std::vector<bearing3_input_type>& list) { list.emplace_back(); }
void append_bearing4(std::vector<bearing4_input_type>& list) { list.emplace_back(); }
void append_bearing5(std::vector<bearing5_input_type>& list) { list.emplace_back(); }

}  // namespace multibody

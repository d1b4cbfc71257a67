#include "numerics/numerics_error.hpp"

namespace numerics {

thread_local int numerics_error_code = 0;

int get_numerics_error() { return numerics_error_code; }

void set_numerics_error(int code) { numerics_error_code = code; }

}  // namespace numerics

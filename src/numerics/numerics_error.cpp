/*
 * Keeps one status integer per thread, zero until first set; each store overwrites the last, and
 * erset leaves 1.
 */
#include "numerics/numerics_error.hpp"

#include "numerics/log.hpp"

namespace numerics {

thread_local int numerics_error_code = 0;

int get_numerics_error() { return numerics_error_code; }

void set_numerics_error(int code) { numerics_error_code = code; }

void erset() {
    console("ERSET not implemented, ignored");
    set_numerics_error(1);
}

}  // namespace numerics

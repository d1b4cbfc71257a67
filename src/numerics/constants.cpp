/*
 * Looks up machine constants by index, taking the floating-point limits from the standard library
 * so that they match the platform's double.
 */
#include "numerics/constants.hpp"

#include <limits>
#include <string>

#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"

namespace numerics {

double d1mach(int i) {
    switch (i) {
        case 1: return std::numeric_limits<double>::min();
        case 2: return std::numeric_limits<double>::max();
        case 3: return std::numeric_limits<double>::epsilon() / 2.0;
        case 4: return std::numeric_limits<double>::epsilon();
        case 5: return 0.30102999566398119521;  // log10(2)
        default: break;
    }
    const std::string message =
        "D1MACH - I OUT OF BOUNDS" + format_text("(I10)", {static_cast<long long>(i)});
    console(message);
    // No return value follows, so this call must not come back to the caller.
    stop_program(message);
}

}  // namespace numerics

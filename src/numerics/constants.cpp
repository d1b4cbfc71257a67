#include "numerics/constants.hpp"

#include <cstdio>
#include <limits>
#include <string>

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
    char index[32];
    std::snprintf(index, sizeof index, "%10d", i);
    const std::string message = std::string("D1MACH - I OUT OF BOUNDS") + index;
    console(message);
    stop_program(message);
}

}  // namespace numerics

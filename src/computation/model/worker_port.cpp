#include "computation/model/worker_port.hpp"

#include <algorithm>

#include "numerics/fortran_io.hpp"
#include "numerics/text.hpp"

namespace computation {

std::string progress_title(int k, int n) {
    std::string title = numerics::format_text(
        "(A,I2,A,I2)", {std::string("Processing computation no. "), static_cast<long long>(k),
                        std::string(" of "), static_cast<long long>(n)});
    // The dialog title is a 40-character text with its trailing blanks removed.
    title.resize(std::min<std::size_t>(title.size(), 40));
    title.resize(numerics::trim_trailing_blanks(title).size());
    return title;
}

}  // namespace computation

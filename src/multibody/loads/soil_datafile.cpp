#include "multibody/loads/soil_datafile.hpp"

#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "multibody/command/command_reader.hpp"
#include "numerics/file_counts.hpp"
#include "numerics/file_units.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "numerics/paths.hpp"
#include "numerics/text.hpp"

namespace multibody {

namespace {

// A line that ends the model: to the standard output, and to the log so the
// user finds it where the other lines of the open are.
template <class... Items>
void fatal_line(const Items&... items) {
    numerics::console(items...);
    numerics::log(items...);
}

[[noreturn]] void stop_before_set(const std::string& name, std::int32_t set, bool read_error) {
    if (read_error) fatal_line("Error in reading of file: ", name, " - ERROR");
    fatal_line("End of file before soil set", set, " was found - ERROR");
    numerics::stop_program("End of file before soil set " + std::to_string(set) + " in " + name);
}

[[noreturn]] void refuse_set(const std::string& name, std::int32_t set) {
    const numerics::error_lines_since logged;
    numerics::log("*** ERROR *** Soil set ", set, " in file ", name, " cannot be used - ERROR");
    numerics::stop_program_after_log("Soil set " + std::to_string(set) + " in file " + name + " cannot be used",
                                     logged);
}

// One line of at most 512 characters, without its line end. False at the end
// of the file; `failed` tells a read error from the end. A line without end
// within max_line_characters (a binary file) counts as a read error.
bool read_line(std::istream& in, std::string& line, bool& failed) {
    const line_read outcome = read_bounded_line(in, line, line_length + 1);
    if (outcome != line_read::read) {
        failed = outcome == line_read::too_long || in.bad();
        return false;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > line_length) line.resize(line_length);
    return true;
}

}  // namespace

void read_soil_datafile(soil_element_type& element) {
    numerics::get_free_unit();
    soil_spring_type& spring = element.springs.back();
    const std::string name = numerics::trim_blanks(element.data_file_name);
    const std::int32_t set = element.set_number;

    const auto path = numerics::resolve_input_path(name);
    if (!path || !std::filesystem::is_regular_file(*path)) {
        numerics::log("*** ERROR ***  opening soil data file ", name, " - ERROR");
        return;
    }
    std::ifstream in(*path);
    if (!in) {
        fatal_line("Error opening file: ", name, " - ERROR");
        stop_before_set(name, set, true);
    }
    numerics::log("Succes opening ", name);

    // The marker: '#' and the set number written in five characters, so a
    // number that needs more (100000) gives "#*****" and is never found.
    std::string key(1, '#');
    key += numerics::trim_blanks(numerics::format_text("(I5)", {static_cast<long long>(set)}));
    std::string line;
    command_line_type words;
    bool failed = false;
    do {
        if (!read_line(in, line, failed)) stop_before_set(name, set, failed);
        split_into_words(line, words);
    } while (words.word(1) != key);

    if (!read_line(in, line, failed)) stop_before_set(name, set, true);
    split_into_words(line, words);
    spring.component_name = words.word(1);

    // The counts and the table. Every count is checked against what the rest
    // of the file can hold before anything is allocated for it; the lookup
    // needs two depths and two deflections at least.
    numerics::list_reader reader(in);
    int nz = spring.depth_count;
    int ndefl = spring.deflection_count;
    const bool counts_read = reader.read({&nz, &ndefl});
    if (nz <= 1) numerics::log("*** ERROR *** In soil data file number of rows too low: nz=", nz);
    if (ndefl <= 1) numerics::log("*** ERROR *** In soil data file number of deflections too low: ndefl=", ndefl);
    if (!counts_read || nz < 2 || ndefl < 2) refuse_set(name, set);
    const auto left = numerics::characters_left(in);
    if (!numerics::checked_count(ndefl, 1, left) ||
        !numerics::checked_count(static_cast<long long>(nz), static_cast<std::int64_t>(ndefl) + 1, left))
        refuse_set(name, set);

    std::vector<double> deflections(static_cast<std::size_t>(ndefl));
    if (!reader.read_values(deflections)) refuse_set(name, set);
    for (std::size_t j = 1; j < deflections.size(); ++j) {
        if (!(deflections[j] > deflections[j - 1])) refuse_set(name, set);
    }
    std::vector<double> depths(static_cast<std::size_t>(nz));
    Eigen::MatrixXd values(nz, ndefl);
    std::vector<double> row(static_cast<std::size_t>(ndefl) + 1);
    for (int i = 0; i < nz; ++i) {
        if (!reader.read_values(row)) refuse_set(name, set);
        depths[static_cast<std::size_t>(i)] = row[0];
        for (int j = 0; j < ndefl; ++j) values(i, j) = 1000.0 * row[static_cast<std::size_t>(j) + 1];
    }

    // Rows by ascending depth; rows of equal depth would keep their order,
    // but they leave the lookup a cell of zero height and are refused.
    for (int j = 1; j < nz; ++j) {
        for (int i = nz - 1; i >= j; --i) {
            if (depths[static_cast<std::size_t>(i)] < depths[static_cast<std::size_t>(i) - 1]) {
                std::swap(depths[static_cast<std::size_t>(i)], depths[static_cast<std::size_t>(i) - 1]);
                values.row(i).swap(values.row(i - 1));
            }
        }
    }
    for (std::size_t i = 1; i < depths.size(); ++i) {
        if (!(depths[i] > depths[i - 1])) refuse_set(name, set);
    }

    spring.depth_count = nz;
    spring.deflection_count = ndefl;
    spring.deflections = std::move(deflections);
    spring.depths = std::move(depths);
    spring.values = std::move(values);
}

}  // namespace multibody

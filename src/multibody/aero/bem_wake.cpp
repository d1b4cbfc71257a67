/*
 * Turns the text commands of the wake sub-block into settings on the aero input: filter weights
 * and coefficients, the azimuth count and the a-ct table. The block loop offers a line first to
 * the shared command reader, whose return value tells whether the command was one of its own and
 * whose flag tells whether its values failed to read; the loop tries its own commands after that.
 * An a-ct file is read as soon as its command is met, and its rows and kind enter the table only
 * once the whole file has been read.
 */
#include "multibody/aero/bem_wake.hpp"

#include <cmath>
#include <fstream>
#include <span>
#include <string_view>

#include "multibody/aero/aero_text.hpp"
#include "multibody/command/reader_support.hpp"
#include "numerics/file_counts.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "numerics/paths.hpp"

namespace multibody {

namespace {

using aero_detail::trimmed;
using aero_detail::refuse_with_line;

// The filter is created on first use. A repeated command writes into the same object, so other
// holders of the pointer see the new values.
inflow_filter_type& ensure_filter(std::shared_ptr<inflow_filter_type>& filter) {
    if (!filter) filter = std::make_shared<inflow_filter_type>();
    return *filter;
}

// Weight, then the four time-constant coefficients.
void set_filter(std::shared_ptr<inflow_filter_type>& filter, const std::array<double, max_words>& values) {
    inflow_filter_type& f = ensure_filter(filter);
    f.weight = values[0];
    for (int k = 0; k < 4; ++k) f.coefficients[k] = values[k + 1];
}

}  // namespace

void read_act_file(act_table_type& table) {
    const std::string_view name = trimmed(table.filename);
    const auto path = numerics::resolve_input_path(name);
    std::ifstream in;
    // On some platforms a directory can be opened as a stream and fails only when read; the
    // regular-file test reports it here as not found.
    if (path && std::filesystem::is_regular_file(*path)) in.open(*path);
    if (!in.is_open()) {
        refuse_with_line("a-ct file not found", "*** ERROR *** Error opening a-ct data file ", name);
    }
    numerics::log("Succes opening ", name);

    numerics::list_reader reader(in);
    int nrows = 0;
    std::string kind;
    // Five values a row: a count the rest of the file cannot hold is a read
    // error before any row is allocated.
    if (!reader.read({&nrows, &kind}) || !numerics::checked_count(nrows, 5, numerics::characters_left(in))) {
        refuse_with_line("a-ct file header not read", "*** ERROR *** Error during read of a-ct file: ", table.filename);
    }
    // The kind is compared exactly: the file names it in lower case.
    if (kind != "linear" && kind != "akima") {
        refuse_with_line("unknown a-ct interpolation kind", "*** ERROR *** Unknown interpolation kind ", kind,
                         " in a-ct file: ", table.filename);
    }
    // The rows are filled in a new vector, not in the one the table holds, so anyone still sharing
    // the earlier rows keeps them unchanged.
    auto rows = std::make_shared<std::vector<std::array<double, 5>>>(static_cast<std::size_t>(nrows));
    for (auto& row : *rows) {
        if (!reader.read_values(std::span<double>(row))) {
            refuse_with_line("a-ct table incomplete", "*** ERROR *** Error during read of a-ct file: ", table.filename);
        }
    }
    // A table replaces what an earlier file of the same aero block gave.
    table.interpolation = kind;
    table.nrows = nrows;
    table.rows = std::move(rows);
    // Knots and splines fitted to the earlier rows do not belong to the new ones and must not
    // outlive them.
    for (auto& k : table.knots) k.clear();
    for (auto& s : table.splines) s.clear();
}

bool read_shared_inflow_command(const block_reader_state& state, command_file_type* current,
                                aero_input_type& input, bool& failed) {
    const std::string& first = state.word(1);
    std::array<double, max_words> values{};
    int status = 0;
    failed = false;
    if (first == "nazi") {
        // A word, nan or a count beyond int32 refuses the model at its line.
        refuse_unless_rounded(current, state.command, 2, whole_number::round, "azimuth count");
        read_command_parameters(state.command, 2, 1, values.data(), status);
        // The assignment also yields the return value: true says that the command was recognised,
        // the flag that its values were not readable.
        if (status != 0) return failed = true;
        // Halves away from zero; a value beyond int32 has no azimuth count.
        const double n = std::round(values[0]);
        // Written as a negated comparison so that nan, which fails any comparison, is refused too.
        // The test comes before the cast because converting a double outside the int32 range is
        // undefined.
        if (!(std::abs(n) <= 2147483647.0)) {
            log_command_line_error(current);
            return failed = true;
        }
        input.nazi = static_cast<std::int32_t>(n);
        return true;
    }
    if (first == "fw" || first == "nw") {
        read_command_parameters(state.command, 2, 5, values.data(), status);
        if (status != 0) return failed = true;
        set_filter(first == "fw" ? input.fw : input.nw, values);
        return true;
    }
    return false;
}

void read_bemwake(command_file_type*& current, aero_input_type& input) {
    block_reader_state state;
    while (state.next(current)) {
        const std::string& first = state.word(1);
        // A line without a command word is passed over here, otherwise it would be logged as an
        // unknown command.
        if (first.empty()) continue;
        bool failed = false;
        if (read_shared_inflow_command(state, current, input, failed)) {
            if (failed) return;
        } else if (first == "a-ct-filename") {
            if (!input.act) input.act = std::make_shared<act_table_type>();
            input.act->filename = state.word(2);
            read_act_file(*input.act);
        } else if (first == "end") {
            numerics::log("dynamic inflow commands read with succes");
            return;
        } else {
            log_unknown_command(current);
        }
    }
}

}  // namespace multibody

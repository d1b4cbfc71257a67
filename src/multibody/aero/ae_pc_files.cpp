#include "multibody/aero/ae_pc_files.hpp"

#include <array>
#include <cmath>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "multibody/aero/aero_text.hpp"
#include "numerics/file_counts.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"
#include "numerics/paths.hpp"
#include "numerics/table_order.hpp"

namespace multibody {

namespace {

using aero_detail::trimmed;

// Opens a data file named in the model (resolved like every model path).
std::optional<std::ifstream> open_data_file(std::string_view name) {
    const auto path = numerics::resolve_input_path(trimmed(name));
    if (!path || !std::filesystem::is_regular_file(*path)) return std::nullopt;
    std::ifstream in(*path);
    if (!in) return std::nullopt;
    return in;
}

// The angles of a pc table are searched for the rows around an angle of
// attack, the thicknesses of a pc set's tables for the tables around a
// section's relative thickness: they must not fall (equal neighbours, a step,
// pass). A thickness of 0 or below belongs to no profile: a section between
// such a table and the next takes its coefficients from it. The first value
// that breaks a rule is named with the file, set, table (and row); false then.
bool angles_rise(const pc_table_type& table, std::string_view file_name, int set_number, int table_number) {
    const std::size_t row = numerics::first_falling(std::span<const float>(table.alpha));
    if (row == table.alpha.size()) return true;
    numerics::log("*** ERROR *** PC file ", trimmed(file_name),
                  ", set " + std::to_string(set_number) + ", table " + std::to_string(table_number) + ", row " +
                      std::to_string(row + 1) + ": angle of attack ",
                  table.alpha[row], " - an angle of attack not below the row before is expected");
    return false;
}

// The value of a refusal line as the file has it: its text read in double
// precision, as the section lines write theirs (single precision may have
// made 1e-300 a 0); the value read when the file gave none (a null value).
std::string as_written(const std::string& text, float value) {
    const std::optional<double> written = numerics::parse_real(text);
    return written ? numerics::log_value(*written) : numerics::log_value(value);
}

bool thicknesses_describe_profiles(const pc_set_type& set, const std::vector<std::string>& thickness_texts,
                                   std::string_view file_name, int set_number) {
    for (std::size_t t = 0; t < set.tables.size(); ++t) {
        const float thickness = set.tables[t].thickness;
        const char* expected = nullptr;
        if (!(std::isfinite(thickness) && thickness > 0.0f)) {
            expected = "a positive finite relative thickness is expected";
        } else if (t > 0 && !(thickness >= set.tables[t - 1].thickness)) {
            expected = "a relative thickness not below the table before is expected";
        }
        if (expected == nullptr) continue;
        numerics::log("*** ERROR *** PC file ", trimmed(file_name),
                      ", set " + std::to_string(set_number) + ", table " + std::to_string(t + 1) +
                          ": relative thickness ",
                      as_written(thickness_texts[t], thickness), " - ", expected);
        return false;
    }
    return true;
}

// A row of an ae set describes a blade section: a finite radius beyond the
// row before it, a positive finite chord and a positive finite relative
// thickness. The spanwise search walks up to the first radius not below a
// section's: radii that fall or repeat give it the wrong rows or no interval
// (it then takes the first row's values); a chord or thickness of zero or
// below gives negative lift or a profile outside every table. The first row
// that breaks one of these is named with the file and the set.
bool rows_describe_a_blade(const ae_set_type& set, const std::vector<std::array<std::string, 3>>& texts,
                           std::string_view file_name, int set_number) {
    // Columns of `texts`: 0 radius, 1 chord, 2 relative thickness.
    const auto refuse_row = [&](int i, int column, const char* what, float value, const char* expected) {
        const std::string& text = texts[static_cast<std::size_t>(i)][static_cast<std::size_t>(column)];
        numerics::log("*** ERROR *** AE file ", trimmed(file_name), ", set " + std::to_string(set_number) + ", row " +
                                                               std::to_string(i + 1) + ": ",
                      what, " ", as_written(text, value), " - ", expected);
        return false;
    };
    for (int i = 0; i < set.nrows; ++i) {
        const float r = set.radius[i];
        if (!std::isfinite(r) || (i > 0 && !(r > set.radius[i - 1]))) {
            return refuse_row(i, 0, "radius", r, "a finite radius larger than the row before is expected");
        }
        if (!(std::isfinite(set.chord[i]) && set.chord[i] > 0.0f)) {
            return refuse_row(i, 1, "chord", set.chord[i], "a positive finite chord is expected");
        }
        if (!(std::isfinite(set.thickness[i]) && set.thickness[i] > 0.0f)) {
            return refuse_row(i, 2, "relative thickness", set.thickness[i],
                              "a positive finite relative thickness is expected");
        }
    }
    return true;
}

// Every count is checked against the rest of the file before anything is
// allocated for it: a set needs at least its header and one row, a pc table
// its header, an ae row and a pc row four values each.
bool read_ae_sets(std::istream& in, numerics::list_reader& reader, ae_data_type& ae, std::string_view file_name) {
    int nsets = 0;
    if (!reader.read({&nsets}) || !numerics::checked_count(nsets, 2 + 4, numerics::characters_left(in)))
        return false;
    // Only completely read sets enter the record.
    for (int k = 0; k < nsets; ++k) {
        ae_set_type set;
        int set_number = 0, nrows = 0;
        if (!reader.read({&set_number, &nrows}) || nrows < 1 ||
            !numerics::checked_count(nrows, 4, numerics::characters_left(in)))
            return false;
        set.nrows = nrows;
        set.radius.assign(nrows, 0.0f);
        set.chord.assign(nrows, 0.0f);
        set.thickness.assign(nrows, 0.0f);
        set.pc_set.assign(nrows, 0);
        std::vector<std::array<std::string, 3>> texts(static_cast<std::size_t>(nrows));
        for (int i = 0; i < nrows; ++i) {
            numerics::float_and_text radius, chord, thickness;
            if (!reader.read({&radius, &chord, &thickness, &set.pc_set[i]})) return false;
            set.radius[i] = radius.value;
            set.chord[i] = chord.value;
            set.thickness[i] = thickness.value;
            texts[static_cast<std::size_t>(i)] = {std::move(radius.text), std::move(chord.text),
                                                  std::move(thickness.text)};
        }
        if (!rows_describe_a_blade(set, texts, file_name, k + 1)) return false;
        set.blade_length = set.radius[nrows - 1];
        // Relative radii need a positive blade length.
        if (!(set.blade_length > 0.0)) return false;
        for (float& r : set.radius) r = static_cast<float>(static_cast<double>(r) / set.blade_length);
        ae.sets.push_back(std::move(set));
        ae.nsets = static_cast<int>(ae.sets.size());
    }
    return true;
}

bool read_pc_sets(std::istream& in, numerics::list_reader& reader, pc_data_type& pc, double pi,
                  std::string_view file_name) {
    int nsets = 0;
    if (!reader.read({&nsets}) || !numerics::checked_count(nsets, 1, numerics::characters_left(in))) return false;
    const double deg_to_rad = pi / 180.0;
    for (int k = 0; k < nsets; ++k) {
        pc_set_type set;
        int ntables = 0;
        if (!reader.read({&ntables}) || !numerics::checked_count(ntables, 3, numerics::characters_left(in)))
            return false;
        set.ntables = ntables;
        set.tables.assign(static_cast<std::size_t>(ntables), pc_table_type{});
        std::vector<std::string> thickness_texts(set.tables.size());
        for (std::size_t t = 0; t < set.tables.size(); ++t) {
            pc_table_type& table = set.tables[t];
            double table_number = 0.0;
            int nrows = 0;
            numerics::float_and_text thickness{table.thickness, {}};
            if (!reader.read({&table_number, &nrows, &thickness}) ||
                !numerics::checked_count(nrows, 4, numerics::characters_left(in)))
                return false;
            table.thickness = thickness.value;
            thickness_texts[t] = std::move(thickness.text);
            table.nrows = nrows;
            table.alpha.assign(nrows, 0.0f);
            table.cl.assign(nrows, 0.0f);
            table.cd.assign(nrows, 0.0f);
            table.cm.assign(nrows, 0.0f);
            for (int i = 0; i < nrows; ++i) {
                if (!reader.read({&table.alpha[i], &table.cl[i], &table.cd[i], &table.cm[i]})) return false;
            }
            // Checked in the file's degrees, so that the line gives the angle as written.
            if (!angles_rise(table, file_name, k + 1, static_cast<int>(t + 1))) return false;
            for (float& alpha : table.alpha) alpha = static_cast<float>(static_cast<double>(alpha) * deg_to_rad);
        }
        if (!thicknesses_describe_profiles(set, thickness_texts, file_name, k + 1)) return false;
        pc.sets.push_back(std::move(set));
        pc.nsets = static_cast<int>(pc.sets.size());
    }
    return true;
}

}  // namespace

bool read_ae_file(ae_data_type& ae_data, std::string_view file_name, int /*unit*/) {
    ae_data = ae_data_type{};
    auto in = open_data_file(file_name);
    if (!in) {
        numerics::log("*** ERROR *** Error opening AE data file ", trimmed(file_name));
        return false;
    }
    numerics::log("Succes opening ", trimmed(file_name));
    numerics::list_reader reader(*in);
    if (!read_ae_sets(*in, reader, ae_data, file_name)) {
        numerics::log("*** ERROR *** Error during read of AE file");
        return false;
    }
    return true;
}

bool read_pc_file(pc_data_type& pc_data, std::string_view file_name, int /*unit*/, double pi) {
    pc_data = pc_data_type{};
    auto in = open_data_file(file_name);
    if (!in) {
        numerics::log("Error opening PC data file ", trimmed(file_name));
        return false;
    }
    numerics::log("Succes opening ", trimmed(file_name));
    numerics::list_reader reader(*in);
    if (!read_pc_sets(*in, reader, pc_data, pi, file_name)) {
        numerics::log("*** ERROR *** Error during read of PC file");
        return false;
    }
    return true;
}

}  // namespace multibody

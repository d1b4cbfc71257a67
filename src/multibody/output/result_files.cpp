/*
 * Helpers that the result writers call in sequence: open a file, write its header and channel
 * lines, check it while writing, and close it. The checks report a failure through the log and a
 * false return value. A stream that is not open passes both checks, so a failure already reported
 * is not logged again. For binary output, scale_channel is run first over the values of a whole
 * channel, and its result is then handed to scaled_integer for each value.
 */
#include "multibody/output/result_files.hpp"

#include <cmath>
#include <ctime>
#include <limits>

#include "multibody/wind/wind_model.hpp"
#include "numerics/file_units.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"
#include "numerics/paths.hpp"
#include "numerics/text.hpp"

namespace multibody {

std::string fixed_field(std::string_view text, std::size_t n) {
    std::string field(text.substr(0, std::min(text.size(), n)));
    field.resize(n, ' ');
    return field;
}

// The unit is set before anything can fail, so the caller gets one even when false comes back.
// Folders are created before the open because an ofstream does not create them itself.
bool open_result_file(std::ofstream& file, const std::string& name, std::ios::openmode mode, std::int32_t& unit) {
    unit = numerics::get_free_unit();
    if (name.empty()) return false;
    numerics::create_output_directories(name);
    file.open(numerics::resolve_output_path(name), mode);
    return file.is_open();
}

void log_write_error(std::string_view name) { numerics::log("*** ERROR *** Error writing file: ", name); }

bool check_result_file(std::ofstream& file, std::string_view name) {
    if (!file.is_open() || file.good()) return true;
    log_write_error(name);
    file.close();
    return false;
}

bool close_result_file(std::ofstream& file, std::string_view name) {
    if (!file.is_open()) return true;
    if (!file.good()) {
        log_write_error(name);
        file.close();
        return false;
    }
    file.close();
    // Closing flushes what is still buffered, so a full disk may show up only here; the test
    // before the close cannot see it.
    if (file.fail()) {
        log_write_error(name);
        return false;
    }
    return true;
}

// The window includes both its end steps: first_step 101 and last_step 300 give 200 scans, and
// with a time step of 0.01 the header states 2.000 s.
void write_velk_sel_header(std::ofstream& file, const output_block_type& set, const output_context& context,
                           std::string_view format_word) {
    const std::tm now = context.header_clock ? context.header_clock() : local_clock();
    const std::string time = numerics::format_text(
        "(A,I2.2,A,I2.2,A,I2.2)", {std::string("Time : "), static_cast<long long>(now.tm_hour), std::string(":"),
                                   static_cast<long long>(now.tm_min), std::string(":"),
                                   static_cast<long long>(now.tm_sec)});
    // tm_mon counts from 0 and tm_year from 1900, hence the two offsets.
    const std::string date = numerics::format_text(
        "(A,I2.2,A,I2.2,A,I4.4)", {std::string("Date : "), static_cast<long long>(now.tm_mday), std::string(":"),
                                   static_cast<long long>(now.tm_mon + 1), std::string("."),
                                   static_cast<long long>(now.tm_year + 1900)});
    // S, the planned number of scans of the window, as the header states it.
    const long long scans = static_cast<long long>(set.last_step) - set.first_step + 1;
    file << result_rule << '\n';
    file << "  Version ID : " << numerics::trim_trailing_blanks(context.version_id) << '\n';
    file << numerics::format_text("(55X,A20)", {time}) << '\n';
    file << numerics::format_text("(57X,A20)", {date}) << '\n';
    file << result_rule << '\n';
    file << "  Result file : " << numerics::trim_trailing_blanks(set.filename) << ".dat\n";
    file << result_rule << '\n';
    file << "   Scans    Channels    Time [sec]      Format\n";
    file << numerics::format_text("(3X,I8,4X,I3,7X,F8.3,7X,A)",
                                  {scans, static_cast<long long>(set.nchannels),
                                   static_cast<double>(scans) * context.clock.time_step,
                                   std::string(format_word)})
         << '\n';
    file << '\n';
    file << "  Channel   Variable Description               \n";
    file << '\n';
}

void log_sel_open_error() { numerics::log("*** ERROR *** Error opening out .sel file"); }

// Blank labels are padded too, so each line keeps the same width: 2+4+6+30+1+10+1+512 = 566
// characters.
std::string velk_channel_line(int channel, const output_value_type& value) {
    return numerics::format_text("(2X,I4,6X,A,2(1X,A))",
                                 {static_cast<long long>(channel), fixed_field(value.name, value_name_length),
                                  fixed_field(value.unit, value_unit_length),
                                  fixed_field(value.description, value_description_length)});
}

// For the values -64000 and 16000 the larger magnitude is 64000, so the factor is 2 and they are
// stored as -32000 and 8000. A channel whose magnitude stays below 1e-7 keeps factor 1, which
// avoids a division by zero and stores zeros. If every value is NaN, both indices stay at 0 and
// the factor becomes NaN.
channel_scale scale_channel(std::span<const float> values, int channel) {
    channel_scale scale;
    if (values.empty()) return scale;
    // First maximum and first minimum; a NaN is never taken.
    std::size_t at_max = 0;
    std::size_t at_min = 0;
    float largest = -std::numeric_limits<float>::infinity();
    float smallest = std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i] > largest) {
            largest = values[i];
            at_max = i;
        }
        if (values[i] < smallest) {
            smallest = values[i];
            at_min = i;
        }
    }
    const float a1 = std::fabs(values[at_max]);
    const float a2 = std::fabs(values[at_min]);
    float a = a1;
    std::size_t at = at_max;
    if (a1 < a2) {
        a = a2;
        at = at_min;
    }
    // A NaN magnitude takes the scaling branch too (its factor is then NaN).
    scale.factor = !(static_cast<double>(a) < 1e-7) ? static_cast<double>(a / 32000.0f) : 1.0;
    // A finite float divided by 32000 is far below 1e300, so only an infinite magnitude gets here.
    if (scale.factor > 1e300) {
        numerics::log("*** ERROR *** Overflow for single precision of output value in writing of");
        numerics::log("binary result file in sensor ", channel, " at time step number ", at);
        numerics::log("Outputs for this sensor is set to 9.9e37!");
        scale.factor = static_cast<double>(9.9e37f);
        scale.overflow = true;
    }
    return scale;
}

std::int16_t scaled_integer(float v, const channel_scale& scale) {
    if (scale.overflow) return 1;
    const double q = std::round(static_cast<double>(v) / scale.factor);
    // NaN and out-of-range quotients are handled before the cast, since converting them to a
    // 16-bit integer is undefined.
    if (std::isnan(q)) return 0;
    if (q >= 32767.0) return 32767;
    if (q <= -32768.0) return -32768;
    return static_cast<std::int16_t>(q);
}

}  // namespace multibody

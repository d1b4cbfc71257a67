/*
 * Reads the commands that describe a turbulence box and evaluates the scaled fluctuations at a
 * point from planes held in memory. read_mann fills the input record, init_mann_turbulence must
 * then prepare the state, and compute_mann_turbulence answers queries, calling open_mann_box when
 * the buffered planes do not cover the point. The functions in mann_detail do the file access for
 * both the refills here and the scaling pass of the initialisation. A query may replace the
 * buffer, its offset and its plane coordinates together, so calls on one state must not overlap.
 */
#include "multibody/wind/mann_turbulence.hpp"

#include <cmath>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>
#include <thread>

#include "multibody/command/reader_support.hpp"
#include "multibody/wind/turbulence_support.hpp"
#include "numerics/file_units.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "numerics/paths.hpp"

namespace multibody {

namespace {

constexpr int max_open_retries = 10;

// Box dimensions: a power of 2 from 2 to 2^19.
bool valid_box_dimension(int n) { return n >= 2 && n <= 524288 && (n & (n - 1)) == 0; }

// A caller's function takes the place of the real wait, so that the retries of open_box_file need
// not take real time.
void wait_one_second(const mann_sleep_function& sleep) {
    if (sleep) {
        sleep(std::chrono::milliseconds(1000));
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
}

// Lateral (or, with the sign of the coordinate turned, vertical) cell of a
// point at c grid spacings from the first grid line: the lower index, the
// coordinates of the two cell lines and the two indices into the box, which
// continues beyond its edges by mirroring (period 2 n).
struct cell_side {
    int lo = 1;
    int hi = 2;
};

int index_from_grid_distance(float c) {
    const int whole = saturate_to_int(c);
    // Keep clear of the int range so that j + 1 and the wrap cannot overflow.
    const int j = whole > 1000000000 ? 1000000000 : (whole < -1000000000 ? -1000000000 : whole);
    return c >= 0.0f ? j + 1 : j;
}

// Maps an index outside 1..n back into the box, repeating the edge line at the turn. With n = 32,
// index 0 wraps to 64 and becomes 1, -1 becomes 2, and 33 becomes 32.
int mirrored(int j, int n) {
    const int wrapped = wind_wrap_index(j, 1, 2 * n);
    return wrapped > n ? 2 * n + 1 - wrapped : wrapped;
}

}  // namespace

namespace mann_detail {

// Returns only with an open stream on a file of the expected size. A missing file or a wrong size
// stops the program at once; a failing size query or open is retried, as another program may hold
// the file for a while.
void open_box_file(const mann_input_type& input, int c, std::ifstream& file, const mann_sleep_function& sleep,
                   const char* stop_text, bool make_folders) {
    const std::string name(trim_right(input.filename(c)));
    if (file.is_open()) file.close();
    // Closing a stream does not reset its error flags, so they are cleared separately.
    file.clear();
    // One attempt and at most ten retries a second apart.
    for (int attempt = 0;; ++attempt) {
        if (make_folders) numerics::create_output_directories(name);
        const auto path = numerics::resolve_input_path(name);
        if (!path) {
            // Waiting does not make a missing file appear: stop at once.
            const numerics::error_lines_since logged;
            numerics::log("*** ERROR *** Mann turbulence file ", name, " does not exist");
            numerics::log(stop_text);
            numerics::stop_program_after_log("Mann turbulence file " + name + " does not exist", logged);
        }
        std::error_code error;
        const auto size = std::filesystem::file_size(*path, error);
        if (!error) {
            // Dimensions whose byte count overflows match no file.
            unsigned long long expected = 4;
            bool overflow = false;
            for (int d = 0; d < 3; ++d) {
                // The sign is tested before the cast, because a negative count would turn into a
                // huge unsigned number; once overflow is set, no further product is formed.
                overflow = overflow || input.box_points[d] < 0 ||
                           __builtin_mul_overflow(expected, static_cast<unsigned long long>(input.box_points[d]),
                                                  &expected);
            }
            if (overflow) expected = std::numeric_limits<unsigned long long>::max();
            if (overflow || size != expected) {
                numerics::stop_program_after_line("Mann turbulence file of the wrong size: " + name,
                                                  "*** ERROR *** Mann turbulence file ", name, " holds ",
                                                  static_cast<unsigned long long>(size), " bytes, the box of ",
                                                  input.box_points[0], " x ", input.box_points[1], " x ",
                                                  input.box_points[2], " points needs ", expected);
            }
            file.open(*path, std::ios::binary);
            if (file.is_open()) return;
            file.clear();
        }
        // Leaves before the wait, so the last failed attempt is reported without another second's
        // delay.
        if (attempt == max_open_retries) break;
        numerics::log("No access to file ", name, " ... waiting 1 sec");
        wait_one_second(sleep);
    }
    numerics::log(stop_text);
    numerics::stop_program("Mann turbulence file " + name + " cannot be opened (" +
                           std::to_string(max_open_retries) + " retries a second apart)");
}

// Reads one whole plane; r counts from 1 and values must have room for n_v n_w floats. A false
// result leaves it to the caller whether to go on, and both callers log it and continue.
bool read_box_record(std::ifstream& file, const mann_input_type& input, int r, float* values) {
    const std::size_t plane = static_cast<std::size_t>(input.box_points[1]) * input.box_points[2];
    // An earlier failed read leaves flags that would make the seek fail too, so one bad record
    // would spoil the ones after it.
    file.clear();
    // Planes of 32 x 32 values take 4096 bytes, so record 3 starts at byte 8192. The cast widens
    // the offset before it is multiplied by the record number.
    file.seekg(static_cast<std::streamoff>(4 * plane) * (r - 1));
    return read_le_floats(file, values, plane);
}

}  // namespace mann_detail

// Returns true only at an "end" line with all three dimensions given. The record is filled line by
// line, so after false it may hold part of the input.
bool read_mann(command_file_type*& current, mann_input_type& input) {
    // The position in these tables is the component or axis index c used throughout, so their
    // order matters.
    static constexpr std::string_view file_commands[3] = {"filename_u", "filename_v", "filename_w"};
    static constexpr std::string_view dim_commands[3] = {"box_dim_u", "box_dim_v", "box_dim_w"};
    std::array<bool, 3> name_given{};
    std::array<bool, 3> dim_given{};
    block_reader_state state;
    double values[max_words] = {};
    int status = 0;
    // n numbers from word 2; a failure ends the sub-block with the line error.
    auto numbers = [&](int n) {
        read_command_parameters(state.command, 2, n, values, status);
        if (status != 0) log_turbulence_command_error(current);
        return status == 0;
    };

    while (true) {
        if (!state.next(current)) return false;
        const std::string& first = state.word(1);
        if (first.empty()) continue;
        int file_c = -1, dim_c = -1;
        for (int c = 0; c < 3; ++c) {
            if (first == file_commands[c]) file_c = c;
            if (first == dim_commands[c]) dim_c = c;
        }
        if (first == "create_turb_parameters") {
            // The seed and the switch are truncated; a word, nan or a value
            // beyond int32 refuses the model at its line.
            refuse_unless_rounded(current, state.command, 5, whole_number::truncate, "seed");
            refuse_unless_rounded(current, state.command, 6, whole_number::truncate, "switch");
            if (!numbers(5)) return false;
            // A repeated command overwrites the same record. Its mere presence is what lets
            // generate_mann_boxes make missing files instead of stopping.
            if (!input.turb_parameters) input.turb_parameters.emplace();
            mann_parameters_type& p = *input.turb_parameters;
            p.length_scale = static_cast<float>(values[0]);
            p.alpha_eps = static_cast<float>(values[1]);
            p.gamma = static_cast<float>(values[2]);
            const auto seed = truncate_to_int(values[3]);
            const auto flag = truncate_to_int(values[4]);
            if (!seed || !flag) {
                log_turbulence_command_error(current);
                return false;
            }
            p.seed = *seed;
            p.high_freq_comp = *flag;
            // The negated comparison catches NaN as well. These three checks only log; the value
            // is kept and reading goes on.
            if (!(p.length_scale > 0.0f)) {
                numerics::log("*** ERROR *** Mann turbulence length scale must be larger than zero!");
            }
            if (!(p.alpha_eps > 0.0f)) {
                numerics::log("*** ERROR *** Mann turbulence alpha eps value must be larger than zero!");
            }
            if (!(p.gamma > 0.0f)) numerics::log("*** ERROR *** Mann turbulence gamma value must be larger than zero!");
        } else if (file_c >= 0) {
            input.filename(file_c) = state.word(2).substr(0, word_length);
            name_given[file_c] = true;
        } else if (dim_c >= 0) {
            refuse_unless_rounded(current, state.command, 2, whole_number::truncate, "point count");
            if (!numbers(2)) return false;
            const auto n = truncate_to_int(values[0]);
            // Tested after truncation, so 32.9 counts as 32 and passes while 48 is refused.
            if (!n || !valid_box_dimension(*n)) {
                numerics::log("*** ERROR *** in turbulence box dimensions. Value must be a power of 2.");
                return false;
            }
            input.box_points[dim_c] = *n;
            // The spacing is stored unchecked here; init_mann_turbulence stops on one that is not
            // positive and finite.
            input.box_spacing[dim_c] = static_cast<float>(values[1]);
            dim_given[dim_c] = true;
        } else if (first == "std_scaling") {
            if (!numbers(3)) return false;
            // Setting this switches the initialisation from one shared factor to a separate factor
            // for each component.
            input.std_scaling = std::array<double, 3>{values[0], values[1], values[2]};
        } else if (first == "dont_scale") {
            refuse_unless_rounded(current, state.command, 2, whole_number::round, "switch");
            if (!numbers(1)) return false;
            // Nearest integer, halves away from zero.
            const auto rounded = truncate_to_int(std::round(values[0]));
            if (!rounded) {
                log_turbulence_command_error(current);
                return false;
            }
            // Any nonzero result turns scaling off: 0.4 rounds to 0 and keeps it on, 0.5 rounds to
            // 1.
            input.dont_scale = *rounded;
        } else if (first == "end") {
            static constexpr std::string_view unused[3] = {"In mann turb: U-component not used",
                                                           "In mann turb: V-component not used",
                                                           "In mann turb: W-component not used"};
            for (int c = 0; c < 3; ++c) {
                // A component without a file name is merely left out, whereas a missing dimension
                // fails the sub-block, since the plane size and the grid need all three.
                input.component_used[c] = name_given[c] && dim_given[c];
                if (!input.component_used[c]) numerics::log(unused[c]);
            }
            const bool complete = dim_given[0] && dim_given[1] && dim_given[2];
            if (complete) {
                numerics::log("Mann commands read with succes");
            } else {
                numerics::log("*** ERROR *** Not all needed Mann commands present - error");
            }
            return complete;
        } else {
            log_in_unknown_command(current);
        }
    }
}

// Refills the buffer around plane g, which is ignored when the whole box is held. The offset, the
// values and the plane coordinates change together; a query relies on all three agreeing.
void open_mann_box(mann_input_type& input, mann_state_type& state, double max_rotor_diameter, int g) {
    const int n_u = input.box_points[0];
    const float dx = input.box_spacing[0];
    // Every used file is checked and opened before the buffer changes.
    std::array<std::ifstream, 3> files;
    for (int c = 0; c < 3; ++c) {
        if (!input.component_used[c]) continue;
        input.box_unit[c] = numerics::get_free_unit();
        mann_detail::open_box_file(input, c, files[c], state.sleep, "Timed out opening file Mann turbulence file",
                                   false);
    }
    if (state.whole_box) {
        // All planes, once: plane i is record i at X = (i - 1) dx.
        state.buffer_offset = 1;
    } else {
        // About one rotor diameter behind the point's plane, the rest ahead.
        const int back = saturate_to_int(max_rotor_diameter / dx + 1.0);
        state.buffer_offset = g - back;
    }
    const std::size_t plane = static_cast<std::size_t>(state.n_v) * state.n_w;
    bool read_error = false;
    for (int c = 0; c < 3; ++c) {
        if (!input.component_used[c]) continue;
        for (int i = 1; i <= state.n_buf; ++i) {
            // The offset may lie outside the box, so the record number is wrapped: with offset
            // 1000 and n_u = 1024, i = 26 gives 1025 and reads record 1.
            const int r = wind_wrap_index(state.buffer_offset - 1 + i, 1, n_u);
            // Component varies slowest, then plane, then the values of one record as they stand in
            // the file.
            float* target = &state.buffer[(static_cast<std::size_t>(c) * state.n_buf + (i - 1)) * plane];
            if (!mann_detail::read_box_record(files[c], input, r, target)) read_error = true;
        }
        files[c].close();
    }
    // Collected in a flag so that a damaged file logs one line per refill and not one per plane.
    if (read_error) numerics::log("*** ERROR *** error reading mann turbulence");
    // Plane coordinates are not wrapped: a short box is reused periodically
    // while X keeps growing.
    for (int i = 1; i <= state.n_buf; ++i) state.x_grid[i - 1] = static_cast<float>(state.buffer_offset + i - 2) * dx;
    ++state.buffer_reads;
}

// Writes the entries of the used components and leaves the others as the caller set them; before
// initialisation it changes nothing. The first query, and later ones outside the buffered range,
// read from the files and can therefore stop the program.
void compute_mann_turbulence(const wind_vector& p, mann_input_type& input, mann_state_type& state, double time,
                             double wsp, double max_rotor_diameter, wind_vector& fluctuations) {
    const float dx = input.box_spacing[0];
    const float dy = input.box_spacing[1];
    const float dz = input.box_spacing[2];
    const int n_v = state.n_v;
    const int n_w = state.n_w;
    const int n_buf = state.n_buf;
    if (n_buf < 1) return;  // not initialised

    // Frozen turbulence: the box moves past the point at the mean wind speed.
    const float x_box = static_cast<float>(time * wsp - static_cast<double>(p[0]));
    float x_point = x_box;
    int lo = 1, hi = 2;
    if (!state.whole_box) {
        const int g = saturate_to_int(x_box / dx) + 1;
        // With offset 174 and 50 planes, g from 174 to 221 needs no refill. The upper limit leaves
        // one plane beyond g + 1, so rounding in x_local cannot easily push the cell out of the
        // buffer.
        if (state.first_read || g > state.buffer_offset + n_buf - 3 || g < state.buffer_offset) {
            numerics::log("In mann turb - reading new buffer, posM(1)=", p[0]);
            open_mann_box(input, state, max_rotor_diameter, g);
            state.first_read = false;
        }
        // Distance from the first buffered plane: 780 - 692 = 88 with dx = 4 gives lo = 23, which
        // is box plane 196 and equals g.
        const float x_local = x_box - static_cast<float>(state.buffer_offset - 1) * dx;
        lo = saturate_to_int(x_local / dx) + 1;
        hi = lo + 1;
    } else {
        if (state.first_read) {
            numerics::log("In mann turb - reading new buffer, posM(1)=", p[0]);
            open_mann_box(input, state, max_rotor_diameter, 1);
            state.first_read = false;
        }
        // The field repeats with period n_u dx: weigh x by X mod n_u dx in the
        // cell of the wrapped plane.
        const double period = static_cast<double>(n_buf) * dx;
        // With a period of 4096 a coordinate of 5000 becomes 904, which falls in the cell of
        // planes 227 and 228 for dx = 4.
        float x_local = static_cast<float>(wind_wrap_real(static_cast<double>(x_box), 0.0, period));
        // A value just below the period can round up to it in single precision; it is then the
        // same place as 0.
        if (!(x_local < static_cast<float>(period))) x_local = 0.0f;
        x_point = x_local;
        lo = wind_wrap_index(saturate_to_int(x_local / dx) + 1, 1, n_buf);
        // The last plane is paired with the first, which closes the repeated field without a jump.
        hi = wind_wrap_index(lo + 1, 1, n_buf);
    }
    if (lo < 1 || lo > n_buf) {
        // Both sides take the same edge plane, so the x weight no longer affects the result.
        lo = hi = lo < 1 ? 1 : n_buf;
        numerics::log("*** ERROR *** Out of x bounds: ", p[0], " reading Mann turbulence, limit values used");
    }
    if (hi > n_buf) hi = n_buf;  // a buffer of one plane

    const float half_y = static_cast<float>(n_v - 1) / 2.0f * dy;
    const float half_z = static_cast<float>(n_w - 1) / 2.0f * dz;
    const float y = p[1];
    const float z = p[2];
    // Lateral cell; y decreases with j.
    const int j = index_from_grid_distance((-y + half_y) / dy);
    int j_lo, j_hi;
    float y_lo, y_hi;
    if (j >= 1 && j <= n_v - 1) {
        j_lo = j;
        j_hi = j + 1;
        y_lo = state.y_grid[j - 1];
        y_hi = state.y_grid[j];
    } else {
        y_lo = half_y - static_cast<float>(j - 1) * dy;
        y_hi = y_lo - dy;
        j_lo = mirrored(j, n_v);
        j_hi = mirrored(j + 1, n_v);
    }
    // Vertical cell; z increases with k.
    const int k = index_from_grid_distance((z + half_z) / dz);
    int k_lo, k_hi;
    float z_lo, z_hi;
    if (k >= 1 && k <= n_w - 1) {
        k_lo = k;
        k_hi = k + 1;
        z_lo = state.z_grid[k - 1];
        z_hi = state.z_grid[k];
    } else {
        z_lo = -half_z + static_cast<float>(k - 1) * dz;
        z_hi = z_lo + dz;
        k_lo = mirrored(k, n_w);
        k_hi = mirrored(k + 1, n_w);
    }
    // Matches x_point in both modes: unwrapped for a moving buffer, within one period for the
    // whole box.
    const float x_origin = state.x_grid[lo - 1];
    for (int c = 1; c <= 3; ++c) {
        if (!input.component_used[c - 1]) continue;
        // Within each plane the order is (lo, lo), (lo, hi), (hi, hi), (hi, lo) in y and z. The
        // interpolation identifies the corners by position, so this order must hold.
        const std::array<float, 8> corners{
            state.value(c, lo, j_lo, k_lo), state.value(c, lo, j_lo, k_hi), state.value(c, lo, j_hi, k_hi),
            state.value(c, lo, j_hi, k_lo), state.value(c, hi, j_lo, k_lo), state.value(c, hi, j_lo, k_hi),
            state.value(c, hi, j_hi, k_hi), state.value(c, hi, j_hi, k_lo)};
        // The lateral cell size passed is negative because y falls with j; y = 4 between 5 and 3
        // still gives the weight (4 - 5) / -2 = 0.5.
        const float v = wind_interpolate_trilinear(x_point, y, z, x_origin, y_lo, z_lo, dx, y_hi - y_lo, z_hi - z_lo,
                                                   corners);
        // The mean was measured on unscaled values, so it is subtracted before scaling: 1.5 with
        // mean 0.5 and scale 2 gives 2.
        fluctuations[c - 1] = static_cast<float>(state.scale[c - 1] * (static_cast<double>(v) - state.mean[c - 1]));
    }
}

// No stream is left to close, since open_mann_box closes its files after each refill; only the
// recorded unit numbers are reset.
void close_mann_turbulence(mann_input_type& input) {
    for (int c = 0; c < 3; ++c) {
        if (input.component_used[c]) input.box_unit[c] = 0;
    }
}

}  // namespace multibody

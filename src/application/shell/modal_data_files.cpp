/*
 * Stores modal and stability results as framed binary records and loads them back. The writers
 * test the arrays against their counts before they open the file. The readers compare the exact
 * size the header implies with the file's own before they allocate, and fill scratch objects,
 * which loadmodaldata moves into the program's results only after the whole file was read. For
 * stability files rotor_steady_state_records fixes the order of the steady-state values for
 * writing, reading and storing alike, and rotor_steady_state_bytes has to count the same records.
 * The selector state.files.aeroelastic_results decides which of the two kinds is handled.
 */
#include "application/shell/modal_data_files.hpp"

#include <fstream>
#include <numbers>
#include <optional>

#include "application/shell/file_dialogs.hpp"
#include "application/shell/operational_data.hpp"
#include "application/shell/result_file_output.hpp"
#include "numerics/binary_records.hpp"
#include "numerics/log.hpp"

namespace application {

namespace {

using computation::linear_model;
using computation::modal_results;
using computation::stability_results;
using computation::substructure_type;
using numerics::binary_record;
using numerics::framed_size;

constexpr int rotor_substructure = 3;

// A rotor body without an entry in body_aero counts as having no aerodynamic points. Layout and
// byte count both ask here, which keeps them in step for such bodies.
int aero_points_of_body(const substructure_type& rotor, std::size_t b) {
    return b < rotor.body_aero.size() ? rotor.body_aero[b].nsections : 0;
}

// Collects addresses, not values: first must point to n doubles in a row, and the addresses hold
// only while the state they lie in is neither moved nor resized.
void add(std::vector<double*>& record, double* first, int n) {
    for (int i = 0; i < n; ++i) record.push_back(first + i);
}

// a * b + c in 64 bits; nullopt on overflow or a negative factor.
std::optional<std::int64_t> mul_add(std::int64_t a, std::int64_t b, std::int64_t c = 0) {
    std::int64_t product = 0;
    std::int64_t sum = 0;
    // The factors can come straight from a file header, so the product is checked before it is
    // used. The conditions run from left to right, so the sum is formed only from a valid product:
    // 24 * 5 + 8 gives 128.
    if (a < 0 || b < 0 || __builtin_mul_overflow(a, b, &product) || __builtin_add_overflow(product, c, &sum)) {
        return std::nullopt;
    }
    return sum;
}

// Sum of the terms, each a per-point record size, times the point count.
std::optional<std::int64_t> file_size(std::int64_t header, std::int64_t points,
                                      std::initializer_list<std::optional<std::int64_t>> per_point) {
    // One term without a value makes the whole size unknown, which the readers treat as an invalid
    // file. With a header of 28 bytes, 10 points and terms of 100 and 200 bytes the result is 10 *
    // 300 + 28 = 3028.
    std::int64_t each = 0;
    for (const auto& term : per_point) {
        if (!term || __builtin_add_overflow(each, *term, &each)) return std::nullopt;
    }
    return mul_add(points, each, header);
}

// The data of `n` interleaved complex values of column j of re and im.
void put_complex_column(binary_record& record, const Eigen::MatrixXd& re, const Eigen::MatrixXd& im, int j, int n) {
    // Real and imaginary part alternate, 16 bytes per row. Matrices may have more rows than n; the
    // surplus is not written.
    for (int d = 0; d < n; ++d) {
        record.put_real(re(d, j));
        record.put_real(im(d, j));
    }
}

// Mirror of put_complex_column. The values are taken without a test, so the record must have been
// fetched with 16 bytes for each row of each column that is read from it.
void take_complex_column(numerics::record_view& record, Eigen::MatrixXd& re, Eigen::MatrixXd& im, int j, int n) {
    for (int d = 0; d < n; ++d) {
        re(d, j) = *record.take_real();
        im(d, j) = *record.take_real();
    }
}

// Writes the records to the file; false (logged) when it cannot be created or written.
class record_file {
public:
    // Opening empties an existing file at once. The writers therefore decide whether the results
    // are complete before they create this object.
    explicit record_file(const std::filesystem::path& path)
        : path_(path), out_(path, std::ios::binary | std::ios::out | std::ios::trunc) {
        ok_ = static_cast<bool>(out_);
    }
    // After the first failure further records are dropped, so callers can write in a row and ask
    // for the outcome once, through finish().
    void write(const binary_record& record) {
        if (ok_) ok_ = numerics::write_record(out_, record);
    }
    // Must be called at the end: closing flushes the stream, and an error at that moment is seen
    // only here. The failure is logged here and not in write(), so it appears once however many
    // records were dropped.
    bool finish() {
        if (ok_) {
            out_.close();
            ok_ = static_cast<bool>(out_);
        }
        if (!ok_) log_write_error(path_.string());
        return ok_;
    }

private:
    std::filesystem::path path_;
    std::ofstream out_;
    // Once false it stays false; no later step sets it back to true.
    bool ok_ = false;
};

// The first p matrices of a per-point group exist with at least rows x cols.
bool holds(const std::vector<Eigen::MatrixXd>& group, int p, int rows, int cols) {
    // The group may hold more matrices, and each may be larger than asked. With p = 0 the test
    // passes whatever the group holds.
    if (static_cast<int>(group.size()) < p) return false;
    for (int i = 0; i < p; ++i) {
        if (group[static_cast<std::size_t>(i)].rows() < rows || group[static_cast<std::size_t>(i)].cols() < cols)
            return false;
    }
    return true;
}

// Results whose arrays do not hold their own counts (or, for the
// aeroelastic ones, points beyond the operational points and steady states).
void log_misfit(const std::filesystem::path& path, const char* kind, int points, int modes) {
    numerics::log("*** ERROR *** The ", kind, " results of ", points, " points and ", modes,
                  " modes are incomplete or do not fit the model: ", path.string(), " is not written");
}

void log_invalid(std::string_view name) {
    numerics::log("*** ERROR *** Invalid results file: ", name);
}

// The file opened for reading with its length, or the open failure logged.
struct opened_file {
    // The length travels with the stream because it serves twice: the record reader is limited by
    // it, and the readers compare it with the size computed from the header.
    std::ifstream in;
    std::uint64_t size = 0;
};

std::optional<opened_file> open_results(const std::string& name) {
    opened_file file;
    file.in.open(name, std::ios::binary | std::ios::in);
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(name, error);
    // The error_code overloads report a missing file without throwing. The test for a regular file
    // is needed since on some platforms a directory can be opened as a stream.
    if (!file.in || error || !std::filesystem::is_regular_file(name, error)) {
        numerics::log("Error opening " + name);
        return std::nullopt;
    }
    file.size = size;
    return file;
}

// The next record, of exactly `bytes` bytes.
std::optional<numerics::record_view> next(numerics::record_reader& reader, std::int64_t bytes) {
    return reader.next(bytes);
}

// Fills scratch and changes nothing else, so after any failure the caller can drop scratch and go
// on with the results it had.
results_load_status read_modal_file(const std::string& name, const linear_model& model, modal_results& scratch) {
    auto file = open_results(name);
    if (!file) return results_load_status::open_failed;
    numerics::record_reader reader(file->in, file->size);
    // Three integers and two logicals of 4 bytes each. The five reads below are not tested one by
    // one, because the record has exactly these 20 bytes.
    auto header = next(reader, 20);
    if (!header) return results_load_status::invalid_file;
    const std::int32_t p = *header->take_int32();
    const std::int32_t m = *header->take_int32();
    const std::int32_t d = *header->take_int32();
    const bool versus_wind = *header->take_logical();
    const bool blade_only = *header->take_logical();
    // Tested before the counts, so a file of another model is reported as a mismatch and not as a
    // damaged file.
    if (d != model.dimensions.ndofs) return results_load_status::dof_mismatch;
    // Points versus wind speed are operational points: the model must hold
    // their steady states, which the diagrams and the amplitude files read.
    const auto states = static_cast<std::int64_t>(model.substructure(rotor_substructure).state.size()) - 1;
    // State 0 does not belong to a point, so a rotor with 11 states allows 10 points. A
    // rotor-speed sweep is not bound by this, as its points have no steady states of their own.
    if (p < 1 || m < 1 || (versus_wind && p > states)) return results_load_status::invalid_file;
    // Per point one record of 3 + 3 * m reals and one of m * d complex values, each with 8 bytes
    // of framing. For m = 2 and d = 3 that is 48 + 32 = 80 and 96 + 8 = 104 bytes.
    const auto expected =
        file_size(framed_size(20), p, {mul_add(24, m, framed_size(24)), mul_add(16 * std::int64_t{m}, d, 8)});
    // The size must match exactly, so a shortened file and one with data appended are both turned
    // away before anything is allocated.
    if (!expected || static_cast<std::uint64_t>(*expected) != file->size) return results_load_status::invalid_file;

    // The size is the file's own, so the arrays below are bounded by it.
    computation::init_compute_modal(scratch, m, p, d);
    scratch.modal_points = Eigen::MatrixXd::Zero(3, p);
    for (int i = 0; i < p; ++i) {
        auto scalars = next(reader, 24 + 24 * std::int64_t{m});
        if (!scalars) return results_load_status::invalid_file;
        for (int r = 0; r < 3; ++r) scratch.modal_points(r, i) = *scalars->take_real();
        // The record holds the frequencies of all modes, then the dampings, then the norms, not
        // three values mode by mode. The writer uses the same order of blocks.
        for (Eigen::MatrixXd* block : {&scratch.modal_frequencies, &scratch.modal_damping, &scratch.modal_norms}) {
            for (int j = 0; j < m; ++j) (*block)(j, i) = *scalars->take_real();
        }
        auto shapes = next(reader, 16 * std::int64_t{m} * d);
        if (!shapes) return results_load_status::invalid_file;
        for (int j = 0; j < m; ++j)
            take_complex_column(*shapes, scratch.modal_shapes_re[i], scratch.modal_shapes_im[i], j, d);
    }
    if (reader.bytes_left() != 0) return results_load_status::invalid_file;
    scratch.point_count = p;
    scratch.mode_count = m;
    scratch.ndofs = d;
    scratch.versus_wind = versus_wind;
    scratch.blade_only = blade_only;
    return results_load_status::loaded;
}

// Holds what a stability file carries until the file has been read to its end. Only then may the
// operational points and the model's steady states change, and they have to change together.
struct stability_scratch {
    stability_results results;
    Eigen::MatrixXd points;                   // 3 x P
    std::vector<std::vector<double>> states;  // per point, the steady-state reals in file order
};

computation::stability_dimensions model_dimensions(const linear_model& model) {
    return {model.dimensions.ndofs, model.dimensions.naerostates_ds, model.dimensions.ninflow,
            model.dimensions.naeroforces};
}

// Takes the model without const because the record layout needs states it can point into. The
// values read go to scratch, and the model keeps its own.
results_load_status read_stability_file(const std::string& name, linear_model& model, stability_scratch& scratch) {
    auto file = open_results(name);
    if (!file) return results_load_status::open_failed;
    numerics::record_reader reader(file->in, file->size);
    auto header = next(reader, 16);
    if (!header) return results_load_status::invalid_file;
    const std::int32_t p = *header->take_int32();
    const std::int32_t a = *header->take_int32();
    const std::int32_t d = *header->take_int32();
    const bool blade_only = *header->take_logical();
    if (d != model.dimensions.ndofs) return results_load_status::dof_mismatch;
    substructure_type& rotor = model.substructure(rotor_substructure);
    const auto states = static_cast<std::int64_t>(rotor.state.size()) - 1;
    // Each point of a stability file brings a steady state, so the model must have a state to
    // receive it: with 11 states at most 10 points can be loaded.
    if (p < 1 || a < 1 || p > states) return results_load_status::invalid_file;
    const computation::stability_dimensions dims = model_dimensions(model);
    // Rows stored per mode: structural DOFs, aerodynamic states and aerodynamic forces, which
    // share one record per point.
    const std::int64_t group = std::int64_t{dims.ndofs} + dims.naerostates_ds + dims.naeroforces;
    // Per point the sections add the operating values, the scalars, the shapes and the steady
    // state. With a = 2 and group = 10 the first three are 32, 48 + 8 = 56 and 320 + 8 = 328
    // bytes; the last depends on the rotor alone and is equal for every point.
    const auto expected = file_size(
        framed_size(16), p,
        {framed_size(24), mul_add(24, a, 8), mul_add(16 * std::int64_t{a}, group, 8), rotor_steady_state_bytes(rotor)});
    if (!expected || static_cast<std::uint64_t>(*expected) != file->size) return results_load_status::invalid_file;

    scratch.points = Eigen::MatrixXd::Zero(3, p);
    // The file has three sections, each running over all points: operating values, results, steady
    // states. The first is checked completely before the result arrays are allocated.
    for (int i = 0; i < p; ++i) {
        auto point = next(reader, 24);
        if (!point) return results_load_status::invalid_file;
        for (int r = 0; r < 3; ++r) scratch.points(r, i) = *point->take_real();
        // The points replace the operational points: they take what the
        // operational data file takes (pitch stored in rad, speed in rad/s).
        if (operating_value_fault_of(scratch.points(0, i), scratch.points(1, i) * (180.0 / std::numbers::pi),
                                     scratch.points(2, i))) {
            return results_load_status::invalid_file;
        }
    }
    // A table with a count and no values is enough here: it tells init_compute_stability how many
    // points to set up, while the program's own table stays as it is.
    computation::operational_point_table count_only;
    count_only.count = p;
    computation::init_compute_stability(scratch.results, count_only, a, dims);
    stability_results& r = scratch.results;
    for (int i = 0; i < p; ++i) {
        auto scalars = next(reader, 24 * std::int64_t{a});
        if (!scalars) return results_load_status::invalid_file;
        for (Eigen::MatrixXd* block : {&r.stability_frequencies, &r.stability_damping, &r.stability_norms}) {
            for (int j = 0; j < a; ++j) (*block)(j, i) = *scalars->take_real();
        }
        auto shapes = next(reader, 16 * std::int64_t{a} * group);
        if (!shapes) return results_load_status::invalid_file;
        // The record is ordered by quantity and not by mode: with two modes it holds shapes 1 and
        // 2, then aerodynamic states 1 and 2, then forces 1 and 2. The three loops must stay
        // separate and in this order.
        for (int j = 0; j < a; ++j)
            take_complex_column(*shapes, r.stability_shapes_re[i], r.stability_shapes_im[i], j, dims.ndofs);
        for (int j = 0; j < a; ++j)
            take_complex_column(*shapes, r.stability_ds_re[i], r.stability_ds_im[i], j, dims.naerostates_ds);
        for (int j = 0; j < a; ++j)
            take_complex_column(*shapes, r.stability_forces_re[i], r.stability_forces_im[i], j, dims.naeroforces);
    }
    scratch.states.resize(static_cast<std::size_t>(p));
    // Starts at 1 because state 0 is not in the file; the values of state i are kept at index i -
    // 1.
    for (int i = 1; i <= p; ++i) {
        // Serves here for the number and the lengths of the records. Its pointers are not written
        // through, so an error in a later record leaves the model's states unchanged.
        const auto layout = rotor_steady_state_records(rotor.state[static_cast<std::size_t>(i)], rotor);
        std::vector<double>& values = scratch.states[static_cast<std::size_t>(i - 1)];
        for (const auto& fields : layout) {
            auto record = next(reader, 8 * static_cast<std::int64_t>(fields.size()));
            if (!record) return results_load_status::invalid_file;
            for (std::size_t k = 0; k < fields.size(); ++k) values.push_back(*record->take_real());
        }
    }
    // The size test above counts from the rotor's bodies, the layout from the vectors of the
    // state. If the state holds less than the rotor announces, bytes remain and the file is
    // refused.
    if (reader.bytes_left() != 0) return results_load_status::invalid_file;
    r.point_count = p;
    r.mode_count = a;
    r.blade_only = blade_only;
    // The file has no entry for this flag, so loaded results are marked as open loop.
    r.closed_loop = false;
    return results_load_status::loaded;
}

}  // namespace

// Two failures share one text that points to the log, where open_results or loadmodaldata has left
// the cause. A mismatch of the DOFs gets its own text instead. Statuses without a return of their
// own fall through to the common text after the switch.
std::string_view load_failure_text(results_load_status status) {
    switch (status) {
        case results_load_status::loaded:
            return {};
        case results_load_status::dof_mismatch:
            return "Model mismatch - Number of DOFS";
        case results_load_status::open_failed:
        case results_load_status::invalid_file:
            break;
    }
    return "Error in reading the results file. Please see log-file!";
}

// Each inner vector is one record, and its pointers lead into state, so the same list serves for
// writing out and for filling in. It must be used before any vector of the state is resized. A
// field added or moved here changes the file format and needs the matching change in
// rotor_steady_state_bytes.
std::vector<std::vector<double*>> rotor_steady_state_records(computation::steady_state_type& state,
                                                             const substructure_type& rotor) {
    std::vector<std::vector<double*>> records;
    records.push_back({});
    add(records.back(), state.head_values.data(), 3);
    records.push_back({&state.wind_speed, &state.rotor_speed, &state.pitch, &state.rotor_radius, &state.power,
                       &state.thrust, &state.aero_torque, &state.pitch_moment, &state.flap_moment, &state.edge_moment});
    // Runs to the shorter of the two body lists, since the geometry comes from the rotor and the
    // values from the state.
    for (std::size_t b = 0; b < rotor.body.size() && b < state.body.size(); ++b) {
        computation::body_state_type& body = state.body[b];
        records.push_back({});
        add(records.back(), body.relative_triad.data(), 9);
        records.push_back({});
        add(records.back(), body.triad.data(), 9);
        records.push_back({});
        add(records.back(), body.position.data(), 3);
        for (computation::element_state_type& e : body.element) {
            records.push_back({});
            add(records.back(), e.relative_triad.data(), 9);
            records.push_back({&e.elongation});
            // Both angle triples go into one record of six reals, unlike the triads below, which
            // get a record each.
            records.push_back({});
            add(records.back(), e.node1_angles.data(), 3);
            add(records.back(), e.node2_angles.data(), 3);
            for (computation::matrix3* m : {&e.node1_triad, &e.node2_triad, &e.previous_node2_triad, &e.triad}) {
                records.push_back({});
                add(records.back(), m->data(), 9);
            }
            records.push_back({});
            add(records.back(), e.position.data(), 3);
        }
        const int naero = aero_points_of_body(rotor, b);
        // Three limits apply: the sections of the rotor body, the bodies with aerodynamic points
        // in the state, and the points stored for this body. The first decides when the state is
        // fully set up.
        for (int k = 0; k < naero && b < state.aero_points.size() && k < static_cast<int>(state.aero_points[b].size());
             ++k) {
            computation::aero_point_type& point = state.aero_points[b][static_cast<std::size_t>(k)];
            records.push_back({});
            add(records.back(), point.chord_position_local.data(), 3);
            records.push_back({});
            add(records.back(), point.chord_triad_local.data(), 9);
            records.push_back({});
            add(records.back(), point.chord_position.data(), 3);
            records.push_back({});
            add(records.back(), point.chord_triad.data(), 9);
            records.push_back({&point.a, &point.a_tan, &point.axial_induced_velocity,
                               &point.tangential_induced_velocity, &point.alpha, &point.relative_speed, &point.v_x,
                               &point.v_y, &point.phi});
            records.push_back({});
            add(records.back(), point.force.data(), 3);
            // The moment joins the three force components, so the last record of a point has four
            // reals.
            records.back().push_back(&point.moment);
        }
    }
    return records;
}

std::int64_t rotor_steady_state_bytes(const substructure_type& rotor) {
    // Records: 3 + 10 reals; per body 9, 9, 3; per element 9, 1, 6, 9, 9, 9,
    // 9, 3; per aerodynamic point 3, 9, 3, 9, 9, 4.
    std::int64_t bytes = framed_size(24) + framed_size(80);
    // One body takes 80 + 80 + 32 = 192 bytes, one element 5 * 80 + 16 + 56 + 32 = 504 and one
    // aerodynamic point 2 * 32 + 3 * 80 + 40 = 344. A rotor of one body with 2 elements and 3
    // points comes to 120 + 192 + 1008 + 1032 = 2352 bytes.
    for (std::size_t b = 0; b < rotor.body.size(); ++b) {
        bytes += framed_size(72) + framed_size(72) + framed_size(24);
        // The multiplication is done in 64 bits, as the running total is.
        bytes += std::int64_t{rotor.body[b].nelem} *
                 (5 * framed_size(72) + framed_size(8) + framed_size(48) + framed_size(24));
        bytes +=
            std::int64_t{aero_points_of_body(rotor, b)} * (2 * framed_size(24) + 3 * framed_size(72) + framed_size(32));
    }
    return bytes;
}

bool write_modal_results_file(const std::filesystem::path& path, const modal_results& results) {
    const int p = results.point_count;
    const int m = results.mode_count;
    const int d = results.ndofs;
    // Covers each array the loops below index, with the counts of the store itself. Arrays larger
    // than the counts are fine, as only the leading part is written.
    const bool fits = p >= 0 && m >= 0 && d >= 0 && results.modal_points.cols() >= p &&
                      results.modal_points.rows() >= 3 && results.modal_frequencies.cols() >= p &&
                      results.modal_frequencies.rows() >= m && results.modal_damping.cols() >= p &&
                      results.modal_damping.rows() >= m && results.modal_norms.cols() >= p &&
                      results.modal_norms.rows() >= m && holds(results.modal_shapes_re, p, d, m) &&
                      holds(results.modal_shapes_im, p, d, m);
    // Incomplete results leave the file (an existing one included) as it was.
    if (!fits) {
        log_misfit(path, "modal", p, m);
        return false;
    }
    record_file file(path);
    binary_record record;
    // The order of the header is the one read_modal_file takes it in: points, modes, DOFs, then
    // the two flags.
    record.put_int32(p);
    record.put_int32(m);
    record.put_int32(d);
    record.put_logical(results.versus_wind);
    record.put_logical(results.blade_only);
    file.write(record);
    for (int i = 0; fits && i < p; ++i) {
        // The buffer is used for both records of a point and has to be emptied before each, or the
        // second would repeat the first.
        record.clear();
        for (int r = 0; r < 3; ++r) record.put_real(results.modal_points(r, i));
        for (const Eigen::MatrixXd* block :
             {&results.modal_frequencies, &results.modal_damping, &results.modal_norms}) {
            for (int j = 0; j < m; ++j) record.put_real((*block)(j, i));
        }
        file.write(record);
        record.clear();
        for (int j = 0; j < m; ++j)
            put_complex_column(record, results.modal_shapes_re[i], results.modal_shapes_im[i], j, d);
        file.write(record);
    }
    return file.finish();
}

bool write_stability_results_file(const std::filesystem::path& path, const stability_results& results,
                                  const computation::operational_point_table& points, const linear_model& model) {
    const int p = results.point_count;
    const int a = results.mode_count;
    const computation::stability_dimensions& dims = results.dimensions;
    const substructure_type& rotor = model.substructure(rotor_substructure);
    // A store without points passes without a look at its arrays and gives a file with the header
    // alone. Otherwise the rotor needs more than p states, because states 1..p are written and
    // state 0 is not.
    const bool fits =
        p == 0 || (p > 0 && points.count >= p && points.points.cols() >= p && points.points.rows() >= 3 &&
                   static_cast<int>(rotor.state.size()) > p && results.stability_frequencies.cols() >= p &&
                   results.stability_frequencies.rows() >= a && results.stability_damping.cols() >= p &&
                   results.stability_damping.rows() >= a && results.stability_norms.cols() >= p &&
                   results.stability_norms.rows() >= a && holds(results.stability_shapes_re, p, dims.ndofs, a) &&
                   holds(results.stability_shapes_im, p, dims.ndofs, a) &&
                   holds(results.stability_ds_re, p, dims.naerostates_ds, a) &&
                   holds(results.stability_ds_im, p, dims.naerostates_ds, a) &&
                   holds(results.stability_forces_re, p, dims.naeroforces, a) &&
                   holds(results.stability_forces_im, p, dims.naeroforces, a));
    if (!fits) {
        log_misfit(path, "aeroelastic", p, a);
        return false;
    }
    record_file file(path);
    binary_record record;
    record.put_int32(p);
    record.put_int32(a);
    record.put_int32(dims.ndofs);
    record.put_logical(results.blade_only);
    file.write(record);
    // The operating values of all points come first and in records of their own, so that
    // read_stability_file can check them before it sets up the result arrays.
    for (int i = 0; fits && i < p; ++i) {
        record.clear();
        for (int r = 0; r < 3; ++r) record.put_real(points.points(r, i));
        file.write(record);
    }
    for (int i = 0; fits && i < p; ++i) {
        record.clear();
        for (const Eigen::MatrixXd* block :
             {&results.stability_frequencies, &results.stability_damping, &results.stability_norms}) {
            for (int j = 0; j < a; ++j) record.put_real((*block)(j, i));
        }
        file.write(record);
        record.clear();
        // Shapes, aerodynamic states and forces follow each other in one record, each for all
        // modes, as the reader takes them apart again.
        for (int j = 0; j < a; ++j)
            put_complex_column(record, results.stability_shapes_re[i], results.stability_shapes_im[i], j, dims.ndofs);
        for (int j = 0; j < a; ++j)
            put_complex_column(record, results.stability_ds_re[i], results.stability_ds_im[i], j, dims.naerostates_ds);
        for (int j = 0; j < a; ++j)
            put_complex_column(record, results.stability_forces_re[i], results.stability_forces_im[i], j,
                               dims.naeroforces);
        file.write(record);
    }
    for (int i = 1; fits && i <= p; ++i) {
        // The layout only reads through the pointers here.
        auto& state = const_cast<computation::steady_state_type&>(rotor.state[static_cast<std::size_t>(i)]);
        // The layout decides where one record ends and the next begins, so the writer needs no
        // knowledge of the fields and cannot drift from the reader.
        for (const auto& fields : rotor_steady_state_records(state, rotor)) {
            record.clear();
            for (const double* value : fields) record.put_real(*value);
            file.write(record);
        }
    }
    return file.finish();
}

void savemodaldata(program_state& state, const modal_results& modal, const stability_results& stability,
                   const linear_model& model, file_dialog_port& files, message_port& messages) {
    // The selector sets the title and filter here and picks the store in savemodaldata_cmdline, so
    // what the dialog announces is what gets written.
    if (state.files.aeroelastic_results) {
        state.files.title = "Save stability data";
        set_filter(state.files, "Stability Data (*.ksd)", "*.ksd");
    } else {
        state.files.title = "Save modal data";
        set_filter(state.files, "Modal Data (*.kmd)", "*.kmd");
    }
    savefiledlg(state.files, files, messages);
    // Called whatever the dialog's outcome was; a missing choice is recognised there by the chosen
    // flag.
    savemodaldata_cmdline(state, modal, stability, model);
}

void savemodaldata_cmdline(program_state& state, const modal_results& modal, const stability_results& stability,
                           const linear_model& model) {
    file_dialog_state& files = state.files;
    if (!files.chosen) {
        files.success = false;
        return;
    }
    const std::filesystem::path path = trimmed_name(files.chosen_name);
    // The operating values of a stability file come from the program's table of operational
    // points, not from the result store, so the table must still be the one the results were
    // computed with.
    files.success = files.aeroelastic_results
                        ? write_stability_results_file(path, stability, state.operational_points, model)
                        : write_modal_results_file(path, modal);
}

// Depends on state.files for both the name and the kind of file, and reports the outcome twice: as
// the returned status and as the success flag.
results_load_status loadmodaldata(program_state& state, linear_model& model, modal_results& modal,
                                  stability_results& stability) {
    const std::string name = trimmed_name(state.files.chosen_name);
    results_load_status status = results_load_status::invalid_file;
    if (!state.files.aeroelastic_results) {
        modal_results scratch;
        status = read_modal_file(name, model, scratch);
        // The results in use are replaced only after a complete read. Any other status leaves
        // modal and the settings as they were.
        if (status == results_load_status::loaded) {
            modal = std::move(scratch);
            state.run.result_point_count = modal.point_count;
            state.run.structural_point_count = modal.point_count;
            state.settings.structural_mode_count = modal.mode_count;
            state.run.versus_wind = modal.versus_wind;
            state.run.blade_only = modal.blade_only;
            // Uses the last point of the file, which exists because the reader refuses files with
            // fewer than one point.
            state.settings.max_rotor_speed = modal.modal_points(0, modal.point_count - 1);
            // Points over wind speed have no sweep limit of their own, so the store gets 0 while
            // the setting takes the last point's rotor speed.
            modal.max_rotor_speed = modal.versus_wind ? 0.0 : state.settings.max_rotor_speed;
        }
    } else {
        stability_scratch scratch;
        status = read_stability_file(name, model, scratch);
        if (status == results_load_status::loaded) {
            const int p = scratch.results.point_count;
            computation::operational_point_table& table = state.operational_points;
            // Rows after the first three (a controller file's matrices) stay
            // with their points; the file holds only the three values.
            Eigen::MatrixXd points = Eigen::MatrixXd::Zero(std::max<Eigen::Index>(table.points.rows(), 3), p);
            // With a table of 5 rows and 4 points and a file of 6 points the new table is 5 x 6:
            // rows 4 and 5 are carried over for points 1 to 4 and stay zero for points 5 and 6.
            for (int i = 0; i < p; ++i) {
                points.col(i).head<3>() = scratch.points.col(i);
                if (i < table.points.cols() && points.rows() > 3) {
                    points.col(i).tail(points.rows() - 3) = table.points.col(i).tail(points.rows() - 3);
                }
            }
            table.points = std::move(points);
            table.count = p;
            // Computed from the table just replaced, so it has to follow the two assignments
            // above.
            table.constant_wind_speed = constant_wind_speed(table);
            stability = std::move(scratch.results);
            substructure_type& rotor = model.substructure(rotor_substructure);
            // Writes into the model's existing states 1..p. State 0 and states beyond p keep their
            // values.
            for (int i = 1; i <= p; ++i) {
                const std::vector<double>& values = scratch.states[static_cast<std::size_t>(i - 1)];
                std::size_t k = 0;
                // Walks the same layout the reader used for this state, and nothing in between
                // resizes it, so k ends exactly at the number of values read.
                for (const auto& fields : rotor_steady_state_records(rotor.state[static_cast<std::size_t>(i)], rotor)) {
                    for (double* field : fields) *field = values[k++];
                }
            }
            state.settings.aeroelastic_mode_count = stability.mode_count;
            state.run.result_point_count = p;
            state.run.blade_only = stability.blade_only;
        }
    }
    // An open failure was already logged by open_results, and a DOF mismatch has its own text for
    // the user, so the one status left to log is the invalid file.
    if (status == results_load_status::invalid_file) log_invalid(name);
    state.files.success = status == results_load_status::loaded;
    return status;
}

}  // namespace application

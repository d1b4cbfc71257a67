/*
 * Saves modal and stability results to binary files, loads them back and compares the stores, run
 * settings and steady states of the rotor; files that are damaged or do not fit the model must be
 * refused and leave these alone. small_model(), modal_store() and stability_store() draw their
 * contents from one shared generator, so two calls give different values and a load that restores
 * nothing is noticed. The aeroelastic_results flag of the program state selects which kind of
 * results is saved or loaded. live() copies what a failed load could change, with state_values()
 * flattening the steady states.
 */
#include "application/shell/modal_data_files.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>

#include "numerics/log.hpp"
#include "support/test_support.hpp"

namespace {

using namespace application;
using computation::linear_model;

constexpr int D = 5;  // DOFs of the model
constexpr int S = 4;  // dynamic-stall states of the rotor
constexpr int F = 3;  // aerodynamic point-force components

// The seed is fixed, but the values a test gets depend on the draws made before it. The
// expectations therefore compare saved with loaded values and name no random number.
std::mt19937 rng(20261217);
double any() {
    return std::uniform_real_distribution<double>(-10.0, 10.0)(rng);
}
void fill(Eigen::MatrixXd& m) {
    // Keeps the size the matrix has, so a store must be sized before it is filled; an empty matrix
    // stays empty.
    m = m.unaryExpr([](double) { return any(); });
}
template <class M>
void fill_fixed(M& m) {
    for (Eigen::Index i = 0; i < m.size(); ++i) m.data()[i] = any();
}

// A model whose rotor has two bodies (one element, then two elements with
// two aerodynamic points) and steady states 0..3 filled with random reals.
linear_model small_model() {
    linear_model model;
    model.nop = 3;
    model.dimensions.ndofs = D;
    model.dimensions.naerostates_ds = S;
    model.dimensions.naeroforces = F;
    computation::substructure_type& rotor = model.substructure(3);
    rotor.body.resize(2);
    rotor.body[0].nelem = 1;
    rotor.body[1].nelem = 2;
    rotor.body_aero.resize(2);
    rotor.body_aero[1].nsections = 2;
    rotor.state.resize(4);
    for (auto& state : rotor.state) {
        // The vectors are sized before rotor_steady_state_records is called, because it hands out
        // pointers to the reals inside the state. Resizing afterwards could leave them dangling.
        // Writing through them fills the reals that go to the file. Body 0 gets no aerodynamic
        // points, which covers the empty case.
        state.aero_points.resize(2);
        state.aero_points[1].resize(2);
        state.body.resize(2);
        for (std::size_t b = 0; b < 2; ++b) state.body[b].element.resize(static_cast<std::size_t>(rotor.body[b].nelem));
        for (const auto& fields : rotor_steady_state_records(state, rotor)) {
            for (double* field : fields) *field = any();
        }
        state.tip_position = computation::vector3(1, 2, 3);  // not in the file
    }
    return model;
}

computation::modal_results modal_store(int p, int m, bool versus_wind, bool blade_only) {
    computation::modal_results r;
    // init_compute_modal takes the modes before the points, the reverse of this helper's own
    // parameters.
    computation::init_compute_modal(r, m, p, D);
    r.modal_points.resize(3, p);
    fill(r.modal_points);
    for (Eigen::MatrixXd* block : {&r.modal_frequencies, &r.modal_damping, &r.modal_norms}) fill(*block);
    for (auto& shapes : {&r.modal_shapes_re, &r.modal_shapes_im}) {
        for (auto& shape : *shapes) fill(shape);
    }
    r.point_count = p;
    r.mode_count = m;
    r.ndofs = D;
    r.versus_wind = versus_wind;
    r.blade_only = blade_only;
    return r;
}

// Operating states as an operational data file gives them: wind speed
// [m/s], pitch [rad] and rotor speed [rad/s].
computation::operational_point_table point_table(int p) {
    computation::operational_point_table t;
    t.count = p;
    t.points.resize(3, p);
    // any() lies between -10 and 10, which gives winds of 4 to 24 m/s, pitch angles within 0.5 rad
    // and rotor speeds of 0 to 2 rad/s. The ranges matter: the loader refuses a wind speed of 0, a
    // pitch of 4 rad and a negative rotor speed.
    for (int i = 0; i < p; ++i) t.points.col(i) << 14.0 + any(), 0.05 * any(), 1.0 + 0.1 * any();
    return t;
}

computation::stability_results stability_store(int p, int a) {
    computation::stability_results r;
    // The store is made with a random table of its own, not the one in the program state. The
    // shapes have D rows, the stall states S and the forces F. The real parts are not filled, as
    // the file does not carry them.
    computation::init_compute_stability(r, point_table(p), a, {D, S, 0, F});
    for (Eigen::MatrixXd* block : {&r.stability_frequencies, &r.stability_damping, &r.stability_norms}) fill(*block);
    for (auto* group : {&r.stability_shapes_re, &r.stability_shapes_im, &r.stability_ds_re, &r.stability_ds_im,
                        &r.stability_forces_re, &r.stability_forces_im}) {
        for (auto& m : *group) fill(m);
    }
    r.blade_only = true;
    r.mode_count = a;
    return r;
}

void expect_same(const computation::modal_results& a, const computation::modal_results& b) {
    EXPECT_EQ(a.point_count, b.point_count);
    EXPECT_EQ(a.mode_count, b.mode_count);
    EXPECT_EQ(a.ndofs, b.ndofs);
    EXPECT_EQ(a.versus_wind, b.versus_wind);
    EXPECT_EQ(a.blade_only, b.blade_only);
    EXPECT_EQ(a.modal_points, b.modal_points);
    EXPECT_EQ(a.modal_frequencies, b.modal_frequencies);
    EXPECT_EQ(a.modal_damping, b.modal_damping);
    EXPECT_EQ(a.modal_norms, b.modal_norms);
    EXPECT_EQ(a.modal_shapes_re, b.modal_shapes_re);
    EXPECT_EQ(a.modal_shapes_im, b.modal_shapes_im);
}

std::string bytes_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the raw bytes. A formatted istream_iterator would skip those that look like white
    // space and so shorten a binary file.
    return {std::istreambuf_iterator<char>(in), {}};
}

void put_bytes(const std::filesystem::path& path, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the bytes are written out
    // before a test opens the file. Truncation lets the same path serve one damaged file after
    // another.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(ModalDataFiles, ModalFileSizeAndRoundTrip) {
    k2test::scratch_dir dir;
    linear_model model = small_model();
    const auto saved = modal_store(3, 2, false, true);
    program_state state;
    state.files.chosen = true;
    state.files.chosen_name = (dir.path() / "run.kmd").string();
    savemodaldata_cmdline(state, saved, {}, model);
    ASSERT_TRUE(state.files.success);
    const int p = 3, m = 2;
    // Records carry a 4-byte count on both sides, 8 bytes in all. The header takes 28 bytes; a
    // point has a record of 8 + 24 + 48 = 80 for its three reals and three per mode, and one of 8
    // + 160 = 168 for the complex shapes: 28 + 3 * (80 + 168) = 772.
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "run.kmd"), 28u + p * (8 + 24 + 24 * m) + p * (8 + 16 * m * D));

    program_state fresh;
    // Only the file selection is carried over, so the counts and flags checked below must come
    // from the file.
    fresh.files = state.files;
    computation::modal_results loaded;
    computation::stability_results stability;
    EXPECT_EQ(loadmodaldata(fresh, model, loaded, stability), results_load_status::loaded);
    EXPECT_TRUE(fresh.files.success);
    expect_same(loaded, saved);
    EXPECT_EQ(fresh.run.result_point_count, 3);
    EXPECT_EQ(fresh.settings.structural_mode_count, 2);
    EXPECT_FALSE(fresh.run.versus_wind);
    EXPECT_TRUE(fresh.run.blade_only);
    // The sweep's highest rotor speed is that of its last point.
    EXPECT_EQ(fresh.settings.max_rotor_speed, saved.modal_points(0, 2));
}

struct stability_snapshot {
    computation::stability_results results;
    computation::operational_point_table table;
    std::vector<std::vector<double>> states;
};

// Copies the reals behind the record pointers into one list per steady state, so the result no
// longer depends on the model. Index 0 is the reference state, which the file leaves out.
std::vector<std::vector<double>> state_values(linear_model& model) {
    std::vector<std::vector<double>> all;
    auto& rotor = model.substructure(3);
    for (auto& state : rotor.state) {
        all.emplace_back();
        for (const auto& fields : rotor_steady_state_records(state, rotor)) {
            for (const double* field : fields) all.back().push_back(*field);
        }
    }
    return all;
}

TEST(ModalDataFiles, StabilityFileRoundTripRestoresStoresPointsAndSteadyStates) {
    k2test::scratch_dir dir;
    linear_model model = small_model();
    program_state state;
    state.operational_points = point_table(3);
    const auto saved = stability_store(3, 2);
    const auto saved_states = state_values(model);
    state.files.chosen = true;
    state.files.aeroelastic_results = true;
    state.files.chosen_name = (dir.path() / "run.ksd").string();
    savemodaldata_cmdline(state, {}, saved, model);
    ASSERT_TRUE(state.files.success);
    const std::int64_t steady = rotor_steady_state_bytes(model.substructure(3));
    // Records: 2 + 2 bodies x 3 + 3 elements x 8 + 2 points x 6, two counts
    // each; reals: 3 + 10, 21 per body, 43 + 12 per element, 37 per point.
    EXPECT_EQ(steady, 8 * (2 + 6 + 24 + 12) + 8 * (13 + 2 * 21 + 3 * 55 + 2 * 37));
    // A point takes 32 bytes for wind, pitch and rotor speed, 56 for three reals in each of two
    // modes, 2 * 8 + ... is not needed as both modes share one record of 8 + 16 * 2 * 12 = 392
    // bytes, and 2704 for its steady state. With the header that is 24 + 3 * (32 + 56 + 392 +
    // 2704) = 9576.
    EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(dir.path() / "run.ksd")),
              24 + 3 * 32 + 3 * (8 + 24 * 2) + 3 * (8 + 16 * 2 * (D + S + F)) + 3 * steady);

    // Another model state: every steady-state real and the table changed.
    linear_model other = small_model();
    program_state fresh;
    fresh.files = state.files;
    fresh.operational_points = point_table(3);
    computation::modal_results modal;
    computation::stability_results loaded;
    ASSERT_EQ(loadmodaldata(fresh, other, modal, loaded), results_load_status::loaded);
    // The table in the file is the one the program state held when saving. The table inside
    // stability_store() was drawn separately and has other values.
    EXPECT_EQ(fresh.operational_points.points, state.operational_points.points);
    EXPECT_EQ(fresh.operational_points.count, 3);
    EXPECT_EQ(fresh.settings.aeroelastic_mode_count, 2);
    EXPECT_EQ(fresh.run.result_point_count, 3);
    EXPECT_TRUE(fresh.run.blade_only);
    EXPECT_EQ(loaded.point_count, 3);
    EXPECT_EQ(loaded.stability_frequencies, saved.stability_frequencies);
    EXPECT_EQ(loaded.stability_damping, saved.stability_damping);
    EXPECT_EQ(loaded.stability_norms, saved.stability_norms);
    EXPECT_EQ(loaded.stability_shapes_re, saved.stability_shapes_re);
    EXPECT_EQ(loaded.stability_shapes_im, saved.stability_shapes_im);
    EXPECT_EQ(loaded.stability_ds_re, saved.stability_ds_re);
    EXPECT_EQ(loaded.stability_forces_im, saved.stability_forces_im);
    // Not in the file: the real parts are zero after a load.
    EXPECT_TRUE(loaded.stability_real_parts.isZero(0.0));
    const auto loaded_states = state_values(other);
    // Point i belongs to steady state i, so the comparison starts at 1. The model loaded into was
    // drawn after the saved one, and its state 0 keeps its own values.
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(loaded_states[i], saved_states[i]) << "steady state " << i;
    EXPECT_NE(loaded_states[0], saved_states[0]) << "the reference state is not in the file";
}

// Everything a failed load must leave alone.
struct live_values {
    computation::modal_results modal;
    computation::stability_results stability;
    computation::operational_point_table table;
    int result_points, structural_modes, aeroelastic_modes;
    bool versus_wind, blade_only;
    double max_rotor_speed;
    std::vector<std::vector<double>> states;
};

live_values live(program_state& state, linear_model& model, const computation::modal_results& modal,
                 const computation::stability_results& stability) {
    // The members are copied, so a later load cannot alter the snapshot. The braces fill
    // live_values by position: two neighbouring counts exchanged here would still compile.
    return {modal,
            stability,
            state.operational_points,
            state.run.result_point_count,
            state.settings.structural_mode_count,
            state.settings.aeroelastic_mode_count,
            state.run.versus_wind,
            state.run.blade_only,
            state.settings.max_rotor_speed,
            state_values(model)};
}

TEST(ModalDataFiles, DamagedFilesAreRefusedAndChangeNothing) {
    k2test::scratch_dir dir;
    linear_model model = small_model();
    program_state state;
    state.operational_points = point_table(3);
    state.files.chosen = true;
    const auto kmd = dir.path() / "good.kmd";
    const auto ksd = dir.path() / "good.ksd";
    state.files.chosen_name = kmd.string();
    // Saved with versus_wind set, which ties the modal file to the model's steady states. The case
    // with too few steady states below relies on this.
    savemodaldata_cmdline(state, modal_store(3, 2, true, false), {}, model);
    state.files.aeroelastic_results = true;
    state.files.chosen_name = ksd.string();
    savemodaldata_cmdline(state, {}, stability_store(3, 1), model);
    const std::string good_kmd = bytes_of(kmd);
    const std::string good_ksd = bytes_of(ksd);
    linear_model wrong_dofs = small_model();
    wrong_dofs.dimensions.ndofs = D + 1;
    linear_model fewer_states = small_model();
    fewer_states.substructure(3).state.resize(3);  // points 1, 2 only

    // One load to try: the bytes, the kind of results to load them as, the expected status and the
    // model to load into. The models are shared between cases by pointer, which works because a
    // refused load leaves them unchanged.
    struct damaged {
        std::string what;
        std::string bytes;
        bool stability;
        results_load_status status;
        linear_model* model;
    };
    std::vector<damaged> cases;
    const auto invalid = results_load_status::invalid_file;
    // Cut at every record boundary of both files and inside records. The
    // modal file: header 28 bytes, per point 80 and 168.
    ASSERT_EQ(good_kmd.size(), 28u + 3 * (80 + 168));
    // The steps alternate between the two records of a point: 28, 108, 276, 356, 524 and 604. The
    // next value, 772, is the whole file and ends the loop.
    for (std::size_t cut = 28; cut < good_kmd.size(); cut += (cut - 28) % 248 == 0 ? 80 : 168) {
        cases.push_back({"kmd cut at " + std::to_string(cut), good_kmd.substr(0, cut), false, invalid, &model});
    }
    // 0 is an empty file, 3 ends inside the first count and 10 inside the header's data; 30 ends
    // inside the leading count of the first point record and 100 inside its data.
    for (const std::size_t cut : {0ul, 3ul, 10ul, 30ul, 100ul}) {
        cases.push_back({"kmd cut inside at " + std::to_string(cut), good_kmd.substr(0, cut), false, invalid, &model});
    }
    cases.push_back({"kmd one byte added", good_kmd + '\0', false, invalid, &model});
    // The stability file's boundaries, found by walking its counts.
    std::size_t ksd_records = 0;
    for (std::size_t at = 0; at < good_ksd.size(); ++ksd_records) {
        // memcpy because a count may lie at an unaligned address. The step is the data plus the
        // 4-byte counts before and after it. At the last record the position equals the file size,
        // and the complete file is not a damaged case.
        std::int32_t count = 0;
        std::memcpy(&count, good_ksd.data() + at, 4);
        at += static_cast<std::size_t>(count) + 8;
        if (at < good_ksd.size()) {
            cases.push_back({"ksd cut at " + std::to_string(at), good_ksd.substr(0, at), true, invalid, &model});
        }
        // Five bytes before the end of a record removes its trailing count and the last byte of
        // its data.
        cases.push_back({"ksd cut inside at " + std::to_string(at - 5), good_ksd.substr(0, at - 5), true, invalid,
                         &model});
    }
    // Header, 3 points, 3 x 2 mode records, 3 steady states of 44 records.
    EXPECT_EQ(ksd_records, 1u + 3 + 6 + 3 * 44);
    cases.push_back({"ksd one byte added", good_ksd + 'x', true, invalid, &model});
    cases.push_back({"ksd read as kmd", good_ksd, false, invalid, &model});
    cases.push_back({"kmd read as ksd", good_kmd, true, invalid, &model});
    cases.push_back({"text file", "# Wind [m/s]  1  2\n  4.0 0.3 0.5\n", false, invalid, &model});
    cases.push_back({"kmd of another model", good_kmd, false, results_load_status::dof_mismatch, &wrong_dofs});
    cases.push_back({"ksd of another model", good_ksd, true, results_load_status::dof_mismatch, &wrong_dofs});
    cases.push_back({"ksd beyond the steady states", good_ksd, true, invalid, &fewer_states});
    cases.push_back({"kmd versus wind beyond the steady states", good_kmd, false, invalid, &fewer_states});
    {
        // A record whose leading count says more than its data: the first
        // point record of the modal file announces 88 bytes instead of 80.
        std::string longer = good_kmd;
        // Byte 28 is the low byte of the little-endian count that follows the header. The trailing
        // count still says 80, so the two no longer agree.
        longer[28] = 88;
        cases.push_back({"kmd record count too long", longer, false, invalid, &model});
        std::string huge = good_kmd;
        // The bytes ff ff ff 7f are the largest 32-bit signed integer in little-endian order, far
        // more than the file holds.
        huge[0] = huge[1] = huge[2] = '\xff';
        huge[3] = '\x7f';
        cases.push_back({"kmd header count 2^31 - 1", huge, false, invalid, &model});
        std::string negative = good_ksd;
        // Bytes 0 to 3 are the record's own count, so the header's first integer starts at byte 4.
        // With all bits set it is -1.
        negative[4] = negative[5] = negative[6] = negative[7] = '\xff';  // P = -1
        cases.push_back({"ksd negative point count", negative, true, invalid, &model});
        // The first point's record follows the 24 bytes of the header:
        // wind speed, pitch and rotor speed after its 4-byte count.
        const auto with_value = [&](std::size_t offset, double value) {
            std::string bytes = good_ksd;
            // 28 is the 24-byte header plus the 4-byte count, so offsets 0, 8 and 16 are wind
            // speed, pitch and rotor speed. The record lengths stay right, which leaves the values
            // themselves as the reason for refusal.
            std::memcpy(bytes.data() + 28 + offset, &value, 8);
            return bytes;
        };
        cases.push_back({"ksd point of wind speed 0", with_value(0, 0.0), true, invalid, &model});
        cases.push_back({"ksd point of pitch nan", with_value(8, std::nan("")), true, invalid, &model});
        cases.push_back({"ksd point of pitch 4 rad", with_value(8, 4.0), true, invalid, &model});
        cases.push_back({"ksd point turning backwards", with_value(16, -0.1), true, invalid, &model});
    }

    for (const damaged& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = dir.path() / "damaged.bin";
        put_bytes(path, c.bytes);
        // The target is given values that differ from those in the files, such as 7 points against
        // 3, so a partly applied load would show. success starts as true, so the load itself has
        // to clear it.
        program_state target;
        target.files.chosen = true;
        target.files.chosen_name = path.string();
        target.files.aeroelastic_results = c.stability;
        target.files.success = true;
        target.operational_points = point_table(2);
        target.run.result_point_count = 7;
        target.settings.structural_mode_count = 4;
        target.settings.aeroelastic_mode_count = 5;
        target.settings.max_rotor_speed = 1.25;
        auto modal = modal_store(1, 1, false, false);
        auto stability = stability_store(1, 1);
        const live_values before = live(target, *c.model, modal, stability);
        numerics::log_capture log;
        const results_load_status status = loadmodaldata(target, *c.model, modal, stability);
        EXPECT_EQ(status, c.status);
        EXPECT_FALSE(target.files.success);
        if (status == results_load_status::invalid_file) {
            // The whole log is compared, so a refused file must give this one line and no other.
            // For a model mismatch the status and its text are checked instead.
            EXPECT_EQ(log.lines(), std::vector<std::string>{" *** ERROR *** Invalid results file: " + path.string()});
            EXPECT_EQ(load_failure_text(status), "Error in reading the results file. Please see log-file!");
        } else {
            EXPECT_EQ(load_failure_text(status), "Model mismatch - Number of DOFS");
        }
        const live_values after = live(target, *c.model, modal, stability);
        expect_same(after.modal, before.modal);
        EXPECT_EQ(after.stability.stability_frequencies, before.stability.stability_frequencies);
        EXPECT_EQ(after.stability.stability_shapes_re, before.stability.stability_shapes_re);
        EXPECT_EQ(after.table.points, before.table.points);
        EXPECT_EQ(after.table.count, before.table.count);
        EXPECT_EQ(after.result_points, 7);
        EXPECT_EQ(after.structural_modes, 4);
        EXPECT_EQ(after.aeroelastic_modes, 5);
        EXPECT_EQ(after.max_rotor_speed, 1.25);
        EXPECT_EQ(after.states, before.states);
    }
}

TEST(ModalDataFiles, MissingFileAndUnwritableFileAreReported) {
    k2test::scratch_dir dir;
    linear_model model = small_model();
    program_state state;
    state.files.chosen = true;
    // The two trailing blanks are not part of the name: the file is reported without them.
    state.files.chosen_name = (dir.path() / "absent.kmd").string() + "  ";
    computation::modal_results modal;
    computation::stability_results stability;
    {
        numerics::log_capture log;
        EXPECT_EQ(loadmodaldata(state, model, modal, stability), results_load_status::open_failed);
        EXPECT_EQ(log.lines(), std::vector<std::string>{" Error opening " + (dir.path() / "absent.kmd").string()});
    }
    numerics::log_capture log;
    // The folder does not exist, so the file cannot be opened for writing. Saving must not create
    // the folder either, which the last expectation on it checks.
    state.files.chosen_name = (dir.path() / "no" / "a.kmd").string();
    state.files.success = true;
    savemodaldata_cmdline(state, modal_store(1, 1, false, false), stability, model);
    EXPECT_FALSE(state.files.success);
    EXPECT_TRUE(log.contains("*** ERROR *** Error writing file: " + state.files.chosen_name));
    state.files.chosen = false;
    savemodaldata_cmdline(state, modal, stability, model);
    EXPECT_FALSE(state.files.success);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "no"));

    // Results that do not hold their own counts are refused with what was
    // found, before the file is opened: an existing file stays as it was.
    const std::filesystem::path kept = dir.write("kept.kmd", "an earlier save\n");
    computation::modal_results incomplete = modal_store(2, 1, false, false);
    // The counts still say 2 points while the real parts now hold a single matrix.
    incomplete.modal_shapes_re.pop_back();
    state.files.chosen = true;
    state.files.chosen_name = kept.string();
    // Drops the messages of the saves above, so that the comparison below sees the refusal alone.
    log.clear();
    savemodaldata_cmdline(state, incomplete, stability, model);
    EXPECT_FALSE(state.files.success);
    EXPECT_EQ(log.lines(), std::vector<std::string>{" *** ERROR *** The modal results of 2 points and 1 modes are "
                                                    "incomplete or do not fit the model: " +
                                                    kept.string() + " is not written"});
    // Opening the file for writing first would have emptied it. The earlier text shows that the
    // results were checked before that.
    EXPECT_EQ(k2test::read_file(kept), "an earlier save\n");
}

}  // namespace

#pragma once
// External systems: sub-systems of the structure whose equations of motion
// live in a plug-in (esys_interface.hpp). Each `ext_sys` sub-block of the
// structure block becomes one `esys_type` record of the model's list, in file
// order; the record keeps the plug-in's procedures, the system's states and
// the matrices the plug-in returns.
//
// The list is a deque: appending never moves a record, so the address of a
// record, of its `instance` word and of its state vectors stays the same for
// as long as the model is open (the plug-in and the DLL constraints hold them).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include <Eigen/Core>

#include "multibody/external/esys_interface.hpp"

namespace multibody {

struct command_file_type;

inline constexpr std::size_t esys_data_line_length = 256;

struct esys_type {
    std::string dll_file;               // plug-in file name (`dll`), as read
    void* handle = nullptr;             // null until loaded, and when loading failed
    std::string init_name = "init";
    esys_init_procedure init_proc = nullptr;
    std::string initcond_name = "initcond";
    esys_initcond_procedure initcond_proc = nullptr;
    std::string update_name = "update";
    esys_update_procedure update_proc = nullptr;
    std::string residual_name = "residual";
    esys_residual_procedure residual_proc = nullptr;
    std::string visual_name = "visual";
    esys_visual_procedure visual_proc = nullptr;
    std::string output_name = "output";
    esys_output_procedure output_proc = nullptr;
    std::string input_name = "input";
    esys_input_procedure input_proc = nullptr;
    std::string exit_name = "exit";
    esys_exit_procedure exit_proc = nullptr;

    std::int32_t ndata = 0;
    // The data lines, ndata x 256 characters one after the other, blank-padded
    // (the layout init receives); `data_allocated` is false until `ndata` is read.
    std::vector<char> data;
    bool data_allocated = false;

    std::int32_t nvisual_frame = 0;     // from init
    std::int32_t nvisual_header = 0;    // from init
    std::int32_t noutputs = 0;          // from init
    std::int32_t index = 0;             // position in the list, from 1
    std::string name;                   // system name (`name`)
    std::int32_t NQ = 0;                // q-states, from init
    std::int32_t NR = 0;                // r-states, from init
    std::int32_t NDOF = 0;              // NR + NQ
    std::int32_t nrhs_capacity = 6;     // columns of work_r and work_q
    std::int32_t factor_pending = -1;   // logical: A_qq still to be formed and factored

    // Blocks of the Newmark effective matrix c_m M + c_c C + K, r-states first.
    Eigen::MatrixXd A_rr, A_rq, A_qr, A_qq;
    Eigen::MatrixXd LU_rr, LU_qq;       // LU factors (LAPACK layout)
    Eigen::MatrixXd M, C, K;            // NDOF x NDOF, from update
    std::vector<int> pivot_q;           // row interchanges of LU_qq (1-based)
    std::int32_t schur_ready = 0;       // logical
    Eigen::MatrixXd Z_qr, S_rr;
    Eigen::MatrixXd work_r, work_q;
    std::vector<int> pivot_r;
    Eigen::VectorXd solution;
    Eigen::VectorXd visual_values;      // nvisual_frame
    Eigen::VectorXd outputs;            // noutputs
    Eigen::VectorXd q, qdot, qddot;     // NDOF each, set by initcond
    Eigen::VectorXd q_pred, qdot_pred;
    Eigen::VectorXd residual_vector, constraint_force, rhs, dq;

    // Argument 1 of every plug-in call; zero at creation, never written by the library.
    std::int32_t instance = 0;

    // Data line i (1-based) as a view of its 256 characters.
    std::string_view data_line(std::int32_t i) const {
        return {data.data() + static_cast<std::size_t>(i - 1) * esys_data_line_length, esys_data_line_length};
    }
};

struct esys_list {
    std::int32_t nesys = 0;
    std::deque<esys_type> systems;      // systems[i - 1] has index i
};

// Grows the list by one new record and returns it (index = the new count).
esys_type& append_esys(esys_list& list);

// Reads one `ext_sys` sub-block (its "begin" line already read) up to and
// including its "end" line into the record. Returns false when the model
// file ended inside the sub-block (after the reader's error line); true
// otherwise, also when an `ndata` value could not be read (the rest of the
// sub-block is then the caller's).
bool read_esys_block(command_file_type*& current, esys_type& esys);

// The first record whose name equals `name`, trailing blanks ignored on both
// sides (case counts); nullptr when none does.
esys_type* find_esys_by_name(esys_list& list, std::string_view name);
// Its index (from 1), or 0 when none matches.
std::int32_t find_esys_index(const esys_list& list, std::string_view name);

// The structure reader's hook for a `begin ext_sys` line: appends a record,
// reads the sub-block into it and initialises the system at once
// (esys_initialise). Returns false when the model file ended inside the
// sub-block.
bool read_ext_sys_sub_block(command_file_type*& current, esys_list& list);

}  // namespace multibody

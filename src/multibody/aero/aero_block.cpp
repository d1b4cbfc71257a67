/*
 * Turns the command lines of one aero block into an aero input record and a rotor record, both
 * appended before the first command is read. One loop takes a command at a time and stores its
 * words through small lambdas that share the parsed command, a number buffer and a status; flags
 * note which required settings have come. Nested blocks go through a name table to their own
 * readers, which advance the same file position. nblades sizes the array that ae_sets and link
 * write to, so it has to come before them. The completeness check runs at the end command.
 */
#include "multibody/aero/aero_block.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "multibody/aero/dynstall_bv.hpp"
#include "multibody/aero/dynstall_rjt.hpp"
#include "multibody/aero/dynstall_vantrel.hpp"
#include "multibody/aero/bem_wake.hpp"
#include "multibody/aero/near_wake.hpp"
#include "multibody/aero/vawt_inflow.hpp"
#include "multibody/command/reader_support.hpp"
#include "numerics/log.hpp"

namespace multibody {

namespace {

// A parameter as int32: truncated toward zero, or (for the section numbers)
// rounded to the nearest integer with halves away from zero. nullopt when the
// value has no int32 meaning (not finite, out of range).
std::optional<std::int32_t> as_int(double value, bool rounded) {
    // The range test below runs on the whole value, not the raw one: 2147483647.4 truncates to
    // 2147483647 and passes, while 2147483647.5 rounds to 2147483648 and gives nullopt.
    const double whole = rounded ? std::round(value) : std::trunc(value);
    // Both int32 limits are exact in double, so the comparisons are exact too. They must precede
    // the cast, because converting a non-finite or out-of-range double to an integer is undefined.
    if (!std::isfinite(whole) || whole < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        whole > static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(whole);
}

// Cuts a word to word_length characters; a shorter word is kept whole and an empty one gives an
// empty string.
std::string field_text(std::string_view word) { return std::string(word.substr(0, std::min(word.size(), word_length))); }

// The sub-blocks of the aero block: what happens before the sub-block is read
// and the reader it is handed to.
struct sub_block_row {
    std::string_view name;
    // The file position goes in by reference, so the loop in read_aero resumes where the sub-block
    // reader stopped.
    void (*read)(command_file_type*& current, aero_input_type& input);
};

// Searched by exact name in read_aero. A reader that takes a dereferenced record needs the
// matching ensure call first, as in the dynstall rows, since the pointer may still be null.
constexpr sub_block_row sub_blocks[] = {
    {"bemwake_method", [](command_file_type*& c, aero_input_type& in) { read_bemwake(c, in); }},
    {"nearwake_method", [](command_file_type*& c, aero_input_type& in) { read_near_wake(c, in); }},
    {"vawtwake_method", [](command_file_type*& c, aero_input_type& in) { read_vawt_inflow(c, in); }},
    {"dynstall_bv",
     [](command_file_type*& c, aero_input_type& in) {
         ensure_dynstall_bv(in);
         read_dynstall_bv(c, *in.dynstall_bv);
     }},
    {"dynstall_rjt",
     [](command_file_type*& c, aero_input_type& in) {
         ensure_dynstall_rjt(in);
         read_dynstall_rjt(c, *in.dynstall_rjt);
     }},
    {"dynstall_vantrel",
     [](command_file_type*& c, aero_input_type& in) {
         ensure_dynstall_vantrel(in);
         numerics::log("Reading input data for Vantrel model:");
         read_dynstall_vantrel(c, *in.dynstall_vantrel);
     }},
};

}  // namespace

// Creates the record on first need and afterwards returns the one input already holds, so a second
// sub-block of this model fills the same record. input keeps the ownership.
dynstall_bv_type& ensure_dynstall_bv(aero_input_type& input) {
    if (!input.dynstall_bv) input.dynstall_bv = std::make_unique<dynstall_bv_type>();
    return *input.dynstall_bv;
}

// Follows the same create-once rule as ensure_dynstall_bv: a second call does not reset the
// parameters to their defaults.
dynstall_rjt_type& ensure_dynstall_rjt(aero_input_type& input) {
    if (!input.dynstall_rjt) input.dynstall_rjt = std::make_unique<dynstall_rjt_type>();
    return *input.dynstall_rjt;
}

dynstall_vantrel_type& ensure_dynstall_vantrel(aero_input_type& input) {
    if (!input.dynstall_vantrel) input.dynstall_vantrel = std::make_unique<dynstall_vantrel_type>();
    return *input.dynstall_vantrel;
}

// Returns at the end command, at a failed read, or when state.next gives false. Both records stay
// in the lists in each case, holding what was stored by then.
void read_aero(command_file_type*& current, aero_lists& lists) {
    aero_input_type& input = append_aero_input(lists);
    aero_rotor_type& rotor = append_aero_rotor(lists);

    block_reader_state state;
    bool nblades_given = false, ae_file_given = false, pc_file_given = false, induction_given = false;
    // ae_sets and link before nblades: one line for the block, however many
    // of them come before it.
    bool order_reported = false;
    // This only reports: the calling command carries on with whatever nblades holds.
    const auto blades_before_nblades = [&] {
        if (nblades_given || order_reported) return;
        numerics::log("*** ERROR *** In aero, ae_sets called before nblades is defined - error");
        order_reported = true;
    };
    bool tiploss_given = false, aerocalc_given = false, distribution_given = false, ae_sets_given = false;
    bool hub_vec_given = false;
    int link_count = 0;
    std::array<double, max_words> values{};
    int status = 0;

    // Reads n numbers from word `first` on. On failure the command-line error
    // is logged (unless `quiet`) and the block ends.
    auto numbers = [&](int first, int n, bool quiet = false) {
        // The results land in values[0] to values[n - 1] whatever word they start at, so word 3 of
        // aero_distribution is found in values[0].
        read_command_parameters(state.command, first, n, values.data(), status);
        if (status == 0) return true;
        if (!quiet) log_command_line_error(current);
        return false;
    };
    // The first value as int32; a value without an int32 meaning ends the
    // block like a value that cannot be read.
    auto integer = [&](std::size_t k, bool rounded, std::int32_t& target) {
        if (const auto v = as_int(values[k], rounded)) {
            // The target changes on success alone; a refused value leaves the earlier setting in
            // place.
            target = *v;
            return true;
        }
        log_command_line_error(current);
        return false;
    };
    // A blade count, blade number or ae set: a whole number (read_whole_count);
    // a missing word ends the block like a value that cannot be read.
    auto whole = [&](int word, std::string_view quantity, std::int32_t& target) {
        if (read_whole_count(current, state.command, word, quantity, target)) return true;
        log_command_line_error(current);
        return false;
    };
    // A method code: its fraction truncated; a word that is no number, or
    // one beyond the int32 range, refuses the model at its line.
    auto code = [&](std::int32_t& target, bool& given) {
        refuse_unless_rounded(current, state.command, 2, whole_number::truncate, "method");
        if (!numbers(2, 1) || !integer(0, false, target)) return false;
        given = true;
        return true;
    };

    while (state.next(current)) {
        const std::string& first = state.word(1);
        if (first.empty()) continue;
        if (first == "name") {
            input.name = field_text(state.word(2));
            rotor.name = input.name;
        } else if (first == "nblades") {
            std::int32_t n = 0;
            if (!whole(2, "blade count", n)) return;
            // The record keeps the count as read, even a negative one; the resize below and
            // ae_sets clamp it to 0 for their own use.
            input.nblades = n;
            // A repeated nblades resizes the link array; links already given stay.
            input.blade_links.resize(static_cast<std::size_t>(std::max(n, 0)));
            nblades_given = true;
        } else if (first == "ae_filename") {
            input.ae_filename = field_text(state.word(2));
            ae_file_given = true;
        } else if (first == "pc_filename") {
            input.pc_filename = field_text(state.word(2));
            pc_file_given = true;
        } else if (first == "induction_method") {
            if (!code(input.induction_method, induction_given)) return;
        } else if (first == "tiploss_method") {
            if (!code(input.tiploss_method, tiploss_given)) return;
        } else if (first == "aerocalc_method") {
            if (!code(input.aerocalc_method, aerocalc_given)) return;
        } else if (first == "dynstall_method") {
            // A throwaway flag: dynstall_method is not among the settings the end command
            // requires.
            bool given = false;
            if (!code(input.dynstall_method, given)) return;
        } else if (first == "output_profile_coef_filename") {
            input.output_profile_coef_filename = field_text(state.word(2));
        } else if (first == "aerosections" || first == "aero_distribution") {
            const bool sections = first == "aerosections";
            // The count is word 2 of aerosections but word 3 of aero_distribution, whose word 2
            // names the kind.
            refuse_unless_rounded(current, state.command, sections ? 2 : 3, whole_number::round, "section count");
            // The number is read before the test for a repeated definition, so a repeat with an
            // unreadable number still ends the block.
            if (sections ? !numbers(2, 1) : !numbers(3, 1, true)) return;
            if (input.aero_distribution) {
                numerics::log("*** ERROR *** In aero, aero distribution type defined more than once");
                numerics::log("              First definition will be used");
                continue;
            }
            const std::string kind = sections ? std::string("default") : field_text(state.word(2));
            // Stored before the kind is checked, so a block ended by an unknown kind leaves that
            // kind in the record with number 0.
            input.aero_distribution = aero_distribution_type{kind, 0};
            if (kind != "default" && kind != "ae_file") return;  // an unknown kind ends the block
            // Rounded, unlike the method codes: 49.6 gives 50 here, where a code of 1.9 gives 1.
            if (!integer(0, true, input.aero_distribution->number)) return;
            distribution_given = true;
        } else if (first == "ae_sets") {
            blades_before_nblades();
            const int n = std::max(input.nblades, 0);
            // The command word counts as well, so three blades need a word_count of at least 4.
            if (state.command.word_count < 1 + n) {
                numbers(2, n);  // the messages of the missing words
                return;
            }
            for (int b = 0; b < n; ++b) {
                // With three blades, words 2, 3 and 4 fill blade_links[0] to blade_links[2].
                input.blade_links[b].ae_set = whole_word_or_refuse(current, state.command, 2 + b, "ae set");
            }
            ae_sets_given = true;
        } else if (first == "link") {
            std::int32_t b = 0;
            if (!whole(2, "blade number", b)) return;
            blades_before_nblades();
            ++link_count;
            // Both range tests must come before the writes below, which index with b - 1. With
            // three blades, 4 and 0 are reported and reading goes on with the next command.
            if (b > input.nblades) {
                numerics::log("*** ERROR *** In aero, link blade number ", b, " larger than nblades - error");
            } else if (b < 1) {
                numerics::log("*** ERROR *** In aero, link blade number ", b, " smaller than 1 - error");
            } else if (state.word(3) == "mbdy_c2_def") {
                input.blade_links[b - 1].link = field_text(state.word(4));
            } else if (state.word(3) == "blade_c2_def") {
                // Word 4 is not read in this form; the keyword itself is stored where the other
                // form puts word 4.
                input.blade_links[b - 1].link = "blade_c2_def";
            } else {
                numerics::log("*** ERROR *** In aero, link command not understood - error");
            }
        } else if (first == "hub_vec") {
            input.hub_vec.body = field_text(state.word(2));
            const bool last = state.word(4) == "last";
            // The number of numeric words after the body: a word_count of 3 gives 1, and 4 gives
            // 2. When word 4 is "last", only word 3 is numeric.
            const int n = last ? 1 : std::min(state.command.word_count - 2, 2);
            // The buffer is shared by the commands; without this reset a hub_vec with no numbers
            // would store what an earlier command left there instead of 0.
            values[0] = values[1] = 0.0;
            refuse_unless_rounded(current, state.command, 3, whole_number::truncate, "axis");
            if (n > 1) refuse_unless_rounded(current, state.command, 4, whole_number::truncate, "second number");
            if (n > 0 && !numbers(3, n)) return;
            if (!integer(0, false, input.hub_vec.first)) return;
            if (state.command.word_count >= 4) {
                if (last) {
                    // The word "last" is stored as 0, so a written 0 gives the same record.
                    input.hub_vec.second = 0;
                } else if (!integer(1, false, input.hub_vec.second)) {
                    return;
                }
            }
            hub_vec_given = true;
        } else if (first == "begin") {
            const std::string& name = state.word(2);
            bool known = false;
            for (const sub_block_row& row : sub_blocks) {
                if (row.name == name) {
                    row.read(current, input);
                    known = true;
                    break;
                }
            }
            if (!known) log_unknown_block(current, name);
        } else if (first == "end") {
            rotor.nblades = input.nblades;
            // The test against 0 matters for a blade count of 0, which no link commands at all
            // would otherwise match. The name, dynstall_method, the coefficient output file and
            // the sub-blocks are not required.
            const bool complete = nblades_given && ae_file_given && pc_file_given && induction_given &&
                                  tiploss_given && aerocalc_given && distribution_given && ae_sets_given &&
                                  hub_vec_given && link_count != 0 && link_count == input.nblades;
            if (complete) {
                numerics::log("Aerodynamic commands read with succes");
            } else {
                numerics::log("*** ERROR *** Not all needed aerodynamic commands present - error");
            }
            return;
        } else {
            log_unknown_command(current);
        }
    }
}

}  // namespace multibody

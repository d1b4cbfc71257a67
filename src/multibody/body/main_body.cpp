/*
 * Turns the command lines of one main-body sub-block into a main-body record. The reading loop
 * dispatches on the first word of each line, hands nested blocks to their own readers and masses
 * and damping to the helpers here, and notes which required items were given. Values go straight
 * into the record, so those read before a failing command remain in it. The end line checks the
 * noted items and, for a node distribution taken from the centre line, sets the node count. Order
 * matters: a copy command overwrites what was set before it except the name, so commands that
 * alter the copy must follow it.
 */
#include "multibody/body/main_body.hpp"

#include <array>
#include <string>

#include "multibody/command/command_reader.hpp"
#include "multibody/body/main_body_lookup.hpp"
#include "multibody/command/reader_support.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"

namespace multibody {

// The count is taken from the vector's size, so the two agree on a copied list as well: with two
// masses copied, the next command makes the third and the count becomes 3.
void append_concentrated_mass(std::vector<concentrated_mass_type>& masses, std::int32_t& count) {
    masses.emplace_back();
    count = static_cast<std::int32_t>(masses.size());
}

// Row `k` of the quantity table supplies the wording: k = 3 is the mass, so the expectation passed
// on reads "a mass of finite size (at most 1e150) is expected". The index is not checked and must
// be below 10.
std::string concentrated_mass_size_fault(std::size_t k, const std::string& text) {
    const concentrated_mass_quantity& q = concentrated_mass_quantities[k];
    return numerics::refused_value_text(q.name, text, false,
                                        std::string(" - ") + q.expected + " of finite size (at most 1e150) is expected");
}

void copy_main_body(main_body_type& target, const main_body_type& source) {
    // The lookup list includes the main body being read, so a copy command can name that body
    // itself; nothing needs copying then.
    if (&target == &source) return;
    // Saved first because the record assignment below replaces the name along with everything
    // else.
    std::string kept_name = target.name;
    // The record copy duplicates the concentrated-mass vector and shares the
    // centre line and section data through their shared pointers.
    target = source;
    target.name = std::move(kept_name);
}

namespace {

// Required items of the sub-block, as the "end" line checks them.
struct main_body_flags {
    bool name = false;
    bool type = false;
    bool nbodies = false;
    bool node_distribution = false;
    bool centre_line = false;
    bool section_input = false;
    bool damping = false;
    bool copy = false;
};

// One `concentrated_mass` command; false when it fails (messages logged).
// The zero record appended first stays in the list on failure.
bool read_concentrated_mass(const command_file_type* current, const command_line_type& command, main_body_type& body) {
    append_concentrated_mass(body.concentrated_masses, body.n_concentrated_masses);
    // This reference into the vector holds because nothing more is appended before the function
    // returns; another append could move the elements.
    concentrated_mass_type& mass = body.concentrated_masses.back();
    if (command.word(2) == "last") {
        // `last` needs a node count that is already known, from an earlier `uniform` distribution
        // or a copied main body. The count of a `c2_def` distribution is set only at the "end"
        // line.
        if (body.nnodes == 0) {
            numerics::log("*** ERROR *** In concentrated node : Last node is requested but not defined yet");
            return false;
        }
        mass.node = body.nnodes;
    } else if (!read_whole_count(current, command, 2, "node", mass.node)) {
        return false;
    }
    // Starts at zero so that the short form, which fills only the first seven values, leaves the
    // three products of inertia at zero.
    std::array<double, 10> values{};
    int count = 0;
    // The word count includes the command and its node: 2 + 7 numbers give 9 words, and 2 + 10
    // with the products of inertia give 12. Other counts are refused, so the numbers always start
    // at word 3.
    if (command.word_count == 9) {
        count = 7;
    } else if (command.word_count == 12) {
        count = 10;
    } else {
        numerics::log("*** ERROR *** in concentrated_mass number of parameters (8 or 11 needed!)");
        return false;
    }
    // A word that is no number, or a number beyond double, is named as the
    // command writes it.
    for (int k = 0; k < count; ++k) {
        const auto index = static_cast<std::size_t>(k);
        const std::string& word = command.word(3 + k);
        const auto kind = numerics::parse_real_kind(word, values[index]);
        if (kind == numerics::value_as_written::number) continue;
        const std::string fault = kind == numerics::value_as_written::beyond_range
                                      ? concentrated_mass_size_fault(index, word)
                                      : numerics::refused_value_text(concentrated_mass_quantities[index].name, word,
                                                                     true, {});
        numerics::log("*** ERROR *** Concentrated mass " + std::to_string(body.n_concentrated_masses) +
                      " of main body " + body.name + ": " + fault);
        return false;
    }
    // Reached only when every number has parsed; with the short form the last three texts stay
    // empty.
    for (int k = 0; k < count; ++k) mass.texts[static_cast<std::size_t>(k)] = command.word(3 + k);
    mass.offset = {values[0], values[1], values[2]};
    mass.mass = values[3];
    mass.inertia = {values[4], values[5], values[6]};
    mass.products = {values[7], values[8], values[9]};
    return true;
}

// Both damping commands fill the same six coefficients, so the later one replaces the earlier. The
// kind is set only after a successful read, and a failed command leaves it as it was.
bool read_damping(const command_line_type& command, main_body_type& body, const char* kind) {
    int status = 0;
    read_command_parameters(command, 2, 6, body.damping.data(), status);
    if (status != 0) return false;
    body.damping_kind = kind;
    return true;
}

}  // namespace

void read_main_body(command_file_type*& current, main_body_type& body, std::span<main_body_type> main_bodies) {
    block_reader_state state;
    main_body_flags given;
    bool failed = false;
    bool end_seen = false;
    while (!end_seen && !failed) {
        // This return skips both the check of required items and the error line after the loop.
        if (!state.next(current)) return;  // the model file ended inside the sub-block
        const std::string& first = state.word(1);
        const command_line_type& command = state.command;
        if (first == "copy_main_body") {
            copy_main_body(body, find_main_body(main_bodies, state.word(2)));
            given.copy = true;
        } else if (first == "name") {
            body.name = state.word(2);
            numerics::log("Reading data of main body : ", body.name);
            given.name = true;
        } else if (first == "type") {
            body.type = state.word(2);
            given.type = true;
        } else if (first == "nbodies") {
            failed = !read_whole_count(current, command, 2, "body count", body.nbodies);
            given.nbodies = !failed;
        } else if (first == "body_distribution") {
            body.body_distribution = state.word(2);
            failed = body.body_distribution != "auto_old" && body.body_distribution != "auto";
        } else if (first == "node_distribution") {
            body.node_distribution = state.word(2);
            given.node_distribution = true;
            if (body.node_distribution == "uniform") {
                // Only `uniform` carries its count on the line; `c2_def` waits for the "end" line,
                // because the centre line may come later in the sub-block.
                failed = !read_whole_count(current, command, 3, "node count", body.nnodes);
            } else if (body.node_distribution != "c2_def") {
                failed = true;
            }
        } else if (first == "damping") {
            failed = !read_damping(command, body, "jtp");
            given.damping = given.damping || !failed;
        } else if (first == "damping_posdef") {
            failed = !read_damping(command, body, "pos");
            given.damping = given.damping || !failed;
        } else if (first == "gravity") {
            double gravity = 0.0;
            int status = 0;
            read_command_parameters(command, 2, 1, &gravity, status);
            // Assigned only after a successful read, so a failing command does not turn an absent
            // gravity into 0.
            if (status == 0) body.gravity = gravity;
            failed = status != 0;
        } else if (first == "concentrated_mass") {
            failed = !read_concentrated_mass(current, command, body);
        } else if (first == "begin") {
            const std::string& sub_block = state.word(2);
            if (sub_block == "c2_def") {
                // A second sub-block replaces the first record.
                body.c2_def = std::make_shared<c2_def_type>();
                read_c2_def(current, *body.c2_def);
                given.centre_line = true;
            } else if (sub_block == "timoschenko_input") {
                // A new record is made instead of reading into the old one: after a copy the old
                // one is shared with the source main body, which would otherwise change too.
                body.timoshenko_input = std::make_shared<timoshenko_input_type>();
                read_timoshenko_input(current, *body.timoshenko_input);
                given.section_input = true;
            } else {
                // The lines of the unknown sub-block are read as main-body
                // commands, and its "end" line ends the main body.
                numerics::log("*** ERROR *** Unknown begin command in topologi main body. Line number: ",
                              current->line_number, " Masterfile name: ", current->name);
            }
        } else if (first == "end") {
            end_seen = true;
            // Either the six items were all given here, or a copy and a name were, the other
            // settings then coming from the source. Damping, gravity and masses are optional.
            const bool all_present = (given.name && given.type && given.nbodies && given.centre_line &&
                                      given.section_input && given.node_distribution) ||
                                     (given.copy && given.name);
            // A copy may come from a main body that has no centre line.
            if (all_present && body.node_distribution == "c2_def" && body.c2_def) body.nnodes = body.c2_def->nsec;
            // Tests the stored kind, so damping that came with a copied main body counts as well.
            if (body.damping_kind.empty()) {
                numerics::log("*** INFO *** No damping applied to main_body ", body.name);
            }
            if (all_present) {
                numerics::log("Topologi main body ", body.name, " commands read with succes");
            } else {
                numerics::log("*** ERROR *** Not all needed topologi main body commands present - error");
            }
        } else if (first.empty()) {
            continue;
        } else if (first == ";") {
            numerics::log("Command line ignored. Line number: ", current->line_number, " Masterfile name: ",
                          current->name);
        } else {
            // An unknown command is logged without setting `failed`, so reading goes on with the
            // next line.
            log_in_unknown_command(current);
        }
    }
    if (failed) log_in_command_line_error(current);
}

}  // namespace multibody

#include "multibody/aero/dynstall_vantrel.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "multibody/aero/dynstall_sub_block.hpp"
#include "multibody/aero/flap_data.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"

namespace multibody {

void read_dynstall_vantrel(command_file_type*& current, dynstall_vantrel_type& parameters) {
    using dynstall_detail::line_result;
    using dynstall_detail::read_value;
    bool flap_defined = false;  // this sub-block has defined a valid flap section
    dynstall_detail::read_sub_block(
        current,
        [&](const command_line_type& command) {
            const std::string& key = command.word(1);
            if (key == "flap") {
                double range[2] = {0.0, 0.0};
                int status = 0;
                read_command_parameters(command, 2, 2, range, status);
                if (status != 0) return line_result::failed;
                if (parameters.n_flaps >= max_flap_sections) {
                    numerics::log("*** ERROR *** Overflow in Flap Definition. Flap sections cannot be more than ",
                                  max_flap_sections);
                    return line_result::failed;
                }
                const int k = ++parameters.n_flaps;
                flap_section_type& flap = parameters.flaps[static_cast<std::size_t>(k - 1)];
                flap.r_start = range[0];
                flap.r_end = range[1];
                const bool loaded = read_flap_data_file(command.word(4), flap);
                if (flap.r_start >= flap.r_end) {
                    numerics::log(" *** WARNING *** Flap section ", k, " will be skipped, r_start is NOT < r_end");
                } else if (loaded) {
                    flap_defined = true;
                    numerics::log(" ... data loaded. Flap section number ", k);
                }
                return line_result::read;
            }
            if (key == "ais" || key == "bis") {
                double values[3] = {0.0, 0.0, 0.0};
                int status = 0;
                read_command_parameters(command, 2, 3, values, status);
                if (status != 0) return line_result::failed;
                std::array<double, 3>& target = key == "ais" ? parameters.ais : parameters.bis;
                std::copy(values, values + 3, target.begin());
                return line_result::read;
            }
            double* real = nullptr;
            std::int32_t* flag = nullptr;
            if (key == "hystar") {
                real = &parameters.hystar;
            } else if (key == "fylestar") {
                real = &parameters.fylestar;
            } else if (key == "fdydxle") {
                real = &parameters.fdydxle;
            } else if (key == "gdydxle") {
                real = &parameters.gdydxle;
            } else if (key == "taupre") {
                real = &parameters.taupre;
            } else if (key == "taubly") {
                real = &parameters.taubly;
            } else if (key == "update") {
                flag = &parameters.update;
            } else if (key == "only_potential_model") {
                flag = &parameters.only_potential_model;
            } else {
                return line_result::unknown;
            }
            double value = 0.0;
            if (!read_value(command, 2, value)) return line_result::failed;
            if (real != nullptr) {
                *real = value;
            } else {
                // Truncated toward zero; a value beyond the int32 range is clamped to it.
                *flag = static_cast<std::int32_t>(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
            }
            return line_result::read;
        },
        [&] {
            if (flap_defined) {
                numerics::log("dynstall_Vantrel input command block read with succes");
            } else {
                numerics::log("*** WARNING *** Dynstall_Vantrel: Not all needed commands are present. There are NO "
                              "flap sections defined");
            }
        });
}

void init_dynstall_vantrel(aero_section_type& section) {
    const aero_profile_type& profile = *section.profile;
    vtrl_attached_flow_type& flow = *section.flap_state->attached_flow;
    const std::size_t n = static_cast<std::size_t>(std::max(profile.n_alpha, 0));
    flow.cl_separated_table.assign(n, 0.0f);
    flow.f_static_table.assign(n, 0.0f);
    analyse_attached_flow(flow, profile, flow.cl_separated_table, flow.f_static_table);
}

void map_flap_sections(aero_section_type& section, dynstall_vantrel_type& parameters, int blade_number,
                       int section_number) {
    auto state = std::make_shared<flap_section_state_type>();
    state->attached_flow = std::make_unique<vtrl_attached_flow_type>();
    section.flap_state = state;
    init_dynstall_vantrel(section);

    // The last flap section whose range [r_start, r_end) holds the radius wins.
    const double r = section.distance;
    const int n_flaps = std::clamp(parameters.n_flaps, 0, max_flap_sections);
    int k = 0;
    for (int f = 1; f <= n_flaps; ++f) {
        const flap_section_type& flap = parameters.flaps[static_cast<std::size_t>(f - 1)];
        if (flap.r_start <= r && r < flap.r_end) k = f;
    }
    state->flap_number = k;
    if (k == 0) {
        state->plain_state = std::make_unique<vtrl_plain_state_type>();
        state->flap_angle = 0.0;
        return;
    }
    state->flap_state = std::make_unique<vtrl_flap_state_type>();
    state->flap_angle = 0.0;
    flap_section_type& flap = parameters.flaps[static_cast<std::size_t>(k - 1)];
    if (flap.n_aero_sections >= max_flap_aero_sections) {
        numerics::log(" *** ERROR *** Overflow in Flap Definition. Too many aero_sections on a single flap section. "
                      "Either divide flap into more sections, or use coarser aero-distribution. Flap Number ",
                      k);
        numerics::stop_program("Too many aerodynamic sections on flap section " + std::to_string(k));
    }
    const auto entry = static_cast<std::size_t>(flap.n_aero_sections);
    ++flap.n_aero_sections;
    flap.entry_blade[entry] = blade_number;
    flap.entry_section[entry] = section_number;
    if (blade_number == 1) numerics::log("    .Flap no.", k, "involves aerosec. at rR: ", r);
}

}  // namespace multibody

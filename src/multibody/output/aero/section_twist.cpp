/*
 * Turns a section's distance along the blade into a curve parameter and reads the linked main
 * body's centre line there.
 */
#include "multibody/output/aero/section_twist.hpp"

#include "multibody/body/c2_def.hpp"
#include "multibody/body/main_body_lookup.hpp"

namespace multibody {

double section_centre_line_twist(topology_type& topology, const aero_input_type& input, const aero_blade_type& blade,
                                 int b, int i) {
    if (b < 1 || b > static_cast<int>(input.blade_links.size())) return 0.0;
    // Without sections this returns for any i, so back() below has an element.
    if (i < 1 || i > static_cast<int>(blade.sections.size())) return 0.0;
    main_body_type& body = find_main_body(topology, input.blade_links[static_cast<std::size_t>(b - 1)].link);
    if (!body.c2_def) return 0.0;
    // A blade of no length (a single section) is all root: s = 0.
    const double tip = blade.sections.back().distance;
    // A section at 30 with the last at 60 gives s = 0.5.
    const double s = tip > 0.0 ? blade.sections[static_cast<std::size_t>(i - 1)].distance / tip : 0.0;
    return c2_curve_twist(*body.c2_def, s);
}

}  // namespace multibody

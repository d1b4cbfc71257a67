/*
 * Formats the counts of the linear model as fixed-width text and sends them to the log. The row
 * table alone fixes the labels and their order, so a new count needs only a new row there.
 * Formatting is kept apart from writing, so the lines can be had without touching the log.
 */
#include "computation/model/dimension_summary.hpp"

#include <utility>

#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"

namespace computation {

std::vector<std::string> dimension_summary_lines(const linear_model_dimensions& d) {
    // Every value comes from the dimensions record except phi_per_node, which is a constant of the
    // model.
    const std::pair<const char*, std::int32_t> rows[] = {
        {"nblades:", d.nblades},
        {"nblades3:", d.nblades3},
        {"ndofs:", d.ndofs},
        {"ndofs3:", d.ndofs3},
        {"ndofs_n:", d.ndofs_n},
        {"nesys:", d.nesys},
        {"ndofs_esys:", d.ndofs_esys},
        {"nfree_bearings:", d.nfree_bearings},
        {"nbearings:", d.nbearings},
        {"nbearings_n:", d.nbearings_n},
        {"naerostates_ds_bld:", d.naerostates_ds_bld},
        {"naerostates_ds:", d.naerostates_ds},
        {"naerostates_ds_n:", d.naerostates_ds_n},
        {"naeroforces_bld:", d.naeroforces_bld},
        {"naeroforces:", d.naeroforces},
        {"naeroforces_n:", d.naeroforces_n},
        {"naerosections:", d.naerosections},
        {"nphis:", d.nphis},
        {"nphis3:", d.nphis3},
        {"nphis_n:", d.nphis_n},
        {"phi_per_node:", phi_per_node},
        {"ndim_y:", d.ndim_y},
        {"ndim_u:", d.ndim_u},
    };
    std::vector<std::string> lines;
    lines.reserve(std::size(rows));
    for (const auto& [label, value] : rows) {
        // The label is its name and colon padded with blanks to 22 characters.
        std::string text(label);
        text.resize(22, ' ');
        // Example: 3 blades give "nblades:" padded to 22 characters and then "  3", 25 characters
        // in all.
        lines.push_back(numerics::format_text("(A,I3)", {text, static_cast<long long>(value)}));
    }
    return lines;
}

void write_dimension_summary(const linear_model_dimensions& dimensions) {
    for (const auto& line : dimension_summary_lines(dimensions)) numerics::log_text(line);
}

}  // namespace computation

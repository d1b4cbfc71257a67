/*
 * Gives every degree of freedom, reduced coordinate and bearing its number and derives the totals
 * over the blade instances. number_dofs comes first, because the other functions read the ranges,
 * counts and dof_map it leaves in the model. set_first_aero_sections also needs the section lists
 * of the blade elements to be filled. All stored numbers are one-based, hence the subtraction of 1
 * at each array access.
 */
#include "computation/model/dof_numbering.hpp"

namespace computation {

void number_dofs(linear_model& model) {
    // Counted ahead of the numbering because the loops below write dof_map by index and need it at
    // full size.
    std::int32_t ndofs_one = 0;
    for (const auto& sub : model.substructures) {
        for (const auto& body : sub.body) ndofs_one += body.nbearings + 6 * body.nelem;
    }
    model.dof_map.assign(static_cast<std::size_t>(ndofs_one), dof_map_entry{});
    model.dimensions.ndofs_one = ndofs_one;

    // The last number given out so far for DOFs (d), reduced coordinates (p) and bearings (n), and
    // the count of bearings of kind 1 (f). They run on across bodies and substructures, so the
    // ranges join without gaps. A substructure without DOFs ends with last_dof = first_dof - 1.
    std::int32_t d = 0, p = 0, n = 0, f = 0;
    for (int s = 1; s <= 3; ++s) {
        substructure_type& sub = model.substructure(s);
        sub.ndofs = 0;
        sub.nphis = 0;
        sub.first_phi = p + 1;
        sub.first_dof = d + 1;
        for (std::size_t b = 0; b < sub.body.size(); ++b) {
            body_type& body = sub.body[b];
            const auto body_number = static_cast<std::int32_t>(b + 1);
            // Example: a first body with one bearing and two elements gets DOF 1 for the bearing,
            // 2..7 and 8..13 for the elements, so ndofs is 13 and nphis is 1 + 3 * 2 = 7.
            body.nphis = body.nbearings + 3 * body.nelem;
            body.ndofs = body.nbearings + 6 * body.nelem;
            body.first_dof = d + 1;
            body.first_phi = p + 1;
            sub.ndofs += body.ndofs;
            sub.nphis += body.nphis;
            for (std::int32_t j = 1; j <= body.nbearings; ++j) {
                bearing_type& bearing = body.bearing[static_cast<std::size_t>(j - 1)];
                bearing.dof_index = d + j;
                bearing.reduced_index = p + j;
                bearing.bearing_number = n + j;
                model.dof_map[static_cast<std::size_t>(d + j - 1)] = {dof_bearing, s, body_number, 0, bearing.axis, 1};
                if (bearing.kind == 1) ++f;
            }
            d += body.nbearings;
            p += body.nbearings;
            n += body.nbearings;
            for (std::int32_t e = 1; e <= body.nelem; ++e) {
                element_type& element = body.element[static_cast<std::size_t>(e - 1)];
                p += 3;
                for (std::int32_t c = 1; c <= 6; ++c) {
                    element.dof[static_cast<std::size_t>(c - 1)] = d + c;
                    model.dof_map[static_cast<std::size_t>(d + c - 1)] = {c <= 3 ? dof_translation : dof_rotation,
                                                                          s, body_number, e, c <= 3 ? c : c - 3, 1};
                }
                d += 6;
            }
            body.last_dof = d;
        }
        sub.last_dof = d;
    }
    model.dimensions.nfree_bearings = f;
    model.dimensions.nbearings = n;
    for (auto& sub : model.substructures) {
        sub.nelements = 0;
        sub.nbearings = 0;
        for (const auto& body : sub.body) {
            sub.nelements += body.nelem;
            sub.nbearings += body.nbearings;
        }
    }
}

void set_blade_instance_counts(linear_model& model, int nblades) {
    linear_model_dimensions& d = model.dimensions;
    d.nblades = nblades;
    d.nblades_real = nblades;
    model.substructure(1).nextra_blades = 0;
    model.substructure(2).nextra_blades = 0;
    // nblades3 is read here and not set, so it must hold its value before the call.
    model.substructure(3).nextra_blades = d.nblades3 - 1;
    const substructure_type& s1 = model.substructure(1);
    const substructure_type& s2 = model.substructure(2);
    const substructure_type& s3 = model.substructure(3);
    // ndofs_one already contains one blade, so only the further instances are added. Example: 100
    // DOFs with 30 on the rotor and nblades3 = 3 give 100 + 2 * 30 = 160.
    d.ndofs3 = d.ndofs_one + (d.nblades3 - 1) * s3.ndofs;
    d.ndofs_n = d.ndofs_one + (d.nblades - 1) * s3.ndofs;
    d.nphis3 = s1.nphis + s2.nphis + d.nblades3 * s3.nphis;
    d.nphis_n = s1.nphis + s2.nphis + d.nblades * s3.nphis;
    const std::int32_t one_blade = s1.nbearings + s2.nbearings + s3.nbearings;
    d.nbearings = one_blade + (d.nblades3 - 1) * s3.nbearings;
    d.nbearings_n = one_blade + (d.nblades - 1) * s3.nbearings;
}

void set_first_aero_sections(linear_model& model, int naerosections) {
    substructure_type& rotor = model.substructure(3);
    if (rotor.body.empty()) return;
    const body_type& blade = rotor.body.back();
    // Runs from the tip to the root because an element without sections takes over the value of
    // its outer neighbour, which must be set already. Example with 3 sections: elements listing
    // {1, 2}, none and {3} get 1, 3 and 3; if the last one listed none, it would get 4.
    for (std::int32_t e = blade.nelem; e >= 1; --e) {
        const element_type& element = blade.element[static_cast<std::size_t>(e - 1)];
        for (std::size_t c = 0; c < 6; ++c) {
            std::int32_t value;
            if (element.naero_sections >= 1 && !element.aero_section.empty()) {
                value = element.aero_section.front();
            } else if (e == blade.nelem) {
                value = naerosections + 1;
            } else {
                // With e one-based, index e is the next element outwards.
                value = model.dof_map[static_cast<std::size_t>(blade.element[static_cast<std::size_t>(e)].dof[c] - 1)]
                            .first_aero_section;
            }
            model.dof_map[static_cast<std::size_t>(element.dof[c] - 1)].first_aero_section = value;
        }
    }
}

void clear_blade_instance_blocks(const substructure_type& rotor, Eigen::MatrixXd& m) {
    const Eigen::Index r0 = rotor.first_dof - 1, n = rotor.ndofs;
    // Only the diagonal blocks are cleared; the coupling between blades and to the other
    // substructures stays. Example: first_dof 71 and ndofs 30 clear blocks starting at index 70,
    // 100 and 130, so the matrix needs at least 160 rows and columns.
    for (int b = 0; b < 3; ++b) m.block(r0 + b * n, r0 + b * n, n, n).setZero();
}

}  // namespace computation

/*
 * Builds the geometric link between a chain of beam elements and a row of load sections. Nodes and
 * sections become entries on one relative axis, which is sorted and has coincident pairs merged;
 * each section is then assigned to an element, and the stretch between the first and last section
 * is cut into pieces that lie on one element and in one load interval. Entries, load points and
 * pieces refer to each other by raw pointers into the link's vectors and the bodies, so none of
 * these may be reallocated afterwards. The rotor setup repeats this per blade and then fills in
 * the hub.
 */
#include "multibody/loads/load_link.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "multibody/aero/aero_rotor.hpp"
#include "multibody/body/main_body.hpp"
#include "multibody/body/main_body_lookup.hpp"
#include "multibody/constraint/structure.hpp"
#include "numerics/log.hpp"
#include "numerics/text.hpp"
#include "numerics/vector_algebra.hpp"

namespace multibody {

namespace {

// This length scales node positions to the relative axis and turns relative positions back into
// metres, so both directions must use the same value.
double total_element_length(std::span<structure_body_type> bodies) {
    double length = 0.0;
    for (const structure_body_type& body : bodies) {
        for (const beam_element_type& element : body.elements) length += element.geometry.length;
    }
    return length;
}

// Structure points and their entries (entries 1 .. node count), walking the
// elements of all bodies in order.
void place_structure_points(load_link_type& link, double L) {
    vector3 p = vector3::Zero();
    double c = 0.0;
    structure_body_type* previous_body = nullptr;
    beam_element_type* previous_element = nullptr;
    std::size_t k = 0;
    const std::size_t count = link.structure_points.size();
    for (structure_body_type& body : link.bodies) {
        for (beam_element_type& element : body.elements) {
            // A node count below the number of elements plus one ends the walk early instead of
            // writing past structure_points.
            if (k >= count) return;
            structure_point_type& point = link.structure_points[k];
            point.position = p;
            point.starting_body = &body;
            point.starting_element = &element;
            point.starting_local_coordinate = 0.0;
            // A node keeps both neighbours: the element that ends there, at its full length, and
            // the one that starts there, at 0. The first node has none before it, so both sides
            // refer to the first element at 0.
            if (previous_element) {
                point.ending_body = previous_body;
                point.ending_element = previous_element;
                point.ending_local_coordinate = previous_element->geometry.length;
            } else {
                point.ending_body = &body;
                point.ending_element = &element;
                point.ending_local_coordinate = 0.0;
            }
            // With elements of 2 m and 6 m the nodes get relative positions 0, 0.25 and, after the
            // loop, 1. A total length of zero puts them at 0 rather than dividing by it.
            link.entries[k] = {entry_structure, L > 0.0 ? c / L : 0.0, &point, nullptr};
            p += element.geometry.r12;
            c += element.geometry.length;
            previous_body = &body;
            previous_element = &element;
            ++k;
        }
    }
    if (!previous_element || k >= count) return;
    // N elements have N + 1 nodes; the last one starts no element, so both its sides point to the
    // end of the final element.
    structure_point_type& last = link.structure_points[k];
    last.position = p;
    last.starting_body = last.ending_body = previous_body;
    last.starting_element = last.ending_element = previous_element;
    last.starting_local_coordinate = last.ending_local_coordinate = previous_element->geometry.length;
    link.entries[k] = {entry_structure, L > 0.0 ? c / L : 0.0, &last, nullptr};
}

// Step of the piece walk: the body, element and start of the piece that
// begins at the entry just passed.
struct piece_cursor {
    structure_body_type* body = nullptr;
    beam_element_type* element = nullptr;
    double start = 0.0;
    // Also selects the load basis: after k load points the walk is in interval k - 1, counted from
    // zero.
    std::int32_t load_points_passed = 0;
};

// Each entry closes the piece opened by the one before and opens the next. Nodes at 0, 4 and 10 m
// with sections at 0, 5 and 10 m give three pieces: x 0 to 4 on the first element and 0 to 1 on
// the second, both with basis 0, then 1 to 6 on the second with basis 1.
void cut_pieces(load_link_type& link, std::int32_t first, std::int32_t last, double L) {
    piece_cursor cursor;
    std::size_t piece = 0;
    for (std::int32_t j = first; j <= last; ++j) {
        const link_entry_type& entry = link.entries[j];
        if (entry.kind == entry_dropped) continue;
        // The first entry closes nothing, as the cursor has no body yet.
        const bool closes = cursor.body && (entry.kind != entry_structure || cursor.load_points_passed > 0);
        double x_end = 0.0;
        if (entry.kind == entry_load) {
            x_end = entry.load_point->local_coordinate;
        } else {
            // A piece ends on the element before the node, so the ending side is read here and the
            // starting side below, where the next piece opens.
            x_end = entry.structure_point->ending_local_coordinate;
        }
        if (closes && piece < link.pieces.size()) {
            load_integration_type& p = link.pieces[piece++];
            p.body = cursor.body;
            p.element = cursor.element;
            if (cursor.load_points_passed > 0) p.basis = &link.load_bases[cursor.load_points_passed - 1];
            p.scale = 1.0;
            p.x_start = cursor.start;
            p.x_end = x_end;
            // Chosen so that s at x_end equals the entry's own body coordinate: an end at 10 m
            // with x_end = 6 gives offset 4, and x = 1 on that element is then s = 5.
            p.offset = entry.relative_position * L - p.scale * x_end;
        }
        if (entry.kind == entry_load) {
            cursor.body = entry.load_point->body;
            cursor.element = entry.load_point->element;
            cursor.start = entry.load_point->local_coordinate;
        } else {
            cursor.body = entry.structure_point->starting_body;
            cursor.element = entry.structure_point->starting_element;
            cursor.start = entry.structure_point->starting_local_coordinate;
        }
        // Counted after the piece is closed, because a piece that ends at a load point still
        // belongs to the interval before it.
        if (entry.kind != entry_structure) ++cursor.load_points_passed;
    }
}

}  // namespace

// Replaces all three vectors, which invalidates earlier pointers into them, so it has to run
// before any point or entry is filled in.
void allocate_link_points(load_link_type& link) {
    link.structure_points.assign(static_cast<std::size_t>(std::max(link.structure_point_count, 0)),
                                 structure_point_type{});
    link.load_points.assign(static_cast<std::size_t>(std::max(link.load_point_count, 0)), load_point_type{});
    link.entry_count = link.structure_point_count + link.load_point_count;
    link.entries.assign(static_cast<std::size_t>(std::max(link.entry_count, 0)), link_entry_type{});
}

// Exchanges neighbours from the back, so each pass brings the smallest remaining entry forward.
// The strict comparison keeps equal positions in their original order, which leaves nodes ahead of
// sections at the same place. The points themselves do not move, so pointers to them stay valid.
void sort_link_entries(load_link_type& link) {
    auto& e = link.entries;
    const std::size_t n = e.size();
    for (std::size_t i = 1; i < n; ++i) {
        for (std::size_t j = n - 1; j >= i; --j) {
            if (e[j].relative_position < e[j - 1].relative_position) std::swap(e[j], e[j - 1]);
        }
    }
}

void merge_coincident_link_points(load_link_type& link) {
    auto& e = link.entries;
    for (std::size_t j = 1; j < e.size(); ++j) {
        link_entry_type& a = e[j - 1];
        link_entry_type& b = e[j];
        if (a.kind == entry_dropped || b.kind == entry_dropped || a.kind == b.kind) continue;
        // The kinds differ at this point, so this leaves a merged entry and a further section next
        // to it as separate entries.
        if (a.kind != entry_structure && b.kind != entry_structure) continue;
        if (!(std::abs(a.relative_position - b.relative_position) < link_merge_tolerance)) continue;
        if (a.kind == entry_structure) {
            a.load_point = b.load_point;
        } else {
            a.structure_point = b.structure_point;
        }
        a.kind = entry_merged;
        // The dropped entry stays in the list with its position, so the order and entry_count
        // still hold; later walks skip it by its kind.
        b = link_entry_type{entry_dropped, b.relative_position, nullptr, nullptr};
        ++link.merge_count;
    }
}

vector3 link_centre_line_point(const load_link_type& link, double r) {
    const auto& points = link.structure_points;
    if (points.empty()) return vector3::Zero();
    if (r <= 0.0) return points.front().position;
    double L = 0.0;
    // Stops before the last point, whose starting element is the final element again and would be
    // counted twice.
    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
        if (points[k].starting_element) L += points[k].starting_element->geometry.length;
    }
    if (!(L > 0.0)) return points.front().position;
    double c = 0.0;
    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
        const double length = points[k].starting_element ? points[k].starting_element->geometry.length : 0.0;
        const double a = c / L;
        const double b = (c + length) / L;
        // With lengths of 2 and 6 m, r = 0.5 falls in the second span, 0.25 to 1, a third of the
        // way along. At a shared node the earlier span is taken.
        if (a <= r && r <= b) {
            return numerics::interpolate_between_points_vector(r, a, b, points[k].position, points[k + 1].position);
        }
        c += length;
    }
    // Reached when r lies beyond the last span, for instance above 1, and then gives the last
    // node.
    return points.back().position;
}

// The order of the steps matters: points before entries, sorting before merging, assignment to
// elements before cutting, and bases allocated before the pieces are set up. The link stores
// pointers to the sections, the frame and the bodies, so these must outlive it and stay in place.
void build_load_link(load_link_type& link, const load_section_view& sections, link_frame_type* frame,
                     std::span<structure_body_type> bodies, std::int32_t node_count) {
    link.frame = frame;
    link.body_count = static_cast<std::int32_t>(bodies.size());
    link.bodies = bodies;
    link.structure_point_count = node_count;
    link.load_point_count = static_cast<std::int32_t>(sections.size());
    const double L = total_element_length(bodies);
    allocate_link_points(link);

    place_structure_points(link, L);

    const std::size_t n_structure = link.structure_points.size();
    const double last_distance = sections.empty() ? 0.0 : sections(sections.size()).distance;
    for (std::size_t i = 1; i <= sections.size(); ++i) {
        load_section_type& section = sections(i);
        load_point_type& point = link.load_points[i - 1];
        point.index = static_cast<std::int32_t>(i);
        point.section = &section;
        point.initial_position = section.initial_position;
        // Sections are placed by their share of the last section's distance, not in metres, so the
        // last one falls on the end of the structure: distances 0, 30 and 60 on a 63 m beam lie at
        // s = 0, 31.5 and 63.
        point.relative_position = section.distance / last_distance;
        // Load entries follow the node entries, an order the sort keeps for equal positions.
        link.entries[n_structure + i - 1] = {entry_load, point.relative_position, nullptr, &point};
    }

    sort_link_entries(link);
    // Merging compares direct neighbours, so it relies on the sorted order.
    merge_coincident_link_points(link);

    // Assignment of the load points to elements: a section lies on the
    // element that starts at the last node before it.
    const link_entry_type* node_entry = nullptr;
    for (link_entry_type& entry : link.entries) {
        if (entry.kind == entry_structure) {
            node_entry = &entry;
        } else if (entry.kind == entry_load) {
            if (node_entry) {
                entry.load_point->body = node_entry->structure_point->starting_body;
                entry.load_point->element = node_entry->structure_point->starting_element;
                // The relative distance past the node times L gives metres along the element that
                // starts there.
                entry.load_point->local_coordinate =
                    (entry.load_point->relative_position - node_entry->relative_position) * L;
            }
        } else if (entry.kind == entry_merged) {
            node_entry = &entry;
            entry.load_point->body = entry.structure_point->starting_body;
            entry.load_point->element = entry.structure_point->starting_element;
            // Taken from the node instead of computed, so no rounding enters: 0 on the element
            // that starts there, or the full length of the final element at the last node.
            entry.load_point->local_coordinate = entry.structure_point->starting_local_coordinate;
        }
    }

    // Load is integrated between the first and last section alone; parts of the structure outside
    // them get no piece.
    std::int32_t first = 0;
    std::int32_t last = -1;
    bool found = false;
    for (std::int32_t j = 0; j < link.entry_count; ++j) {
        const std::int32_t kind = link.entries[j].kind;
        if (kind == entry_load || kind == entry_merged) {
            if (!found) first = j;
            last = j;
            found = true;
        }
    }
    link.piece_count = 0;
    // Each remaining entry after the first closes one piece, matching the walk in cut_pieces. With
    // no section, last stays -1 and the count is 0.
    for (std::int32_t j = first + 1; j <= last; ++j) {
        if (link.entries[j].kind != entry_dropped) ++link.piece_count;
    }

    // N load points bound N - 1 intervals, so a single section yields no basis and no distributed
    // load.
    link.interval_count = std::max(link.load_point_count - 1, 0);
    link.load_bases.assign(static_cast<std::size_t>(link.interval_count), load_basis_type{});
    link.pieces.assign(static_cast<std::size_t>(link.piece_count), load_integration_type{});
    // The pieces take addresses of elements of load_bases, which is why that vector gets its final
    // size first.
    if (found) cut_pieces(link, first, last, L);

    // Offsets: the section's point relative to the straight centre line
    // through the nodes, in section axes.
    for (load_point_type& point : link.load_points) {
        const vector3 c = link_centre_line_point(link, point.relative_position);
        // The transposed initial frame turns the global difference into section axes.
        point.offset = point.section->initial_frame.transpose() * (point.initial_position - c);
    }

    for (std::int32_t k = 0; k < link.interval_count; ++k) {
        load_basis_type& basis = link.load_bases[k];
        allocate_load_basis(basis);
        // The two samples of the linear basis are the interval's ends, in the same body coordinate
        // s that the pieces reach through scale and offset.
        basis.sample_positions(0) = link.load_points[k].relative_position * L;
        basis.sample_positions(1) = link.load_points[k + 1].relative_position * L;
    }
    for (load_integration_type& piece : link.pieces) {
        // The setup dereferences element and basis, so a piece left without either is passed over.
        // It also evaluates the basis, whose arrays the loop above has sized.
        if (piece.element && piece.basis) init_load_integration(piece);
    }
}

// Reads just the first and last index, so the main body's bodies must be consecutive: indices 3,
// 4, 5 give three bodies from zero-based position 3. An empty list, reversed order or an index out
// of range gives an empty span.
std::span<structure_body_type> main_body_bodies(const main_body_type& main_body, structure_type& structure) {
    const std::span<structure_body_type> all_bodies(structure.bodies);
    if (main_body.body_indices.empty()) return {};
    const std::int32_t first = main_body.body_indices.front();
    const std::int32_t last = main_body.body_indices.back();
    if (last < first || first < 0 || static_cast<std::size_t>(last) >= all_bodies.size()) return {};
    return all_bodies.subspan(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first + 1));
}

void build_rotor_load_links(std::deque<rotor_load_link_type>& links, aero_lists& aero,
                            std::span<const main_body_type> main_bodies, structure_type& structure) {
    if (aero.rotors.empty()) return;
    numerics::log("Creating link between structure and aerodynamics");
    const std::span<structure_body_type> all_bodies(structure.bodies);
    const auto bodies_of = [&](const main_body_type& main_body) { return main_body_bodies(main_body, structure); };
    // Rotors and inputs are paired by index, and the shorter list sets the number of links.
    for (std::size_t r = 0; r < aero.rotors.size() && r < aero.inputs.size(); ++r) {
        aero_rotor_type& rotor = aero.rotors[r];
        const aero_input_type& input = aero.inputs[r];
        // Appending to a deque does not move its existing elements, so pointers into earlier rotor
        // links stay valid.
        rotor_load_link_type& rotor_link = links.emplace_back();
        const std::size_t nblades = static_cast<std::size_t>(std::max(input.nblades, 0));
        // Both vectors get their full size before the loop because each link keeps the address of
        // its blade frame.
        rotor_link.blade_frames.assign(nblades, link_frame_type{});
        rotor_link.blade_links.resize(nblades);
        for (std::size_t b = 0; b < nblades; ++b) {
            const std::string_view target =
                b < input.blade_links.size() ? std::string_view(input.blade_links[b].link) : std::string_view();
            const main_body_type& main_body = find_main_body(main_bodies, target);
            load_section_view sections;
            // A blade without an entry keeps an empty view, and its link then has nodes but no
            // load points or pieces.
            if (b < rotor.blades.size()) sections = std::span<aero_section_type>(rotor.blades[b].sections);
            build_load_link(rotor_link.blade_links[b], sections, &rotor_link.blade_frames[b], bodies_of(main_body),
                            main_body.nnodes);
        }

        rotor_hub_link_type& hub = rotor_link.hub;
        // Trailing blanks are cut first, since the comparison below needs an exact match.
        const std::string_view hub_name = numerics::trim_trailing_blanks(input.hub_vec.body);
        if (hub_name == "old_input") {
            // Old models carry the rotor on the structure's second body, axis 2.
            if (all_bodies.size() >= 2) {
                hub.hub_body = &all_bodies[1];
            } else {
                numerics::log("*** ERROR *** Hub body 2 of old_input hub_vec does not exist");
            }
            hub.hub_axis = 2;
        } else {
            const std::span<structure_body_type> hub_bodies = bodies_of(find_main_body(main_bodies, hub_name));
            // The first body of the main body carries the hub; if there is none, hub_body is not
            // assigned and the hub frame update writes nothing.
            if (!hub_bodies.empty()) hub.hub_body = &hub_bodies.front();
            hub.hub_axis = input.hub_vec.first;
        }
        // The node comes from the input in both cases, unlike the axis, which old input fixes at
        // 2.
        hub.hub_node = input.hub_vec.second;
        hub.rotor = &rotor;
    }
}

}  // namespace multibody

#pragma once
// The animation file: a byte stream (no record markers) with the geometry of
// every body, each element sampled at four points, the header data of the
// animated external systems, then frames of body states.
//
// Layout, little-endian, int32 and IEEE double (real64):
//   header  deltat (real64), element total, points per element (4), body count
//           per body: r0 (3 real64), n elements (int32), then per element and
//                     point: local position p (3 real64, body axes), global
//                     position A p + r0 (3 real64)
//           "ESYS" and a zero byte, animated-system count (int32)
//           per animated system: DLL name, 0, 10; visual procedure name, 0, 10;
//                     nh (int32), nh header values (real64), nf (int32)
//   frame   per body: Euler parameters (4 real64), r0 (3 real64), per element
//           and point the elastic displacement (3 real64, body axes);
//           per animated system its nf values (real64)
// An external system is animated when its visual procedure is bound and it
// has frame values (nf > 0).
//
// Opening a model writes the header and the first frame (the initial state)
// and closes the file: no later frame is written by this program, and a
// closed file is complete on disk when the model has been opened.
#include <cstdint>
#include <ostream>
#include <string_view>

namespace multibody {

struct structure_type;
struct esys_list;

inline constexpr int animation_points_per_element = 4;

// Creates the file's folders, writes the header and the first frame and
// closes the file. A file that cannot be opened logs
// "*** ERROR *** opening animation file <name>" and writes nothing; a write
// failure is logged as "*** ERROR *** writing animation file <name>".
// `systems` may be null (no external systems). Returns true when the file was
// written completely.
bool open_animation_file(const structure_type& structure, esys_list* systems, double deltat,
                         std::string_view file_name);

// One frame of the current body states (and system values) appended to `out`.
void write_animation_frame(std::ostream& out, const structure_type& structure, esys_list* systems);

}  // namespace multibody

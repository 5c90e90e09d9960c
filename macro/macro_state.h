// The macro module's process-wide state: hand-overs between the builder and its generators, and
// switches of the module that a run leaves at their defaults.
#pragma once

#include <cstddef>
#include <cstdint>

#include "geom/path_list.h"
#include "geom/polyline3d.h"

namespace kx {

inline constexpr std::size_t kMacroFileNameSize = 1024;

// One instance for the process, used on the host's thread only (the builder is not reentrant).
// The builder writes the lift handover, the lead direction and the rise height on every build, the
// generators the lead direction and the guide copy; macroSetTangentRadius and macroSetStayMode write
// their values. Nothing in a run sets the other fields: they keep the defaults below, which turn their
// steps off. Tests set them directly and restore them with macroStateResetForTest.
struct MacroState {
  double liftHandover = 0.0;                    // the mode's lift, handed to the helix and path-following kinds
  double leadDirection[3] = {0.0, 0.0, 0.0};    // unit side direction of the side-turning kinds, or zero
  double tangentRadius = 0.0;                   // arc radius of kind 16
  std::int32_t stayMode = 0;                    // kinds 12 and 16: 1 end macros stay, 2 both stay at the anchor
  char startFileName[kMacroFileNameSize] = {};  // macro file of kind 100, start and end
  char endFileName[kMacroFileNameSize] = {};
  std::int32_t extraPoint = 0;  // append last point + the mode's offset
  double startOffset[3] = {0.0, 0.0, 0.0};
  double endOffset[3] = {0.0, 0.0, 0.0};
  double startExtension = 0.0;  // extension along the lead direction (start; the end one is negated)
  double endExtension = 0.0;
  double riseHeight = 0.0;     // parabolic rise of the next build, cleared by it
  double startRampLift = 0.0;  // parabolic lift along the direction of kinds 22, 23, 24 and 26
  double endRampLift = 0.0;
  std::int32_t keepFirstChord = 0;    // kind 21 keeps the point of its first turned chord
  std::int32_t keepHeight = 0;        // kind 12 keeps the anchor's height
  const Polyline3D* guide = nullptr;  // guide of kind 15 start macros; not owned
  PolylinePtr guideCopy;              // taken by the first guided start macro, used by the end macros
  // The helix, ramp and trace kinds.
  PathListPtr keptPath;               // trace of kinds 10 and 27 when no pass is given; replaced by kind 27
  double helixHeightOffset = 0.0;     // added to the helix's top
  double segmentLimit = 0.0;          // above 1e-5: kinds 8 and 28 ramp one way over at most this stretch
  std::int32_t followHeightMode = 0;  // ramps: 1 the point's own z is the base, 2 no point below the pass
  std::int32_t loopRampShifted = 0;   // kind 13 walks from the pass start and moves the pass start to its end
  std::int32_t traceStart = 0;        // kind 27 leaves p1 normal to T
};

MacroState& macroState();
// Back to the defaults above (the guide copy and the kept path released).
void macroStateResetForTest();

// Unit side direction left by the last side-turning generator (zero when none wrote it).
const double* macroLeadDirection();
void macroSetTangentRadius(double radius);
void macroSetStayMode(std::int32_t mode);

}  // namespace kx

/*
 * Pushes a run's frame parameters and mirror settings into process-wide geometry state.
 */
#include "cycle/frame_setup.h"

#include <cmath>

#include "geom/mirror_transform.h"
#include "geom/tolerances.h"
#include "geom/work_frames.h"
#include "output/emitters.h"
#include "settings/cycle_parameters.h"

namespace kx {

namespace {

// A normal component below this is no direction.
constexpr double kNormalTol = kMinNormalizable;

// A vector counts as a direction when any one of its components reaches the tolerance.
bool isDirection(const double* n) {
  return std::fabs(n[0]) >= kNormalTol || std::fabs(n[1]) >= kNormalTol || std::fabs(n[2]) >= kNormalTol;
}

}  // namespace

int setFramesFromDefinition(CycleRecord* cycle) {
  const Common3dParams& p = cycle->params;
  int result = 1;
  // Each failure is reported but the remaining frames are still set, so a singular polyCs frame
  // does not skip the NC and tool frames.
  if (setPolyFrame(p.polyCs[0], p.polyCs[1], p.polyCs[2], p.polyCs[3]) != 0) {
    sendErrorRecord(cycle, "polyCs frame is singular");
    result = -1;
  }
  setNcFrame(p.frameCs[0], p.frameCs[1], p.frameCs[2], p.frameCs[3]);
  setToolFrame(p.toolCs[0], p.toolCs[1], p.toolCs[2], p.toolCs[3]);
  if (updateFrameMatrices() != 1) {
    sendErrorRecord(cycle, "frameCs or toolCs frame is singular");
    result = -1;
  }
  return result;
}

int setupMirrorFromParameters() {
  const CycleParameters& params = cycleParameters();
  // Either orientation being a direction is enough to create the transform, which gets all four
  // vectors.
  if (!isDirection(params.mirrorOri) && !isDirection(params.jlMirrorOri)) return 0;
  mirrorTransformCreate(params.mirrorPos, params.mirrorOri, params.jlMirrorPos, params.jlMirrorOri);
  return 1;
}

}  // namespace kx

/*
 * Builds the service table with each of its six pointers set to the collision layer's matching
 * function: assembly checks, tilt avoidance, free height and tool-length record.
 */
#include "orient/assembly_checks.h"

#include "collision/assembly_check.h"
#include "collision/tool_length.h"

namespace kx {

AssemblyChecks defaultAssemblyChecks() {
  AssemblyChecks c{};
  c.checkToolAssembly = collisionCheckToolAssembly;
  c.checkWithContact = collisionCheckWithContact;
  c.avoidByTilt = collisionAvoidByTilt;
  c.checkTranslated = collisionCheckAssemblyTranslated;
  c.findFreeHeight = collisionFindFreeHeight;
  c.toolLengthRecord = toolLengthAnalysisRecord;
  return c;
}

}  // namespace kx

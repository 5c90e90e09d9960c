// Values the run set-up hands to the tool-assembly collision model and the tool-length analysis. They
// are only stored until those parts are built.
#pragma once

#include <cstdint>

#include "collision/tool_assembly.h"

namespace kx {

struct ToolDescription;

// The link interpolation check of the part model's kind: kind 3 the triangle side, any other the quad
// side (collision/link_settings.h).
void modelSetLinkAngle(std::int32_t modelKind, double angleDegrees, std::int32_t flag);

// The tool-length analysis: created per run when the tool-length check is on.
struct ToolLengthAnalysis {
  std::int16_t reduce = 0;
  std::int16_t extend = 0;
  double step = 0.1;  // at least 0.1
  double limitLength = 0.0;
};
// Replaces the process-wide analysis; 1.
int toolLengthAnalysisCreate(const ToolDescription* tool, std::int16_t reduce, std::int16_t extend, double step,
                             double limitLength);
const ToolLengthAnalysis* toolLengthAnalysis();
// The end-of-run report; nothing without an analysis (and nothing to report before the analysis runs).
void toolLengthAnalysisReport(std::int16_t mode);
void toolLengthAnalysisFree();

}  // namespace kx

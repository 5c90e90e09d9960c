#include "collision/collision_settings.h"

#include <algorithm>
#include <memory>

#include "collision/facet_model.h"
#include "collision/link_settings.h"

namespace kx {

namespace {

constexpr double kMinAnalysisStep = 0.1;

std::unique_ptr<ToolLengthAnalysis>& analysisSlot() {
  static std::unique_ptr<ToolLengthAnalysis> slot;
  return slot;
}

}  // namespace

void modelSetLinkAngle(std::int32_t modelKind, double angleDegrees, std::int32_t flag) {
  if (modelKind == kFacetModelTriangles)
    linkSetIpolCheckT(angleDegrees, flag);
  else
    linkSetIpolCheckQ(angleDegrees, flag);
}

int toolLengthAnalysisCreate(const ToolDescription*, std::int16_t reduce, std::int16_t extend, double step,
                             double limitLength) {
  auto a = std::make_unique<ToolLengthAnalysis>();
  a->reduce = reduce;
  a->extend = extend;
  a->step = std::max(step, kMinAnalysisStep);
  a->limitLength = limitLength;
  analysisSlot() = std::move(a);
  return 1;
}

const ToolLengthAnalysis* toolLengthAnalysis() { return analysisSlot().get(); }

void toolLengthAnalysisReport(std::int16_t) {}

void toolLengthAnalysisFree() { analysisSlot().reset(); }

}  // namespace kx

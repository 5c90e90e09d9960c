// The tool description the tool-assembly tests and benchmarks share: a ball of radius 3 and cutting
// length 12, holder from 30 (radius 10 to 40, 15 to 60), head on it (radius 30 to 80, 40 to 120).
#pragma once

#include "settings/tool_description.h"

namespace kx::testing {

inline ToolDescription assemblyTestTool() {
  ToolDescription td;
  td.kind = kCutterBall;
  td.radius = 3.0;
  td.cornerRadius = 3.0;
  td.holderStart = 30.0;
  td.tipLength = 12.0;
  td.section1Diameter = 20.0;
  td.section1Top = 40.0;
  td.section2Diameter = 30.0;
  td.section2Top = 60.0;
  td.section3Diameter = 60.0;
  td.section3Top = 80.0;
  td.section4Diameter = 80.0;
  td.section4Top = 120.0;
  return td;
}

}  // namespace kx::testing

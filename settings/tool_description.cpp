#include "settings/tool_description.h"

namespace kx {

// The writer of the settings, declared for the run set-up in cycle/tool_description_setup.h: the layers that
// include this header see no way to change them.
ToolLengthSettings& toolLengthSettings() {
  static ToolLengthSettings settings;
  return settings;
}

double holderClearance() { return toolLengthSettings().holderClearance; }

}  // namespace kx

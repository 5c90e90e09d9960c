#include "orient/tool_coll_check.h"

namespace kx {

namespace {
std::int16_t& mode() {
  static std::int16_t m = 0;
  return m;
}
}  // namespace

void setToolCollCheck(std::int16_t m) { mode() = m; }
std::int16_t toolCollCheck() { return mode(); }

}  // namespace kx

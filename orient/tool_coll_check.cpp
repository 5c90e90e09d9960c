/*
 * Keeps one process-wide integer behind a setter and a getter; it reads 0 until set.
 */
#include "orient/tool_coll_check.h"

namespace kx {

namespace {
std::int32_t& mode() {
  static std::int32_t m = 0;
  return m;
}
}  // namespace

void setToolCollCheck(std::int32_t m) { mode() = m; }
std::int32_t toolCollCheck() { return mode(); }

}  // namespace kx

#include "output/emitters.h"

namespace kx {

int sendErrorRecord(CycleRecord* cycle, const char* text) {
  OutputRecord r;
  r.setCode(101);
  r.setNameValue("error", text);
  return dispatchRecord(cycle, 0, &r);
}

int sendParameterRecord(CycleRecord* cycle, const char* name, const char* value) {
  OutputRecord r;
  r.setCode(301);
  r.setNameValue(name, value);
  return dispatchRecord(cycle, 10, &r);
}

int sendFeedRecord(CycleRecord* cycle, double feed) {
  OutputRecord r;
  r.setCode(3102);
  r.setF64(OutputRecord::kFeed3102, feed);
  dispatchRecord(cycle, 31, &r);
  r.setCode(4002);
  r.setF64(OutputRecord::kFeed4002, feed);
  return dispatchRecord(cycle, 32, &r);
}

}  // namespace kx

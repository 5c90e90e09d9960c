/*
 * Implements EvalRequest's owned resources: the destructor, setCache and setSubRequest free what
 * they replace, while takeSubRequest hands ownership back so that a request lent through
 * LentSubRequest survives.
 */
#include "model/eval_request.h"

#include <cstring>

#include "geom/alloc_hook.h"

namespace kx {

namespace {

void releaseCache(EvalCache* cache) {
  if (!cache) return;
  // A cache with a release hook frees itself through it; one without is deleted.
  if (cache->release) {
    cache->release(cache);
  } else {
    delete cache;
  }
}

}  // namespace

// Deleting the sub-request runs its own destructor, so the whole chain is freed.
EvalRequest::~EvalRequest() {
  delete sub_;
  releaseCache(cache_);
}

int EvalRequest::setParameters(const double* values, int count) {
  if (!values || count < 0 || count > kEvalParameterCount) return kRequestRefused;
  std::memcpy(parameters_, values, sizeof(double) * static_cast<std::size_t>(count));
  return kRequestOk;
}

int EvalRequest::getParameters(int count, double* out) const {
  // More than nine would read past the parameters.
  if (!out || count < 0 || count > kEvalParameterCount) return kRequestRefused;
  std::memcpy(out, parameters_, sizeof(double) * static_cast<std::size_t>(count));
  return kRequestOk;
}

void EvalRequest::clearResults() {
  status_ = EvalStatus{};
  std::memset(results_, 0, sizeof results_);
}

int EvalRequest::copyResult(int k, int d, double* out) const {
  std::memcpy(out, result(k, d), sizeof(double) * static_cast<std::size_t>(d));
  return kRequestOk;
}

int EvalRequest::resultCount() const {
  if (flags_ == 0 || (flags_ & ~kEvalAllFlags)) return kRequestRefused;
  int n = 0;
  // Each f &= f − 1 clears the lowest set bit: 0x000E takes three rounds and gives 3.
  for (std::uint32_t f = flags_; f; f &= f - 1) ++n;
  return n;
}

void EvalRequest::setCache(EvalCache* cache) {
  // Without this check, setting the current cache again would release it and keep a dangling
  // pointer.
  if (cache == cache_) return;
  releaseCache(cache_);
  cache_ = cache;
}

void EvalRequest::ensureSubRequest() {
  if (!sub_) sub_ = tryNew<EvalRequest>();
}

void EvalRequest::setSubRequest(EvalRequest* sub) {
  if (sub == sub_) return;
  delete sub_;
  sub_ = sub;
}

EvalRequest* EvalRequest::takeSubRequest() {
  EvalRequest* sub = sub_;
  sub_ = nullptr;
  return sub;
}

}  // namespace kx

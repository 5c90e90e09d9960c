// The record of one evaluation of a geometric object: where (parameters), what (request flags,
// one bit per result vector) and at which side of a span boundary (mode). It also owns the
// evaluator's cache and an optional chained sub-request, so that objects keep no evaluation
// state and several threads can evaluate one object through their own requests.
#pragma once

#include <cstdint>

namespace kx {

// Mode bits: at a span boundary evaluate in the span below (ignored at the domain start).
inline constexpr std::uint32_t kEvalModeLowerU = 0x01;
inline constexpr std::uint32_t kEvalModeLowerV = 0x02;
inline constexpr std::uint32_t kEvalModeLowerT = 0x10;

// Request flags of surfaces: bit k asks for result vector k.
inline constexpr std::uint32_t kEvalNormal = 0x0001;  // unit normal, Su x Sv normalised
inline constexpr std::uint32_t kEvalPoint = 0x0002;
inline constexpr std::uint32_t kEvalSu = 0x0004;
inline constexpr std::uint32_t kEvalSv = 0x0008;
inline constexpr std::uint32_t kEvalAllFlags = 0xffff;

inline constexpr int kEvalParameterCount = 9;
inline constexpr int kEvalResultDoubles = 48;  // 16 vectors of a 3-D object

// An evaluator's cache, owned by the request. The request releases it through release, or
// deletes it when release is null. It is keyed by the id of the object that filled it and that
// object's generation then (kx_T::objectId, kx_T::generation), never by an address: an object
// allocated where a destroyed one lay has another id, and a mutated object another generation.
struct EvalCache {
  void (*release)(EvalCache* cache) = nullptr;
  std::uint64_t ownerId = 0;     // 0: no object
  std::uint64_t generation = 0;  // of the owner when the contents were filled
  virtual ~EvalCache() = default;
};

struct EvalStatus {
  std::uint32_t general = 0;     // 0x10: the normal is undefined here
  std::uint32_t degenerate = 0;  // bit k: result k is degenerate
  std::uint32_t reserved1 = 0;
  std::uint32_t flagged = 0;  // bit k: result k is degenerate or was substituted
  std::uint32_t reserved2 = 0;
  std::uint32_t segment = 0;  // 1 after a polyline evaluation over a degenerate segment
};

// Results of the request's accessors: success is 0 here, not 1.
inline constexpr int kRequestOk = 0;
inline constexpr int kRequestRefused = -1;

class EvalRequest {
 public:
  EvalRequest() = default;
  ~EvalRequest();  // releases the sub-request chain, then the cache
  EvalRequest(const EvalRequest&) = delete;
  EvalRequest& operator=(const EvalRequest&) = delete;

  void setMode(std::uint32_t mode) { mode_ = mode; }
  std::uint32_t mode() const { return mode_; }
  void setFlags(std::uint32_t flags) { flags_ = flags; }
  void addFlags(std::uint32_t flags) { flags_ |= flags; }
  std::uint32_t flags() const { return flags_; }

  // Copies count values: kRequestOk; kRequestRefused (nothing changed) for a null array or count outside 0..9.
  int setParameters(const double* values, int count);
  double* parameters() { return parameters_; }
  const double* parameters() const { return parameters_; }
  // Copies the first count parameters out: kRequestOk; kRequestRefused for a count outside 0..9 or a null array.
  int getParameters(int count, double* out) const;

  void clearResults();  // status words and results to zero; every evaluator calls it first
  // Vector k of dimension d: element k * d of the results.
  double* result(int k, int d) { return results_ + k * d; }
  const double* result(int k, int d) const { return results_ + k * d; }
  int copyResult(int k, int d, double* out) const;  // kRequestOk
  // Set bits among the 16 flag bits; kRequestRefused for no flags or a bit above 0x8000.
  int resultCount() const;
  EvalStatus& statusBlock() { return status_; }
  const EvalStatus& statusBlock() const { return status_; }
  bool isDegenerate(std::uint32_t mask) const { return (mask & (status_.degenerate | status_.flagged)) != 0; }
  bool isFlagged(std::uint32_t mask) const { return (mask & status_.flagged) != 0; }

  EvalCache* cache() const { return cache_; }
  // The cache when the object of that id filled it, else null (the evaluator then replaces
  // it: one request may serve several objects in turn). The caller compares the generation.
  EvalCache* cacheFor(std::uint64_t objectId) const { return cache_ && cache_->ownerId == objectId ? cache_ : nullptr; }
  void setCache(EvalCache* cache);  // releases the previous one

  EvalRequest* subRequest() const { return sub_; }
  void ensureSubRequest();               // a zeroed sub-request when there is none (null when memory is short)
  void setSubRequest(EvalRequest* sub);  // releases the previous one, owns the new one
  EvalRequest* takeSubRequest();         // the caller owns it again; the slot is left empty

 private:
  std::uint32_t mode_ = 0;
  std::uint32_t flags_ = 0;
  double parameters_[kEvalParameterCount] = {};
  EvalStatus status_;
  double results_[kEvalResultDoubles] = {};
  EvalCache* cache_ = nullptr;  // owned
  EvalRequest* sub_ = nullptr;  // owned
};

// Lends a request as another's sub-request for a scope and always takes it back, also on an
// early return.
class LentSubRequest {
 public:
  LentSubRequest(EvalRequest& outer, EvalRequest* lent) : outer_(outer) { outer_.setSubRequest(lent); }
  ~LentSubRequest() { outer_.takeSubRequest(); }
  LentSubRequest(const LentSubRequest&) = delete;
  LentSubRequest& operator=(const LentSubRequest&) = delete;

 private:
  EvalRequest& outer_;
};

}  // namespace kx

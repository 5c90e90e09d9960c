// Vertex-list curves and the 3-D polyline: the carriers of point lists in the object model.
// Every vertex carries its point, a parameter, a flags word, a result word and a block of data
// values whose size the creator chooses (the point projection writes its results there).
#pragma once

#include <cstdint>
#include <memory>

#include "model/geo_object.h"
#include "region/region_list.h"

namespace kx {

// One vertex, allocated as one block with its point values and then its data values; chained
// into its curve's vertex list through the list header.
struct VertexRecord : ListLink<VertexRecord> {
  void* word = nullptr;  // fourth word of the list header
  void*& listWord() { return word; }
  std::uint32_t vertexFlags = 0;  // 0x1 a projection result is stored, 0x10000 its normal must be recomputed
  std::int32_t result = 0;        // element tag of the projection
  double* point = nullptr;        // x, y, z in the same block
  double parameter = 0;
  double* data = nullptr;  // in the same block after the point; null without data values
};

// A record with pointCount point values and dataCount data values (negative counts as 0), all
// zero; null when both are 0 or memory is short. Freed with vertexRecordFree.
VertexRecord* vertexRecordCreate(int pointCount, int dataCount);
void vertexRecordFree(VertexRecord* record);

class kx_C_vtx : public virtual kx_C {
 public:
  kx_C_vtx() = default;
  ~kx_C_vtx() override;
  kx_C_vtx(const kx_C_vtx&) = delete;
  kx_C_vtx& operator=(const kx_C_vtx&) = delete;

  // The vertex parameter t as span parameter: status 0, or kGeoFailed (result 0.0) without vertices.
  double toSpanParameter(double t, std::int32_t* status) override;

  // n null entries: kGeoOk, or kGeoFailed when memory is short (the count then stays 0).
  int reserveVertices(int n);
  int setVertex(int i, VertexRecord* record);  // kGeoOk, or kGeoFailed outside the table
  void releaseVertices();                      // table and records freed, count 0

  int vertexCount() const { return vertexCount_; }
  // Accessors: null, 0.0 or kGeoFailed for an index outside the table.
  VertexRecord* vertex(int i) const;
  double* vertexPoint(int i) const;
  double* vertexDataPointer(int i) const;
  double vertexParameter(int i) const;
  double* vertexParameterAddress(int i) const;
  int setVertexParameter(int i, double value);
  int setVertexValues(int i, int count, const double* values);  // into the point values
  int getVertexData(int i, int count, double* out) const;       // kGeoFailed also for a vertex without data
  int setVertexData(int i, int count, const double* values);

 protected:
  VertexRecord* chainVertex(VertexRecord* record);  // to the front of the vertex list

 private:
  std::int32_t vertexCount_ = 0;
  std::unique_ptr<VertexRecord*[]> table_;  // entry i is vertex i; the records are owned by list_
  VertexRecord* list_ = nullptr;            // every record of this curve, newest first
};

// The piecewise-linear curve through its vertices: span i runs from vertex i to vertex i + 1.
class kx_CD3_p1 : public kx_C_D3, public kx_C_vtx {
 public:
  // n vertices with dataCount data values each, all zero. Never fails visibly: without memory
  // the polyline has no vertices and every accessor refuses.
  explicit kx_CD3_p1(int n = 0, int dataCount = 0);

  TypeTriple getType(TypeTriple* out = nullptr) const override { return answer({1, 3, 1}, out); }
  void destroy() override { delete this; }

  int setVertexPoint(int i, double x, double y, double z);

  // kGeoOk (also with degenerate results, reported in the status words), kEvalFailed for fewer
  // than two vertices or a missing vertex.
  int evaluate(EvalRequest& request) override;
  int evaluateSpan(EvalRequest& request, std::uint32_t flags, int span, double fraction);
  // Adds the vector area about reference (null: origin) to out, then halves out: kGeoOk, or
  // kGeoFailed for a missing vertex. Callers pass a zero vector.
  int areaVector(const double* reference, double* out) override;
  // The nearest point (derivative untouched): 0, 1 when the bound lies below the distance found
  // (the result is filled all the same), kGeoFailed without vertices.
  int closestPoint(const double* bound, const double* point, CurveClosestPoint* out) override;

 private:
  void initVertices(int n, int dataCount);
};

}  // namespace kx

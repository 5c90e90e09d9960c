// Fixtures of the edge-curve tests: the sample job's blade sheets as surface records and files (their knots
// optionally stretched), hubs about z built from their axis point, and the generator's own evaluation of the
// blade's section and sheet boundaries as the independent truth.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "examples/generator/sector_job.h"
#include "fillet/platform_surface.h"
#include "geom/polyline3d.h"
#include "nurbs/surface_record.h"
#include "tests/cycle/scratch_files.h"
#include "tests/fillet/platform_files.h"

namespace kx::blade_test {

using sector_job::Sheet;
using sector_job::Vec3;

// The sample job's files, written once per test program; false when they could not be written.
inline const testing::ScratchDir& sampleJobDir() {
  static testing::ScratchDir dir;
  return dir;
}
inline bool sampleJobWritten() {
  static const bool written = sector_job::writeSectorJob(sampleJobDir().path.string()) == 0;
  return written;
}
inline std::string sampleJobFile(const char* name) {
  return (sampleJobDir().path / sector_job::kFolder / name).string();
}

// The blade's sheets in file order: pressure side, trailing cap, suction side, leading cap.
inline constexpr int kUpper = 0;
inline constexpr int kLower = 2;

// The sheet with both knot vectors stretched by the factor: the same surface over other parameters.
inline Sheet stretched(Sheet s, double factor) {
  for (double& k : s.knotsU) k *= factor;
  for (double& k : s.knotsV) k *= factor;
  return s;
}

inline std::vector<Sheet> bladeSheets(double knotFactor = 1.0) {
  std::vector<Sheet> out = sector_job::bladeSheets();
  for (Sheet& s : out) s = stretched(s, knotFactor);
  return out;
}

inline SurfaceRecordNet netOf(const Sheet& s) {
  SurfaceRecordNet n;
  n.orderU = s.orderU;
  n.orderV = s.orderV;
  n.countU = s.countU;
  n.countV = s.countV;
  n.knotsU = s.knotsU;
  n.knotsV = s.knotsV;
  for (const Vec3& p : s.points) n.points.insert(n.points.end(), p.begin(), p.end());
  if (s.rational) {
    n.rationalU = n.rationalV = 1;
    n.weights = s.weights;
  }
  return n;
}

inline SurfaceRecord recordOf(const SurfaceRecordNet& net) {
  SurfaceRecord r;
  r.net = net;
  return r;
}

inline std::vector<SurfaceRecordNet> netsOf(const std::vector<Sheet>& sheets) {
  std::vector<SurfaceRecordNet> out;
  for (const Sheet& s : sheets) out.push_back(netOf(s));
  return out;
}

// The generator's point at the fractions (u, v) of the sheet's knot range.
inline Vec3 sheetAt(const Sheet& s, double u, double v) {
  const double u0 = s.knotsU.front(), u1 = s.knotsU.back(), v0 = s.knotsV.front(), v1 = s.knotsV.back();
  return sector_job::sheetPoint(s, u0 + u * (u1 - u0), v0 + v * (v1 - v0));
}

// The blade's section (its points at the root, as (y, z)) sampled densely by the generator, closed.
inline std::vector<std::array<double, 2>> sectionSamples(int perSheet = 1000) {
  std::vector<std::array<double, 2>> out;
  for (const Sheet& s : sector_job::bladeSheets())
    for (int k = 0; k < perSheet; ++k) {
      const Vec3 p = sheetAt(s, static_cast<double>(k) / perSheet, 0.0);
      out.push_back({p[1], p[2]});
    }
  out.push_back(out.front());
  return out;
}

// Distance in the (y, z) plane from q to the closed sample chain, and the nearest chain point.
inline double sectionDistance(const std::vector<std::array<double, 2>>& chain, const double q[2], double near[2]) {
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 1; i < chain.size(); ++i) {
    const auto& a = chain[i - 1];
    const auto& b = chain[i];
    const double ab[2] = {b[0] - a[0], b[1] - a[1]};
    const double len2 = ab[0] * ab[0] + ab[1] * ab[1];
    const double t = len2 > 0.0 ? std::clamp(((q[0] - a[0]) * ab[0] + (q[1] - a[1]) * ab[1]) / len2, 0.0, 1.0) : 0.0;
    const double p[2] = {a[0] + t * ab[0], a[1] + t * ab[1]};
    const double d = std::hypot(q[0] - p[0], q[1] - p[1]);
    if (d < best) {
      best = d;
      near[0] = p[0];
      near[1] = p[1];
    }
  }
  return best;
}

// A hub cylinder of radius 100 about z, z from -60 to 60, described from the axis point given.
inline PlatformPtr cylinderHub(const double axisPoint[3]) {
  PlatformPtr hub(platformCreate());
  hub->kind = 1;
  for (int k = 0; k < 3; ++k) hub->origin[k] = axisPoint[k];
  hub->direction[0] = hub->direction[1] = 0.0;
  hub->direction[2] = 1.0;
  if (platformSetAxisFrames(hub.get()) < 0) return nullptr;
  const double generator[6] = {100.0, 0.0, 60.0, 100.0, 0.0, -60.0};
  PolylinePtr line(polylineFromPoints(generator, 2));
  if (!line || platformSetMeridian(hub.get(), line.get()) < 0) return nullptr;
  return hub;
}

// The distance from p to the segment a-b.
inline double segmentDistance(const double* p, const Vec3& a, const Vec3& b) {
  double ab[3], ap[3], len2 = 0.0, t = 0.0;
  for (int k = 0; k < 3; ++k) {
    ab[k] = b[static_cast<std::size_t>(k)] - a[static_cast<std::size_t>(k)];
    ap[k] = p[k] - a[static_cast<std::size_t>(k)];
    len2 += ab[k] * ab[k];
    t += ab[k] * ap[k];
  }
  t = len2 > 0.0 ? std::clamp(t / len2, 0.0, 1.0) : 0.0;
  double d2 = 0.0;
  for (int k = 0; k < 3; ++k) d2 += (ap[k] - t * ab[k]) * (ap[k] - t * ab[k]);
  return std::sqrt(d2);
}

}  // namespace kx::blade_test

// Profiles: guide curves in the XY plane with an optional height per vertex, parameterised by
// the cumulative XY length, singly linked into lists. ProfileBins: the XY boxes of equal
// parameter steps along a profile.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "geom/segment2d.h"

namespace kx {

using Point2 = std::array<double, 2>;

inline constexpr int kProfileFileNameChars = 260;  // 259 characters and the terminator

struct Profile {
  double paramStart = 0.0;
  double paramEnd = 0.0;
  double fitLow = 0.0, fitHigh = 0.0;  // offset range kept for the owner; 0 when made
  std::int32_t count = 0;              // vertices, at least 1
  char fileName[kProfileFileNameChars] = {};
  Point2* points = nullptr;  // the vertices; the caller's array unless ownsPoints is 1
  std::unique_ptr<double[]> params;
  std::unique_ptr<double[]> z;  // null for a flat profile
  std::uint32_t ownsPoints = 0;
  char kind = 'p';
  Profile* next = nullptr;  // owned by the list

  std::unique_ptr<Point2[]> ownedPoints;  // holds points when ownsPoints is 1
};

// One parameter interval (from, to) along a drive profile.
struct ParamInterval {
  double from, to;
};

// An XY box: xmin, ymin, xmax, ymax.
using XYBox = std::array<double, 4>;

struct ProfileBins {
  std::int32_t count = 0;
  std::unique_ptr<XYBox[]> bins;
};

// Parameters from 0 by XY length; the caller keeps its points array (see profileAdoptPoints).
// Null for count < 1 or on allocation failure.
Profile* profileCreate(const Point2* points, int count, char kind);
// Profile and its points array in one: the profile releases them.
void profileAdoptPoints(Profile* profile, std::unique_ptr<Point2[]> points);
// Releases every profile of the chain; null allowed.
void profileFree(Profile* list);

struct ProfileDeleter {
  void operator()(Profile* list) const { profileFree(list); }
};
using ProfilePtr = std::unique_ptr<Profile, ProfileDeleter>;

// Results of the profile evaluations: an index where stated, else kProfileOk.
inline constexpr int kProfileOk = 1;
inline constexpr int kProfileFailed = -1;

// Point (and z, when the profile has heights) at t: the index of the segment start, or
// kProfileFailed for t outside the range by more than 1e-5.
int profileEvaluate(const Profile* profile, double t, double* outPoint, double* outZ);
// Unit XY direction at t: kProfileOk, or kProfileFailed (fewer than two vertices, no length, a degenerate end).
int profileTangent(const Profile* profile, double t, double* outDir);
// Reverses vertices and heights; parameters mirrored within [paramStart, paramEnd].
void profileReverse(Profile* profile);
double profileLength3D(const Profile* profile);
// The count - 1 segments in an array with room for max(minCount, count); null on failure.
std::unique_ptr<Segment2D[]> profileToSegments(const Profile* profile, int minCount, int* outCount);
// 1 when the profile runs through the contour's segment starts in order, -1 in the opposite
// order, 0 otherwise. A profile of n vertices for n segments is a closed contour whose vertex 0
// stands for vertex n.
int profileMatchBoundary(const Profile* profile, const Segment2D* segments, int segmentCount);
// Two vertices through p0 and p1 (3D points) with their heights. Null on failure.
Profile* profileFromSegment(const double* p0, const double* p1);

// Boxes of steps of the parameter range (or of the span of the intervals, when given), widened
// by margin. Null for fewer than two vertices, on allocation failure or when the profile cannot
// be evaluated over the range.
ProfileBins* profileBuildBins(const Profile* profile, double margin, const ParamInterval* intervals, int intervalCount,
                              double step);
void profileBinsFree(ProfileBins* bins);

}  // namespace kx

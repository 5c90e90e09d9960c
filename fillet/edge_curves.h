// The blade's edge curves, where the fillet paths are cut back: read from two profile files or taken
// from the boundaries of two blade surfaces, the closest pair put first, and moved over the blade along
// its surface normals toward the paths.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "geom/polyline3d.h"

namespace kx {

struct CurveOnSurface;
struct PathPointList;
struct PlatformSurface;

// The polylines of the lead file followed by those of the trail file. Null when either file gives
// nothing (the first list is freed then).
PolylineNode* edgeCurvesFromFiles(const char* leadFile, const char* trailFile);

// Edge curves from the blade's exchange file: two blade surfaces are picked (bladeSurfacesPick), each is
// sampled along the direction that runs along the hub, and the two boundaries across it of both
// surfaces become curves, thinned (length limit 10, deviation 0.01), in the order B at 1, A at 1, B at
// 0, A at 0. Null, silently, when the file cannot be read or holds an invalid surface or fewer than
// two surfaces; null with message 6208 "* Problems creating curves" when a surface cannot be sampled;
// null when memory runs out.
PolylineNode* edgeCurvesAuto(const char* surfaceFile, const PlatformSurface* hub);

// A new list: copies of the pair (a, b), b after a, whose b starts nearest to a (the first of equals),
// then copies of the others in their order. The input list is freed. A list of fewer than two curves
// comes back as it is; null (the input freed) when memory runs out.
PolylineNode* edgeCurvesClosestPairFirst(PolylineNode* list);

// The unit direction from the nearest point of the nearest other curve of the list (ties within 1e-5
// go to the first) to the middle of curve (by parameter). self is curve's node in the list, left out of
// the search. 1; -1 when there is no other curve with points, or the two lie within 1e-5 there (two
// sheets meeting at an edge give no side).
int edgeReferenceDirection(const PolylineNode* edges, const PolylineNode* self, const Polyline3D* curve, double d[3]);

// Turns the curve's normals to one side: a point has a normal (normalFlags 1) when a component is at
// least 1e-5 in magnitude; the first such is turned to agree with d, each later one with the one before.
// Points before the first and after the last take those normals; the points of an inner run without
// normals turn from the normal before it toward the one after it by their share of the run's arc
// length. 1; -1 when no point has a normal (nothing changed but the flags).
int curveOnSurfaceOrientNormals(const double d[3], CurveOnSurface* c);

// Moves every edge curve over the blade by dist along its surface normals, turned away from the nearest
// other edge curve, or, with a path of two points or more, toward the side whose offset comes nearer to
// the path. Curves under 6 points are densified (step 1.0) first; one that would get 10,000 points or
// more is refused with a message. 1 with every curve replaced by its
// offset; -1 with every curve unchanged when a curve cannot be laid on the file's surfaces, has no other
// curve to take its side from, or has no normal, or when memory runs out; 0 for a null list.
int edgeCurvesOffsetOnBlade(PolylineNode* edges, const char* surfaceFile, double dist, const PathPointList* path);

// The curves a run has laid on its blade file, as the projection gave them. A curve's projection is a function of its
// points and the file alone, so a later offset of the same curves (the feed sections' working edges) takes them from
// here instead of projecting again. Written by the offsets of one run, on the driver's thread; cleared with the run.
struct EdgeLays {
  struct Lay;
  std::string file;
  std::vector<std::unique_ptr<Lay>> lays;
  EdgeLays();
  ~EdgeLays();
  EdgeLays(const EdgeLays&) = delete;
  EdgeLays& operator=(const EdgeLays&) = delete;
};

// edgeCurvesOffsetOnBlade with the lays of the run: a curve whose points equal a lay's takes its projection,
// the others are projected and kept there (not in verbose mode, whose projections send messages). The
// result and the curves are those of the call without lays (when the lays hold every curve the file is
// not read again, and the host's stop is asked once); null lays are allowed.
int edgeCurvesOffsetOnBlade(PolylineNode* edges, const char* surfaceFile, double dist, const PathPointList* path,
                            EdgeLays* lays);

// 1 when every point of every curve lies within one box diagonal of the box (a null list included), 0
// when one lies farther out or is not a number: such a file describes no edge of the part.
int edgeCurvesWithinBox(const PolylineNode* edges, const double* boxMin, const double* boxMax);

}  // namespace kx

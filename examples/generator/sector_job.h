// The sample blade job: an impeller sector about Z (a cylindrical hub patch, one blade standing along +X, its two
// neighbours) written as exchange-format surfaces, binary STL and a side profile. It carries its own B-spline
// evaluator and writers, so the files are a truth independent of the module's readers and evaluators.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace kx::sector_job {

enum class BladeShape {
  kStraight,  // the symmetric section extruded along X
  kTwisted,   // cambered, thinning and turning from root to tip
};

enum class HubShape {
  kRound,         // the hub of revolution about Z
  kPlane,         // the plane x = hubRadius
  kRuled,         // straight rulings between two curved boundaries
  kOblique,       // straight rulings between two arcs whose centres lean from Z: an oblique cone
  kTwistedRuled,  // straight rulings across Y between two boundaries along Z of different polynomials: twisted
};

enum class ShroudShape {
  kNone,
  kPlane,         // perpendicular to the blade
  kTiltedPlane,   // leaning along Z
  kRound,         // a cylinder about Z
  kTwistedRuled,  // straight rulings across Y between two boundaries along Z of different polynomials: twisted
};

// The job's constants. The committed keyword files repeat the tool, holder and clearance values.
struct JobTable {
  // Hub: a cylinder about Z, over +-hubHalfAngle about +X, from hubZMin to hubZMax.
  double hubRadius = 100.0;
  double hubHalfAngleDeg = 40.0;
  double hubZMin = -60.0;
  double hubZMax = 60.0;
  // Hub of revolution: the radius at height z is hubRadius + hubSlope z + hubCurve z^2 (both 0: the cylinder).
  // Exact rational arcs about Z while hubCurve is 0; a bicubic fit within kHubFitTolerance otherwise.
  double hubSlope = 0.0;
  double hubCurve = 0.0;
  // Blade: a symmetric section in the YZ plane (chord along Z, thickness along Y) extruded along +X.
  double bladeRootX = 95.0;
  double bladeTipX = 160.0;
  double chordHalf = 40.0;          // the section spans z = -chordHalf .. +chordHalf
  double thicknessHalf = 5.0;       // and y = -thicknessHalf .. +thicknessHalf
  double sideEndZ = 35.0;           // where the sides meet the caps
  double sideBow = 2.0;             // how far the sides' inner control points stand out beyond their ends
  double neighbourAngleDeg = 25.0;  // the neighbours: the blade turned about Z by +- this angle
  // Tool (*FRTYP, *FRRADIUS) and the holder from tool data: the cutter sticks out totalToolLength from the tip,
  // then holder section 2 (length2, diameter2), then section 1 (length1, diameter1).
  int toolType = 1;
  double toolRadius = 4.0;
  double totalToolLength = 45.0;
  double length1 = 40.0;
  double length2 = 20.0;
  double diameter1 = 30.0;
  double diameter2 = 16.0;
  // The holder of the colliding job: short and wide, so it reaches the part.
  double collideTotalLength = 8.0;
  double collideDiameter1 = 80.0;
  double collideDiameter2 = 60.0;
  // *SICHEBENE: the clearance radius about X, above every part point plus the tool.
  double clearance = 150.0;
  // Largest distance of an STL facet from its surface.
  double chordError = 0.002;

  // ---- Variant shapes: the twisted blade ----
  // kStraight is the extruded symmetric section above; kTwisted has a circular-arc camber line over the same chord
  // (z = -chordHalf .. chordHalf at the root), round edges, a thickness falling from root to tip and a stagger
  // turning about X from root to tip (0 at the root).
  BladeShape bladeShape = BladeShape::kStraight;
  double camberRise = 6.0;  // the camber line's middle stands this far toward -Y from the chord
  double rootThickness = 9.0;
  double tipThickness = 5.0;
  double noseRadius = 2.5;  // the leading edge, at -Z
  double tailRadius = 1.5;  // the trailing edge, at +Z
  double staggerTurnDeg = 15.0;

  // ---- Variant shapes: planar and ruled hubs, shrouds ----
  HubShape hubShape = HubShape::kRound;
  // Ruled hub: straight rulings across Y (y = -+ruledHalfWidth) between two cubic boundaries along Z bowed toward
  // -X, over hubZMin .. hubZMax about x = hubRadius. ruledOrder picks how the file writes the net: bit 0 swaps u
  // and v, bit 1 runs the boundaries from hubZMin up, bit 2 writes the +Y boundary first.
  double ruledHalfWidth = 50.0;
  int ruledOrder = 0;
  // Oblique hub: straight rulings between the arc of radius obliqueLowRadius about Z at hubZMin and the arc of
  // radius obliqueHighRadius about (obliqueCentreX, obliqueCentreY, hubZMax), each in its plane z = const over
  // +-hubHalfAngle about +X, the rulings joining points of equal angle. An oblique cone, no surface of revolution: its
  // circles' centres lie on a line leaning from Z, its circles stay level. The arcs are its boundaries; in the default
  // order u runs along them from -Y to +Y and v along the rulings from hubZMin up. ruledOrder: bit 0 swaps u and v,
  // bit 1 runs the arcs from +Y, bit 2 writes the upper arc first.
  double obliqueLowRadius = 96.0;
  double obliqueHighRadius = 104.0;
  double obliqueCentreX = -3.0;
  double obliqueCentreY = 4.0;
  // Twisted ruled hub: straight rulings along Y between x = twistedLow(z) at y = -twistedHalfWidth and
  // x = twistedHigh(z) at y = +twistedHalfWidth (polynomials c0 + c1 z + c2 z^2), z from hubZMin to hubZMax. Written
  // exactly, two control points along the rulings and a cubic Bezier along Z; ruledOrder as for the ruled hub.
  std::array<double, 3> twistedLow{98.0, 0.2, 0.0};
  std::array<double, 3> twistedHigh{96.0, 0.3, 0.0015};
  double twistedHalfWidth = 85.0;
  ShroudShape shroudShape = ShroudShape::kNone;
  // Planar shroud x = shroudX + shroudSlope z (kPlane: no slope); the revolved one a cylinder of radius shroudX
  // about Z. The shroud spans the hub's extent; the blade must reach past it (bladeTipX).
  double shroudX = 150.0;
  double shroudSlope = 0.25;
  bool shroudReversed = false;  // the shroud's sheet written the other way round: its normal flips
  // Twisted ruled shroud: as the twisted ruled hub, x = shroudLow(z) at y = -shroudHalfWidth and x = shroudHigh(z) at
  // y = +shroudHalfWidth; shroudOrder picks how the file writes it, with the bits of ruledOrder.
  std::array<double, 3> shroudLow{158.0, 0.25, 0.0};
  std::array<double, 3> shroudHigh{160.0, 0.2, 0.0008};
  double shroudHalfWidth = 70.0;
  int shroudOrder = 0;

  // ---- The mirror image ----
  // Bit a (0 x, 1 y, 2 z) set: the files are written reflected in the coordinate plane through the origin across
  // axis a, as a job's files mirrored by hand would be: the surfaces' control points, the STL vertices (their
  // winding turned when the reflections are odd in number, so the facets stay counter-clockwise seen from outside)
  // and the side profile's point. The sheet functions below give the part unreflected.
  unsigned reflectAxes = 0;
};
inline constexpr JobTable kJob{};

// The hubs of revolution. Their blade roots go deeper, so that the blade enters the hub along its whole section.
inline constexpr JobTable kConeJob = [] {
  JobTable t;
  t.hubSlope = 0.25;
  t.bladeRootX = 85.0;
  return t;
}();
// The job make run computes: the twisted, cambered blade over the cone.
inline constexpr JobTable kTwistedConeJob = [] {
  JobTable t = kConeJob;
  t.bladeShape = BladeShape::kTwisted;
  return t;
}();
inline constexpr JobTable kCurvedJob = [] {
  JobTable t = kConeJob;
  t.hubCurve = 0.004;
  return t;
}();
// Largest distance of a fitted hub (hubCurve not 0) from its surface of revolution.
inline constexpr double kHubFitTolerance = 1e-5;
// The hub's radius at height z.
inline double hubRadiusAt(const JobTable& t, double z) { return t.hubRadius + t.hubSlope * z + t.hubCurve * z * z; }
// A boundary polynomial c0 + c1 z + c2 z^2 of the twisted ruled sheets.
inline double polynomialAt(const std::array<double, 3>& c, double z) { return c[0] + (c[1] + c[2] * z) * z; }

// The folder the files go to, below the one given, and the names of the files in it.
inline constexpr const char* kFolder = "sector";
// The folders of the cone's, the twisted blade's over the cone and the curved meridian's jobs.
inline constexpr const char* kConeFolder = "sector_cone";
inline constexpr const char* kTwistedConeFolder = "sector_twisted_cone";
inline constexpr const char* kCurvedFolder = "sector_curved";
inline constexpr const char* kHubFile = "hub.tqd";
inline constexpr const char* kBladeFile = "blade.tqd";
inline constexpr const char* kNeighboursFile = "neighbours.tqd";
inline constexpr const char* kPartStlFile = "part.stl";
inline constexpr const char* kNeighboursStlFile = "neighbours.stl";
inline constexpr const char* kSideProfileFile = "side.prf";
// Written only for a table with a shroud; the shroud is then part of part.stl too.
inline constexpr const char* kShroudFile = "shroud.tqd";

using Vec3 = std::array<double, 3>;

// A tensor-product rational B-spline sheet: control point (i, j) at i * countV + j, Euclidean with its weight.
struct Sheet {
  int orderU = 0;
  int orderV = 0;
  int countU = 0;
  int countV = 0;
  std::vector<double> knotsU;
  std::vector<double> knotsV;
  std::vector<Vec3> points;
  std::vector<double> weights;
  bool rational = false;
};

// The surfaces of the job. The blade's sheets run around the section (u) and from root to tip (v), in the order
// pressure side, trailing cap, suction side, leading cap: each ends where the next begins, and dS/du x dS/dv points
// out of the blade. The table's bladeShape picks the straight or the twisted blade.
Sheet hubSheet(const JobTable& t = kJob);
// The hub the table's hubShape picks (hubSheet for kRound), and its shroud (kNone: no sheets).
Sheet platformHubSheet(const JobTable& t = kJob);
std::vector<Sheet> shroudSheets(const JobTable& t = kJob);
std::vector<Sheet> bladeSheets(const JobTable& t = kJob);
// The blade sheets turned about Z by the angle (degrees).
std::vector<Sheet> turnedAboutZ(const std::vector<Sheet>& sheets, double angleDeg);
std::vector<Sheet> neighbourSheets(const JobTable& t = kJob);

// The point of the sheet at (u, v), both in its knot range.
Vec3 sheetPoint(const Sheet& s, double u, double v);
// Each sheet triangulated on an n x n grid of its knot range, two triangles a cell (corners a, b, c and
// a, c, d of the cell's corners in order around it).
std::vector<std::array<double, 9>> sheetGridTriangles(const std::vector<Sheet>& sheets, int n);

// The point reflected in the planes the bits of reflectAxes name (see JobTable::reflectAxes).
Vec3 reflectedPoint(const Vec3& p, unsigned reflectAxes);

// Writes hub.tqd, blade.tqd, neighbours.tqd, part.stl, neighbours.stl, side.prf (and shroud.tqd) into <folder>/<sub>/,
// everything turned about Z by turnDeg degrees (180: the blade stands along -X, on the axis's other side), then
// reflected as the table's reflectAxes say.
// 0 on success; -1 when the folder cannot be made; -2 when a file cannot be written.
int writeSectorJob(const std::string& folder, const JobTable& t = kJob, double turnDeg = 0.0,
                   const char* sub = kFolder);

}  // namespace kx::sector_job

// The set-up steps of the fillet computation: the blade models, the contact model, the side of the
// blade the profile lies on, the side the levels are offset to, and the tool-assembly files.
#pragma once

#include "geom/polyline3d.h"

namespace kx {

struct FacetModel;
struct FilletRunState;
struct PlatformSurface;
struct ToolAssemblyFiles;

// Converts the blade's exchange-format file into "blade.3df" of the temporary directory (through the
// second conversion module when *TQDFACLEN is not 0, falling back to the first) and loads it into
// two copies of the part model's record with facets of their own: bladeModel of s in the calculation
// frame and bladeModelLocal mapped into the frame of its hub platform. 1, or -1 for an empty name or one
// beginning with a blank, when both conversions fail, or when a copy or a load fails (the models made
// so far stay in s; they never hold the part's facets).
int bladeModelsLoad(FilletRunState& s, FacetModel* partModel, const char* surfaceFile);
// bladeModelsLoad in two steps. The records: 1, or -1 when memory runs out. Loading the part's facets
// afterwards changes only what the blade's own load replaces (facets, box, grid, chain), so the records
// may be taken before it.
int bladeModelsCopy(FilletRunState& s, const FacetModel* partModel);
// The conversion and the loads into the records, reading nothing of the part model: they may run beside
// the part's load. 1 or -1 as bladeModelsLoad.
int bladeModelsFill(FilletRunState& s, const char* surfaceFile);
// The profile file as thin facets into contactModel of s (its cutter grown by the horizontal
// allowance's excess) and its first profile as contactGuide. -1 for an empty name or one
// beginning with a blank, else 1: a file that does not load leaves the model empty, the guide null.
int contactModelLoad(FilletRunState& s, const char* profileFile, FacetModel* partModel);
// The largest distance of a triangle vertex from the x axis; 0.0 without triangles.
double contactModelMaxRadius(const FacetModel* model);
// +1 when the profile file's first point lies nearer the blade box's low x end than its high one,
// -1 otherwise; 0 when the file gives no point.
int profileSideOfBlade(const char* profileFile, const FacetModel* bladeModel);
// The sign of the offset that moves the levels away from the blade onto the profile's side: +1 or -1
// (-1 for side 0).
int offsetSideSign(const PlatformSurface* hub, const FacetModel* bladeModel, int side);
// Lengthens both ends of every edge curve; nothing for a null list.
void edgeCurvesExtend(PolylineNode* list, double length);
// The tool contour, head check, obstacle files and clearances of the builder with extension, each
// empty file name falling back to the next one given: head to the part file, holder to head,
// extension to holder, shank to the part file.
void toolAssemblyFilesFill(ToolAssemblyFiles* files);

}  // namespace kx

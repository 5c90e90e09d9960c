// Named 2D contours of holder, extension and head read from an exchange file ("Contour" objects with
// "L" and "A" elements) into a list of profiles, arcs linearised to a chord tolerance.
#pragma once

#include "geom/containers.h"
#include "geom/mat4.h"
#include "geom/profile.h"

namespace kx {

// The contour coordinate system of the exchange files: origin and three axes, set by the variables
// "Cs_o", "Cs_x", "Cs_y" and "Cs_z" and kept from file to file for the life of the process (nothing
// resets them), and the matrix built from them. Written only by the reader, on the computation's
// thread while the tool assembly is set up; never read in parallel.
struct ToolContourFrame {
  double origin[3] = {0.0, 0.0, 0.0};
  double xAxis[3] = {1.0, 0.0, 0.0};
  double yAxis[3] = {0.0, 1.0, 0.0};
  double zAxis[3] = {0.0, 0.0, 1.0};
  Mat4 matrix = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
};
ToolContourFrame& toolContourFrame();

// Outcome of readToolContours.
inline constexpr int kToolContoursRead = 1;     // at least one contour
inline constexpr int kToolContoursNone = 0;     // a readable exchange file without contours
inline constexpr int kToolContoursFailed = -1;  // not opened, header rejected, syntax error, no memory

// Every "Contour" of the file as a profile of kind 'p' (x, y as points, z as heights, the contour's
// label in the file-name field, fitLow = "surface", fitHigh = "surface" - "depth"), in file order;
// `tol` is the chord tolerance of arcs. worldFlag non-zero maps the points through the mirror
// transform (flag 5) and into the tool frame and applies the contour coordinate system. With the
// mirror transform's flag 5 set and a negative orientation every profile is reversed.
// Null when the file cannot be opened or is no exchange file, or holds no contour (a contour without
// points gives no profile). A syntax error ends the reading with the contours before it and sends the
// shared syntax-error message; lack of memory ends it likewise, and so does a reading that passes
// 200,000 points (with a read-error message naming the file). `status` (optional) receives one of
// kToolContoursRead, kToolContoursNone, kToolContoursFailed; it is Failed whenever the file was not
// read to its end, even when contours came before the fault. Free the list with profileFree.
Profile* readToolContours(const char* file, double tol, int worldFlag, int* status = nullptr);

// Appends a (only while the list is empty) and b, each mapped as readToolContours says. 1, or 0 when
// an append fails.
int toolContourAddSegment(const double a[3], const double b[3], Point3List* points, int worldFlag);

// The arc from (xs, ys) around (xc, yc) to (xe, ye) at height z, counter-clockwise unless direction is
// '-', as chords whose sagitta is at most tol (steps of at least 0.001 rad, chords of at least 1e-5);
// the last point is the end point itself. A radius below 0.0001 adds nothing. 1, or 0 when an append fails.
int toolContourAddArc(Point3List* points, double tol, double xs, double ys, double xe, double ye, double z, double xc,
                      double yc, int worldFlag, char direction);

// A profile over the points (mapped by the contour coordinate system when worldFlag is set), owning
// its points and heights. Null for an empty list or when memory runs out.
Profile* toolContourToProfile(const Point3List* points, double surface, double depth, int worldFlag);

// "x,y,z" into v: kVectorParsed, or kVectorNoComma when a comma is missing (the components before it are stored). A
// component that is not a finite number leaves v's component unchanged.
inline constexpr int kVectorParsed = 1;
inline constexpr int kVectorNoComma = -1;
int toolContourParseVector(const char* text, double v[3]);

}  // namespace kx

// The work frames: tool frame, NC frame and calc scale, and the point and vector transforms between
// world (input files), calc (tool frame times the calc scale) and NC (NC frame, input units). Also the
// polyCs frame that the POLY facet loader maps vertices through.
#pragma once

#include "geom/mat4.h"

namespace kx {

// Process-wide. Written on the host's thread by the compute hook (definition mode) and the run set-up,
// before the computation's parallel loops; the transforms only read it and run in those loops.
struct WorkFrames {
  double calcScale;
  Mat4 toolFrameMatrix;  // rows 0..2 the axes, row 3 the origin: tool-frame coordinates to world
  Mat4 toolFrameInverse;
  Mat4 ncFrameMatrix;
  Mat4 ncFrameInverse;
  Mat4 toolToNc;  // toolFrameMatrix times ncFrameInverse
  Mat4 toolRotation;
  Mat4 toolRotationInverse;
  Mat4 ncRotation;
  Mat4 ncRotationInverse;
  Mat4 toolRotationToNc;
  Mat4 spareRotationA;  // identity; nothing changes them
  Mat4 spareRotationB;
  int framesValid;  // 1 after a successful updateFrameMatrices, 0 before and after a failed one
};

WorkFrames& workFrames();
// Back to the load-time state (identities, scale 1, not valid). For tests and a fresh process.
void resetWorkFrames();

// Frame from origin and axes (three doubles each, used unnormalised).
void setNcFrame(const double* origin, const double* xAxis, const double* yAxis, const double* zAxis);
void setToolFrame(const double* origin, const double* xAxis, const double* yAxis, const double* zAxis);
// Results of the frame functions below.
inline constexpr int kFramesUpdated = 1;
inline constexpr int kPolyFrameSet = 0;    // setPolyFrame: success is 0 there
inline constexpr int kFrameSingular = -1;  // a frame is singular or holds a non-finite element
inline constexpr int kCalcAxisOk = 1;
inline constexpr int kCalcAxisNoLength = -1;

// Derives the inverses and products; puts calcScale back to 1. kFramesUpdated, or kFrameSingular
// (framesValid then stays 0, what was computed before the failure stays).
int updateFrameMatrices();
void scaleCalcUnits(double factor);
int toolFrameEqualsNcFrame();  // 1 when every element agrees within 1e-5
int frameZAxesDiffer();        // 1 when a z-axis component differs by 1e-5 or more

// Points and vectors in place.
void worldToCalc(double* p);
void calcToWorld(double* p);
void calcToNc(double* p);
void worldVectorToCalc(double* v);
void calcVectorToNc(double* v);
// The unit tool axis of the calc frame in NC coordinates: kCalcAxisOk, or kCalcAxisNoLength (out then
// holds the unnormalised difference).
int calcToolAxisInNc(double* out);
void spareVectorTransform1(double* v);
void spareVectorTransform2(double* v);

// The polyCs frame. Process-wide, written on the host's thread before the computation; read by the
// POLY loader, possibly from worker threads.
struct PolyFrame {
  Mat4 matrix;
  Mat4 inverse;
};
const PolyFrame& polyFrame();
// kPolyFrameSet, or kFrameSingular (both matrices then stay the identity).
int setPolyFrame(const double* origin, const double* xAxis, const double* yAxis, const double* zAxis);
// The point mapped by the inverse polyCs matrix, in place.
void polyFrameMapPoint(double* point);

}  // namespace kx

// Vector operations of the shape-classification library (3 doubles each), with its own thresholds.
#pragma once

namespace kx {

// out = a x b (out may alias a or b).
void rbspCross(const double* a, const double* b, double* out);
double rbspLength(const double* v);
// Divides v in place by its length unless that is below 1e-12; returns the length.
double rbspNormalize(double* v);
// Angle in [0, pi]: 0 when either vector is shorter than 1e-12 or the cosine exceeds 0.9999999, pi
// when it is below -0.9999999.
double rbspAngle(const double* a, const double* b);
double rbspDistance(const double* a, const double* b);
// Foot of `point` on the line through `linePoint` along `direction` (not necessarily unit); returns
// the signed distance of the foot from linePoint along the line. A direction shorter than 1e-12
// leaves the foot at linePoint.
double rbspProjectOnLine(const double* point, const double* linePoint, const double* direction, double* foot);
// out = b - a (the reverse of vec3Sub).
void rbspSub(const double* a, const double* b, double* out);
// out = a sa + b sb.
void rbspCombine(const double* a, double sa, const double* b, double sb, double* out);
double dotProduct3(const double* a, const double* b);

}  // namespace kx

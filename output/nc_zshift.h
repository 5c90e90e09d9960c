// The tool-reference z shift of the NC output.
#pragma once

namespace kx {

// Stores the shift (a resolved tool reference); kept until the next parameter step sets it.
void ncSetZShift(double value);
double ncZShift();

}  // namespace kx

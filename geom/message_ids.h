// Numbers and levels of the numbered messages (geom/messages.h), shared by the cycle layer and the
// kernels below it. The host holds the texts for the numbers; each sender passes its own default text.
#pragma once

namespace kx::message_level {

inline constexpr int kInfo = 2;   // notes and warnings the run goes on after
inline constexpr int kError = 9;  // failures of a step

}  // namespace kx::message_level

namespace kx::message_id {

// Files and memory.
inline constexpr int kOutOfMemory = 2;      // "* Error: no memory", the curve approximation's number
inline constexpr int kFileRead = 333;       // "Error reading the file %s"
inline constexpr int kNoMemory = 334;       // "* Error: no memory"
inline constexpr int kMissingKbytes = 335;  // "* missing %d kbytes", after kNoMemory

// Tool description.
inline constexpr int kCornerAboveShank = 329;   // corner radius above the shank radius
inline constexpr int kNegativeAllowance = 330;  // allowance + radius below 0, set to 0

// Drive passes.
inline constexpr int kProfilePointMissing = 327;  // a profile point of a pass not found
inline constexpr int kNoPreselectMemory = 331;    // no memory for the facet preselection: run without it

// Run settings and set-up.
inline constexpr int kFramesNotInitialised = 502;  // NC/tool frames could not be set up
inline constexpr int kFramesIgnored = 503;         // ... and are not taken into account
inline constexpr int kOutputToolTip = 504;         // output of the tool tip
inline constexpr int kOutputToolCentre = 505;      // output of the tool centre
inline constexpr int kNoFacetFile = 509;           // no faceted model file named
inline constexpr int kMinStepCorrected = 514;      // smallest computing step corrected to %3.5f
inline constexpr int kMaxStepCorrected = 515;      // largest computing step corrected to %3.5f
inline constexpr int kConverterNotLoaded = 516;    // facet-conversion module %s not loaded
inline constexpr int kConversionFailed = 517;      // conversion of %s failed

// Surfaces.
inline constexpr int kSurfacePointEval = 568;  // "* Error: evaluating surf point"

// Fillet computation set-up.
inline constexpr int kMissingPolymesh = 5200;         // "* Error: Missing Polymesh file %s"
inline constexpr int kPlatformNotClassified = 5800;   // "* error, not rotational or planar"
inline constexpr int kRotationalSurfaceOk = 5801;     // "* rotational surface ok"
inline constexpr int kPlanarSurfaceOk = 5805;         // "* planar surface ok"
inline constexpr int kRuledSurfaceOk = 5806;          // "* ruled surface ok"
inline constexpr int kNoBladeSurfaces = 5802;         // "* no blade surfaces selected"
inline constexpr int kSpiralPaths = 5803;             // "* Spiral path calculation"
inline constexpr int kContactPaths = 5804;            // "* Contact path calculation"
inline constexpr int kPlatformDoesNotFit = 5164;      // "* platform surface does not fit to requirement"
inline constexpr int kCreatingCollisionModel = 6005;  // "* Creating collision model"

// Blade edge curves.
inline constexpr int kProblemsCreatingCurves = 6208;  // "* Problems creating curves": a blade surface not sampled

// Boundary in contact mode.
inline constexpr int kBoundaryOrientation = 702;  // the boundary's orientation cannot be decided
inline constexpr int kBoundaryContact = 703;      // the boundary cannot be computed in contact mode
inline constexpr int kBoundaryCutMemory = 704;    // no memory for cutting boundary and guide curve

// Offsets of the tool assembly's outlines.
inline constexpr int kHolderOffset = 777;
inline constexpr int kExtensionOffset = 778;
inline constexpr int kHeadOffset = 779;

// Tool-length analysis.
inline constexpr int kLengthExtendedBy = 5500;  // the extension, as a value
inline constexpr int kLengthReduced = 5504;     // current and reduced length
inline constexpr int kLengthExtended = 5505;    // current and extended length
inline constexpr int kLengthUnchanged = 5506;
// Warnings of a component hit, one block per analysis mode (0, 2, 3); + kLengthComponent*.
inline constexpr int kLengthWarnMode0 = 5510;
inline constexpr int kLengthWarnMode2 = 5520;
inline constexpr int kLengthWarnMode3 = 5530;
inline constexpr int kLengthComponentHead = 0;
inline constexpr int kLengthComponentHolder = 1;
inline constexpr int kLengthComponentExtension = 2;
inline constexpr int kLengthComponentOther = 3;
// The final report of a hit without extension: head, holder, extension, other part.
inline constexpr int kLengthHitHead = 5540;
inline constexpr int kLengthHitHolder = 5541;
inline constexpr int kLengthHitExtension = 5542;
inline constexpr int kLengthHitOther = 5543;

// Tool-assembly check.
inline constexpr int kTryToAvoid = 6011;  // "* Try to avoid"
// Links and retracts through the clearance.
inline constexpr int kUnsolvableRetract = 5501;      // "* Error: Unsolvable colliiso during retract"
inline constexpr int kNoCollisionFreeMacro = 6103;   // "* No Collision free macro possible"
inline constexpr int kStartpointInCollision = 5502;  // "* Starpoint in collision": an approach target
// Macro execution: no memory for the trace of an approach or retract; it runs untraced.
inline constexpr int kNoApproachCheckMemory = 763;  // "* Warnung: Kein Memory fuer Zustell-Kollisionstest"
// Tilt avoidance along a path.
inline constexpr int kHolderCollision = 6007;  // "* Tool holder Collision": a point left as a gap
inline constexpr int kStopCalculation = 6012;  // "* Stop calculation": the path is cut
// Machine-head avoidance.
inline constexpr int kBAxisChanged = 7104;              // "* B axis changed": a C window repair lifted B
inline constexpr int kGlobalBAvoidance = 7150;          // "*Global B-axis avoidance activated"
inline constexpr int kSelectiveBAvoidance = 7151;       // "*Global selective B-axis avoidance activated"
inline constexpr int kGlobalCAvoidance = 7152;          // "*Global C-axis avoidance activated"
inline constexpr int kSelectiveCAvoidance = 7153;       // "*Global selective C-axis avoidance activated"
inline constexpr int kAvoidanceNotImplemented = 7154;   // "* B/C mode not yet implemented"
inline constexpr int kTemporaryGlobalAvoidance = 7155;  // a selective search diverged: the global one runs

}  // namespace kx::message_id

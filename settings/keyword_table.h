// The keyword table: every keyword of a keyword file, the field of CycleParameters it writes,
// how its value is converted and stored, its default and whether it is a length.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx {

// A text field holds this many characters and its terminator; three fields hold one less.
inline constexpr std::size_t kTextFieldSize = 257;
inline constexpr std::size_t kShortTextFieldSize = 256;

// Number of keywords; the table has one more row, the terminator with a null keyword.
inline constexpr int kKeywordCount = 270;

// How a value is stored in its field. The values are part of the table's format.
enum class KeywordStorage : std::int32_t {
  kShort = 0,  // 16-bit signed
  kDouble = 1,
  kText = 2,
  kInt = 3,     // 32-bit signed
  kVector = 4,  // three doubles x, y, z
};

// How a value text is converted before it is stored.
enum class KeywordConversion : std::int32_t {
  kNumber = 0,   // one decimal number
  kNone = 1,     // the text as it is (directories: leading blanks kept)
  kText = 2,     // the text without leading blanks
  kTriple = 15,  // three numbers separated by white space
};

// The parameters of a fillet run, one field per distinct target of the keyword table. A field is
// named after its keyword in camel case ("*MACRO_SRAD" -> macroSrad); keywords that share a field
// write the field named after the first of them ("*MACRO_SLEN" -> macroSrad), and the head
// keywords cross over: "*HEAD_LENGTH1" -> length4, "*HEAD_LENGTH2" -> length3,
// "*HEAD_DIAMETER1" -> diameter4, "*HEAD_DIAMETER2" -> diameter3.
// Value-initialised it is all zero; the defaults come from the table (cycleParameterDefaults).
struct CycleParameters {
  char approx[kTextFieldSize];
  char boundary[kTextFieldSize];
  char surface[kTextFieldSize];
  char report[kTextFieldSize];
  double frradius;
  double frbogen;
  double xvorschub;
  double zvorschub;
  std::int16_t frtyp;
  std::int16_t lauf;
  double horizustel;
  double aufmass;
  double sichdist;
  double sichebene;
  double drehzahl;
  std::int32_t wkznummer;
  std::int16_t drehricht;
  double auflmax;
  double auflmin;
  std::int16_t aufstieg;
  std::int16_t macroReturn;
  double macroSrad;
  double macroErad;
  double macroSabst;
  double macroEabst;
  double macroIwin;
  double macroAwin;
  double macroSwin;
  double macroEwin;
  double macroTswin;
  double macroTewin;
  double macroTheight;
  std::int16_t macroTdir;
  double macroTrad;
  std::int16_t macroTmode;
  std::int16_t reportClass;
  std::int16_t toolTip;
  std::int16_t feedJump;
  double stepMax;
  double stepMin;
  double sichMaxdist;
  double nckoO[3];
  double nckoX[3];
  double nckoY[3];
  double nckoZ[3];
  double wzkoO[3];
  double wzkoX[3];
  double wzkoY[3];
  double wzkoZ[3];
  std::int16_t zustEilgang;
  double fredAngle;
  double startpt[3];
  std::int16_t boundMode;
  std::int16_t zustBahn;
  std::int16_t randomPoints;
  char tmpDir[kTextFieldSize];
  std::int16_t inchMode;
  double precision;
  double totalToolLength;
  double length1;
  double length2;
  double diameter1;
  double diameter2;
  double rvorschub;
  double vvorschub;
  std::int16_t bearbeitrand;
  char profil[kTextFieldSize];
  std::int16_t zustellArt;
  double scalHeight;
  double tiltAngle;
  std::int16_t collCheck5ax;
  double tiltMax;
  std::int16_t tiltStrategy;
  double compAxval;
  std::int16_t smooth5ax;
  double stepWin;
  std::int16_t avoidColl;
  double sinterval;
  double length3;
  double length4;
  double diameter3;
  double diameter4;
  char dllDir[kTextFieldSize];
  double taperAngle;
  double taperHeight;
  double tipLength;
  double shaftDiameter;
  double chamferLength;
  std::int16_t holdcheckMode;
  std::int32_t extraCount;
  double extraTol;
  char extraTqd[kTextFieldSize];
  char extra3df[kTextFieldSize];
  std::int16_t autoFeed;
  double autoFeedRad;
  double aufmassHori;
  std::int16_t checkPlane;
  char toolContour[kTextFieldSize];
  char holder3df[kTextFieldSize];
  char head3df[kTextFieldSize];
  char holderTqd[kTextFieldSize];
  char headTqd[kTextFieldSize];
  double holderClearance;
  double headClearance;
  std::int16_t checkZlift;
  std::int16_t rapidLogic;
  std::int16_t clearMovement;
  double clearFeedrate;
  double maxClearDist;
  double maxDistAngle;
  double maxPlaneAngle;
  std::int16_t wcoll;
  double wcollHtol;
  double holder3dfTol;
  double head3dfTol;
  double sideAngle;
  double ipolAngle;
  std::int16_t ipolCheck;
  char hubSurfaceUntrimmed[kTextFieldSize];
  double stockWidth;
  std::int16_t curveContact;
  std::int16_t entryPathCt;
  double entryWidth;
  double macroSheight;
  double macroEheight;
  std::int16_t edgeAuto;
  char edgeLead[kTextFieldSize];
  char edgeTrail[kTextFieldSize];
  std::int16_t climb;
  std::int16_t offsetTrim;
  double edgeFeedrate;
  double leadFeedrate;
  double trailFeedrate;
  double tqdfaclen;
  char cfgDir[kTextFieldSize];
  double mirrorPos[3];
  double mirrorOri[3];
  double jlMirrorPos[3];
  double jlMirrorOri[3];
  std::int16_t checkHead;
  std::int16_t toolCollCheck;
  std::int16_t toolLengthExtend;
  std::int16_t toolLengthReduce;
  double toolLengthIncr;
  char extension3df[kTextFieldSize];
  char shank3df[kTextFieldSize];
  double extensionClearance;
  double shankClearance;
  std::int16_t thickShaft;
  std::int16_t macro5x;
  std::int16_t complete;
  char shroudTqd[kShortTextFieldSize];
  std::int16_t shroudSide;
  std::int16_t ipolLenct;
  std::int16_t rvt7Ipol;
  std::int16_t invertStep;
  double entryLateral;
  std::int16_t entryTypRadial;
  std::int16_t entryTypLateral;
  double edgeFactor;
  std::int16_t edgeMethod;
  std::int16_t clearMode;
  double clearRadius;
  char apt[kTextFieldSize];
  char jobid[kTextFieldSize];
  double frlaenge;
  std::int16_t kuehlmittel;
  double cuttingLength;
  char macroStart[kTextFieldSize];
  char macroEnd[kTextFieldSize];
  std::int16_t bearbeitricht;
  double vertzustel;
  double oberfl;
  double tief;
  std::int16_t invRicht;
  std::int16_t invZust;
  std::int16_t x11;
  double bndReduction;
  std::int16_t ncBody;
  char locDir[kTextFieldSize];
  std::int16_t heapSort;
  std::int32_t g0ColorRgb;
  std::int32_t g1ColorRgb;
  char prgDir[kTextFieldSize];
  std::int16_t skipGeniso;
  double optDia;
  std::int32_t gridMax;
  std::int16_t facesDsc;
  double resolution;
  double zustMin;
  double gridXy;
  std::int16_t tiltIpol;
  std::int16_t normalize;
  double normFactor;
  std::int16_t smoothNormal;
  std::int16_t smoothCount;
  std::int16_t xreduce5ax;
  double offset5ax;
  std::int16_t tiltCurve;
  std::int16_t clipColl;
  double clipHeight;
  double boundOffset;
  std::int16_t spiral;
  std::int16_t startMaxZ;
  std::int16_t useTopDepth;
  char topRef[kTextFieldSize];
  char bottomRef[kTextFieldSize];
  std::int16_t orientPlane;
  char nameTop[kTextFieldSize];
  char nameBottom[kTextFieldSize];
  double topOffset;
  double bottomOffset;
  std::int16_t roughStrategy;
  double deltakurve;
  std::int16_t holdcheck;
  double holdcheckClearfactor;
  std::int16_t cutDirection;
  char macroSname[kTextFieldSize];
  char macroEname[kTextFieldSize];
  std::int16_t syncOk;
  char nameSync[kTextFieldSize];
  double fanDist;
  std::int16_t tiltAuto;
  double tiltMinAngle;
  std::int16_t firstCutInv;
  std::int16_t topAuto;
  std::int16_t bottomAuto;
  std::int16_t firstCutOnly;
  std::int16_t firstCutSpiral;
  std::int16_t topOn;
  std::int16_t bottomOn;
  std::int16_t noapprox;
  char comment[kTextFieldSize];
  double unswingLength;
  std::int16_t axes4;
  std::int16_t nomeshsel;
  std::int16_t driveTqdOk;
  char driveTqd[kTextFieldSize];
  double zoffset;
  std::int16_t reverse;
  std::int16_t checkStartpt;
  char hubSurface[kShortTextFieldSize];
  std::int32_t syncPoints;
  std::int16_t pstrat;
  double stockHeight;
  double stepAxial;
  char shroudBnd[kShortTextFieldSize];
  std::int16_t ipolMode;
  std::int16_t ipolSecct;
  std::int16_t tiltAutoDynamic;
  std::int16_t edgeFillet;
  double extendBlade;
  std::int16_t splReduce;
};

struct KeywordEntry {
  const char* keyword;  // "*" included, upper case; null in the terminator row
  KeywordStorage storage;
  KeywordConversion conversion;
  std::size_t offset;       // of the target field in CycleParameters
  std::size_t size;         // of the target field, in bytes
  const char* defaultText;  // converted like a value at load time
  bool length;              // multiplied by the unit factor
};

// kKeywordCount rows and the terminator.
extern const KeywordEntry keywordTable[kKeywordCount + 1];

// Index of the row whose keyword equals the name ignoring the case of ASCII letters; -1 when none.
int findKeyword(const char* name);

}  // namespace kx

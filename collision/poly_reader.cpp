#include "collision/poly_reader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <new>
#include <string_view>
#include <type_traits>

#include "geom/alloc_hook.h"
#include "geom/messages.h"
#include "model/tqd_file.h"
#include "model/tqd_interpreter.h"
#include "model/tqd_reader_kits.h"
#include "platform/c_locale.h"

namespace kx {

namespace {

constexpr const char* kDefaultAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz!#$%&?@_|~";
constexpr int kDefaultBase = 10;
constexpr std::size_t kMaxAlphabet = 127;  // the digit table covers the 7-bit characters
constexpr std::int32_t kNoSet = 30000000;
constexpr std::int32_t kSetEnded = 30000001;
constexpr int kNoDepth = -1;
constexpr int kMaxFaceReferences = 32;
constexpr int kMaxPolygonVertices = 4;
constexpr std::int32_t kTriangleGrowth = 65536;
constexpr std::int32_t kQuadGrowth = 128;
// Bytes of the shortest statement that adds a face, "mV(/1//2//3)": three distinct references need
// three index fields and the separators between them. A file of n bytes holds at most n / 12 faces.
constexpr std::int64_t kShortestFaceStatement = 12;
constexpr int kReadErrorLevel = 9;
constexpr char kByteEndOfInput = 26;

struct FaceListFree {
  void operator()(TqdFaceList* list) const { tqdFaceListFree(list); }
};
using FaceListPtr = std::unique_ptr<TqdFaceList, FaceListFree>;

// Settings of the polyhedron readers. Written only by a reader run, on the computation's thread
// before the parallel loops (the readers are not reentrant); reset at the start of every run except
// polyDepth, which only the end of a polyhedron resets.
struct PolyReaderSettings {
  std::string alphabet;
  int base = kDefaultBase;
  double scale = 1.0;
  bool increment = false;
  bool codingChanged = true;  // alphabet, base or scale still to be handed to the radix code
  std::int32_t setId = kNoSet;
  int depth = 0;
  int setDepth = kNoDepth;
  int polyDepth = kNoDepth;
  int tableIndex = 0;     // 1 inside a polyhedron
  FaceListPtr tables[2];  // point sets: 0 for the run, 1 for the current polyhedron
};

PolyReaderSettings& settings() {
  static PolyReaderSettings s;
  return s;
}

// False when table 0 cannot be created.
bool resetSettings() {
  PolyReaderSettings& s = settings();
  const int polyDepth = s.polyDepth;
  s.alphabet = kDefaultAlphabet;
  s.base = kDefaultBase;
  s.scale = 1.0;
  s.increment = false;
  s.codingChanged = true;
  s.setId = kNoSet;
  s.depth = 0;
  s.setDepth = kNoDepth;
  s.polyDepth = polyDepth;
  s.tableIndex = 0;
  s.tables[1].reset();
  s.tables[0].reset(tqdFaceListReserve(nullptr, 0));
  return s.tables[0] != nullptr;
}

void applyCoding(PolyReaderSettings& s) {
  if (!s.codingChanged) return;
  tqdRadixSetAlphabet(s.alphabet.c_str());
  tqdRadixSetScale(s.scale, s.base);
  s.codingChanged = false;
}

TqdFaceList* currentTable() {
  PolyReaderSettings& s = settings();
  return s.tables[s.tableIndex].get();
}

// The state of one reader run, handed to every handler as the interpreter's user data.
template <class Facet>
struct PolyRun {
  const char* fileName = "";
  std::int64_t sizeLimit = 0;  // labels above the file's byte count are refused
  std::int64_t faceRoom = 0;   // faces the rest of the declared counts may reserve: the file holds no more
  PolyFacetNode<Facet>* head = nullptr;
  PolyFacetNode<Facet>* current = nullptr;
  double point[3] = {0.0, 0.0, 0.0};  // the last point object's coordinates
  std::int32_t lastSet = 0;           // the last face reference
  std::int32_t lastIndex = 0;
  std::int32_t pointCounter = 0;  // point objects since the last face (triangle reader)
  bool nodeLost = false;          // the current polyhedron's node could not be made
};

template <class Facet>
PolyRun<Facet>& runOf(void* user) {
  return *static_cast<PolyRun<Facet>*>(user);
}

template <class Facet>
constexpr bool kTriangles = std::is_same_v<Facet, Triangle9>;

// Stops the run with one message naming the reason and the file; 0, the handler result that stops it.
int refuse(const char* fileName, const char* reason) {
  char text[kMessageTextLimit + 1];
  formatC(text, sizeof text, "%s in %s", reason, fileName);
  messageNumberText(kReadErrorLevel, kFreeTextMessageId, "* Error: Read error in %s", text);
  return 0;
}

// A label or count as a decimal integer, the way the files write them (no digits read as 0).
long decimalOf(std::string_view text) {
  const std::string copy(text);
  return parseLongC(copy.c_str(), nullptr);
}

// A set id or point index from a label: false (after the message) when negative or above the size.
template <class Facet>
bool labelValue(const PolyRun<Facet>& run, const std::string& label, std::int32_t* out) {
  const long v = decimalOf(label);
  if (v < 0 || v > run.sizeLimit) {
    char reason[80];
    formatC(reason, sizeof reason, "label %.40s out of range", label.c_str());
    refuse(run.fileName, reason);
    return false;
  }
  *out = static_cast<std::int32_t>(v);
  return true;
}

std::int32_t clampToI32(long v) { return static_cast<std::int32_t>(std::clamp<long>(v, INT32_MIN, INT32_MAX)); }

// The text of a method: held in the statement, or for a long one read from the stream, where it ends
// at the end of the file, the byte 26 or ')'.
class MethodText {
 public:
  explicit MethodText(const TqdStatement& s) {
    if (!s.arguments.empty())
      text_ = s.arguments[0].value;
    else
      stream_ = s.stream;
  }
  // The next character, or -1 at the end.
  int next() {
    if (!stream_) return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_++]) : -1;
    const int c = std::fgetc(stream_);
    return c == EOF || c == kByteEndOfInput || c == ')' ? -1 : c;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::FILE* stream_ = nullptr;
};

bool isSeparator(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// ---- node operations

template <class Facet>
PolyFacetNode<Facet>* nodeCreate(const char* name, std::int32_t n) {
  auto* node = tryNew<PolyFacetNode<Facet>>();
  if (!node) return nullptr;
  try {
    node->name = name ? name : "";
  } catch (const std::bad_alloc&) {
    delete node;
    return nullptr;
  }
  if (n >= 1) {
    // Facets beyond `used` are never read: the room is left unfilled.
    node->facets = tryAllocArray<Facet>(static_cast<std::size_t>(n));
    if (!node->facets) {
      delete node;
      return nullptr;
    }
    node->capacity = n;
  }
  return node;
}

template <class Facet>
void nodeListFree(PolyFacetNode<Facet>* node) {
  while (node) {
    PolyFacetNode<Facet>* next = node->next;
    delete node;
    node = next;
  }
}

// Moves the facets into an array of `capacity` (at least the used count). False when memory runs out.
template <class Facet>
bool nodeResize(PolyFacetNode<Facet>& node, std::int32_t capacity) {
  std::unique_ptr<Facet[]> fresh;
  if (capacity > 0) {
    fresh = tryAllocArray<Facet>(static_cast<std::size_t>(capacity));
    if (!fresh) return false;
    std::copy(node.facets.get(), node.facets.get() + node.used, fresh.get());
  }
  node.facets = std::move(fresh);
  node.capacity = capacity;
  return true;
}

// Room for `more` facets, growing by `step`; a failed growth empties the node.
template <class Facet>
bool nodeMakeRoom(PolyFacetNode<Facet>& node, std::int32_t more, std::int32_t step) {
  if (node.used <= node.capacity - more) return true;
  if (node.capacity <= INT32_MAX - step && nodeResize(node, node.capacity + step)) return true;
  node.facets.reset();
  node.capacity = 0;
  node.used = 0;
  return false;
}

// ---- handlers shared by both readers

template <class Facet>
int onVariable(TqdStatement* s, TqdVarTable* variables, void* user) {
  tqdVarSet(variables, s->name.c_str(), s->label.c_str());
  PolyReaderSettings& st = settings();
  const std::string& value = s->label;
  if (s->name == "base") {
    st.base = clampToI32(decimalOf(value));
    st.codingChanged = true;
  } else if (s->name == "chrTab") {
    if (value.size() > kMaxAlphabet) return refuse(runOf<Facet>(user).fileName, "digit alphabet above 127 characters");
    st.alphabet = value;
    st.codingChanged = true;
  } else if (s->name == "scale") {
    st.scale = parseDoubleC(value.c_str(), nullptr);
    st.codingChanged = true;
  } else if (s->name == "increment") {
    st.increment = equalIgnoringCaseC(value.c_str(), "true");
  }
  return 1;
}

int onOpen(TqdStatement*, TqdVarTable* variables, void*) {
  tqdVarPushScope(variables);
  ++settings().depth;
  return 1;
}

template <class Facet>
int onClose(TqdStatement*, TqdVarTable* variables, void* user) {
  tqdVarPopScope(variables);
  PolyReaderSettings& st = settings();
  if (st.depth == 0) return 1;  // a '}' without its '{' closes nothing
  --st.depth;
  if (st.depth == st.setDepth) {
    st.setId = kSetEnded;
    st.setDepth = kNoDepth;
  }
  if (st.depth == st.polyDepth) {
    PolyRun<Facet>& run = runOf<Facet>(user);
    if constexpr (kTriangles<Facet>) {
      if (run.current) triFacetNodeReserve(run.current, -1);
    }
    st.polyDepth = kNoDepth;
    st.tables[1].reset();
    st.tableIndex = 0;
  }
  return 1;
}

template <class Facet>
int onPolyhedron(TqdStatement* s, TqdVarTable*, void* user) {
  PolyRun<Facet>& run = runOf<Facet>(user);
  PolyReaderSettings& st = settings();
  st.polyDepth = st.depth;
  st.tables[1].reset(tqdFaceListReserve(nullptr, 0));
  if (!st.tables[1]) return refuse(run.fileName, "no memory");
  st.tableIndex = 1;
  long n = 0;
  for (const TqdArg& a : s->arguments)
    if (a.name == "nFace") n = decimalOf(a.value);
  // Only the first capacity (the array grows as faces come): a count the file cannot hold, beside the
  // counts before it, is no count.
  if (n < 0 || n > run.faceRoom) n = 0;
  run.faceRoom -= n;
  PolyFacetNode<Facet>* node = nodeCreate<Facet>(s->label.c_str(), static_cast<std::int32_t>(n));
  run.current = node;
  run.nodeLost = !node;
  if (node) {
    node->next = run.head;
    run.head = node;
  }
  return 1;
}

template <class Facet>
int onPointSet(TqdStatement* s, TqdVarTable*, void* user) {
  PolyReaderSettings& st = settings();
  if (!labelValue(runOf<Facet>(user), s->label, &st.setId)) return 0;
  st.setDepth = st.depth;
  return 1;
}

template <class Facet>
int onPointObject(TqdStatement* s, TqdVarTable*, void* user) {
  PolyRun<Facet>& run = runOf<Facet>(user);
  for (const TqdArg& a : s->arguments) {
    if (a.name.size() != 1 || a.value.empty() || a.name[0] < 'x' || a.name[0] > 'z') continue;
    // The whole first part (a number never runs on through the '/'): a coordinate is never cut to a
    // name's length.
    const double v = parseDoubleC(a.value.c_str(), nullptr);
    if (!std::isfinite(v)) return refuse(run.fileName, "a coordinate that is not finite");
    run.point[a.name[0] - 'x'] = v;
  }
  PolyReaderSettings& st = settings();
  if (st.setId >= kNoSet || st.depth <= 0) return 1;
  std::int32_t index = 0;
  if (!labelValue(run, s->label, &index)) return 0;
  if (!tqdFaceListSetPoint(currentTable(), st.setId, index, run.point[0], run.point[1], run.point[2]))
    return refuse(run.fileName, "no memory");
  if constexpr (kTriangles<Facet>) ++run.pointCounter;
  return 1;
}

template <class Facet>
int onPointMethod(TqdStatement* s, TqdVarTable*, void* user) {
  PolyRun<Facet>& run = runOf<Facet>(user);
  PolyReaderSettings& st = settings();
  TqdFaceList* table = currentTable();
  if (!table) return 1;
  if (!labelValue(run, s->label, &st.setId)) return 0;
  applyCoding(st);
  double values[3];
  int have = 0;
  std::int32_t number = 0;
  double previous[3] = {0.0, 0.0, 0.0};
  // Every third number completes a point; false when the point is refused.
  auto take = [&](double v) {
    values[have++] = v;
    if (have < 3) return true;
    have = 0;
    const bool relative = st.increment && number > 0;
    double p[3];
    for (int a = 0; a < 3; ++a) p[a] = relative ? previous[a] + values[a] : values[a];
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
      refuse(run.fileName, "a coordinate that is not finite");
      return false;
    }
    ++number;
    if (!tqdFaceListSetPoint(table, st.setId, number, p[0], p[1], p[2])) {
      refuse(run.fileName, "no memory");
      return false;
    }
    std::copy(p, p + 3, previous);
    return true;
  };
  MethodText text(*s);
  std::string code;
  auto flush = [&] {
    if (code.empty()) return true;
    const double v = tqdRadixDecodeReal(code.c_str());
    code.clear();
    return take(v);
  };
  for (int c; (c = text.next()) >= 0;) {
    if (isSeparator(c)) {
      if (!flush()) return 0;
    } else if (c == '*') {
      if (!flush() || !take(0.0)) return 0;
    } else {
      if ((c == '+' || c == '-') && !flush()) return 0;
      code.push_back(static_cast<char>(c));
    }
  }
  return flush() ? 1 : 0;
}

struct FaceReference {
  std::int32_t set;
  std::int32_t index;
};

// The distinct references of one face, at most 32.
struct FaceReferences {
  FaceReference refs[kMaxFaceReferences];
  int count = 0;
  void add(FaceReference r) {
    for (int k = 0; k < count; ++k)
      if (refs[k].set == r.set && refs[k].index == r.index) return;
    if (count < kMaxFaceReferences) refs[count++] = r;
  }
};

// Before the first face of a node, the triangle reader sizes its array by the points read.
template <class Facet>
void reserveByPoints(PolyRun<Facet>& run) {
  if constexpr (kTriangles<Facet>) {
    if (run.pointCounter > 0 && run.current && run.current->used == 0)
      triFacetNodeReserve(run.current, run.pointCounter);
    run.pointCounter = 0;
  }
}

template <class Facet>
int addFace(PolyRun<Facet>& run, const FaceReferences& face) {
  if (!run.current) return refuse(run.fileName, run.nodeLost ? "no memory" : "a face outside any polyhedron");
  double xs[kMaxFaceReferences], ys[kMaxFaceReferences], zs[kMaxFaceReferences];
  for (int k = 0; k < face.count; ++k) {
    if (!tqdFaceListGetPoint(currentTable(), face.refs[k].set, face.refs[k].index, &xs[k], &ys[k], &zs[k])) {
      char reason[80];
      formatC(reason, sizeof reason, "a face refers to the missing point %d/%d", face.refs[k].set, face.refs[k].index);
      return refuse(run.fileName, reason);
    }
  }
  if (face.count > kMaxPolygonVertices) return refuse(run.fileName, "a face of more than four vertices");
  int added = 0;
  if constexpr (kTriangles<Facet>)
    added = triFacetNodeAddPolygon(run.current, face.count, xs, ys, zs);
  else
    added = quadFacetNodeAddPolygon(run.current, face.count, xs, ys, zs);
  return added ? 1 : refuse(run.fileName, "no memory");
}

template <class Facet>
int onFaceObject(TqdStatement* s, TqdVarTable*, void* user) {
  PolyRun<Facet>& run = runOf<Facet>(user);
  FaceReferences face;
  for (const TqdArg& a : s->arguments) {
    if (a.name != "vx") continue;
    std::string_view v = a.value;
    const std::size_t slash = v.find('/');
    if (slash == std::string_view::npos) return refuse(run.fileName, "a face reference without '/'");
    v.remove_prefix(std::min(v.find_first_not_of(' '), v.size()));
    if (v.front() != '/') run.lastSet = clampToI32(decimalOf(v.substr(0, v.find('/'))));
    std::string_view index = v.substr(v.find('/') + 1);
    index.remove_prefix(std::min(index.find_first_not_of(' '), index.size()));
    if (!index.empty()) run.lastIndex = clampToI32(decimalOf(index));
    face.add({run.lastSet, run.lastIndex});
  }
  if (face.count < 3) return 1;
  reserveByPoints(run);
  return addFace(run, face);
}

template <class Facet>
int onFaceMethod(TqdStatement* s, TqdVarTable*, void* user) {
  PolyRun<Facet>& run = runOf<Facet>(user);
  reserveByPoints(run);
  applyCoding(settings());
  FaceReferences face;
  MethodText text(*s);
  std::string code;
  bool setField = true;  // fields alternate: set, index, set, ...
  bool pendingSet = false;
  std::int32_t set = 0;
  auto endField = [&] {
    const bool empty = code.empty();
    const auto value = static_cast<std::int32_t>(tqdRadixDecodeInt(code.c_str()));
    code.clear();
    if (setField) {
      pendingSet = !empty;
      set = value;
    } else {
      if (pendingSet) run.lastSet = set;
      if (!empty) run.lastIndex = value;
      face.add({run.lastSet, run.lastIndex});
    }
    setField = !setField;
  };
  for (int c; (c = text.next()) >= 0;) {
    if (isSeparator(c)) continue;
    if (c == '/')
      endField();
    else
      code.push_back(static_cast<char>(c));
  }
  endField();  // a set field without its index is no reference
  if (face.count < 3) return 1;
  return addFace(run, face);
}

// A handler whose lack of memory stops the run with its message instead of throwing into the interpreter.
template <class Facet, TqdHandler Handler>
int guarded(TqdStatement* s, TqdVarTable* variables, void* user) {
  try {
    return Handler(s, variables, user);
  } catch (const std::bad_alloc&) {
    return refuse(runOf<Facet>(user).fileName, "no memory");
  }
}

// Byte count of the file for the label checks; the ceiling for a stream without a size.
std::int64_t sizeLimitOf(const char* fileName) {
  std::string path;
  if (!fileName || std::strcmp(fileName, "| stdin") == 0 || !tqdExpandFileName(fileName, path))
    return kPolyUnsizedStreamCeiling;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return kPolyUnsizedStreamCeiling;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return kPolyUnsizedStreamCeiling;
  return static_cast<std::int64_t>(std::min<std::uintmax_t>(size, INT32_MAX));
}

struct InterpreterFree {
  void operator()(TqdInterpreter* in) const { tqdInterpreterFree(in); }
};

template <class Facet>
std::int16_t readPolyhedra(const char* fileName, PolyFacetNode<Facet>** nodes) {
  if (nodes) *nodes = nullptr;
  PolyRun<Facet> run;
  run.fileName = fileName ? fileName : "";
  run.sizeLimit = sizeLimitOf(fileName);
  run.faceRoom = run.sizeLimit / kShortestFaceStatement;
  std::unique_ptr<TqdInterpreter, InterpreterFree> in(
      tqdInterpreterCreate(&run, guarded<Facet, onVariable<Facet>>, onOpen, onClose<Facet>));
  bool ready = in && resetSettings();
  ready = ready && tqdRegisterObjectHandler(in.get(), "P", guarded<Facet, onPointObject<Facet>>) == 1;
  ready = ready && tqdRegisterObjectHandler(in.get(), "Face", guarded<Facet, onFaceObject<Facet>>) == 1;
  ready = ready && tqdRegisterObjectHandler(in.get(), "Pset", guarded<Facet, onPointSet<Facet>>) == 1;
  ready = ready && tqdRegisterObjectHandler(in.get(), "Polyhedron", guarded<Facet, onPolyhedron<Facet>>) == 1;
  ready = ready && tqdRegisterMethodHandler(in.get(), "P", guarded<Facet, onPointMethod<Facet>>) == 1;
  ready = ready && tqdRegisterMethodHandler(in.get(), "V", guarded<Facet, onFaceMethod<Facet>>) == 1;
  std::int16_t result = 1;
  if (ready) result = tqdRun(fileName, in.get(), nullptr) == 1 ? 0 : 2;
  PolyReaderSettings& st = settings();
  st.tables[0].reset();
  st.tables[1].reset();
  st.tableIndex = 0;
  if (nodes)
    *nodes = run.head;
  else
    nodeListFree(run.head);
  return result;
}

}  // namespace

PolyTriangleNode* polyTriangleNodeCreate(const char* name, std::int32_t n) { return nodeCreate<Triangle9>(name, n); }

PolyQuadNode* polyQuadNodeCreate(const char* name, std::int32_t n) { return nodeCreate<QuadFacet>(name, n); }

void polyFacetNodeListFree(PolyTriangleNode* node) { nodeListFree(node); }

void polyFacetNodeListFree(PolyQuadNode* node) { nodeListFree(node); }

int triFacetNodeReserve(PolyTriangleNode* node, std::int32_t n) {
  if (!node) return 0;
  const std::int32_t capacity = n < 0 ? node->used : std::max(n, node->used);
  if (capacity == node->capacity) return 1;
  return nodeResize(*node, capacity) ? 1 : 0;
}

int triFacetNodeAddPolygon(PolyTriangleNode* node, int n, const double* xs, const double* ys, const double* zs) {
  if (!node || (n != 3 && n != 4)) return 0;
  const std::int32_t triangles = n - 2;
  if (!nodeMakeRoom(*node, triangles, kTriangleGrowth)) return 0;
  auto vertex = [&](Triangle9& t, int slot, int k) {
    t[static_cast<std::size_t>(3 * slot)] = xs[k];
    t[static_cast<std::size_t>(3 * slot + 1)] = ys[k];
    t[static_cast<std::size_t>(3 * slot + 2)] = zs[k];
  };
  static constexpr int kCorners[2][3] = {{0, 1, 2}, {2, 3, 0}};
  for (int t = 0; t < triangles; ++t) {
    Triangle9& out = node->facets[static_cast<std::size_t>(node->used++)];
    for (int slot = 0; slot < 3; ++slot) vertex(out, slot, kCorners[t][slot]);
  }
  return 1;
}

int quadFacetNodeAddPolygon(PolyQuadNode* node, int n, const double* xs, const double* ys, const double* zs) {
  if (!node || (n != 3 && n != 4)) return 0;
  if (!nodeMakeRoom(*node, 1, kQuadGrowth)) return 0;
  QuadFacet& q = node->facets[static_cast<std::size_t>(node->used++)];
  q.attribute = 0;
  for (int k = 0; k < kQuadFacetCorners; ++k) {
    const int from = std::min(k, n - 1);  // a triangle repeats its last corner
    const double p[3] = {xs[from], ys[from], zs[from]};
    quadFacetSetCorner(q, k, p);
  }
  return 1;
}

std::int16_t polyhedronReadTriangles(const char* fileName, PolyTriangleNode** nodes) {
  return readPolyhedra(fileName, nodes);
}

std::int16_t polyhedronReadQuads(const char* fileName, PolyQuadNode** nodes) { return readPolyhedra(fileName, nodes); }

}  // namespace kx

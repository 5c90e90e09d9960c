/*
 * Keeps one open binary facet file per format in a process-wide state and hands out the fixed
 * handle 1 for it. The open functions fill a slot, the read functions decode little-endian header
 * fields and 98-byte records from it, and the close functions empty it again. Format 1.0 files
 * opened for create or append get their header rewritten at close, with a record count taken from
 * the file size and the box set by facetFileSetBox. Format 2.0 files are read only, and their
 * close reports the stored count.
 */
#include "collision/facet_file.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "collision/le_bytes.h"

namespace kx {

namespace {

// One format's open file; name, mode and size stay at their defaults (size -1) while no file is
// open, and mode decides which reads and close steps are allowed.
struct FacetFileSlot {
  std::FILE* file = nullptr;
  std::string name;
  std::int32_t mode = 0;
  std::int64_t size = -1;
};

// The open file of each format and the box of the header rewrite. Written only on the
// computation's thread by the loaders (the layer is not reentrant).
struct FacetFileState {
  FacetFileSlot slots[2];  // format 1.0, format 2.0
  bool boxSet = false;
  double boxMin[3] = {};
  double boxMax[3] = {};
};

// Built on first use and shared by every call in the process.
FacetFileState& state() {
  static FacetFileState s;
  return s;
}

// Each slot holds at most one file, so the handle only tells a valid call from a wrong one.
constexpr std::int32_t kHandle = 1;

// Measures by seeking to the end and back, so the read position is left as it was; either seek
// failing gives kFacetFileNoSize.
std::int64_t fileSize(std::FILE* f) {
  const long here = std::ftell(f);
  if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return kFacetFileNoSize;
  const long end = std::ftell(f);
  if (std::fseek(f, here, SEEK_SET) != 0) return kFacetFileNoSize;
  return end;
}

// Resetting to a default slot also clears the name and sets size back to -1.
void closeSlot(FacetFileSlot& slot) {
  if (slot.file) std::fclose(slot.file);
  slot = FacetFileSlot{};
}

void decode3(const unsigned char* p, double out[3]) {
  for (int a = 0; a < 3; ++a) out[a] = readF64LE(p + 8 * a);
}

void encode3(unsigned char* p, const double v[3]) {
  for (int a = 0; a < 3; ++a) writeF64LE(p + 8 * a, v[a]);
}

// The header is cleared first, so for format 1.0 the fields after count stay zero.
void decodeHeader(const unsigned char* b, bool format2, FacetFileHeader* h) {
  *h = FacetFileHeader{};
  h->format = readF32LE(b + kFacetHeaderFormat);
  decode3(b + kFacetHeaderBoxMin, h->boxMin);
  decode3(b + kFacetHeaderBoxMax, h->boxMax);
  decode3(b + kFacetHeaderBox2Min, h->box2Min);
  decode3(b + kFacetHeaderBox2Max, h->box2Max);
  decode3(b + kFacetHeaderCentre, h->centre);
  for (int i = 0; i < 16; ++i) h->matrix[i] = readF64LE(b + kFacetHeaderMatrix + 8 * i);
  h->count = readI32LE(b + kFacetHeaderCount);
  if (!format2) return;
  h->headerSize = readI32LE(b + kFacetHeaderSize);
  h->recordSize = readI32LE(b + kFacetHeaderRecord);
  for (int e = 0; e < kFacetFileEntries; ++e) {
    const unsigned char* p = b + kFacetHeaderEntries + e * kFacetHeaderEntryBytes;
    FacetFileEntry& entry = h->entries[e];
    entry.value = readI32LE(p);
    std::memcpy(entry.text, p + 4, kFacetFileEntryTextBytes);
    entry.a = readF64LE(p + 4 + kFacetFileEntryTextBytes);
    entry.b = readF64LE(p + 12 + kFacetFileEntryTextBytes);
  }
}

// An open slot answers kFacetFileBusy before the name or mode is looked at, and leaves the open
// file untouched.
std::int32_t openSlot(FacetFileSlot& slot, const char* fileName, std::int32_t mode) {
  if (slot.file) return kFacetFileBusy;
  if (!fileName) return kFacetFileNoOpen;
  std::FILE* f = nullptr;
  switch (mode) {
    case 1:
      f = std::fopen(fileName, "rb");
      break;
    // "wb" empties or creates the file, and the reopen with "r+b" lets the close read the old
    // header bytes back before rewriting them.
    case 2:
      f = std::fopen(fileName, "wb");
      if (f) {
        std::fclose(f);
        f = std::fopen(fileName, "r+b");
      }
      break;
    case 3:
      f = std::fopen(fileName, "r+b");
      break;
    case 4:
      f = std::fopen(fileName, "r+b");
      if (f && std::fseek(f, 0, SEEK_END) != 0) {
        std::fclose(f);
        f = nullptr;
      }
      break;
    default:
      return kFacetFileBadMode;
  }
  if (!f) return kFacetFileNoOpen;
  slot.file = f;
  slot.name = fileName;
  slot.mode = mode;
  // Taken after the mode 4 seek; fileSize restores the position, so appending still starts at the
  // end.
  slot.size = fileSize(f);
  return kHandle;
}

// The header of a slot open for reading. A short format 2 header answers kFacetFileBadMode, a short
// format 1 header kFacetFileShortRead: callers tell the two formats' failures apart by them.
std::int32_t readHeader(FacetFileSlot& slot, std::int32_t handle, bool format2, FacetFileHeader* header) {
  if (handle != kHandle || !slot.file) return kFacetFileBadHandle;
  if (slot.mode != 1) return kFacetFileBadMode;
  static_assert(kFacetFile2HeaderBytes >= kFacetFile1HeaderBytes);
  // Sized for the larger header, so one buffer serves both formats.
  unsigned char b[kFacetFile2HeaderBytes];
  const auto n = static_cast<std::size_t>(format2 ? kFacetFile2HeaderBytes : kFacetFile1HeaderBytes);
  if (std::fread(b, 1, n, slot.file) != n) return format2 ? kFacetFileBadMode : kFacetFileShortRead;
  decodeHeader(b, format2, header);
  return kFacetFileOk;
}

std::int32_t readRecord(FacetFileSlot& slot, std::int32_t handle, QuadFacet* record) {
  if (handle != kHandle || !slot.file) return kFacetFileBadHandle;
  if (slot.mode != 1) return kFacetFileBadMode;
  unsigned char bytes[kQuadFacetRecordBytes];
  if (std::fread(bytes, 1, sizeof bytes, slot.file) != sizeof bytes) return kFacetFileShortRead;
  quadFacetDecode(bytes, record);
  // A NaN or infinite coordinate is reported as a short read, so callers stop reading as they
  // would at the end of the file.
  if (!quadFacetIsFinite(*record)) return kFacetFileShortRead;
  return kFacetFileOk;
}

// Header rewrite of the write modes: count from the file size, identity matrix, the set box.
std::int32_t rewriteHeader1(FacetFileSlot& slot) {
  FacetFileState& s = state();
  unsigned char b[kFacetFile1HeaderBytes] = {};
  std::FILE* f = slot.file;
  if (std::fseek(f, 0, SEEK_SET) != 0) return kFacetFileHeaderNotWritten;
  // Bytes already present are kept; only the matrix, count, boxes and centre are overwritten.
  const std::size_t got = std::fread(b, 1, sizeof b, f);  // a new file holds less: zeros stand in
  (void)got;
  if (std::fseek(f, 0, SEEK_END) != 0) return kFacetFileHeaderNotWritten;
  const std::int64_t size = std::ftell(f);
  // Partial trailing records are dropped: a 600-byte file gives (600 - 256) / 98 = 3. A file
  // shorter than the header gives a negative quotient, which is clamped to 0.
  std::int64_t n = (size - kFacetFile1HeaderBytes) / static_cast<std::int64_t>(kQuadFacetRecordBytes);
  if (n < 0) n = 0;
  if (n > std::numeric_limits<std::int32_t>::max()) n = std::numeric_limits<std::int32_t>::max();
  // Indices 0, 5, 10 and 15 lie on the diagonal of the 4x4 matrix, so this writes the identity.
  for (int i = 0; i < 16; ++i) writeF64LE(b + kFacetHeaderMatrix + 8 * i, i % 5 == 0 ? 1.0 : 0.0);
  writeI32LE(b + kFacetHeaderCount, static_cast<std::int32_t>(n));
  if (s.boxSet) {
    encode3(b + kFacetHeaderBoxMin, s.boxMin);
    encode3(b + kFacetHeaderBoxMax, s.boxMax);
    encode3(b + kFacetHeaderBox2Min, s.boxMin);
    encode3(b + kFacetHeaderBox2Max, s.boxMax);
    // The centre is written only when the stored format value is below 1.9. A new file reads as
    // zeros, so it passes this test.
    if (readF32LE(b + kFacetHeaderFormat) < 1.9f) {
      double centre[3];
      for (int a = 0; a < 3; ++a) centre[a] = 0.5 * (s.boxMin[a] + s.boxMax[a]);
      encode3(b + kFacetHeaderCentre, centre);
    }
  }
  if (std::fseek(f, 0, SEEK_SET) != 0 || std::fwrite(b, 1, sizeof b, f) != sizeof b) return kFacetFileHeaderNotWritten;
  return static_cast<std::int32_t>(n);
}

}  // namespace

std::int32_t binaryFacetReadVersion(const char* fileName, double* version) {
  std::FILE* f = fileName ? std::fopen(fileName, "rb") : nullptr;
  if (!f) return kFacetVersionNoOpen;
  unsigned char b[4];
  const bool ok = std::fread(b, 1, sizeof b, f) == sizeof b;
  std::fclose(f);
  if (!ok) return kFacetVersionShort;
  if (version) *version = static_cast<double>(readF32LE(b));
  return kFacetVersionRead;
}

std::int32_t facetFile1Open(const char* fileName, std::int32_t mode) {
  return openSlot(state().slots[0], fileName, mode);
}

std::int32_t facetFile1ReadHeader(std::int32_t handle, FacetFileHeader* header) {
  return readHeader(state().slots[0], handle, false, header);
}

std::int32_t facetFile1ReadRecord(std::int32_t handle, QuadFacet* record) {
  return readRecord(state().slots[0], handle, record);
}

std::int32_t facetFile1Close(std::int32_t handle) {
  FacetFileSlot& slot = state().slots[0];
  if (handle != kHandle || !slot.file) return kFacetFileCloseBadHandle;
  std::int32_t result = kFacetFileOk;
  if (slot.mode == 2 || slot.mode == 4) result = rewriteHeader1(slot);
  // A failing fclose makes only the write modes report the header as not written. A negative
  // result from the rewrite is kept as it is.
  if (std::fclose(slot.file) != 0 && result >= 0 && slot.mode != 1) result = kFacetFileHeaderNotWritten;
  // Nulled before closeSlot, so the file already closed above is not closed a second time.
  slot.file = nullptr;
  closeSlot(slot);
  return result;
}

std::int32_t facetFile2Open(const char* fileName, std::int32_t mode) {
  if (mode != 1) return kFacetFileBadMode;
  return openSlot(state().slots[1], fileName, mode);
}

std::int32_t facetFile2ReadHeader(std::int32_t handle, FacetFileHeader* header) {
  return readHeader(state().slots[1], handle, true, header);
}

std::int32_t facetFile2ReadRecord(std::int32_t handle, QuadFacet* record) {
  return readRecord(state().slots[1], handle, record);
}

std::int32_t facetFile2Close(std::int32_t handle) {
  FacetFileSlot& slot = state().slots[1];
  if (handle != kHandle || !slot.file) return kFacetFileCloseBadHandle;
  unsigned char b[kFacetFile2HeaderBytes];
  // The header is read back from the start, so the count does not depend on how many records were
  // read. The slot is emptied whether or not this read succeeds.
  const bool ok = std::fseek(slot.file, 0, SEEK_SET) == 0 && std::fread(b, 1, sizeof b, slot.file) == sizeof b;
  closeSlot(slot);
  if (!ok) return kFacetFileCloseBadHandle;
  return readI32LE(b + kFacetHeaderCount);
}

std::int64_t facetFileOpenSize(std::int32_t format) {
  if (format != 1 && format != 2) return kFacetFileNoSize;
  // Format 1 maps to slot 0 and format 2 to slot 1.
  const FacetFileSlot& slot = state().slots[format - 1];
  return slot.file ? slot.size : kFacetFileNoSize;
}

void facetFileSetBox(const double boxMin[3], const double boxMax[3]) {
  FacetFileState& s = state();
  for (int a = 0; a < 3; ++a) {
    s.boxMin[a] = boxMin[a];
    s.boxMax[a] = boxMax[a];
  }
  s.boxSet = true;
}

// Closes without rewriting any header, even for a file opened in mode 2 or 4.
void facetFileReset() {
  FacetFileState& s = state();
  closeSlot(s.slots[0]);
  closeSlot(s.slots[1]);
  s.boxSet = false;
}

}  // namespace kx

// The binary facet file layer: formats 1.0 (256-byte header) and 2.0 (1300-byte header), each
// followed by N records of 98 bytes. One open file per format for the whole process (the model loaders
// read binary facet files with files of their own).
#pragma once

#include <cstdint>

#include "collision/quad_facet.h"

namespace kx {

inline constexpr std::int32_t kFacetFile1HeaderBytes = 256;
inline constexpr std::int32_t kFacetFile2HeaderBytes = 1300;
inline constexpr int kFacetFileEntries = 7;
inline constexpr int kFacetFileEntryTextBytes = 128;

// Byte offsets of the header fields (both formats up to the count).
inline constexpr int kFacetHeaderFormat = 0;
inline constexpr int kFacetHeaderBoxMin = 4;
inline constexpr int kFacetHeaderBoxMax = 28;
inline constexpr int kFacetHeaderBox2Min = 52;
inline constexpr int kFacetHeaderBox2Max = 76;
inline constexpr int kFacetHeaderCentre = 100;
inline constexpr int kFacetHeaderMatrix = 124;
inline constexpr int kFacetHeaderCount = 252;
inline constexpr int kFacetHeaderSize = 256;    // 2.0 only
inline constexpr int kFacetHeaderRecord = 260;  // 2.0 only
inline constexpr int kFacetHeaderEntries = 264;
inline constexpr int kFacetHeaderEntryBytes = 148;
static_assert(kFacetHeaderCount + 4 == kFacetFile1HeaderBytes);
static_assert(kFacetHeaderEntries + kFacetFileEntries * kFacetHeaderEntryBytes == kFacetFile2HeaderBytes);
static_assert(4 + kFacetFileEntryTextBytes + 16 == kFacetHeaderEntryBytes);

struct FacetFileEntry {
  std::int32_t value = 0;
  char text[kFacetFileEntryTextBytes] = {};  // as stored; not necessarily terminated
  double a = 0.0;
  double b = 0.0;
};

// A decoded header; the fields after `count` are read only from format 2.0 files.
struct FacetFileHeader {
  float format = 0.0f;
  double boxMin[3] = {};
  double boxMax[3] = {};
  double box2Min[3] = {};
  double box2Max[3] = {};
  double centre[3] = {};
  double matrix[16] = {};  // row order
  std::int32_t count = 0;
  std::int32_t headerSize = 0;
  std::int32_t recordSize = 0;
  FacetFileEntry entries[kFacetFileEntries];
};

// Results of the facet file functions; each states which of them it gives.
inline constexpr std::int32_t kFacetFileOk = 0;
inline constexpr std::int32_t kFacetFileBadMode = -1;    // another mode, or not opened for reading
inline constexpr std::int32_t kFacetFileNoOpen = -2;     // the file does not open
inline constexpr std::int32_t kFacetFileShortRead = -2;  // a short read, or a coordinate not finite
inline constexpr std::int32_t kFacetFileHeaderNotWritten = -2;
inline constexpr std::int32_t kFacetFileBusy = -3;            // a file of the format is open already
inline constexpr std::int32_t kFacetFileBadHandle = -3;       // reads: a wrong handle
inline constexpr std::int32_t kFacetFileCloseBadHandle = -1;  // closes: a wrong handle (or 2.0: no header)
inline constexpr std::int64_t kFacetFileNoSize = -1;
inline constexpr std::int32_t kFacetVersionRead = 1;
inline constexpr std::int32_t kFacetVersionNoOpen = -1;
inline constexpr std::int32_t kFacetVersionShort = -2;  // fewer than 4 bytes

// First four bytes as f32 into *version: kFacetVersionRead, kFacetVersionNoOpen, kFacetVersionShort.
std::int32_t binaryFacetReadVersion(const char* fileName, double* version);

// Format 1.0. Modes: 1 read, 2 create (then update), 3 update, 4 append. Returns the handle 1;
// kFacetFileBadMode, kFacetFileNoOpen, kFacetFileBusy (a 1.0 file is open; left as it is).
std::int32_t facetFile1Open(const char* fileName, std::int32_t mode);
// kFacetFileOk; kFacetFileBadHandle, kFacetFileBadMode (not opened in mode 1), kFacetFileShortRead.
std::int32_t facetFile1ReadHeader(std::int32_t handle, FacetFileHeader* header);
// The next record: kFacetFileOk; kFacetFileBadHandle, kFacetFileBadMode (not opened in mode 1),
// kFacetFileShortRead (a short read or a coordinate that is not finite).
std::int32_t facetFile1ReadRecord(std::int32_t handle, QuadFacet* record);
// kFacetFileCloseBadHandle. Modes 1 and 3: kFacetFileOk. Modes 2 and 4: the header is rewritten with
// the record count of the file size and the result is that count; kFacetFileHeaderNotWritten.
std::int32_t facetFile1Close(std::int32_t handle);

// Format 2.0, reading only: 1; kFacetFileBadMode (a mode other than 1), kFacetFileNoOpen,
// kFacetFileBusy.
std::int32_t facetFile2Open(const char* fileName, std::int32_t mode);
// kFacetFileOk; kFacetFileBadHandle, kFacetFileBadMode (not opened for reading, or a short read).
std::int32_t facetFile2ReadHeader(std::int32_t handle, FacetFileHeader* header);
// As facetFile1ReadRecord.
std::int32_t facetFile2ReadRecord(std::int32_t handle, QuadFacet* record);
// The N of the header read back; kFacetFileCloseBadHandle for a wrong handle or a header that cannot
// be read (closed all the same).
std::int32_t facetFile2Close(std::int32_t handle);

// Size in bytes of the open file of format 1 or 2, taken at its open; kFacetFileNoSize when none is open.
std::int64_t facetFileOpenSize(std::int32_t format);

// The box the header rewrite stores (nothing sets it in a run).
void facetFileSetBox(const double boxMin[3], const double boxMax[3]);
// Closes whatever is open and forgets the box; for tests.
void facetFileReset();

}  // namespace kx

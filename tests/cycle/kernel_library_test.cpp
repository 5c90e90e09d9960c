/*
 * Checks the wrappers around the loadable kernel library. While no library is loaded on the
 * record, each wrapper returns -6 and presets its output: technology 1, exception 0, file null.
 * After storeModuleDirectory and kernelLoad they reach the library, and kernelClose returns them
 * to the -6 state.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "cycle/kernel_library.h"

namespace kx {
namespace {

void writeText(std::FILE* f, const char* text) { std::fputs(text, f); }

TEST(KernelLibrary, WrappersWithoutLibraryReturnMinusSixAndPresets) {
  CycleRecord rec;
  int tech = 0, exc = 7;
  std::FILE* f = stdout;
  EXPECT_EQ(kernelGetTechnology(&rec, &tech), -6);
  EXPECT_EQ(tech, 1);
  EXPECT_EQ(kernelGetTurnMapException(&rec, &exc), -6);
  EXPECT_EQ(exc, 0);
  EXPECT_EQ(kernelGetRedFile(&rec, &f), -6);
  EXPECT_EQ(f, nullptr);
  f = stdout;
  EXPECT_EQ(kernelGetFP(&rec, &f), -6);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(kernelSetFP(&rec, stdout), -6);
  EXPECT_EQ(kernelSetDtoSPrecision(&rec, 4), -6);
  OutputRecord r;
  EXPECT_EQ(kernelLayerOutput(1, 0, &rec, &r, writeText, dispatchRecord), -6);
  EXPECT_EQ(kernelClose(&rec), -6);
}

TEST(KernelLibrary, LoadedLibraryAnswersAndWritesThroughTheWriter) {
  // Only the part up to the last slash is kept, so KX_OUT_DIR/lib-that-names-the-folder.so gives
  // KX_OUT_DIR/ and the file itself need not exist.
  storeModuleDirectory(KX_OUT_DIR "/lib-that-names-the-folder.so");
  ASSERT_EQ(moduleDirectory(), std::string(KX_OUT_DIR) + "/");
  // The loaded library takes its technology from this variable, so kernelGetTechnology reports 2
  // below.
  setenv("KX_KERNEL_TECHNOLOGY", "2", 1);
  CycleRecord rec;
  EXPECT_EQ(kernelLoad(&rec), 1);  // OpenCore's result
  unsetenv("KX_KERNEL_TECHNOLOGY");
  ASSERT_NE(rec.kernelModule, nullptr);
  void* handle = rec.kernelModule;
  EXPECT_EQ(kernelLoad(&rec), 0);  // already loaded: nothing happens
  EXPECT_EQ(rec.kernelModule, handle);

  int tech = 0;
  EXPECT_EQ(kernelGetTechnology(&rec, &tech), 1);
  EXPECT_EQ(tech, 2);

  std::FILE* tmp = std::tmpfile();
  ASSERT_NE(tmp, nullptr);
  EXPECT_EQ(kernelSetFP(&rec, tmp), 1);
  std::FILE* held = nullptr;
  EXPECT_EQ(kernelGetFP(&rec, &held), 1);
  EXPECT_EQ(held, tmp);
  OutputRecord r;
  r.setCode(301);
  r.setNameValue("tool", "ball");
  // kernelLayerOutput writes through writeText into the FILE set with kernelSetFP, as the first
  // argument, the code and name=value on one line.
  EXPECT_EQ(kernelLayerOutput(10, 0, &rec, &r, writeText, dispatchRecord), 0);
  std::rewind(tmp);
  char line[128] = {};
  ASSERT_NE(std::fgets(line, sizeof line, tmp), nullptr);
  EXPECT_STREQ(line, "10: 301 tool=ball\n");
  std::fclose(tmp);

  EXPECT_EQ(kernelClose(&rec), 1);
  EXPECT_EQ(rec.kernelModule, nullptr);
  EXPECT_EQ(kernelGetTechnology(&rec, &tech), -6);
}

}  // namespace
}  // namespace kx

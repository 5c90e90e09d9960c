/*
 * Checks that tqdClose closes only a stream over a regular file that is not standard input. A
 * temporary file opened with fopen is closed and gives 1. A pipe end, standard input redirected
 * from a file and a null stream give 0, and the first two stay open and usable.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "model/tqd_file.h"

namespace kx {
namespace {

// fcntl with F_GETFD fails with -1 on a descriptor that is not open, which shows whether tqdClose
// released it.
bool fdOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(TqdClose, ClosesRegularFilesOnly) {
  char path[] = "/tmp/kxtqdXXXXXX";
  int tmp = mkstemp(path);
  ASSERT_NE(tmp, -1);
  close(tmp);
  std::FILE* f = std::fopen(path, "rb");
  ASSERT_NE(f, nullptr);
  int fd = fileno(f);
  EXPECT_EQ(tqdClose(f), 1);
  EXPECT_FALSE(fdOpen(fd));
  unlink(path);

  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::FILE* p = fdopen(ends[0], "rb");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(tqdClose(p), 0);  // a pipe is not ours to close
  EXPECT_TRUE(fdOpen(ends[0]));
  std::fclose(p);
  close(ends[1]);

  // Standard input redirected from a regular file is still not closed.
  char inPath[] = "/tmp/kxtqdXXXXXX";
  tmp = mkstemp(inPath);
  ASSERT_NE(tmp, -1);
  close(tmp);
  ASSERT_NE(std::freopen(inPath, "rb", stdin), nullptr);
  EXPECT_EQ(tqdClose(stdin), 0);
  EXPECT_TRUE(fdOpen(fileno(stdin)));
  EXPECT_EQ(std::fgetc(stdin), EOF);
  unlink(inPath);
  EXPECT_EQ(tqdClose(nullptr), 0);
}

}  // namespace
}  // namespace kx

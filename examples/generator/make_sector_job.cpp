// make_sector_job <folder>: writes the sample blade job's geometry into <folder>/sector/.
#include <cstdio>

#include "examples/generator/sector_job.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sector_job <folder>\n");
    return 2;
  }
  const int r = kx::sector_job::writeSectorJob(argv[1]);
  if (r == -1) std::fprintf(stderr, "make_sector_job: cannot make %s/%s\n", argv[1], kx::sector_job::kFolder);
  if (r == -2)
    std::fprintf(stderr, "make_sector_job: cannot write the files in %s/%s\n", argv[1], kx::sector_job::kFolder);
  return r == 0 ? 0 : 1;
}

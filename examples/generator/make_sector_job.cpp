// make_sector_job <folder>: writes the sample blade job's geometry into <folder>/sector/, the same job on a conical
// hub into <folder>/sector_cone/ and the twisted blade over that hub into <folder>/sector_twisted_cone/.
#include <cstdio>

#include "examples/generator/sector_job.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sector_job <folder>\n");
    return 2;
  }
  namespace sj = kx::sector_job;
  struct Variant {
    const char* sub;
    const sj::JobTable& table;
  };
  for (const Variant& v : {Variant{sj::kFolder, sj::kJob}, Variant{sj::kConeFolder, sj::kConeJob},
                           Variant{sj::kTwistedConeFolder, sj::kTwistedConeJob}}) {
    const int r = sj::writeSectorJob(argv[1], v.table, 0.0, v.sub);
    if (r == -1) std::fprintf(stderr, "make_sector_job: cannot make %s/%s\n", argv[1], v.sub);
    if (r == -2) std::fprintf(stderr, "make_sector_job: cannot write the files in %s/%s\n", argv[1], v.sub);
    if (r != 0) return 1;
  }
  return 0;
}

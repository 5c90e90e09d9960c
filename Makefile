# Thin wrapper over CMake: the two commands the README gives, the suites in the Release build, the comparison of the
# example jobs' records between builds, the benchmarks and the clang build of the tests.
JOBS ?= $(shell nproc)
# The builds below run make again inside cmake: no "Entering directory" lines from them.
MAKEFLAGS += --no-print-directory
# The Release build: make run's programs and, for make test-release, the suites beside them.
BUILD_RELEASE := build/release
# make run computes the sample job in a copy of examples/ here: the source tree stays as it is.
BUILD_RUN := build/run
BUILD_TEST := build/asan
# The same suites built by clang against LLVM's OpenMP runtime: a second compiler and runtime find what one lets pass.
BUILD_TEST_CLANG := build/clang
BUILD_BENCH := build/bench
# make check-records runs the example jobs here, in both builds.
BUILD_RECORDS := build/records
CONFIGURE_RELEASE := cmake -S . -B $(BUILD_RELEASE) -DCMAKE_BUILD_TYPE=Release -DKX_WERROR=ON
CONFIGURE_TEST := cmake -S . -B $(BUILD_TEST) -DCMAKE_BUILD_TYPE=Debug -DKX_SANITIZE=ON -DKX_WERROR=ON
# What a job needs: the host, the module, the kernel and conversion libraries and the geometry generator.
JOB_TARGETS := kxhost kxRvt7 kxTelvan tqd3dfdll tqd3dfmt make_sector_job
# The job make run computes: the twisted blade over the conical hub. The others in examples/ are fillet_job.CFG (the
# sample job: the straight blade over the cylinder), fillet_job_minimal.CFG, fillet_job_collide.CFG and
# fillet_job_cone.CFG (the straight blade over the cone).
JOB ?= fillet_job_twisted_cone.CFG

.PHONY: run test test-release check-records test-clang bench build clean

build:
	$(CONFIGURE_RELEASE)
	cmake --build $(BUILD_RELEASE) -j $(JOBS) --target $(JOB_TARGETS)

run: build
	rm -rf $(BUILD_RUN) && mkdir -p $(BUILD_RUN)
	cp examples/*.CFG examples/blade.tqd $(BUILD_RUN)/ && cp -R examples/cfg $(BUILD_RUN)/
	cd $(BUILD_RUN) && $(CURDIR)/$(BUILD_RELEASE)/out/make_sector_job .
	cd $(BUILD_RUN) && $(CURDIR)/$(BUILD_RELEASE)/out/kxhost --summary --obj fillet_path.obj -s$(JOB)

test:
	$(CONFIGURE_TEST)
	cmake --build $(BUILD_TEST) -j $(JOBS)
	cd $(BUILD_TEST) && ctest --output-on-failure -j $(JOBS)

# The suites in the build users run: GCC's vectorizer can change there what the sanitizer build never shows.
test-release:
	$(CONFIGURE_RELEASE)
	cmake --build $(BUILD_RELEASE) -j $(JOBS)
	cd $(BUILD_RELEASE) && ctest --output-on-failure -j $(JOBS)

# The example jobs in the Release and the sanitizer build at 1 and 8 threads: the same files, byte for byte.
check-records:
	$(CONFIGURE_RELEASE)
	cmake --build $(BUILD_RELEASE) -j $(JOBS) --target $(JOB_TARGETS)
	$(CONFIGURE_TEST)
	cmake --build $(BUILD_TEST) -j $(JOBS) --target $(JOB_TARGETS)
	.ci/compare-records $(BUILD_RECORDS) $(BUILD_RELEASE) $(BUILD_TEST)

test-clang:
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_TEST_CLANG) -DCMAKE_BUILD_TYPE=Debug -DKX_SANITIZE=ON -DKX_WERROR=ON
	cmake --build $(BUILD_TEST_CLANG) -j $(JOBS)
	cd $(BUILD_TEST_CLANG) && ctest --output-on-failure -j $(JOBS)

bench:
	cmake -S . -B $(BUILD_BENCH) -DCMAKE_BUILD_TYPE=Release -DKX_BENCH=ON
	cmake --build $(BUILD_BENCH) -j $(JOBS)
	for b in $(BUILD_BENCH)/bench/bench_*; do $$b; done

clean:
	rm -rf build

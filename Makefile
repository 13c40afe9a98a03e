# Build, run and test MIC1. Every target installs what it needs first.
N ?= 1
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all setup build run test test-asan bench fuzz clean

all: build

setup:
	@sh scripts/setup.sh

build: setup
	cmake -S . -B build $(CMAKE_FLAGS) >/dev/null
	cmake --build build -j $(JOBS)

# Opens the simulator on an example; the trace log lands beside it.
run: build
	cd examples && ../build/MIC1 $(N)

test: build
	cd build && ctest --output-on-failure -j $(JOBS)
	$(MAKE) test-asan

test-asan: setup
	cmake -S . -B build-asan -DMIC1_SANITIZE=ON >/dev/null
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

# The machine is shared and noisy: each figure is the median of 5 runs.
BENCH_FLAGS ?= --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
bench: setup
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DMIC1_BENCH=ON >/dev/null
	cmake --build build-bench -j $(JOBS) --target MIC1 mic1_bench mic1_bench_steps
	build-bench/bench/mic1_bench_steps $(BENCH_FLAGS)
	build-bench/bench/mic1_bench $(BENCH_FLAGS)
	sh bench/window_ratio.sh build-bench

# Both fuzz targets side by side for FUZZ_SECONDS each; what they find stays
# in build-fuzz/fuzz-work/.
FUZZ_SECONDS ?= 600
fuzz: setup
	CXX=clang++ cmake -S . -B build-fuzz -DMIC1_FUZZ=ON >/dev/null
	cmake --build build-fuzz -j $(JOBS) --target reader_fuzz run_fuzz
	sh fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build build-asan build-bench build-fuzz

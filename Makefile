# Build, run and test MIC1. Every target installs what it needs first.
N ?= 1
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all setup build run test test-asan test-no-window web web-run browser-test-deps test-install install-build install uninstall deb bench fuzz clean

all: build

setup:
	@sh scripts/setup.sh

build: setup
	cmake -S . -B build $(CMAKE_FLAGS) >/dev/null
	cmake --build build -j $(JOBS)

# Opens the simulator on an example; the trace log lands beside it.
run: build
	cd examples && ../build/MIC1 $(N)

test: build web browser-test-deps
	cd build && ctest --output-on-failure -j $(JOBS)
	$(MAKE) test-asan
	$(MAKE) test-no-window
	$(MAKE) test-install

test-asan: setup
	cmake -S . -B build-asan -DMIC1_SANITIZE=ON >/dev/null
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

# The builds that leave the window out: SDL2 is not even looked for, so a
# source that needed it would not compile. The tests then run without the
# window's; the last build needs nothing but the compiler.
NO_WINDOW_FLAGS = --no-warn-unused-cli -DMIC1_WINDOW=OFF -DCMAKE_DISABLE_FIND_PACKAGE_SDL2=ON
test-no-window: setup
	cmake -S . -B build-no-window $(NO_WINDOW_FLAGS) >/dev/null
	cmake --build build-no-window -j $(JOBS)
	cd build-no-window && ctest --output-on-failure -j $(JOBS)
	cmake -S . -B build-bare $(NO_WINDOW_FLAGS) -DMIC1_TESTS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >/dev/null
	cmake --build build-bare -j $(JOBS) --target mic1run mic1asm

# The web edition: build-web/ is a static folder for any web server. Debian's
# Emscripten finds acorn only in Debian's shared Node module folder.
NODE_MODULES_DIR = $(shell dirname "$$(dpkg -L node-acorn 2>/dev/null | grep '/acorn$$' | head -n 1)")
WEB_ENV = NODE_PATH=$(NODE_MODULES_DIR)
web: setup
	$(WEB_ENV) emcmake cmake -S . -B build-emscripten -DMIC1_WINDOW=OFF -DMIC1_TESTS=OFF >/dev/null
	$(WEB_ENV) cmake --build build-emscripten -j $(JOBS) --target mic1_web mic1_web_site

web-run: web
	node tests/web/serve.js build-web 8000

# The browser tests drive Debian's chromium through puppeteer-core.
browser-test-deps: setup
	@[ -d tests/web/node_modules/puppeteer-core ] || (cd tests/web && npm ci --no-audit --no-fund)

# make install [PREFIX=/usr/local] [DESTDIR=]: the programs, their manual
# pages, and the examples with their sources under PREFIX/share/mic1, where
# mic1asm looks for an .include last. Its own build folder, since the
# assembler is built knowing PREFIX.
install-build: setup
	cmake -S . -B build-install -DCMAKE_INSTALL_PREFIX=$(PREFIX) -DMIC1_TESTS=OFF >/dev/null
	cmake --build build-install -j $(JOBS)

install: install-build
	DESTDIR="$(DESTDIR)" cmake --install build-install --strip

# Removes exactly what make install with the same PREFIX and DESTDIR put there.
uninstall: install-build
	sh scripts/uninstall.sh build-install "$(DESTDIR)" "$(PREFIX)"

# The Debian package of the same files, installed under /usr:
# build-deb/mic1_VERSION_ARCH.deb.
deb: setup
	@JOBS=$(JOBS) sh scripts/build_deb.sh build-deb

# The package unpacked and run, and an install and uninstall in a folder.
test-install: deb
	bash tests/install/package.sh build-deb
	bash tests/install/install_uninstall.sh

# The machine is shared and noisy: each figure is the median of 5 runs.
BENCH_FLAGS ?= --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
bench: setup web browser-test-deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DMIC1_BENCH=ON >/dev/null
	cmake --build build-bench -j $(JOBS) --target MIC1 mic1run mic1test mic1_bench mic1_bench_steps write_ceiling
	build-bench/bench/mic1_bench_steps $(BENCH_FLAGS)
	build-bench/bench/mic1_bench $(BENCH_FLAGS)
	status=0; bash bench/ratios.sh build-bench || status=$$?; \
	  bash bench/grading.sh build-bench || status=$$?; \
	  node bench/web_ratio.js build-web build-bench/mic1run 7 || status=$$?; \
	  node bench/web_back.js build-web && exit $$status

# The fuzz targets (reader, whole runs, assembler, listing) side by side for
# FUZZ_SECONDS each; what they find stays in build-fuzz/fuzz-work/.
FUZZ_SECONDS ?= 600
fuzz: setup
	CXX=clang++ cmake -S . -B build-fuzz -DMIC1_FUZZ=ON >/dev/null
	cmake --build build-fuzz -j $(JOBS) --target reader_fuzz run_fuzz asm_fuzz list_fuzz
	sh fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build build-asan build-no-window build-bare build-bench build-fuzz build-emscripten build-web build-install build-deb

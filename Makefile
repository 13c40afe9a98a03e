# SPDX-License-Identifier: MIT
# Build, run and test MIC1. Each target first installs the Debian packages
# it needs, and only those (scripts/setup.sh); install and uninstall only
# check for them.
N ?= 1
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
DESTDIR ?=
MAKEFLAGS += --no-print-directory

.PHONY: all setup build run test test-build test-asan test-tsan test-no-window web web-deps web-run browser-test-deps test-install install-build install uninstall deb bench fuzz clean

all: build

# Everything every target needs.
setup:
	@sh scripts/setup.sh all

# make test installs everything first, then passes MIC1_SKIP_SETUP=1 to
# the steps and parts, so that one package it could not install does not
# stop those that do not need it.
setup-%:
	@$(if $(MIC1_SKIP_SETUP),:,sh scripts/setup.sh $*)

# The tests come along once GoogleTest is there: make run does not need it.
build: setup-build
	cmake -S . -B build -DMIC1_TESTS=IF_FOUND $(CMAKE_FLAGS) >/dev/null
	cmake --build build -j $(JOBS)

# Opens the simulator on an example; the trace log lands beside it.
run: build
	cd examples && ../build/MIC1 $(N)

# Every set-up step and every part runs, even after one fails; the summary
# at the end adds them all up and names each failed test and step.
# (The loops run under make -n too, as every line that calls $(MAKE) does.)
# The tests that need a display or a browser fail here when Xvfb or
# Chromium is missing (elsewhere they are skipped).
RESULTS ?= $(CURDIR)/build/test-results
TEST_SETUP ?= setup-test build web browser-test-deps
TEST_PARTS ?= test-build test-asan test-tsan test-no-window test-install
test:
	@rm -rf $(RESULTS) && mkdir -p $(RESULTS) && echo $(TEST_PARTS) >$(RESULTS)/parts
	@for step in $(TEST_SETUP); do \
	  case $$step in setup-*) skip= ;; *) skip=1 ;; esac; \
	  $(MAKE) $$step MIC1_SKIP_SETUP=$$skip || echo $$step >>$(RESULTS)/failed-steps; \
	done
	@for part in $(TEST_PARTS); do \
	  $(MAKE) $$part MIC1_SKIP_SETUP=1 MIC1_REQUIRE_ALL=1 MIC1_RESULTS=$(RESULTS) || echo $$part >>$(RESULTS)/failed-parts; \
	done
	@sh tests/summary.sh $(RESULTS)

# CTest's own summary, and with MIC1_RESULTS its results in that folder; a
# build folder without its tests fails rather than passing on none.
CTEST = MIC1_REQUIRE_ALL=$(MIC1_REQUIRE_ALL) ctest --output-on-failure --no-tests=error -j $(JOBS) \
  $(if $(MIC1_RESULTS),--output-junit $(MIC1_RESULTS)/$@.xml)

test-build: build
	cd build && $(CTEST)

test-asan: setup-test
	cmake -S . -B build-asan -DMIC1_SANITIZE=ON >/dev/null
	cmake --build build-asan -j $(JOBS)
	cd build-asan && $(CTEST)

# The log is written by a thread of its own beside the run: the tests that
# write, fail, restart and signal a log, under ThreadSanitizer. No window,
# since SDL's own threads are not ours to prove.
TSAN_TESTS = log|Log|exit_signals|entry_exit|mic1run|Mic1Run|StepBack|Restart
test-tsan: setup-test
	cmake -S . -B build-tsan --no-warn-unused-cli -DMIC1_TSAN=ON -DMIC1_WINDOW=OFF -DCMAKE_DISABLE_FIND_PACKAGE_SDL2=ON >/dev/null
	cmake --build build-tsan -j $(JOBS) --target mic1_tests mic1run mic1asm
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1:exitcode=66 $(CTEST) -R '$(TSAN_TESTS)' -E 'browser|web|mic1diff'

# The builds that leave the window out: SDL2 is not even looked for, so a
# source that needed it would not compile. The tests then run without the
# window's, and without the page's, which test-build ran on the same
# build-web/; the last build needs nothing but the compiler.
NO_WINDOW_FLAGS = --no-warn-unused-cli -DMIC1_WINDOW=OFF -DCMAKE_DISABLE_FIND_PACKAGE_SDL2=ON
test-no-window: setup-test
	cmake -S . -B build-no-window $(NO_WINDOW_FLAGS) >/dev/null
	cmake --build build-no-window -j $(JOBS)
	cd build-no-window && $(CTEST) -E '^browser_'
	cmake -S . -B build-bare $(NO_WINDOW_FLAGS) -DMIC1_TESTS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >/dev/null
	cmake --build build-bare -j $(JOBS) --target mic1run mic1asm

# The web edition: build-web/ is a static folder for any web server. Debian's
# Emscripten finds acorn only in Debian's shared Node module folder. The
# flags meant for the desktop build (a distribution's, say) are not
# Emscripten's: none come from the environment, nor from an earlier
# configure.
NODE_MODULES_DIR = $(shell dirname "$$(dpkg -L node-acorn 2>/dev/null | grep '/acorn$$' | head -n 1)")
WEB_ENV = env -u CFLAGS -u CXXFLAGS -u CPPFLAGS -u LDFLAGS -u EMCC_CFLAGS NODE_PATH=$(NODE_MODULES_DIR)
web: setup-web web-deps
	$(WEB_ENV) emcmake cmake -S . -B build-emscripten -DCMAKE_CXX_FLAGS= -DCMAKE_EXE_LINKER_FLAGS= \
	  -DMIC1_WINDOW=OFF -DMIC1_TESTS=OFF >/dev/null
	$(WEB_ENV) cmake --build build-emscripten -j $(JOBS) --target mic1_web mic1_web_site

# The page's npm libraries and their bundler (web/package-lock.json), again
# whenever the lockfile changes. These and the browser tests' come from
# npm's cache when it has them (no network needed), else from the registry.
NPM_CI = { npm ci --no-audit --no-fund --offline >/dev/null 2>&1 || npm ci --no-audit --no-fund; }
web-deps: setup-web
	@cmp -s web/package-lock.json web/node_modules/.mic1-lock || \
	  (cd web && $(NPM_CI) && cp package-lock.json node_modules/.mic1-lock)

web-run: setup-web-run web
	node tests/web/serve.js build-web 8000

# The browser tests drive Debian's chromium through puppeteer-core, and
# audit the page with axe-core (tests/web/package-lock.json), again whenever
# the lockfile changes.
browser-test-deps: setup-browser
	@cmp -s tests/web/package-lock.json tests/web/node_modules/.mic1-lock || \
	  (cd tests/web && $(NPM_CI) && cp package-lock.json node_modules/.mic1-lock)

# make install [PREFIX=/usr/local] [DESTDIR=]: the programs, their manual
# pages, the licence, and the examples with their sources under
# PREFIX/share/mic1, where mic1asm looks for an .include last. Its own build
# folder, since the assembler is built knowing PREFIX.
install-build:
	@sh scripts/setup.sh --check build
	cmake -S . -B build-install -DCMAKE_INSTALL_PREFIX=$(PREFIX) -DMIC1_TESTS=OFF >/dev/null
	cmake --build build-install -j $(JOBS)

install: install-build
	sh scripts/install.sh build-install "$(DESTDIR)" "$(PREFIX)"

# Removes exactly what make install with the same PREFIX and DESTDIR put
# there, and the folders it made that are left empty; builds nothing.
uninstall:
	sh scripts/uninstall.sh build-install "$(DESTDIR)" "$(PREFIX)"

# The Debian package of the same files, installed under /usr:
# build-deb/mic1_VERSION_ARCH.deb, the same bytes from any clone of a commit.
deb: setup-deb
	@JOBS=$(JOBS) sh scripts/build_deb.sh build-deb

# The package unpacked and run, built again in two clones, an install and
# uninstall in a folder, what each target's set-up installs, the source
# package built as a distribution builds it, and make test's own run.
test-install: deb
	@status=0; for test in package reproducible install_uninstall setup_split source_package test_run; do \
	  sh tests/record.sh "$(MIC1_RESULTS)" $$test bash tests/install/$$test.sh build-deb || status=1; \
	done; exit $$status

# The machine is shared and noisy: each figure is the median of 5 runs.
BENCH_FLAGS ?= --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
bench: setup-bench web browser-test-deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DMIC1_BENCH=ON -DMIC1_TESTS=OFF >/dev/null
	cmake --build build-bench -j $(JOBS) --target MIC1 mic1run mic1test mic1_bench mic1_bench_steps write_ceiling
	build-bench/bench/mic1_bench_steps $(BENCH_FLAGS)
	build-bench/bench/mic1_bench $(BENCH_FLAGS)
	status=0; bash bench/ratios.sh build-bench || status=$$?; \
	  bash bench/grading.sh build-bench || status=$$?; \
	  node bench/web_ratio.js build-web build-bench/mic1run 7 || status=$$?; \
	  node bench/web_back.js build-web || status=$$?; \
	  node bench/web_profile_cost.js build-web build-bench/mic1run 21 && exit $$status

# The fuzz targets (reader, whole runs, assembler, listing, log comparison,
# test file and sheets) side by side for FUZZ_SECONDS each; what they find
# stays in build-fuzz/fuzz-work/.
FUZZ_SECONDS ?= 600
fuzz: setup-fuzz
	CXX=clang++ cmake -S . -B build-fuzz -DMIC1_FUZZ=ON -DMIC1_WINDOW=OFF -DMIC1_TESTS=OFF >/dev/null
	cmake --build build-fuzz -j $(JOBS) --target reader_fuzz run_fuzz asm_fuzz list_fuzz compare_fuzz sheets_fuzz
	sh fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build build-asan build-tsan build-no-window build-bare build-bench build-fuzz build-emscripten build-web build-install build-deb

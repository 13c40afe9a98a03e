// SPDX-License-Identifier: MIT
// Whole free runs in-process: program_main with the scripted keyboard typing
// F4 at the first pause and F3 at "End of Program". The trace log goes to a
// real file; every report draws into the frame (or, for the runs without
// drawing, only keeps the drawing state); every pause point asks kbhit.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/program.h"
#include "machine/machine.h"
#include "bench/bench_programs.h"
#include "screen/graphics.h"
#include "screen/script_backend.h"

namespace {

std::string read_whole(const char* path) {
    std::string text;
    FILE* file = fopen(path, "rb");
    if (!file) {
        fprintf(stderr, "cannot open %s\n", path);
        exit(1);
    }
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    fclose(file);
    return text;
}

// A folder of its own for each benchmark, holding MIC1.D1; the log is
// written beside it as MIC1.L1.
std::string prepare_run_dir(const char* program_path) {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/mic1_bench.XXXXXX";
    if (!mkdtemp(pattern.data())) {
        perror("mkdtemp");
        exit(1);
    }
    std::string text = read_whole(program_path);
    std::string target = pattern + "/MIC1.D1";
    FILE* file = fopen(target.c_str(), "wb");
    if (!file || fwrite(text.data(), 1, text.size(), file) != text.size() || fclose(file) != 0) {
        perror(target.c_str());
        exit(1);
    }
    return pattern;
}

void remove_run_dir(const std::string& dir) {
    unlink((dir + "/MIC1.D1").c_str());
    unlink((dir + "/MIC1.L1").c_str());
    rmdir(dir.c_str());
}

void free_run(benchmark::State& bench_state, const char* program_path, bool drawing) {
    std::string dir = prepare_run_dir(program_path);
    char old_dir[4096];
    if (!getcwd(old_dir, sizeof old_dir) || chdir(dir.c_str()) != 0) {
        bench_state.SkipWithError("cannot enter the run folder");
        return;
    }
    char name[] = "MIC1";
    char argument[] = "1";
    char* argv[] = {name, argument, nullptr};
    RunOptions options;
    options.drawing = drawing;
    uint64_t cycles = 0;
    uint64_t log_bytes = 0;
    for (auto _ : bench_state) {
        // A fresh log each time: opening the last run's log would truncate
        // 100 MB of it inside the timed run, which in the window happens
        // at the start, before F4.
        bench_state.PauseTiming();
        unlink("MIC1.L1");
        bench_state.ResumeTiming();
        script_keys("F4 | F3");
        int status = program_main(2, argv, options);
        if (status != 0 || script_waits != 2) {
            bench_state.SkipWithError(last_fatal_message[0] ? last_fatal_message : "the run did not end at F3");
            break;
        }
        cycles += machine.cycles;
        bench_state.PauseTiming();
        struct stat info;
        if (stat("MIC1.L1", &info) == 0) log_bytes += uint64_t(info.st_size);
        bench_state.ResumeTiming();
    }
    if (chdir(old_dir) != 0) perror("chdir");
    remove_run_dir(dir);
    bench_state.counters["cycles/s"] = benchmark::Counter(double(cycles), benchmark::Counter::kIsRate);
    bench_state.counters["log_B/cycle"] = cycles ? double(log_bytes) / double(cycles) : 0.0;
    bench_state.counters["cycles"] = bench_state.iterations() ? double(cycles) / double(bench_state.iterations()) : 0;
    bench_state.SetLabel(file_name_of(program_path));
}

void run_mac1(benchmark::State& state) { free_run(state, long_mac1_program(), true); }
void run_micro(benchmark::State& state) { free_run(state, long_micro_program(), true); }
void run_mac1_no_drawing(benchmark::State& state) { free_run(state, long_mac1_program(), false); }
void run_micro_no_drawing(benchmark::State& state) { free_run(state, long_micro_program(), false); }

}  // namespace

// Each iteration is a whole run of about a million cycles (a quarter of that
// for the detailed log), so a few iterations are enough.
BENCHMARK(run_mac1)->Name("2_free_run/mac1")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(run_micro)->Name("3_free_run/micro")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(run_mac1_no_drawing)->Name("4_no_drawing/mac1")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(run_micro_no_drawing)->Name("4_no_drawing/micro")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();

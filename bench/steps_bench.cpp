// SPDX-License-Identifier: MIT
// The four steps of a cycle with reports that do nothing: what the machine
// itself costs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "bench/bench_programs.h"
#include "machine/machine.h"
#include "programfile/reader.h"

namespace {

// Fills only the store, memory, registers and datapath of program; where the reader got to in the
// file is dropped with place.
void load(const char* path, MachineState& program) {
    FILE* file = fopen(path, "r");
    if (!file) {
        fprintf(stderr, "cannot open %s\n", path);
        exit(1);
    }
    ProgramFilePlace place{};
    read_program_file(file, program.store, program.memory, program.registers, program.datapath, place);
    fclose(file);
}

// The library may call this several times while it settles on an iteration count, so the file is
// read again each time, but before the loop and thus outside the timing.
void run_steps(benchmark::State& bench_state, const char* path) {
    static MachineState loaded, run;
    load(path, loaded);
    uint64_t cycles = 0;
    for (auto _ : bench_state) {
        // A run changes its state, so each iteration starts from a new copy; the copy is part of
        // the measured time.
        run = loaded;
        cycles += run_silent_cycles(run, UINT64_MAX, nullptr);
        benchmark::DoNotOptimize(run);
    }
    // The rate divides the sum over all iterations by the elapsed time: 3 runs of 1,000,000 cycles
    // in 0.5 s give 6,000,000.
    bench_state.counters["cycles/s"] = benchmark::Counter(double(cycles), benchmark::Counter::kIsRate);
    bench_state.SetLabel(file_name_of(path));
}

void steps_mac1(benchmark::State& state) { run_steps(state, long_mac1_program()); }
void steps_micro(benchmark::State& state) { run_steps(state, long_micro_program()); }

}  // namespace

BENCHMARK(steps_mac1)->Name("1_steps_alone/mac1")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(steps_micro)->Name("1_steps_alone/micro")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();

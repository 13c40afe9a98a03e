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

// Everything of a loaded program that the steps are handed to change, held by value, arrays
// included, so that a plain copy puts the program back to its start.
struct LoadedProgram {
    uint8_t micro_count;
    Word memory[MEMORY_WORDS];
    Word registers[REGISTER_COUNT];
    DatapathState state;
};

void load(const char* path, LoadedProgram& program) {
    FILE* file = fopen(path, "r");
    if (!file) {
        fprintf(stderr, "cannot open %s\n", path);
        exit(1);
    }
    read_program_file(file, program.micro_count, program.memory, program.registers, program.state);
    fclose(file);
}

void run_steps(benchmark::State& bench_state, const char* path) {
    LoadedProgram loaded;
    load(path, loaded);
    uint64_t cycles = 0;
    for (auto _ : bench_state) {
        // The steps work on memory, registers and state in place, so each iteration gets its own
        // copy and starts from the same values; the copy is inside the timed part.
        LoadedProgram run = loaded;
        MicroBits bits;
        MicroFields fields;
        uint8_t mpc = 0;
        // A run ends when mpc leaves the loaded rows; nothing else bounds the loop, so the program
        // must get there by itself.
        while (mpc < run.micro_count) {
            fetch_microinstruction(mpc, bits);
            decode_microinstruction(run.registers, bits, run.state, fields);
            execute_subcycle3(run.state, fields);
            execute_subcycle4(run.memory, run.registers, mpc, run.state, fields);
            cycles++;
        }
        // Keeps the results in use, so that the compiler cannot drop the work being timed.
        benchmark::DoNotOptimize(run);
    }
    bench_state.counters["cycles/s"] = benchmark::Counter(double(cycles), benchmark::Counter::kIsRate);
    bench_state.SetLabel(file_name_of(path));
}

void steps_mac1(benchmark::State& state) { run_steps(state, long_mac1_program()); }
void steps_micro(benchmark::State& state) { run_steps(state, long_micro_program()); }

}  // namespace

BENCHMARK(steps_mac1)->Name("1_steps_alone/mac1")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(steps_micro)->Name("1_steps_alone/micro")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();

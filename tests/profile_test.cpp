// SPDX-License-Identifier: MIT
// mic1run --profile: its counts held against a count made here from the
// trace log of the same run, on the examples and on generated programs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/program.h"
#include "machine/instruction_set.h"
#include "programfile/reader.h"
#include "tests/test_support.h"

namespace {

// A CSV table: its header row and its rows, split at the commas.
struct Table {
    // The header is kept apart from the rows because its first cell names the table and its length
    // is what each row is measured against.
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
};

// Splits at each comma and knows no quoting, so it suits tables whose cells hold no commas. An
// empty line gives no cells.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> cells;
    std::stringstream in(line);
    std::string cell;
    while (std::getline(in, cell, ',')) cells.push_back(cell);
    // getline reports no cell after a final comma, so "a,b," would give two cells. The third,
    // empty one is added here to keep the row as wide as its header.
    if (!line.empty() && line.back() == ',') cells.push_back("");
    return cells;
}

// The tables of a profile by the first cell of their header.
std::map<std::string, Table> parse_profile(const std::string& csv) {
    // A blank line ends a table and the next line with text is the header of a new one. The
    // pointer to the current table stays valid as more are added, because a map does not move its
    // elements.
    std::map<std::string, Table> tables;
    std::stringstream in(csv);
    std::string line;
    Table* table = nullptr;
    while (std::getline(in, line)) {
        if (line.empty()) {
            table = nullptr;
        } else if (!table) {
            std::vector<std::string> header = split(line);
            table = &tables[header[0]];
            table->header = header;
        } else {
            table->rows.push_back(split(line));
        }
    }
    return tables;
}

// stoull throws on an empty or non-numeric cell, which fails the test instead of passing for a
// zero.
uint64_t number(const std::string& text) { return std::stoull(text); }

// What the reader loads, for the rows' branch fields and the program's words.
struct Loaded {
    // The file handle travels in here too, because the guarded function receives a single pointer.
    uint8_t micro_count;
    Word memory[MEMORY_WORDS];
    Word registers[REGISTER_COUNT];
    // One element for each bit of a microinstruction, row after row, so bit b of row r is at r *
    // MICRO_BITS + b.
    uint8_t rows[CONTROL_STORE_ROWS * MICRO_BITS];
    uint8_t mac1;
    FILE* file;
};

// Runs inside run_guarded, so that a fatal error of the reader comes back to the test as a result
// and does not end the process.
void load_under_guard(void* context) {
    Loaded& loaded = *static_cast<Loaded*>(context);
    DatapathState state = {};
    static ControlStore store;
    // A static object keeps its contents between calls, so it is cleared before each load.
    // Otherwise rows of a longer program loaded earlier could remain behind a shorter one.
    store = ControlStore{};
    read_program_file(loaded.file, store, loaded.memory, loaded.registers, state, program_file_place);
    loaded.micro_count = store.micro_count;
    memcpy(loaded.rows, store.bits, sizeof loaded.rows);
    loaded.mac1 = !store.microprogram_only;
}

Loaded load(const std::string& path) {
    Loaded loaded = {};
    loaded.file = fopen(path.c_str(), "r");
    EXPECT_TRUE(loaded.file) << path;
    // A result of -1 means that the guarded function ran through without a fatal error.
    EXPECT_EQ(run_guarded(load_under_guard, &loaded), -1) << last_fatal_message;
    fclose(loaded.file);
    return loaded;
}

// Reads a field with its most significant bit first: the bits 1, 0 make 0, then 1, then 2.
int row_field(const Loaded& loaded, int row, int first, int width) {
    int value = 0;
    for (int i = 0; i < width; i++) value = 2 * value + loaded.rows[row * MICRO_BITS + first + i];
    return value;
}

// The counts a reader of the log makes: a cycle is a fetch line followed by
// its subcycle 4 (a fault before it leaves the cycle uncounted).
struct LogCount {
    // The tallies are made from the log text alone, plus the loaded program, so they do not depend
    // on the profiler they are held against.
    uint64_t cycles = 0;
    uint64_t executions[256] = {};
    uint64_t taken[256] = {};
    // False where the log cannot tell whether a jump was taken. The taken count of such a row is
    // then not compared.
    bool taken_known[256] = {};
    uint64_t reads[MEMORY_WORDS] = {}, writes[MEMORY_WORDS] = {};
    std::map<std::string, std::vector<uint64_t>> per_address, per_opcode;  // cycles of each execution
};

// Leaves value alone when the prefix does not match, so several prefixes can be tried in turn.
// After a match a number must follow, since stol throws without one.
bool starts(const std::string& line, const char* prefix, long& value) {
    size_t n = strlen(prefix);
    if (line.compare(0, n, prefix) != 0) return false;
    value = std::stol(line.substr(n));
    return true;
}

// Replays the log line by line, keeping a copy of memory and of register 0 in step with the run.
// The copies are needed because the log names neither the Mac-1 instruction nor its address.
LogCount count_log(const std::string& log, const Loaded& loaded) {
    LogCount count;
    for (int r = 0; r < 256; r++) count.taken_known[r] = true;
    // A program may store over its own instructions, so opcodes are decoded from this updated copy
    // and not from the words as loaded.
    Word memory[MEMORY_WORDS];
    memcpy(memory, loaded.memory, sizeof memory);
    Word r0 = loaded.registers[0];
    std::string address, opcode;  // of the Mac-1 instruction under way
    uint64_t since = 0;
    // Ends the Mac-1 instruction under way and records its cycles. One that faulted before its
    // first cycle was complete has none and is left out, as no execution of it was counted.
    auto close = [&]() {
        if (!address.empty() && count.cycles > since) {
            count.per_address[address].push_back(count.cycles - since);
            count.per_opcode[opcode].push_back(count.cycles - since);
        }
        address.clear();
    };
    // The closing summary is cut off so that its lines are not taken for events. If the run never
    // wrote it, find returns npos and substr keeps the whole log.
    std::stringstream in(log.substr(0, log.find("At the end we have:")));
    std::string line;
    long fetched = -1, value = 0, last_load_value = 0;
    bool in_subcycle4 = false;
    while (std::getline(in, line)) {
        if (starts(line, "Subcycle 1: Fetch microinstruction ", value)) {
            fetched = value;
            in_subcycle4 = false;
            // Microinstruction 0 is where the interpreter begins the next Mac-1 instruction. In a
            // pure microprogram it has no such meaning.
            if (loaded.mac1 && fetched == 0) {
                // The old instruction must be closed before since moves. The cycle starting here
                // is not yet counted, so it goes to the new instruction: with starts at counts 10
                // and 16, the first took 6 cycles.
                close();
                since = count.cycles;
                // Register 0 is the program counter. Outside memory there is no word to decode, so
                // address and opcode both become other.
                if (r0 >= 0 && r0 < MEMORY_WORDS) {
                    address = std::to_string(r0);
                    const Mac1Instruction* instruction = decode_mac1_word(uint16_t(memory[r0]));
                    // A word that is no Mac-1 instruction keeps its own address but goes under the
                    // opcode other.
                    opcode = instruction ? instruction->mnemonic : "other";
                } else {
                    address = opcode = "other";
                }
            }
        } else if (line == "Subcycle 4:") {
            in_subcycle4 = true;
            // Counted here and not at the fetch line, because a fault in between leaves the cycle
            // unfinished.
            count.cycles++;
            count.executions[fetched]++;
        } else if (!in_subcycle4) {
            // Stores to registers and memory and the next MPC are taken from subcycle 4 alone.
            continue;
        } else if (line.compare(0, 17, "   Load register ") == 0) {
            int reg = std::stoi(line.substr(17));
            last_load_value = std::stol(line.substr(line.find(" with ") + 6));
            // Keeps the copy of the program counter current for the next instruction's address.
            if (reg == 0) r0 = Word(last_load_value);
        } else if (starts(line, "   MPC changed to ", value)) {
            // The condition is bits 1 to 2 of the row and the jump address bits 24 to 31.
            int cond = row_field(loaded, int(fetched), 1, 2), addr = row_field(loaded, int(fetched), 24, 8);
            // Condition 3 always jumps, so it counts as taken even when the target is the next
            // row. Otherwise an MPC that is not the next row proves a jump: from row 5, an MPC of
            // 9 is taken and an MPC of 6 is not, unless the jump address is 6 too. Row 255 is
            // followed by row 0.
            if (cond == 3) {
                count.taken[fetched]++;
            } else if (cond != 0 && value != (fetched + 1) % 256) {
                count.taken[fetched]++;
            } else if (cond != 0 && addr == (fetched + 1) % 256) {
                // Jumped or not, the MPC is the same; a Mac-1 log shows no flags.
                count.taken_known[fetched] = false;
            }
        } else if (line.find(" read into MBR register from memory location ") != std::string::npos) {
            count.reads[std::stoi(line.substr(line.rfind(' ') + 1))]++;
        } else if (line.find(" written to memory location ") != std::string::npos) {
            int word = std::stoi(line.substr(line.rfind(' ') + 1));
            count.writes[word]++;
            // The line starts with the stored value, which stol reads before it stops at the
            // words. The copy must follow so that a changed instruction is decoded correctly
            // later.
            memory[word] = Word(std::stol(line));
        }
    }
    // The last instruction has no later fetch to close it, so the end of the log does.
    close();
    return count;
}

struct Runs {
    std::string log, csv, err;
    // The exit code, or -1 when the program did not exit normally.
    int status;
};

// The argument 1 makes the program read MIC1.D1 and write MIC1.L1, so the log and the profile come
// from one and the same run.
Runs run_with_profile(const std::string& dir, const std::string& options) {
    std::string command = "cd " + dir + " && " + MIC1_BINARY_DIR + "/mic1run 1 --profile p.csv " + options +
                          " >out 2>err";
    int status = system(command.c_str());
    return {read_file(dir + "/MIC1.L1"), read_file(dir + "/p.csv"), read_file(dir + "/err"),
            WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Returns its sum through a parameter because ASSERT can be used only in a function that returns
// nothing.
void expect_mac1_table(const Table& table, const std::map<std::string, std::vector<uint64_t>>& counted,
                       uint64_t& cycle_sum) {
    std::map<std::string, bool> seen;
    for (const auto& row : table.rows) {
        ASSERT_EQ(row.size(), table.header.size()) << row[0];
        // The last five columns are executions, cycles, fewest, mean and most. Counting from the
        // end makes the check independent of how many columns describe the instruction.
        uint64_t executions = number(row[row.size() - 5]), cycles = number(row[row.size() - 4]);
        cycle_sum += cycles;
        auto it = counted.find(row[0]);
        // The table may list instructions that never ran, but they must show zero executions.
        if (it == counted.end()) {
            EXPECT_EQ(executions, 0u) << row[0];
            continue;
        }
        seen[row[0]] = true;
        const std::vector<uint64_t>& each = it->second;
        uint64_t total = 0, fewest = UINT64_MAX, most = 0;
        for (uint64_t c : each) total += c, fewest = std::min(fewest, c), most = std::max(most, c);
        EXPECT_EQ(executions, each.size()) << row[0];
        EXPECT_EQ(cycles, total) << row[0];
        EXPECT_EQ(number(row[row.size() - 3]), fewest) << row[0];
        EXPECT_EQ(number(row[row.size() - 1]), most) << row[0];
        char mean[32];
        // The mean is compared as text with two decimals, as the table prints it: 20 cycles over 3
        // executions must read 6.67.
        snprintf(mean, sizeof mean, "%.2f", double(total) / double(each.size()));
        EXPECT_EQ(row[row.size() - 2], mean) << row[0];
    }
    // The loop checks the rows that are there. This catches an instruction that ran but has no
    // row.
    EXPECT_EQ(seen.size(), counted.size()) << "an executed instruction missing from " << table.header[0];
}

// The profile of a run held against the count from its log.
void expect_profile_matches_log(const std::string& dir, const std::string& options = "") {
    SCOPED_TRACE(dir + " " + options);
    Runs run = run_with_profile(dir, options);
    // A nonzero exit code is accepted, since generated programs may fault and must still leave a
    // matching profile. Only an abnormal end stops the comparison.
    ASSERT_NE(run.status, -1);
    Loaded loaded = load(dir + "/MIC1.D1");
    LogCount count = count_log(run.log, loaded);
    // Without this, a run that did nothing would match its empty log.
    ASSERT_GT(count.cycles, 0u) << run.err;
    std::map<std::string, Table> tables = parse_profile(run.csv);
    ASSERT_EQ(tables.size(), 4u) << run.csv;

    const Table& micro = tables["microinstruction"];
    ASSERT_EQ(micro.rows.size(), loaded.micro_count);
    uint64_t micro_sum = 0;
    for (const auto& row : micro.rows) {
        int a = std::stoi(row[0]);
        micro_sum += number(row[1]);
        EXPECT_EQ(number(row[1]), count.executions[a]) << "microinstruction " << a;
        // The executions are compared for every row, the taken count only where the log settles
        // it.
        if (count.taken_known[a]) {
            EXPECT_EQ(number(row[3]), count.taken[a]) << "microinstruction " << a;
        }
    }
    EXPECT_EQ(micro_sum, count.cycles);

    uint64_t address_sum = 0, opcode_sum = 0;
    expect_mac1_table(tables["mac1_address"], count.per_address, address_sum);
    expect_mac1_table(tables["opcode"], count.per_opcode, opcode_sum);
    // The first fetch is the first cycle.
    EXPECT_EQ(address_sum, loaded.mac1 ? count.cycles : 0);
    // Both tables divide the same cycles, once by address and once by opcode, so their sums must
    // agree.
    EXPECT_EQ(opcode_sum, address_sum);

    const Table& memory = tables["memory_address"];
    ASSERT_EQ(memory.rows.size(), size_t(MEMORY_WORDS));
    for (int w = 0; w < MEMORY_WORDS; w++) {
        EXPECT_EQ(number(memory.rows[w][1]), count.reads[w]) << "word " << w;
        EXPECT_EQ(number(memory.rows[w][2]), count.writes[w]) << "word " << w;
    }
}

TEST(Profile, ExamplesMatchTheirLogs) {
    for (int n : {1, 2, 3, 4, 6, 7}) {
        std::string dir = make_temp_dir();
        // Each example is copied under the name MIC1.D1, because the run command always asks for
        // program 1.
        write_file(dir + "/MIC1.D1", read_file(std::string(MIC1_SOURCE_DIR) + "/examples/MIC1.D" + std::to_string(n)));
        expect_profile_matches_log(dir);
    }
    // The countdown cut short: the instruction under way counts to the stop.
    std::string dir = make_temp_dir();
    write_file(dir + "/MIC1.D1", read_file(std::string(MIC1_SOURCE_DIR) + "/examples/MIC1.D5"));
    expect_profile_matches_log(dir, "--max-cycles 20003");
}

// Writes the loaded bits back in the text form of a program file, a row to a line, so the
// generated programs can carry the example's interpreter.
std::string rows_text(const Loaded& loaded) {
    std::string text;
    for (int r = 0; r < loaded.micro_count; r++)
        for (int b = 0; b < MICRO_BITS; b++)
            text += std::to_string(loaded.rows[r * MICRO_BITS + b]) + (b == MICRO_BITS - 1 ? "\n" : " ");
    return text;
}

// Random Mac-1 programs under the bundled interpreter (jumps anywhere, r0
// past the program, faults), and random microprograms.
TEST(Profile, GeneratedProgramsMatchTheirLogs) {
    // The seed is fixed and mt19937 gives the same sequence everywhere, so a failing program comes
    // back on the next run.
    std::mt19937 random(36);
    Loaded interpreter = load(std::string(MIC1_SOURCE_DIR) + "/examples/MIC1.D1");
    for (int round = 0; round < 12; round++) {
        std::string words;
        int count = 6 + int(random() % 14);
        for (int i = 0; i < count; i++) {
            const Mac1Instruction& instruction = mac1_instructions[random() % MAC1_INSTRUCTION_COUNT];
            int operand = int(random() % 48);
            if (instruction.operand == OPERAND_ADDRESS) operand = int(random() % MEMORY_WORDS);
            // Up to two words past the program, so some jumps land outside the generated code.
            if (instruction.operand == OPERAND_JUMP_TARGET) operand = int(random() % (count + 2));
            if (instruction.operand == OPERAND_SP_OFFSET) operand = int(random() % 3);
            // Cuts the operand to the width of its field, so it cannot spill into the opcode bits.
            operand &= operand_mask(instruction.operand);
            words += mac1_row(instruction.bits | operand) + "\n";
        }
        // The interpreter counts on constants in its registers: 1 and -1 for stepping, and 4095
        // and 255 as masks for the low 12 and 8 bits. Register 2, the stack pointer, starts near
        // the top of memory.
        std::string registers = registers_with({{2, 38}, {6, 1}, {7, -1}, {8, 4095}, {9, 255}});
        std::string dir = make_temp_dir();
        write_file(dir + "/MIC1.D1", program_file(rows_text(interpreter), interpreter.micro_count, words, count,
                                                  "3\n-2\n7", 3, registers));
        // Random jumps can loop for ever, so the cap ends the run. An instruction cut off by it
        // still counts up to that point.
        expect_profile_matches_log(dir, "--max-cycles 3000");
    }
    for (int round = 0; round < 12; round++) {
        std::vector<std::string> rows;
        int count = 3 + int(random() % 10);
        for (int i = 0; i < count; i++) {
            MicroRow row;
            row.amux = int(random() % 2), row.cond = int(random() % 4), row.alu = int(random() % 4);
            row.sh = int(random() % 3), row.mbr = int(random() % 2), row.mar = int(random() % 4 == 0);
            row.rd = int(random() % 3 == 0), row.wr = int(random() % 4 == 0), row.enc = int(random() % 2);
            // The destination is one of registers 10 to 15, so the lower registers keep their
            // starting values.
            row.c = 10 + int(random() % 6), row.b = int(random() % 16), row.a = int(random() % 16);
            // One more than the last row is possible, so a jump may leave the program.
            row.addr = int(random() % (count + 1));
            rows.push_back(micro_row(row));
        }
        std::string dir = make_temp_dir();
        write_file(dir + "/MIC1.D1", micro_program(rows, registers_with({{6, 1}, {10, 20}, {11, 3}})));
        expect_profile_matches_log(dir, "--max-cycles 2000");
    }
}

TEST(Profile, StandardOutputAndUnwritableFile) {
    std::string dir = make_temp_dir();
    write_file(dir + "/MIC1.D1", read_file(std::string(MIC1_SOURCE_DIR) + "/examples/MIC1.D1"));
    std::string command = "cd " + dir + " && " + MIC1_BINARY_DIR + "/mic1run 1 --profile - >out 2>err";
    ASSERT_EQ(system(command.c_str()), 0);
    // Searching backwards from position 0 can match at the very start alone, so this checks that
    // the output begins with the header.
    EXPECT_EQ(read_file(dir + "/out").rfind("microinstruction,executions,percent,taken\n", 0), 0u);
    // A file that cannot be written is found before the run, which leaves no log.
    command = "cd " + dir + " && rm MIC1.L1 && " + MIC1_BINARY_DIR + "/mic1run 1 --profile no/such/p.csv >out 2>err";
    int status = system(command.c_str());
    // The log was removed by the command before the run, so the empty read below shows that no new
    // one was written.
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(read_file(dir + "/err"), "mic1run: cannot write the profile to no/such/p.csv\n");
    EXPECT_EQ(read_file(dir + "/MIC1.L1"), "");
    // Nor onto the program file or the log, which the profile would empty.
    for (const char* name : {"MIC1.D1", "MIC1.L1"}) {
        write_file(dir + "/MIC1.L1", "an old log\n");
        // The contents are kept to show that the refusal comes before the file is opened for
        // writing, which would empty it.
        std::string before = read_file(dir + "/" + name);
        // The ./ in front spells the path differently from the plain name, so the check has to
        // recognise the same file under another spelling.
        command = "cd " + dir + " && " + MIC1_BINARY_DIR + "/mic1run 1 --profile ./" + name + " >out 2>err";
        EXPECT_EQ(WEXITSTATUS(system(command.c_str())), 1) << name;
        EXPECT_EQ(read_file(dir + "/err"), std::string("mic1run: --profile names the program file or the log: ./") +
                                                name + "\n");
        EXPECT_EQ(read_file(dir + "/" + name), before) << name;
    }
    // On Linux /dev/full can be opened but refuses the data, so this failure appears when the
    // profile is written and not when its file is opened.
    command = "cd " + dir + " && " + MIC1_BINARY_DIR + "/mic1run 1 --profile /dev/full >out 2>err";
    EXPECT_EQ(WEXITSTATUS(system(command.c_str())), 1);
    EXPECT_EQ(read_file(dir + "/err"), "mic1run: cannot write the profile to /dev/full\n");
}

}  // namespace

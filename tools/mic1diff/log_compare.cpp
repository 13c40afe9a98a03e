// SPDX-License-Identifier: MIT
#include "tools/mic1diff/log_compare.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "machine/instruction_set.h"
#include "machine/machine.h"

namespace {

// Compares two text logs of simulated runs, either line by line from the banner on or by the
// values in their end dumps alone, and words the result as a report. A LogReader cuts bytes into
// lines with next_line, and follow_line keeps the section, cycle and subcycle they have reached,
// which the report names. compare_logs and the start_comparison family share compare_next_line:
// the reference is a file, while the other log may instead be copied in by compare_more, with
// compare_rest marking its end. Once two lines differ, describe turns them into phrases.
// compare_final uses the same reader but collects the end dumps and compares them place by place.
constexpr size_t READ_SIZE = size_t(1) << 20;
// No line of a log is anywhere near this long; a file with one is no log.
constexpr size_t LONGEST_LINE = 4096;

// follow_line moves this on as headings go by. The dump sections decide whether a differing value
// is told as a start or an end value, and compare_final picks up values in SECTION_END_DUMP only.
enum Section { SECTION_HEAD, SECTION_START_DUMP, SECTION_CYCLES, SECTION_END_DUMP };

// How a run that its cycle cap stopped ends its log.
constexpr char CAP_LINE[] = "Run stopped after ";

// One log being read, either from a file or from bytes copied into its buffer. Set it up with
// open_reader before anything else, and give the buffer back with close_reader.
struct LogReader {
    FILE* file;  // nullptr: the bytes are handed over (feed_other)
    // Borrowed, not copied: the string must outlive the reader, since the messages are built from
    // it at the very end.
    const char* name;
    char* buffer;  // READ_SIZE + LONGEST_LINE
    // The bytes not yet read are those from start up to, but not including, end; the two being
    // equal means none are left.
    size_t start, end;
    bool at_eof;
    // Set by next_line when it returns false for a line beyond LONGEST_LINE, so callers must look
    // here before they take false for the end of the log.
    bool too_long;
    bool need_more;  // handed-over bytes end in the middle of a line
    // The line last read, without its newline.
    const char* line;
    // The line points into buffer and has no terminating zero, so this length bounds every use of
    // it. It holds until the buffer is next refilled.
    size_t length;
    // False only for a last line that the log ends without a newline; cut_short needs this to spot
    // a log broken off in the middle of a line.
    bool newline;
    uint64_t line_number;
    // Where that line stands.
    Section section;
    uint64_t cycle;  // the cycle under way, counted from 1; 0 before the first
    // The microinstruction number and subcycle of the cycle under way, kept because most step
    // lines do not say which cycle they belong to.
    long micro;
    int subcycle;
    bool mac1;    // the log's program is a Mac-1 program
    bool capped;  // the run's cycle cap stopped it
};

// The length is tested first because memcmp would otherwise read past a line shorter than the
// prefix.
bool starts_with(const char* line, size_t length, const char* prefix) {
    size_t n = strlen(prefix);
    return length >= n && memcmp(line, prefix, n) == 0;
}

// Reads the next line; false at the end of the file, or (need_more) at
// the end of the bytes handed over so far.
bool next_line(LogReader& r) {
    r.need_more = false;
    for (;;) {
        // Each turn tries to cut a line from the bytes at hand, and only when there is no newline
        // among them falls through to the end of the log, the wait for more bytes, or a refill.
        const char* from = r.buffer + r.start;
        const char* newline = static_cast<const char*>(memchr(from, '\n', r.end - r.start));
        if (newline) {
            r.line = from;
            r.length = size_t(newline - from);
            r.newline = true;
            r.start += r.length + 1;
            break;
        }
        // Without a newline in more than LONGEST_LINE bytes the line is already too long. Stopping
        // here also keeps what is carried over to LONGEST_LINE bytes at most, so that a further
        // READ_SIZE always fits in the buffer.
        if (r.end - r.start > LONGEST_LINE) {
            r.too_long = true;
            return false;
        }
        if (r.at_eof) {
            // Bytes left over at the end form a last line without a newline; with none left the
            // log is finished. Moving start to end makes the next call return false.
            if (r.start == r.end) return false;
            r.line = from;
            r.length = r.end - r.start;
            r.newline = false;
            r.start = r.end;
            break;
        }
        // Nothing has been taken at this point: start stays put, so the same partial line is tried
        // again once more bytes have been added.
        if (!r.file) {
            r.need_more = true;
            return false;
        }
        // Moves the unfinished line to the front to make room behind it. This overwrites what
        // r.line pointed at, so text of an earlier line must be copied before the next call.
        memmove(r.buffer, from, r.end - r.start);
        r.end -= r.start;
        r.start = 0;
        size_t got = fread(r.buffer + r.end, 1, READ_SIZE, r.file);
        r.end += got;
        // The loop goes round once more after this, so that an unfinished last line is still
        // handed out.
        if (got == 0) r.at_eof = true;
    }
    // Catches a long line whose newline was already in the buffer, which the test above never
    // sees. A line of exactly 4096 bytes passes both tests.
    if (r.length > LONGEST_LINE) {
        r.too_long = true;
        return false;
    }
    // Counted only for a line that is handed out, so after a false return the line that failed or
    // is absent is number line_number + 1, as the messages print it.
    r.line_number++;
    return true;
}

// Moves the reader's place on by the line just read.
void follow_line(LogReader& r) {
    const char* line = r.line;
    size_t length = r.length;
    // A quick way out for the many indented step lines: the prefixes tested below begin with S, A,
    // D or R. A new prefix with another first letter has to be added here too.
    if (length == 0 || (line[0] != 'S' && line[0] != 'A' && line[0] != 'D' && line[0] != 'R')) return;
    if (starts_with(line, length, "Subcycle 1: Fetch microinstruction ")) {
        r.section = SECTION_CYCLES;
        r.cycle++;
        // The prefix is 35 characters long, so the number starts at offset 35. It is copied to a
        // string because strtol needs a terminating zero, without which it could run on into the
        // next line's bytes.
        r.micro = strtol(std::string(line + 35, length - 35).c_str(), nullptr, 10);
        r.subcycle = 1;
    } else if (starts_with(line, length, "Subcycle 2:")) {
        r.subcycle = 2;
    } else if (starts_with(line, length, "Subcycle 3:")) {
        r.subcycle = 3;
    } else if (starts_with(line, length, "Subcycle 4:")) {
        // The section test on the next branch lets this heading open the start dump only from the
        // head, so the same words later in a log cannot turn the section back.
        r.subcycle = 4;
    } else if (starts_with(line, length, "Data area of memory:") && r.section == SECTION_HEAD) {
        r.section = SECTION_START_DUMP;
    } else if (starts_with(line, length, "At the end we have:")) {
        r.section = SECTION_END_DUMP;
    } else if (starts_with(line, length, CAP_LINE)) {
        r.capped = true;
    } else if (r.section == SECTION_HEAD && starts_with(line, length, "Source file contains a Mac1")) {
        r.mac1 = true;
    }
}

// False when there is no memory for its buffer (the page's may run out).
bool open_reader(LogReader& r, FILE* file, const char* name) {
    // Clearing all fields also sets buffer to null, so close_reader may be called on a reader
    // whose allocation failed.
    memset(&r, 0, sizeof r);
    r.file = file;
    r.name = name;
    r.buffer = static_cast<char*>(malloc(READ_SIZE + LONGEST_LINE + 1));
    return r.buffer != nullptr;
}

// Frees the buffer alone; the FILE is not closed and stays with the caller.
void close_reader(LogReader& r) { free(r.buffer); }

// The newline is required, so a log that ends right after the 21 characters of the banner is not
// accepted.
bool is_banner(const LogReader& r) {
    return r.newline && r.length == 21 && memcmp(r.line, "Mic1 Simulator Begins", 21) == 0;
}

std::string not_a_log_banner(const LogReader& r) {
    return std::string(r.name) + " is not a trace log: it does not begin with the line 'Mic1 Simulator Begins'\n";
}

// The first line must be the banner, or the file is no trace log.
bool check_banner(LogReader& r, std::string& report) {
    if (next_line(r) && is_banner(r)) return true;
    report = not_a_log_banner(r);
    return false;
}

std::string not_a_log(const LogReader& r) {
    return std::string(r.name) + " is not a trace log: line " + std::to_string(r.line_number + 1) +
           " is longer than any line of a log\n";
}

// With present false there was no line to read, and the text names the number that the next line
// would have had.
std::string shown_line(const LogReader& r, bool present) {
    std::string text =
        "  " + std::string(r.name) + ":" + std::to_string(present ? r.line_number : r.line_number + 1) + ": ";
    if (!present) return text + "(the end of the file)\n";
    for (size_t i = 0; i < r.length; i++) {
        // Control bytes other than the tab are shown as '?', so that they cannot act on a
        // terminal. The unsigned type matters: with a signed char, bytes from 128 up would be
        // negative and be replaced as well.
        unsigned char c = (unsigned char)r.line[i];
        text += c < 32 && c != '\t' ? '?' : char(c);
    }
    return text + (r.newline ? "" : " (no newline at the end)") + "\n";
}

// A line in words: what it says the run did, with the part that a second
// log of the same kind of line says differently.
struct Phrase {
    // Two lines can be put side by side as values only when their kinds are equal, so the kind
    // carries the register, word or field concerned. "register 1" and "register 2" are different
    // kinds, and both lines are then told in full.
    std::string kind;  // kind and what it is about: "register 1"
    std::string full;
    std::string value;  // short form: "with 8"
};

long number_at(const std::string& text, size_t at) { return strtol(text.c_str() + at, nullptr, 10); }

// Splits at the first occurrence of the separator, and leaves before and after untouched when
// there is none.
bool split_at(const std::string& text, const char* separator, std::string& before, std::string& after) {
    size_t at = text.find(separator);
    if (at == std::string::npos) return false;
    before = text.substr(0, at);
    after = text.substr(at + strlen(separator));
    return true;
}

// Strips leading blanks only. An all-blank text becomes empty, which describe uses to turn down a
// line with no value before its words.
std::string without_blanks(const std::string& text) {
    size_t at = text.find_first_not_of(' ');
    return at == std::string::npos ? std::string() : text.substr(at);
}

// A word read or written where a Mac-1 program lives, with the instruction
// it encodes: "20491 (JZER 11)".
std::string program_word(const std::string& value, const std::string& address, bool mac1) {
    char* end;
    long word = strtol(value.c_str(), &end, 10);
    long at = strtol(address.c_str(), nullptr, 10);
    // The value stays plain unless it is wholly a number of 16 bits, signed or unsigned, at an
    // address below FIRST_DATA_WORD. Both -1 and 65535 pass and give the same word, while "12x"
    // fails because strtol stops at the x.
    if (!mac1 || *end || end == value.c_str() || word < -32768 || word > 65535 || at < 0 || at >= FIRST_DATA_WORD)
        return value;
    const Mac1Instruction* instruction = decode_mac1_word(uint16_t(word));
    if (!instruction) return value;
    uint16_t mask = operand_mask(instruction->operand);
    std::string text = value + " (" + instruction->mnemonic;
    // The mask keeps the operand bits: 20491 is 0x500B, and its low bits give the 11 of "JZER 11".
    // An instruction with a zero mask is shown by its mnemonic alone.
    if (mask) text += " " + std::to_string(uint16_t(word) & mask);
    return text + ")";
}

// mac1: the line is of a Mac-1 program's log.
Phrase describe(const std::string& line, bool mac1) {
    // The forms are tried in turn and the first match wins, so the general ones, such as any "
    // field = " line, stand below the particular ones. "   Load register 1 with 8" gives kind
    // "register 1", the full text "loads register 1 with 8" and the value "with 8".
    std::string a, b;
    std::string t = line;
    auto is = [&](const char* prefix) { return t.compare(0, strlen(prefix), prefix) == 0; };
    auto rest = [&](const char* prefix) { return t.substr(strlen(prefix)); };
    if (is("Subcycle 1: Fetch microinstruction "))
        return {"fetch", "fetches microinstruction " + rest("Subcycle 1: Fetch microinstruction "),
                "microinstruction " + rest("Subcycle 1: Fetch microinstruction ")};
    if (is("   Load register ") && split_at(rest("   Load register "), " with ", a, b))
        return {"register " + a, "loads register " + a + " with " + b, "with " + b};
    if (is("   Load MBR with ")) return {"mbr", "loads the MBR with " + rest("   Load MBR with "), "with " + rest("   Load MBR with ")};
    if (is("   Load MAR register with "))
        return {"mar", "loads the MAR with " + rest("   Load MAR register with "), "with " + rest("   Load MAR register with ")};
    if (is("   MPC changed to ")) return {"mpc", "changes the MPC to " + rest("   MPC changed to "), "to " + rest("   MPC changed to ")};
    // A hostile log may give nothing, or only blanks, before the words.
    if (split_at(t, " read into MBR register from memory location ", a, b) && !without_blanks(a).empty()) {
        a = program_word(without_blanks(a), b, mac1);
        return {"read " + b, "reads " + a + " from word " + b, "reads " + a};
    }
    if (split_at(t, " written to memory location ", a, b) && !without_blanks(a).empty()) {
        a = program_word(without_blanks(a), b, mac1);
        return {"write " + b, "writes " + a + " to word " + b, "writes " + a};
    }
    if (is("   A Bus value = ")) return {"a bus", "puts " + rest("   A Bus value = ") + " on the A bus", rest("   A Bus value = ")};
    if (is("   B Bus value = ")) return {"b bus", "puts " + rest("   B Bus value = ") + " on the B bus", rest("   B Bus value = ")};
    if (is("   Left ALU input = "))
        return {"left", "has " + rest("   Left ALU input = ") + " at the ALU's left input", rest("   Left ALU input = ")};
    if (is("   ALU output = ")) return {"alu", "has ALU output " + rest("   ALU output = "), rest("   ALU output = ")};
    if (is("   C Bus (shifter output) = "))
        return {"c bus", "puts " + rest("   C Bus (shifter output) = ") + " on the C bus", rest("   C Bus (shifter output) = ")};
    if (is("   Z (zero flag) = ")) return {"z", "sets Z to " + rest("   Z (zero flag) = "), "to " + rest("   Z (zero flag) = ")};
    if (is("   N (negative flag) = "))
        return {"n", "sets N to " + rest("   N (negative flag) = "), "to " + rest("   N (negative flag) = ")};
    if (is("   Jump to microinstruction # "))
        return {"jump", "jumps to microinstruction " + rest("   Jump to microinstruction # "),
                "to microinstruction " + rest("   Jump to microinstruction # ")};
    if (t == "   No jump in the microinstructions") return {"no jump", "does not jump", ""};
    if (is("   ") && split_at(t.substr(3), " field = ", a, b)) {
        // Only the first word after the equals sign is kept; when there is no blank, find returns
        // npos and substr takes the whole text.
        std::string value = b.substr(0, b.find(' '));
        return {"field " + a, "has " + a + " field " + value, value};
    }
    // The offsets 10 here and 7 below are the lengths of the prefixes, blanks included. "
    // Memory[22] = 5" becomes kind "word 22" with value "5", and read_end_dump reads the 22 back
    // out of the kind.
    if (is("   Memory[") && split_at(t.substr(10), "] = ", a, b)) return {"word " + a, "word " + a + " is " + b, b};
    if (is("   Reg[") && split_at(t.substr(7), "] = ", a, b)) return {"register " + a, "register " + a + " is " + b, b};
    if (is("Subcycle ")) return {"subcycle", "begins " + t.substr(0, 10), ""};
    if (t == "At the end we have:") return {"end", "ends with its end dump", ""};
    if (is(CAP_LINE)) return {"cap", "ends with '" + t + "'", ""};
    if (t.empty()) return {"blank", "has an empty line", ""};
    // The fallback kind "line" is what reader_knows_line takes as a line not known, so no
    // recognised form may use it.
    return {"line", "has the line '" + t + "'", ""};
}

std::string where_in_run(const LogReader& r, const std::string& line) {
    if (r.section == SECTION_CYCLES || starts_with(line.c_str(), line.size(), "Subcycle 1: Fetch")) {
        if (starts_with(line.c_str(), line.size(), "Subcycle 1: Fetch"))
            return "cycle " + std::to_string(r.cycle + 1) + " (subcycle 1)";
        return "cycle " + std::to_string(r.cycle) + " (microinstruction " + std::to_string(r.micro) + ", subcycle " +
               std::to_string(r.subcycle) + ")";
    }
    if (r.section == SECTION_END_DUMP) return "the end values differ";
    return "the start values differ";
}

// The two lines' difference in words; both are lines of the same place.
std::string difference_in_words(const LogReader& ref, const LogReader& oth) {
    std::string a(ref.line, ref.length), b(oth.line, oth.length);
    std::string where = where_in_run(ref, a);
    bool dump = (ref.section == SECTION_START_DUMP || ref.section == SECTION_END_DUMP) &&
                !starts_with(a.c_str(), a.size(), "Subcycle 1: Fetch");
    // The texts are equal but compare_next_line found a difference, which leaves only the newline:
    // one log has it and the other ends without.
    if (a == b) return where + ": " + ref.name + " and " + oth.name + " differ in how the line ends";
    if (ref.section == SECTION_HEAD && starts_with(a.c_str(), a.size(), "Source file contains") &&
        starts_with(b.c_str(), b.size(), "Source file contains")) {
        auto kind = [](const std::string& s) { return s.find("Mac1") != std::string::npos ? "a Mac-1 program" : "a microprogram"; };
        return std::string("the program kinds differ: ") + ref.name + " holds " + kind(a) + ", " + oth.name + " " + kind(b);
    }
    Phrase p = describe(a, ref.mac1), q = describe(b, oth.mac1);
    if (dump && p.kind == q.kind && p.kind.compare(0, 5, "word ") == 0)
        return where + ": word " + p.kind.substr(5) + " is " + p.value + " in " + ref.name + ", " + q.value + " in " + oth.name;
    if (dump && p.kind == q.kind && p.kind.compare(0, 9, "register ") == 0)
        return where + ": register " + p.kind.substr(9) + " is " + p.value + " in " + ref.name + ", " + q.value + " in " +
               oth.name;
    // The first log is told in full and the second by its value alone: "A loads register 1 with 7,
    // B with 8". Kinds without a value leave it empty and are told in full on both sides.
    if (p.kind == q.kind && !q.value.empty())
        return where + ": " + ref.name + " " + p.full + ", " + oth.name + " " + q.value;
    return where + ": " + ref.name + " " + p.full + ", " + oth.name + " " + q.full;
}

// Reads the rest of a log for the cycle it reaches and whether it ends
// with its end dump.
void read_to_end(LogReader& r) {
    while (next_line(r)) follow_line(r);
}

std::string cycle_text(uint64_t cycle) { return "cycle " + std::to_string(cycle); }

// One log stopped (at its end, its end dump or its cycle cap) where the
// other goes on.
std::string stop_words(const LogReader& stopped, bool at_end_dump) {
    // at_end_dump must be true only when the line that stopped the log is its end dump heading.
    // The other cases go by the reader's state, so the reader must have followed its last whole
    // line.
    std::string text;
    if (at_end_dump)
        text = std::string(stopped.name) + " ends after " + cycle_text(stopped.cycle) + " with its end dump";
    else if (stopped.capped)
        text = std::string(stopped.name) + " stops after " + cycle_text(stopped.cycle) + " at its cycle cap (--max-cycles)";
    else if (stopped.cycle == 0)
        text = std::string(stopped.name) + " stops before its first cycle without an end dump (a fatal error or F3)";
    else
        text = std::string(stopped.name) + " stops in " + cycle_text(stopped.cycle) +
               " without an end dump (a fatal error or F3)";
    return text;
}

// How far the other goes, read to its end (or as far as it has come).
std::string going_words(const LogReader& going) {
    // Tested first because such a reader stopped early, and its cycle is not the log's last.
    if (going.too_long) return std::string("; ") + going.name + " goes on, and is no trace log from there";
    if (going.capped) return std::string("; ") + going.name + " goes on to " + cycle_text(going.cycle) + " and its cycle cap";
    return std::string("; ") + going.name + " goes on to " + cycle_text(going.cycle) +
           (going.section == SECTION_END_DUMP ? " and its end dump" : "");
}

// The last line of a file, without its newline, as the start of the other's.
bool cut_short(const LogReader& r, const LogReader& other) {
    // Needs a shorter line that is a true prefix: "Fetch microinstruction 1" is cut short against
    // "Fetch microinstruction 12". A last line of equal length that lacks just its newline does
    // not count as cut.
    return !r.newline && r.length < other.length && memcmp(r.line, other.line, r.length) == 0;
}

std::string no_memory() { return "there is no memory to compare the logs\n"; }

bool is_end_dump_line(const LogReader& r) { return starts_with(r.line, r.length, "At the end we have:"); }

bool is_cap_line(const LogReader& r) { return starts_with(r.line, r.length, CAP_LINE); }

}  // namespace

// Names count as the same only when the strings match exactly. Call it before starting a
// comparison, which copies the names it is given.
void tell_sides_apart(std::string& reference_name, std::string& other_name, const char* other_side) {
    if (reference_name != other_name) return;
    reference_name = "the reference " + reference_name;
    other_name = std::string(other_side) + " " + other_name;
}

// Both logs of a comparison, and what it has found.
struct LogComparison {
    LogReader ref, oth;
    // The readers' name pointers lead into these strings, so they may not be changed, nor the
    // struct copied or moved, once the readers are open.
    std::string ref_name, oth_name;
    bool other_begun;  // the other's banner is checked
    bool decided;
    CompareStatus status;
    std::string report;
    // The reference stopped where the other goes on: how far the other
    // goes is read from the bytes still to come, which complete the words.
    bool following;
    // The fixed parts of the report. follow_other puts the latest going_words between them each
    // time more of the other log has been read.
    std::string stop_text, lines;
};

namespace {

void decide(LogComparison& c, CompareStatus status, const std::string& report) {
    c.decided = true;
    c.status = status;
    c.report = report;
}

// Reads on in the other log as far as its bytes go; at its end the words
// are final.
void follow_other(LogComparison& c) {
    // Reads whatever the other log can give now. need_more tells whether it may still grow; for a
    // log read from a file it stays false, so one call gives the final words.
    read_to_end(c.oth);
    c.following = c.oth.need_more;
    decide(c, LOGS_DIFFER, c.stop_text + going_words(c.oth) + "\n" + c.lines);
}

// Compares the next line of each log. False when the other log has no
// whole line yet (nothing is taken then) or the comparison is decided.
bool compare_next_line(LogComparison& c) {
    LogReader &ref = c.ref, &oth = c.oth;
    if (c.decided) return false;
    if (!c.other_begun) {
        bool has_oth = next_line(oth);
        // Neither a banner cut by the end of a piece nor an empty first piece is judged yet; the
        // next bytes complete it.
        if (oth.need_more) return false;
        c.other_begun = true;
        if (!has_oth || !is_banner(oth)) {
            decide(c, NOT_A_LOG, not_a_log_banner(oth));
            return false;
        }
        // No reference line is read in this turn, because open_comparison has already taken the
        // reference's banner.
        return true;
    }
    bool has_oth = next_line(oth);
    // The other log is read first and the reference only when that gave a result. Taking a
    // reference line before this test would lose it, and all later lines would be paired wrongly.
    if (oth.need_more) return false;
    bool has_ref = next_line(ref);
    // An overlong line also makes next_line return false, so it has to be sorted out before false
    // is read as the end of a log.
    if (ref.too_long || oth.too_long) {
        decide(c, NOT_A_LOG, not_a_log(ref.too_long ? ref : oth));
        return false;
    }
    if (!has_ref && !has_oth) {
        decide(c, LOGS_SAME,
               c.ref_name + " and " + c.oth_name + " are the same (" + std::to_string(ref.cycle) +
                   (ref.cycle == 1 ? " cycle" : " cycles") +
                   (ref.section == SECTION_END_DUMP ? ", end dump included)\n"
                    : ref.capped                  ? ", stopped by the cycle cap)\n"
                                                  : ", no end dump)\n"));
        return false;
    }
    if (has_ref && has_oth && ref.length == oth.length && ref.newline == oth.newline &&
        memcmp(ref.line, oth.line, ref.length) == 0) {
        // Both readers are moved on only after equal lines, so when lines differ the sections
        // still describe the place before them, which the stop tests below depend on.
        follow_line(ref);
        follow_line(oth);
        return true;
    }
    // Copied now because reading either log to its end replaces the line that its reader points
    // at.
    std::string lines = shown_line(ref, has_ref) + shown_line(oth, has_oth);
    std::string words;
    // A log at its end or its end dump where the other goes on with
    // cycles. A log cut off in the middle of a line ends there too.
    bool ref_cut = has_ref && cut_short(ref, oth), oth_cut = has_oth && cut_short(oth, ref);
    bool ref_stops = !has_ref || ref_cut || (is_cap_line(ref) && !is_cap_line(oth)) ||
                     (is_end_dump_line(ref) && !is_end_dump_line(oth) && oth.section == SECTION_CYCLES);
    bool oth_stops = !has_oth || oth_cut || (is_cap_line(oth) && !is_cap_line(ref)) ||
                     (is_end_dump_line(oth) && !is_end_dump_line(ref) && ref.section == SECTION_CYCLES);
    // A cut line is not followed: half a fetch line would count as a new cycle with a wrong
    // number. The log is then treated as ended before it.
    if (has_ref && !ref_cut) follow_line(ref);
    if (has_oth && !oth_cut) follow_line(oth);
    has_ref = has_ref && !ref_cut;
    has_oth = has_oth && !oth_cut;
    // Both logs can count as stopped, as when the reference has its end dump heading where the
    // other has its cap line. The other is then named as the one that stopped, and the reference
    // as going on.
    if (oth_stops && has_ref) {
        words = stop_words(oth, has_oth && !oth.capped);
        read_to_end(ref);
        words += going_words(ref);
    } else if (ref_stops && has_oth) {
        // Unlike the reference, which is read to its end at once above, the other log may still be
        // arriving, so its half of the sentence is left to follow_other.
        c.stop_text = stop_words(ref, has_ref && !ref.capped);
        c.lines = lines;
        follow_other(c);
        return false;
    } else {
        words = difference_in_words(ref, oth);
    }
    decide(c, LOGS_DIFFER, words + "\n" + lines);
    return false;
}

// The reference opened, its banner checked; nullptr when it is no log.
LogComparison* open_comparison(FILE* reference, const char* reference_name, FILE* other, const char* other_name,
                               std::string& report) {
    // The parentheses start the flags and buffer pointers at zero, so decided, following and
    // other_begun are false.
    LogComparison* c = new (std::nothrow) LogComparison();
    if (!c) {
        report = no_memory();
        return nullptr;
    }
    c->ref_name = reference_name;
    c->oth_name = other_name;
    bool opened = open_reader(c->ref, reference, c->ref_name.c_str());
    // open_reader stands before the && so that the second reader is set up even when the first
    // failed; end_comparison closes both.
    opened = open_reader(c->oth, other, c->oth_name.c_str()) && opened;
    if (!opened) {
        report = no_memory();
        end_comparison(c);
        return nullptr;
    }
    if (!check_banner(c->ref, report)) {
        end_comparison(c);
        return nullptr;
    }
    return c;
}

}  // namespace

CompareStatus compare_logs(FILE* reference, const char* reference_name, FILE* other, const char* other_name,
                           std::string& report) {
    LogComparison* c = open_comparison(reference, reference_name, other, other_name, report);
    if (!c) return NOT_A_LOG;
    // With both logs read from files need_more is never set, so the loop ends only when the
    // comparison is decided.
    while (compare_next_line(*c)) {
    }
    report = c->report;
    CompareStatus status = c->status;
    end_comparison(c);
    return status;
}

LogComparison* start_comparison(FILE* reference, const char* reference_name, const char* other_name,
                                std::string& report) {
    // The null file makes next_line ask for more bytes where it would otherwise read, until
    // compare_rest marks the end.
    return open_comparison(reference, reference_name, nullptr, other_name, report);
}

// Can be called with pieces of any size, broken anywhere. True does not mean that further bytes
// are useless: ask comparison_wants_more for that.
bool compare_more(LogComparison& c, const char* bytes, size_t count) {
    LogReader& r = c.oth;
    while ((!c.decided || c.following) && count > 0) {
        // What is left in the buffer is less than a line: the rest is room.
        memmove(r.buffer, r.buffer + r.start, r.end - r.start);
        r.end -= r.start;
        r.start = 0;
        // At most LONGEST_LINE bytes are carried over, so at least READ_SIZE are free and each
        // turn makes progress. A larger piece is taken in several turns.
        size_t taken = READ_SIZE + LONGEST_LINE - r.end;
        if (taken > count) taken = count;
        memcpy(r.buffer + r.end, bytes, taken);
        r.end += taken;
        bytes += taken;
        count -= taken;
        if (c.following) {
            follow_other(c);
        } else {
            while (compare_next_line(c)) {
            }
        }
    }
    return c.decided;
}

void compare_rest(LogComparison& c) {
    // From here next_line hands out leftover bytes as a last line without a newline, then reports
    // the end. A comparison already decided and not following is left as it is.
    c.oth.at_eof = true;
    if (c.following) {
        follow_other(c);
    } else {
        while (compare_next_line(c)) {
        }
    }
}

bool comparison_decided(const LogComparison& c) { return c.decided; }

// After the decision the other log still counts while following is set, so a caller that stopped
// at comparison_decided would keep a report giving only the cycle reached so far.
bool comparison_wants_more(const LogComparison& c) { return !c.decided || c.following; }

CompareStatus comparison_status(const LogComparison& c, std::string& report) {
    // The report is empty before the decision, so LOGS_SAME with no text means that no difference
    // has been found yet.
    report = c.report;
    return c.decided ? c.status : LOGS_SAME;
}

void end_comparison(LogComparison* c) {
    if (!c) return;
    close_reader(c->ref);
    close_reader(c->oth);
    delete c;
}

bool reader_knows_line(const std::string& line) {
    // These headings need a list of their own because describe gives them its fallback kind. They
    // must match in full, whereas follow_line looks only at how a line begins.
    static const char* const headings[] = {"Mic1 Simulator Begins", "Source file contains a Mic1 microprogram",
                                           "Source file contains a Mac1 machine language program",
                                           "Data area of memory:", "Registers:"};
    for (const char* heading : headings)
        if (line == heading) return true;
    // Passing false for mac1 is enough here, since it changes how a word is worded and not the
    // kind.
    return describe(line, false).kind != "line";
}

namespace {

// The values of one end dump, by address and register number. They are kept as the text the log
// shows, so they are compared as text and not as numbers.
struct EndDump {
    bool found;
    bool word_present[MEMORY_WORDS];
    std::string word[MEMORY_WORDS];
    bool register_present[REGISTER_COUNT];
    std::string reg[REGISTER_COUNT];
    uint64_t cycles;
    bool capped;
};

// Skips to the end dump and reads it; false when the file is no log.
bool read_end_dump(LogReader& r, EndDump& dump, std::string& report) {
    if (!check_banner(r, report)) return false;
    while (next_line(r)) {
        follow_line(r);
        // The section stays at the end dump once its heading has been followed, so every later
        // line is looked at. The heading itself has kind "end" and matches neither branch.
        if (r.section != SECTION_END_DUMP) continue;
        dump.found = true;
        std::string line(r.line, r.length);
        Phrase p = describe(line, r.mac1);
        if (p.kind.compare(0, 5, "word ") == 0) {
            long i = number_at(p.kind, 5);
            // The number comes from the log's text, so this range test and the one for registers
            // also guard the array indices. Lines outside the ranges are passed over.
            if (i >= FIRST_DATA_WORD && i <= LAST_DATA_WORD) {
                dump.word_present[i] = true;
                dump.word[i] = p.value;
            }
        } else if (p.kind.compare(0, 9, "register ") == 0) {
            long i = number_at(p.kind, 9);
            if (i >= 0 && i < REGISTER_COUNT) {
                dump.register_present[i] = true;
                dump.reg[i] = p.value;
            }
        }
    }
    dump.cycles = r.cycle;
    dump.capped = r.capped;
    // Checked after the loop because next_line returns false both for an overlong line and for the
    // end of the log.
    if (r.too_long) {
        report = not_a_log(r);
        return false;
    }
    return true;
}

std::string missing_dump(const LogReader& r, const EndDump& dump) {
    if (dump.capped)
        return std::string(r.name) + " has no end dump: it stops after " + cycle_text(dump.cycles) +
               " at its cycle cap (--max-cycles)\n";
    return std::string(r.name) + " has no end dump: it stops in " + cycle_text(dump.cycles) +
           " (a fatal error or F3)\n";
}

// The places as a list in words: "words 20..22 and register ac".
std::string places_text(const std::vector<Place>& places) {
    std::vector<std::string> parts;
    for (size_t i = 0; i < places.size();) {
        // j moves to the last of a run of words whose addresses rise by one in the order given.
        // Words 20, 21, 22 give i = 0 and j = 2, hence "words 20..22"; 22 followed by 21 stays two
        // parts.
        size_t j = i;
        if (!places[i].is_register)
            while (j + 1 < places.size() && !places[j + 1].is_register && places[j + 1].index == places[j].index + 1) j++;
        if (j > i)
            parts.push_back("words " + std::to_string(places[i].index) + ".." + std::to_string(places[j].index));
        else
            parts.push_back(place_name(places[i]));
        i = j + 1;
    }
    std::string text;
    // The last part is joined with "and" and those before it with commas: "word 5, word 9 and
    // register ac".
    for (size_t k = 0; k < parts.size(); k++)
        text += (k == 0 ? "" : k + 1 == parts.size() ? " and " : ", ") + parts[k];
    return text;
}

}  // namespace

CompareStatus compare_final(FILE* reference, const char* reference_name, FILE* other, const char* other_name,
                            const std::vector<Place>& chosen, std::string& report) {
    LogReader ref, oth;
    bool opened = open_reader(ref, reference, reference_name);
    // Both readers are set up whatever the first call returns, since both are closed at the end of
    // the function on all paths.
    opened = open_reader(oth, other, other_name) && opened;
    // Allocated on the heap because of the size of the arrays; the parentheses clear the present
    // flags, which read_end_dump only ever sets.
    EndDump* a = new (std::nothrow) EndDump();
    EndDump* b = new (std::nothrow) EndDump();
    CompareStatus status = LOGS_SAME;
    if (!opened || !a || !b) {
        report = no_memory();
        status = NOT_A_LOG;
    } else if (!read_end_dump(ref, *a, report) || !read_end_dump(oth, *b, report)) {
        status = NOT_A_LOG;
    } else if (!a->found || !b->found) {
        // A missing end dump gives LOGS_DIFFER even when both logs lack one, with a line for each
        // log that has none.
        report = (a->found ? "" : missing_dump(ref, *a)) + (b->found ? "" : missing_dump(oth, *b));
        status = LOGS_DIFFER;
    } else {
        std::vector<Place> places = chosen;
        if (places.empty()) {
            for (int i = FIRST_DATA_WORD; i <= LAST_DATA_WORD; i++) places.push_back(Place{false, i});
            for (int r = 0; r < REGISTER_COUNT; r++) places.push_back(Place{true, r});
        }
        for (const Place& place : places) {
            // The index is used as it comes, so the places in chosen must lie within MEMORY_WORDS
            // or REGISTER_COUNT.
            bool present_a = place.is_register ? a->register_present[place.index] : a->word_present[place.index];
            bool present_b = place.is_register ? b->register_present[place.index] : b->word_present[place.index];
            std::string value_a = place.is_register ? a->reg[place.index] : a->word[place.index];
            std::string value_b = place.is_register ? b->reg[place.index] : b->word[place.index];
            // A place counts as the same only when both dumps hold it. One absent from both is
            // reported as missing on both sides and makes the result LOGS_DIFFER.
            if (present_a && present_b && value_a == value_b) continue;
            // Differences are added to what report already holds, one line for each place, so the
            // caller should pass it in empty.
            report += place_name(place) + ": " + (present_a ? value_a : "missing") + " in " + reference_name + ", " +
                      (present_b ? value_b : "missing") + " in " + other_name + "\n";
            status = LOGS_DIFFER;
        }
        if (status == LOGS_SAME && chosen.empty())
            report = std::string("the end dumps of ") + reference_name + " and " + other_name + " are the same\n";
        else if (status == LOGS_SAME)
            report = places_text(chosen) + (chosen.size() == 1 ? " is" : " are") + " the same in " + reference_name +
                     " and " + other_name + "\n";
    }
    delete a;
    delete b;
    close_reader(ref);
    close_reader(oth);
    return status;
}

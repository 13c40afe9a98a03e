// SPDX-License-Identifier: MIT
// The fuzz inputs of the tools' own readers and writers: see entries.h.
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/entries.h"
#include "fuzz/support.h"
#include "tools/mic1diff/log_compare.h"
#include "tools/mic1test/sheets.h"
#include "tools/mic1test/test_file.h"

namespace {

// fmemopen wants at least one byte; an empty file is /dev/null.
FILE* bytes_file(const std::string& bytes) {
    // The stream reads straight from the string's buffer, so the string must outlive the FILE.
    // Opening it for reading only is what makes the const_cast harmless.
    FILE* file = bytes.empty() ? fopen("/dev/null", "rb") : fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
    if (!file) abort();
    return file;
}

// The next piece size of a stream seeded by seed: mostly short, now and
// then longer than a log's longest line, so pieces end anywhere in a line.
size_t next_piece(uint64_t& seed) {
    // A linear congruential step, wrapping modulo 2^64. The low bits of such a generator repeat
    // quickly, so the draw below uses the high ones.
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    uint64_t r = seed >> 33;
    // The two low bits of r choose the range and the rest the size within it: r = 14 picks case 2,
    // and 14 >> 2 = 3 gives a piece of 4 bytes. The 1 added in each case keeps a piece from being
    // empty, which would stall the loop in compare_streamed.
    switch (r % 4) {
        case 0: return 1 + (r >> 2) % 3;
        case 1: return 1 + (r >> 2) % 64;
        case 2: return 1 + (r >> 2) % 1024;
        default: return 1 + (r >> 2) % 9000;
    }
}

CompareStatus compare_whole(const std::string& reference, const std::string& other, std::string& report) {
    FILE* a = bytes_file(reference);
    FILE* b = bytes_file(other);
    CompareStatus status = compare_logs(a, "ref.L1", b, "MIC1.L1", report);
    fclose(a);
    fclose(b);
    return status;
}

// piece 0: sizes from the seed.
CompareStatus compare_streamed(const std::string& reference, const std::string& other, size_t piece, uint64_t seed,
                               std::string& report) {
    FILE* a = bytes_file(reference);
    LogComparison* c = start_comparison(a, "ref.L1", "MIC1.L1", report);
    // No comparison means the reference was refused. The caller still matches the report against
    // the whole comparison's, so start_comparison must have written the same words by then.
    if (!c) {
        fclose(a);
        return NOT_A_LOG;
    }
    // Feeding stops as soon as the comparison wants no more, so the tail of the other log may
    // never be handed over.
    for (size_t at = 0; at < other.size() && comparison_wants_more(*c);) {
        size_t n = piece ? piece : next_piece(seed);
        if (n > other.size() - at) n = other.size() - at;
        bool decided = compare_more(*c, other.data() + at, n);
        check(decided == comparison_decided(*c));
        at += n;
    }
    // All bytes are in but the comparison still waits: compare_rest tells it that nothing follows,
    // after which it must be decided.
    if (comparison_wants_more(*c)) compare_rest(*c);
    check(comparison_decided(*c));
    // The status and the report are taken while the comparison still exists; the reference file is
    // closed only after it has ended.
    CompareStatus status = comparison_status(*c, report);
    end_comparison(c);
    fclose(a);
    return status;
}

// Empty lines are kept, since an empty message means a pass, but a final newline adds no extra
// line: "a\n\nb\n" gives "a", "" and "b", and an empty text gives none.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    return lines;
}

// Whether text is XML 1.0's characters only, in well-formed UTF-8.
bool xml_characters(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        unsigned char c = (unsigned char)s[i];
        uint32_t point;
        size_t length;
        // The lead byte's top bits give the sequence length, and the mask keeps its payload. A
        // stray continuation byte, 0x80 to 0xBF, matches no case and is refused. E2 82 AC starts
        // at 2, then becomes 130, then 8364, which is U+20AC.
        if (c < 0x80) point = c, length = 1;
        else if ((c >> 5) == 6) point = c & 0x1F, length = 2;
        else if ((c >> 4) == 14) point = c & 0x0F, length = 3;
        else if ((c >> 3) == 30) point = c & 0x07, length = 4;
        else return false;
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        if (i + length > s.size()) return false;
        for (size_t k = 1; k < length; k++) {
            unsigned char next = (unsigned char)s[i + k];
            if ((next & 0xC0) != 0x80) return false;
            point = point << 6 | (next & 0x3F);
        }
        // Indexed by length: the smallest code point that needs that many bytes. C0 80 decodes to
        // 0 in two bytes, below 0x80, and is refused.
        static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < least[length]) return false;  // an overlong form
        bool allowed = point == 0x9 || point == 0xA || point == 0xD || (point >= 0x20 && point <= 0xD7FF) ||
                       (point >= 0xE000 && point <= 0xFFFD) || (point >= 0x10000 && point <= 0x10FFFF);
        if (!allowed) return false;
        i += length;
    }
    return true;
}

// Each field of an RFC 4180 sheet, unquoted, to use; false when the sheet
// is not one (a quote left open, or a stray one).
template <typename Use>
bool csv_fields(const std::string& s, Use use) {
    // A comma and a CRLF both just end a field here, so the number of fields in a row is not
    // checked.
    size_t i = 0;
    while (i < s.size()) {
        std::string field;
        if (s[i] == '"') {
            for (i++;; i++) {
                if (i >= s.size()) return false;
                if (s[i] == '"') {
                    // A doubled quote stands for one quote and the field goes on; a single one
                    // closes it. So "a""b" yields a"b.
                    if (i + 1 < s.size() && s[i + 1] == '"') {
                        field += '"';
                        i++;
                    } else {
                        i++;
                        break;
                    }
                } else {
                    field += s[i];
                }
            }
        } else {
            while (i < s.size() && s[i] != ',' && s[i] != '\r' && s[i] != '\n') {
                if (s[i] == '"') return false;
                field += s[i++];
            }
        }
        use(field);
        // After a field only a comma, a CRLF or the end may follow. This also catches text after a
        // closing quote and a lone CR or LF.
        if (i < s.size() && s[i] == ',') {
            i++;
        } else if (i + 1 < s.size() && s[i] == '\r' && s[i + 1] == '\n') {
            i += 2;
        } else if (i < s.size()) {
            return false;
        }
    }
    return true;
}

// A field a spreadsheet would take for a formula.
bool reads_as_formula(const std::string& field) {
    // Leading tabs and carriage returns are skipped, so a tab before = still counts as a formula.
    // A field of nothing else, or an empty one, does not.
    size_t i = field.find_first_not_of("\t\r");
    return i != std::string::npos && (field[i] == '=' || field[i] == '+' || field[i] == '-' || field[i] == '@');
}

}  // namespace

int fuzz_compare_logs(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    size_t cut = find_separator(data, size, 0);
    std::string reference = bytes.substr(0, cut);
    std::string other = cut < size ? bytes.substr(cut + 4) : reference;
    std::string whole;
    CompareStatus status = compare_whole(reference, other, whole);
    check(status == LOGS_SAME || status == LOGS_DIFFER || status == NOT_A_LOG);
    check(!whole.empty() && whole.back() == '\n');
    if (cut == size) check(status != LOGS_DIFFER);
    // The seed depends only on the input's size and first eight bytes, so replaying an input cuts
    // its log into the same pieces.
    uint64_t seed = size;
    for (size_t i = 0; i < size && i < 8; i++) seed = seed * 131 + data[i];
    // 1 goes byte by byte; each 0 draws its sizes from a different seed, because seed++ moves on
    // every round. The last value exceeds the log's length, so the log goes over in one piece, and
    // it stays nonzero even for an empty log.
    for (size_t piece : {size_t(1), size_t(0), size_t(0), other.size() + 1}) {
        std::string report;
        check(compare_streamed(reference, other, piece, seed++, report) == status);
        check(report == whole);
    }
    FILE* a = bytes_file(reference);
    FILE* b = bytes_file(other);
    std::string final_report;
    CompareStatus final_status = compare_final(a, "ref.L1", b, "MIC1.L1", {}, final_report);
    fclose(a);
    fclose(b);
    check(final_status == LOGS_SAME || final_status == LOGS_DIFFER || final_status == NOT_A_LOG);
    check(!final_report.empty());
    // A file that is no log is none for the end dumps either.
    if (status == NOT_A_LOG) check(final_status == NOT_A_LOG);
    return status;
}

bool fuzz_grading_sheets(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    size_t first = find_separator(data, size, 0);
    size_t second = first < size ? find_separator(data, size, first + 4) : size;
    std::string text = bytes.substr(0, first);
    std::vector<std::string> names = first < size ? lines_of(bytes.substr(first + 4, second - first - 4)) : std::vector<std::string>{};
    std::vector<std::string> messages = second < size ? lines_of(bytes.substr(second + 4)) : std::vector<std::string>{};
    TestFile tests;
    std::string errors;
    if (!parse_test_file("t.tests", text, tests, errors)) {
        // A refused file must say why in whole lines; an accepted one must leave errors empty.
        check(!errors.empty() && errors.back() == '\n');
        return false;
    }
    check(errors.empty());
    // The sheets grow with hand-ins times cases, so the names are capped; at least one is kept so
    // that the sheets have results to write.
    if (names.size() > 16) names.resize(16);
    if (names.empty()) names.push_back("alice.mic");
    std::vector<HandinResults> handins;
    size_t dealt = 0;
    for (const std::string& name : names) {
        HandinResults handin;
        handin.name = name;
        for (size_t k = 0; k < tests.cases.size(); k++) {
            CaseResult result = {};
            // dealt runs on from one hand-in to the next: with three messages and two cases, the
            // first hand-in gets messages 0 and 1, the second 2 and 0.
            result.message = messages.empty() ? std::string() : messages[dealt++ % messages.size()];
            result.passed = result.message.empty();
            // Every second case is marked as not run, whether or not it passed, so the sheets meet
            // each combination the messages allow.
            result.ran = k % 2 == 0;
            result.cycles = k * 1000003;
            handin.cases.push_back(result);
            // The returned text is dropped; the call only exercises case_line on these values.
            case_line(tests.cases[k], result);
        }
        handins.push_back(handin);
    }
    std::string junit = junit_sheet(tests, handins);
    check(xml_characters(junit));
    std::string csv = csv_sheet(tests, handins);
    // Two promises at once: the lambda traps on a formula field, and the outer check on a sheet
    // that does not parse.
    check(csv_fields(csv, [](const std::string& field) { check(!reads_as_formula(field)); }));
    return true;
}

// SPDX-License-Identifier: MIT
// Source files: reading them, cutting each line into its comment and its
// text, the directives (.micro, .mac1, .data, .registers, .include), and the
// whole assembly from the first line to the labels filled in at the end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <climits>

#include "machine/instruction_set.h"
#include "tools/mic1asm/assembler.h"

static const char* const section_names[SECTION_COUNT] = {".micro", ".mac1", ".data", ".registers"};

static bool is_file(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

static std::string kind_refused(const struct stat& info) {
    if (S_ISDIR(info.st_mode)) return "it is a folder, not a regular file";
    if (S_ISFIFO(info.st_mode)) return "it is a named pipe, not a regular file";
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "it is a device, not a regular file";
    return "it is not a regular file";
}

static std::string size_refused() { return "it is larger than " + std::to_string(MAX_INPUT_BYTES >> 20) + " MB"; }

// A pipe or a device would keep the run waiting or reading for ever, and
// opening some devices does something: what is not a regular file is
// refused before it is opened, and again by what was opened (the name may
// have changed in between).
int open_input_file(const std::string& path, std::string& why, struct stat& info) {
    why.clear();
    if (stat(path.c_str(), &info) != 0) return -1;
    if (!S_ISREG(info.st_mode)) {
        why = kind_refused(info);
        return -1;
    }
    int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) return -1;
    if (fstat(descriptor, &info) != 0) {
        close(descriptor);
        return -1;
    }
    if (!S_ISREG(info.st_mode) || info.st_size > MAX_INPUT_BYTES) {
        why = S_ISREG(info.st_mode) ? size_refused() : kind_refused(info);
        close(descriptor);
        return -1;
    }
    return descriptor;
}

// The whole of an open file, read no further than the bound even if it
// grows meanwhile; the file is remembered in the assembly. The descriptor
// is closed.
static bool read_open_file(Assembler& as, int descriptor, const struct stat& info, const std::string& path,
                           std::string& text, std::string& why) {
    text.clear();
    text.reserve(size_t(info.st_size));
    char buffer[65536];
    bool ok = true;
    for (;;) {
        ssize_t got = read(descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        text.append(buffer, size_t(got));
        if ((long long)text.size() > MAX_INPUT_BYTES) {
            why = size_refused();
            ok = false;
            break;
        }
    }
    close(descriptor);
    if (ok) as.out->files.push_back(SourceFile{path, (unsigned long long)info.st_dev, (unsigned long long)info.st_ino});
    return ok;
}

static bool read_whole_file(Assembler& as, const std::string& path, std::string& text, std::string& why) {
    struct stat info;
    int descriptor = open_input_file(path, why, info);
    return descriptor >= 0 && read_open_file(as, descriptor, info, path, text, why);
}

// ---- Confined includes

// The path made absolute from the working folder, without ".", ".." or
// empty parts: where it points by its name alone.
static std::string lexical_absolute(const std::string& path, const std::string& working) {
    std::string whole = !path.empty() && path[0] == '/' ? path : working + "/" + path;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= whole.size()) {
        size_t slash = whole.find('/', start);
        if (slash == std::string::npos) slash = whole.size();
        std::string part = whole.substr(start, slash - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    std::string result;
    for (const std::string& part : parts) result += "/" + part;
    return result.empty() ? "/" : result;
}

static std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The folders a confined source's includes may read.
static void set_roots(Assembler& as, const std::string& source) {
    const IncludePath& includes = *as.includes;
    if (!includes.confined) return;
    std::vector<std::string> names;
    if (includes.own_folder) names.push_back(folder_of(source));
    for (const std::string& dir : includes.dirs) names.push_back(dir);
    if (!includes.installed.empty()) names.push_back(includes.installed);
    char working[PATH_MAX];
    bool known = getcwd(working, sizeof working) != nullptr;
    for (const std::string& name : names) {
        if (name.empty() || (name[0] != '/' && !known)) continue;
        as.root_names.push_back(name);
        as.roots.push_back(lexical_absolute(name, known ? working : "/"));
    }
}

// The root a path lies in by its name, and the path's rest from there.
static bool inside_root(const Assembler& as, const std::string& path, std::string& root, std::string& rest) {
    char working[PATH_MAX];
    if (path.empty() || (path[0] != '/' && !getcwd(working, sizeof working))) return false;
    std::string absolute = lexical_absolute(path, path[0] == '/' ? "/" : working);
    for (const std::string& candidate : as.roots) {
        size_t length = candidate == "/" ? 0 : candidate.size();
        if (absolute.size() > length + 1 && absolute.compare(0, length, candidate) == 0 && absolute[length] == '/') {
            root = candidate;
            rest = absolute.substr(length + 1);
            return true;
        }
    }
    return false;
}

enum Found { FOUND, NOT_THERE, REFUSED };

static const char* const links_not_followed = " (followed only with --follow-links)";

// Opens rest, a path without ".", ".." or empty parts, inside the folder
// root one step at a time, so that no link on the way is taken unless
// links are followed. A folder of the name is passed over, as elsewhere.
static Found open_inside(const std::string& root, const std::string& rest, bool follow_links, int& descriptor,
                         struct stat& info, std::string& why) {
    why.clear();
    int folder = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return NOT_THERE;
    const int no_follow = follow_links ? 0 : O_NOFOLLOW;
    size_t start = 0;
    for (;;) {
        size_t slash = rest.find('/', start);
        bool last = slash == std::string::npos;
        std::string part = rest.substr(start, last ? std::string::npos : slash - start);
        if (fstatat(folder, part.c_str(), &info, follow_links ? 0 : AT_SYMLINK_NOFOLLOW) != 0) break;
        if (S_ISLNK(info.st_mode)) {
            why = std::string(last ? "it is a symbolic link" : "its path goes through a symbolic link") +
                  links_not_followed;
            close(folder);
            return REFUSED;
        }
        if (!S_ISDIR(info.st_mode) && !last) break;
        if (last) {
            if (S_ISDIR(info.st_mode)) break;
            if (!S_ISREG(info.st_mode)) {
                why = kind_refused(info);
                close(folder);
                return REFUSED;
            }
            descriptor = openat(folder, part.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | no_follow);
            close(folder);
            if (descriptor < 0) return REFUSED;
            if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > MAX_INPUT_BYTES) {
                why = S_ISREG(info.st_mode) ? size_refused() : kind_refused(info);
                close(descriptor);
                return REFUSED;
            }
            return FOUND;
        }
        int next = openat(folder, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | no_follow);
        close(folder);
        if (next < 0) return NOT_THERE;
        folder = next;
        start = slash + 1;
    }
    close(folder);
    return NOT_THERE;
}

static void assemble_source(Assembler& as, const std::string& name, const std::string& text);

static std::string in_folder(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The places a relative included name may stand, in the order they are tried.
static std::vector<std::string> include_candidates(const IncludePath& includes, const std::string& including,
                                                   const std::string& name) {
    size_t slash = including.rfind('/');
    std::vector<std::string> candidates = {slash == std::string::npos ? name : including.substr(0, slash + 1) + name};
    for (const std::string& dir : includes.dirs) candidates.push_back(in_folder(dir, name));
    if (!includes.installed.empty()) candidates.push_back(in_folder(includes.installed, name));
    return candidates;
}

static std::string list_of(const std::vector<std::string>& paths) {
    std::string text;
    for (size_t i = 0; i < paths.size(); i++)
        text += std::string(i == 0 ? "" : i + 1 == paths.size() ? " and " : ", ") + paths[i];
    return text;
}

// Where the comment of a line begins (outside a quoted file name), or npos.
static size_t comment_start(const std::string& line) {
    bool quoted = false;
    for (size_t i = 0; i < line.size(); i++) {
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == '#' && !quoted) return i;
    }
    return std::string::npos;
}

// A comment as a program file line: no control character may stand in it
// (a Ctrl-Z would end the file for the reader).
static std::string clean_comment(const std::string& comment) {
    std::string result = comment;
    for (char& c : result)
        if ((unsigned char)c < 32 && c != '\t') c = ' ';
    while (!result.empty() && (result.back() == ' ' || result.back() == '\t')) result.pop_back();
    return result;
}

static void keep_comment(Assembler& as, const std::string& comment) {
    if (!comment.empty()) as.out->comments[as.section].push_back(comment);
}

// The file an .include names, or an error that lists where it looked. An
// absolute path is taken as it stands (and read or failed as such).
static bool find_include(Assembler& as, const Cursor& c, const std::string& name, size_t name_pos,
                         std::string& path) {
    if (!name.empty() && name[0] == '/') {
        path = name;
        return true;
    }
    std::vector<std::string> candidates = include_candidates(*as.includes, *c.file, name);
    for (const std::string& candidate : candidates) {
        if (!is_file(candidate)) continue;
        path = candidate;
        return true;
    }
    fail(as, c, name_pos, "cannot find the included file '" + name + "' (looked for " + list_of(candidates) + ")");
    return false;
}

// The same for a confined source: the file is opened as it is found, inside
// its root, and nothing outside the roots is opened or even looked at.
static bool open_confined_include(Assembler& as, const Cursor& c, const std::string& name, size_t name_pos,
                                  std::string& path, int& descriptor, struct stat& info) {
    const std::string refused = "cannot read the included file '" + name + "': ";
    if (!name.empty() && name[0] == '/') {
        fail(as, c, name_pos, refused + "an absolute path is refused (name it from the source's folder)");
        return false;
    }
    std::vector<std::string> looked;
    for (const std::string& candidate : include_candidates(*as.includes, *c.file, name)) {
        std::string root, rest, why;
        if (!inside_root(as, candidate, root, rest)) continue;
        looked.push_back(candidate);
        Found found = open_inside(root, rest, as.includes->follow_links, descriptor, info, why);
        if (found == NOT_THERE) continue;
        if (found == REFUSED) {
            fail(as, c, name_pos, "cannot read the included file '" + candidate + "'" + (why.empty() ? "" : ": " + why));
            return false;
        }
        path = candidate;
        return true;
    }
    if (looked.empty())
        fail(as, c, name_pos, refused + "it is outside the folders includes are read from (" + list_of(as.root_names) + ")");
    else
        fail(as, c, name_pos, "cannot find the included file '" + name + "' (looked for " + list_of(looked) + ")");
    return false;
}

// .include "file", with the cursor after the directive at pos.
static bool take_include(Assembler& as, Cursor& c, size_t pos) {
    skip_blanks(c);
    size_t name_pos = c.pos;
    if (peek(c) != '"') {
        fail(as, c, name_pos, "expected a file name in double quotes after .include, found " + found_text(c));
        return false;
    }
    size_t close = c.text->find('"', c.pos + 1);
    if (close == std::string::npos) {
        fail(as, c, name_pos, "the file name after .include has no closing '\"'");
        return false;
    }
    std::string name = c.text->substr(c.pos + 1, close - c.pos - 1);
    c.pos = close + 1;
    if (!expect_line_end(as, c, "after the file name")) return false;
    // Each is told once: a file that includes itself on many lines would
    // otherwise fill the messages with one fault.
    if (as.depth >= MAX_INCLUDE_DEPTH) {
        if (!as.told_too_deep) fail(as, c, pos, "includes nested too deeply (more than 8 levels)");
        as.told_too_deep = true;
        return false;
    }
    if (as.includes_taken == MAX_INCLUDES) {
        if (!as.told_too_many) fail(as, c, pos, "too many includes (more than 64 in one source, all levels together)");
        as.told_too_many = true;
        return false;
    }
    std::string path, text, why;
    bool read;
    if (as.includes->confined) {
        int descriptor;
        struct stat info;
        if (!open_confined_include(as, c, name, name_pos, path, descriptor, info)) return false;
        const auto& refused_files = as.includes->refused_files;
        auto refused = refused_files.find({(unsigned long long)info.st_dev, (unsigned long long)info.st_ino});
        if (refused != refused_files.end()) {
            ::close(descriptor);
            fail(as, c, name_pos, "cannot read the included file '" + name + "': it is " + refused->second);
            return false;
        }
        read = read_open_file(as, descriptor, info, path, text, why);
    } else {
        if (!find_include(as, c, name, name_pos, path)) return false;
        read = read_whole_file(as, path, text, why);
    }
    if (!read) {
        fail(as, c, name_pos, "cannot read the included file '" + path + "'" + (why.empty() ? "" : ": " + why));
        return false;
    }
    const SourceFile& read_file = as.out->files.back();
    std::pair<unsigned long long, unsigned long long> id{read_file.device, read_file.inode};
    for (size_t i = 0; i < as.open_files.size(); i++) {
        if (as.open_files[i] != id) continue;
        if (!as.told_cycle)
            fail(as, c, name_pos, i + 1 == as.open_files.size()
                                      ? "the file includes itself"
                                      : "including '" + name + "' makes a cycle (it includes this file again)");
        as.told_cycle = true;
        return false;
    }
    as.includes_taken++;
    as.depth++;
    as.open_files.push_back(id);
    assemble_source(as, path, text);
    as.open_files.pop_back();
    as.depth--;
    return true;
}

static void include_file(Assembler& as, Cursor& c, size_t pos) {
    if (!take_include(as, c, pos)) as.include_failed = true;
}

// A line that starts with '.' and a name: a section or .include is taken
// whole (true); .word is left to the section.
static bool take_directive(Assembler& as, Cursor& c, const std::string& comment) {
    Cursor probe = c;
    probe.pos++;
    std::string directive = lower(read_identifier(probe));
    int section = UNSET;
    for (int s = 0; s < SECTION_COUNT; s++)
        if ("." + directive == section_names[s]) section = s;
    if (section != UNSET) {
        if (section < as.section)
            fail(as, c, c.pos, std::string(section_names[section]) + " cannot follow " + section_names[as.section] +
                                   " (the sections go .micro, .mac1, .data, .registers)");
        else if (expect_line_end(as, probe, "after the section name") && section > as.section) {
            place_pending_labels(as);
            as.section = Section(section);
        }
        keep_comment(as, comment);
        return true;
    }
    if (directive == "include") {
        keep_comment(as, comment);
        size_t pos = c.pos;
        c = probe;
        include_file(as, c, pos);
        return true;
    }
    if (directive != "word") {
        fail(as, c, c.pos, "unknown directive '." + directive + "'");
        return true;
    }
    return false;
}

static void assemble_line(Assembler& as, const std::string& file, int line_number, std::string text) {
    size_t hash = comment_start(text);
    std::string comment;
    if (hash != std::string::npos) {
        comment = clean_comment(text.substr(hash));
        text.erase(hash);
    }
    Cursor c = {&text, 0, &file, line_number};
    skip_blanks(c);
    if (peek(c) == '.' && is_name_start(peek(c, 1)) && take_directive(as, c, comment)) return;
    keep_comment(as, comment);
    size_t uses = as.uses.size();
    int errors = as.error_count;
    take_labels(as, c);
    switch (as.section) {
        case SECTION_MICRO: assemble_micro_line(as, c); break;
        case SECTION_MAC1: assemble_mac1_line(as, c); break;
        case SECTION_DATA: assemble_data_line(as, c); break;
        default: assemble_register_line(as, c); break;
    }
    // The labels that a line with an error names are not looked up: its
    // own faults are the ones to mend.
    if (as.error_count > errors) as.uses.resize(uses);
}

static void assemble_source(Assembler& as, const std::string& name, const std::string& text) {
    // Editors on Windows may begin a UTF-8 file with a byte order mark: it is
    // no part of the first line, and columns count from after it.
    size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    int line_number = 1;
    while (start < text.size() && !as.stopped) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        std::string cleaned;
        for (char ch : line)
            if (ch != '\r') cleaned += ch;
        assemble_line(as, name, line_number, cleaned);
        start = end + 1;
        line_number++;
    }
}

// Run from a build folder (one holding CMakeCache.txt beside the program),
// the bundled sources are those of the clone it was built from, installed
// or not.
static std::string clone_examples() {
#ifdef __linux__
    char exe[4096];
    ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) return "";
    std::string dir(exe, size_t(length));
    dir.erase(dir.rfind('/') == std::string::npos ? 0 : dir.rfind('/'));
    FILE* cache = fopen((dir + "/CMakeCache.txt").c_str(), "r");
    if (!cache) return "";
    char line[4096];
    std::string home;
    const char key[] = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    while (fgets(line, sizeof line, cache))
        if (strncmp(line, key, sizeof key - 1) == 0) {
            home = line + sizeof key - 1;
            while (!home.empty() && (home.back() == '\n' || home.back() == '\r')) home.pop_back();
        }
    fclose(cache);
    return home.empty() ? "" : home + "/examples/src";
#else
    return "";
#endif
}

IncludePath default_include_path() {
    std::string clone = clone_examples();
    if (!clone.empty()) return IncludePath{{}, clone};
#ifdef MIC1_SHARE_DIR
    return IncludePath{{}, MIC1_SHARE_DIR};
#else
    return IncludePath{{}, ""};
#endif
}

// The assembly of a source's text, or with no text of the file the name
// stands for.
static bool assemble(const std::string& name, const std::string* text, const IncludePath& includes,
                     Assembly& assembly, std::string& errors) {
    assembly = Assembly{};
    for (int r = 0; r < REGISTER_COUNT; r++) assembly.registers[r] = register_table[r].initial;
    Assembler as = {};
    as.out = &assembly;
    as.errors = &errors;
    as.includes = &includes;
    as.section = SECTION_MICRO;
    set_roots(as, name);
    std::string file_text;
    if (!text) {
        std::string why;
        if (!read_whole_file(as, name, file_text, why)) {
            std::string message = "cannot read the file" + (why.empty() ? "" : ": " + why);
            errors += name + ": error: " + message + "\n";
            assembly.faults.push_back(Warning{name, message});
            return false;
        }
        text = &file_text;
        as.open_files.push_back({assembly.files.back().device, assembly.files.back().inode});
    }
    assemble_source(as, name, *text);
    place_pending_labels(as);
    resolve_label_uses(as);
    if (as.error_count == 0) find_warnings(as);
    return as.error_count == 0;
}

bool assemble_text(const std::string& name, const std::string& text, const IncludePath& includes,
                   Assembly& assembly, std::string& errors) {
    return assemble(name, &text, includes, assembly, errors);
}

bool assemble_text(const std::string& name, const std::string& text, Assembly& assembly, std::string& errors) {
    return assemble_text(name, text, default_include_path(), assembly, errors);
}

bool assemble_file(const std::string& path, const IncludePath& includes, Assembly& assembly, std::string& errors) {
    return assemble(path, nullptr, includes, assembly, errors);
}

bool assemble_file(const std::string& path, Assembly& assembly, std::string& errors) {
    return assemble_file(path, default_include_path(), assembly, errors);
}

std::string warning_lines(const Assembly& assembly, bool as_errors) {
    std::string lines;
    for (const Warning& warning : assembly.warnings)
        lines += warning.where + (as_errors ? ": error: " : ": warning: ") + warning.message + "\n";
    return lines;
}

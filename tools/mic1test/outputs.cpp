// SPDX-License-Identifier: MIT
#include "tools/mic1test/outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Recognises files by device and inode instead of by name, and puts finished output in place with
// a rename. The two add functions fill an InputSet that names_an_input searches, while
// output_identity builds a string key by which two outputs can be compared. write_output_file and
// write_folder_file both lead to write_replacing, except that write_output_file writes straight
// into a character device. write_replacing and clear_temporary_output_now share held_temporary,
// which has room for one name, so one replacement at a time can be tracked.
void add_input(InputSet& inputs, const char* path) {
    struct stat info;
    if (stat(path, &info) == 0) inputs.files.insert({(unsigned long long)info.st_dev, (unsigned long long)info.st_ino});
}

void add_cache_inputs(InputSet& inputs, const ProgramCache& cache) {
    for (const auto& [name, program] : cache.programs) {
        add_input(inputs, name.c_str());
        for (const SourceFile& file : program.files) inputs.files.insert({file.device, file.inode});
    }
}

bool names_an_input(const InputSet& inputs, const char* path) {
    struct stat out;
    // A name that does not exist yet, or one that is no regular file, never counts as an input, so
    // a device may be read and written in one run.
    if (stat(path, &out) != 0 || !S_ISREG(out.st_mode)) return false;
    return inputs.files.count({(unsigned long long)out.st_dev, (unsigned long long)out.st_ino}) != 0;
}

std::string output_identity(const char* path, bool follow_links) {
    struct stat info;
    if ((follow_links ? stat(path, &info) : lstat(path, &info)) == 0) {
        if (S_ISCHR(info.st_mode)) return "";
        // The leading "i" or "p" keeps the two kinds of key apart: device 5, inode 77 gives
        // "i5:77".
        if (S_ISREG(info.st_mode))
            return "i" + std::to_string((unsigned long long)info.st_dev) + ":" +
                   std::to_string((unsigned long long)info.st_ino);
    }
    std::string name = path;
    size_t slash = name.rfind('/');
    // "out.csv" gives ".", "/out.csv" gives "/", and "a/b/out.csv" gives "a/b".
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    char real[PATH_MAX];
    if (!realpath(folder.c_str(), real)) return "";
    return "p" + std::string(real) + "/" + name.substr(slash == std::string::npos ? 0 : slash + 1);
}

bool output_allowed(const char* path, std::string& message) {
    struct stat info;
    if (stat(path, &info) != 0) {
        if (lstat(path, &info) == 0) {
            message = "is a link that leads nowhere";
            return false;
        }
        return true;
    }
    if (S_ISREG(info.st_mode) || S_ISCHR(info.st_mode)) return true;
    message = S_ISDIR(info.st_mode) ? "is a folder" : S_ISFIFO(info.st_mode) ? "is a pipe" : "is not a plain file";
    return false;
}

namespace {

// The temporary file being written, as a signal handler may read it.
char held_temporary[4096];

bool write_all(int descriptor, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t written = write(descriptor, text.data() + done, text.size() - done);
        if (written <= 0) return false;
        done += size_t(written);
    }
    return true;
}

// The new file gets the old one's permissions, or those a plain create
// would give.
bool write_replacing(const std::string& path, const std::string& text, bool through_links = true) {
    std::string temporary = path + ".XXXXXX";
    struct stat old;
    mode_t mode;
    if ((through_links ? stat(path.c_str(), &old) : lstat(path.c_str(), &old)) == 0 && S_ISREG(old.st_mode)) {
        mode = old.st_mode & 0777;
    } else {
        // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives
        // 0666 & ~022 = 0644.
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    // The temporary lies in the same folder as path, since rename cannot cross file systems.
    // mkstemp fills in the X's in place.
    int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) return false;
    if (temporary.size() < sizeof held_temporary) memcpy(held_temporary, temporary.c_str(), temporary.size() + 1);
    fchmod(descriptor, mode);
    bool written = write_all(descriptor, text);
    // close may be the first call to report a failed write, so it has to come before the rename.
    if (close(descriptor) != 0) written = false;
    bool renamed = written && rename(temporary.c_str(), path.c_str()) == 0;
    if (!renamed) unlink(temporary.c_str());
    held_temporary[0] = 0;
    return renamed;
}

}  // namespace

bool write_output_file(const char* path, const std::string& text) {
    struct stat info;
    if (stat(path, &info) == 0 && S_ISCHR(info.st_mode)) {
        int descriptor = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (descriptor < 0) return false;
        bool written = write_all(descriptor, text);
        return close(descriptor) == 0 && written;
    }
    // A link to a plain file: the file it leads to is replaced, the link
    // stays.
    if (lstat(path, &info) == 0 && S_ISLNK(info.st_mode)) {
        char target[PATH_MAX];
        if (!realpath(path, target)) return false;
        return write_replacing(target, text);
    }
    return write_replacing(path, text);
}

bool write_folder_file(const std::string& path, const std::string& text) {
    return write_replacing(path, text, false);
}

void clear_temporary_output_now() {
    // An empty first byte means that no temporary is pending.
    if (held_temporary[0]) unlink(held_temporary);
}

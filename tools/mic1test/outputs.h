// SPDX-License-Identifier: MIT
// What mic1test writes besides standard output: grade sheets, a case's
// program file, the logs' index. None may land on a file the run reads, and
// none is left half written.
#pragma once
#include <set>
#include <string>
#include <utility>

#include "tools/mic1test/grading.h"

// The files a run reads, by device and inode, so that any name for one of
// them is known.
struct InputSet {
    std::set<std::pair<unsigned long long, unsigned long long>> files;
};

void add_input(InputSet& inputs, const char* path);
// Every program the cache loaded and every file its sources included.
void add_cache_inputs(InputSet& inputs, const ProgramCache& cache);
// Whether path (as it is opened, through links) is one of them.
bool names_an_input(const InputSet& inputs, const char* path);

// What two outputs of one run compare by to be one file: a plain file's
// device and inode (through links when follow_links), else the name itself
// in its folder's real path; "" for a character device, which each output
// writes into, or a name whose folder cannot be found.
std::string output_identity(const char* path, bool follow_links);

// Whether path may be written: a plain file or a link to one (replaced by a
// rename), a name that is not there yet, or a character device such as
// /dev/null (written into). A pipe, a folder or a socket is refused at once,
// since writing into one could wait for ever. False with why in message.
bool output_allowed(const char* path, std::string& message);

// Writes text under a temporary name beside path and renames it there, so
// that a write that fails leaves an earlier file whole; a character device
// is written into.
bool write_output_file(const char* path, const std::string& text);

// The same for a file whose name the run chose inside an output folder (the
// logs' index, a report, a profile), which may hold what a hand-in's author
// left there: whatever has that name, a link or a pipe too, is replaced by
// the rename, never written through or into.
bool write_folder_file(const std::string& path, const std::string& text);

// For a run that a signal ends: removes the temporary file being written,
// with only the calls a signal handler may make.
void clear_temporary_output_now();

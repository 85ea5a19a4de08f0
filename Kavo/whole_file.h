// Result files written whole or not at all, and the failures of writing
// them: what the run's result lines and the index file are written through.
#pragma once

#include "Kavo.h"

#include <cstdio>
#include <optional>
#include <string>

namespace kavo::detail {

// The folder of path, as the user would look for it: "." for a bare name.
std::string folder_of(const char* path);

// A result file being written whole or not at all: its lines go to a
// temporary file beside it (named for it, "mums.txt.kavo-incomplete-XXXXXX"),
// which takes its place once complete, so that an earlier file stays as it
// was until then, and for good when the run fails or is cancelled. A path
// that is not a regular file (a device such as /dev/null, a pipe) is written
// directly. An existing file in a folder that takes no new file is refused
// (cannot_open_result, naming the folder): written in place, a failure or a
// signal would leave a cut-off result under its name.
struct result_file {
    result_file(const char* result_path) : path(result_path) {}  // null: a stream, no file
    const char* path;
    FILE* out = nullptr;
    std::string written;  // the temporary file; empty when writing to path directly
    std::string target;   // what it replaces: path, or the file a link at path leads to
};

// Creates the temporary file (or opens path itself); throws cannot_open_result.
void open_result_file(result_file& file);

// Flushes and closes the file, which then takes path's place; when that
// fails, removes it and throws cannot_write_result.
void close_result_file(result_file& file);

// Closes and removes the incomplete file, leaving path as it was; never throws.
void discard_result_file(result_file& file);

// Throws cannot_write_result for path (none: a stream) with errno's reason.
[[noreturn]] void cannot_write_result(std::optional<std::string> path, int error);

// Flushes a stream left open for the caller; throws cannot_write_result,
// with no path, when a line was lost.
void finish_stream(FILE* stream);

}  // namespace kavo::detail

// KAVO engine: maximal unique matches (MUMs) shared by a reference and further
// DNA sequences. This is the only header the programs need.
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

// The one failure the engine raises. what() is the fixed message shown to the
// user (it ends with a line feed); status is the exit status a program should
// end with; when names_file is set, path is the file concerned (possibly an
// empty name, as the caller gave it).
class kavo_failure : public std::runtime_error {
public:
    kavo_failure(const std::string& message, int status)
        : std::runtime_error(message), status(status), names_file(false) {}
    kavo_failure(const std::string& message, int status, std::string path)
        : std::runtime_error(message), status(status), names_file(true), path(std::move(path)) {}
    int status;
    bool names_file;
    std::string path;
};

// Called at the start of each stage of a run: stage names it ("reading",
// "building", "scanning", "writing"), file is the index into paths of the file
// concerned (-1 for none). Calls never overlap, but may come from the threads
// that scan further files.
using mum_progress = void (*)(const char* stage, int file, void* context);

struct mum_run_options {
    mum_progress progress = nullptr;
    void* progress_context = nullptr;
    int threads = 0;  // further files scanned at once; 0 for one per processor
};

// Finds the MUMs shared by paths[0] (the reference) and paths[1 .. file_count-1]
// and writes one line per MUM to result_path (created or truncated):
// "ref_start start_in_each_further_file length", all counted from 1.
// The result file is opened only after every input has been read, so a failing
// input leaves it untouched. Throws kavo_failure (for the first failing file in
// path order); a result file that cannot be written completely is removed
// rather than left half-written. The result does not depend on threads.
void compute_mums(int file_count, const char* const* paths, int32_t min_lenght,
                  const char* result_path, const mum_run_options& options = {});

// The same, writing the result lines to an open stream (left open; flushed).
void compute_mums(int file_count, const char* const* paths, int32_t min_lenght,
                  FILE* result_stream, const mum_run_options& options = {});

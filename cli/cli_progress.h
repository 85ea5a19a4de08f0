// How far a kavo-cli run is, on standard error: with -v a line per stage with
// its time; on a terminal one line rewritten in place with the shares done
// and the time elapsed.
#pragma once

#include "Kavo.h"
#include "quoted_path.h"

#include <chrono>
#include <string>
#include <vector>

struct cli_progress {
    const std::vector<std::string>* paths = nullptr;  // the run's, for the reports' files
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    bool stage_lines = false;  // -v
    bool live_line = false;    // on a terminal, unless -q
    bool line_shown = false;
    uint64_t memory_stated = 0;  // the estimate last stated with -v
    double after_run = 0;        // the share of the whole left to the stages after the engine's (the picture)
    double drawn = -1;           // the picture's share last shown; -1 before its stage
};

// The engine's callback: context is a cli_progress.
void report_progress(const mum_progress_report& report, void* context);

// The engine's word of an input without a nucleotide, as a warning on
// standard error: context is a cli_progress.
void warn_empty_input(int file, void* context);

// The picture's stage, after the engine's (kavo_plot_progress): "drawing
// the map  40%  run 96%", the run's share going on from the engine's.
// context is a cli_progress.
void report_drawing(double share, void* context);

// Takes the live line off the terminal, so that a message or the prompt
// starts on a clean line.
void clear_live_line(cli_progress& progress);

// Prints a warning of the run (mum_run_options::warning) on its own line:
// "kavo-cli: warning: TEXT". context is the cli_progress.
void print_warning(const mum_warning& warning, void* context);

// Ends the reports: the live line cleared, and with -v a last line "done".
void finish_progress(cli_progress& progress);

// A line of its own among the reports, with -v: "[kavo-cli   0.01s] text".
void report_line(cli_progress& progress, const std::string& text);

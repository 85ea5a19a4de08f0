// The driver of one run, shared by the public calls that hand out the MUMs
// (find_mums) and those that write them (compute_mums).
#pragma once

#include "Kavo.h"
#include "run_control.h"

#include <cstdint>
#include <vector>

namespace kavo::detail {

// The whole run: every input, and result_path when not null, checked before
// any work; then the reference read, its tree built, the further files
// scanned and every MUM handed to sink in reference order. sequences receives
// what was read of each file before sink gets the first MUM. Throws
// kavo_failure; lets what sink throws pass.
void run_mums(int file_count, const char* const* paths, int32_t min_lenght, const mum_run_options& options,
              const char* result_path, mum_sink sink, void* context, std::vector<mum_sequence>& sequences);

// The weights of the stages of a run of `options` in `part_count` parts (1
// for the whole reference), from the inputs' sizes before anything is read:
// what the run's share done is counted in.
stage_weights weigh_stages(int file_count, const char* const* paths, const mum_run_options& options,
                           int part_count);

}  // namespace kavo::detail

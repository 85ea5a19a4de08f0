// The driver of one run, shared by the public calls that hand out the MUMs
// (find_mums) and those that write them (compute_mums).
#pragma once

#include "Kavo.h"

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

}  // namespace kavo::detail

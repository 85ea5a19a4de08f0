// The driver of one run, shared by the public calls that hand out the MUMs
// (find_mums) and those that write them (compute_mums), and the first stages
// of a run, which building an index runs once.
#pragma once

#include "Kavo.h"
#include "reference_index.h"
#include "run_control.h"

#include <cstdint>

namespace kavo::detail {

// The whole run: every input, and result_path when not null, checked before
// any work (a result_path that is an input is output_clash); then the
// reference read and its tree built, or taken from options.index (paths then
// holds the further files alone), the further files scanned and every MUM
// handed to sink in reference order. shape receives the result's columns
// (file_count, sequences, both_strands) before sink gets the first MUM.
// Throws kavo_failure; lets what sink throws pass.
void run_mums(int file_count, const char* const* paths, int32_t min_length, const mum_run_options& options,
              const char* result_path, mum_sink sink, void* context, mum_table& shape);

// The reference at reference_path read, its tree built and its thresholds
// prepared as options ask (both strands, records, a part), all of it moved
// into data's built arrays; returns the checksum of the whole reference's
// sequence (sequence_checksum). Checks no file. Throws kavo_failure.
uint64_t prepare_reference(const char* reference_path, const mum_run_options& options, mum_index_data& data);

// The weights of the stages of a run of `options` over paths (the reference
// first) in `part_count` parts (1 for the whole reference), from the inputs'
// sizes before anything is read: what the run's share done is counted in.
stage_weights weigh_stages(int file_count, const char* const* paths, const mum_run_options& options,
                           int part_count);

}  // namespace kavo::detail

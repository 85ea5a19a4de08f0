// kavo-cli --summary FILE: per sequence, the MUMs it holds, the bases they
// cover and the share of the sequence covered, as a tab-separated table.
// Kept apart from kavo_cli.cpp: the option and one call.
#pragma once

#include "Kavo.h"

#include <cstdio>
#include <string>

// The summary of a table: a header line, then one line per sequence in path
// order: "sequence mums bases share", or with both strands "sequence
// forward_mums forward_bases forward_share reverse_mums reverse_bases
// reverse_share". Bases count the positions covered by at least one MUM (MUMs
// may overlap); share is bases over the sequence's length, with 4 decimals.
std::string mum_summary(const mum_table& table, bool both_strands);

// Writes mum_summary(table, both_strands) to path, whole or not at all, or
// to standard output for "-". Throws kavo_failure: cannot_open_result or
// cannot_write_result.
void write_summary_file(const mum_table& table, bool both_strands, const std::string& path);

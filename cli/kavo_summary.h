// kavo-cli --summary FILE: per sequence, the MUMs it holds, the bases they
// cover and the share of the sequence covered, as a tab-separated table
// (the engine's mum_summary). Kept apart from kavo_cli.cpp: the option and one call.
#pragma once

#include "Kavo.h"

#include <cstdio>
#include <string>

// Writes mum_summary(table, both_strands) to path, whole or not at all, or
// to standard output for "-". Throws kavo_failure: cannot_open_result or
// cannot_write_result.
void write_summary_file(const mum_table& table, bool both_strands, const std::string& path);

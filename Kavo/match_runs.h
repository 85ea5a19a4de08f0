// The sparse collector: what each further sequence holds of the reference,
// kept as runs of positions that hold the same, and the runs every sequence
// holds. Nothing is kept per reference position.
#pragma once

#include "query_scan.h"

#include <cstdint>
#include <vector>

namespace kavo::detail {

// From reference position from on, up to the next run, a further sequence holds
// the match from i up to reach (exclusive) exactly once, from i + offset, and
// every match from i up to second or less twice or more. reach 0: it holds no
// match from here that may count; second 0: no repeat that may count. Only
// matches of the shortest length asked for or more count.
struct match_run {
    int64_t offset;
    int32_t from;
    int32_t reach;
    int32_t second;
};

// The runs of one sequence from its hits (collect_hits, sorted by from): at
// every position, reach is the greatest end of the hits there when no other
// hit there ends as far, second the next greatest. The first run is at 0;
// consecutive runs differ. Time: the hits times the hits that overlap.
std::vector<match_run> match_runs(const std::vector<hit_run>& hits);

// The runs of one sequence whose hits are those of a and those of b: at every
// position the two greatest ends of both. Time linear in the two lists.
std::vector<match_run> combine_runs(const std::vector<match_run>& a, const std::vector<match_run>& b);

// The starts of query scanned in one window: chance hits between unrelated
// sequences can come one per start, so a window bounds what they take.
int64_t query_window(int64_t ref_len);

// runs combined with the runs of query (length symbols, laid out as
// read_sequence lays it out), whose starts count from offset_base: the query
// is scanned in windows of query_window starts (plan.window when set) by
// collect_hits, each window's hits made into runs at once, so they never take
// more than 16 bytes a start of one window. Reports to control as
// collect_hits, plan.done_before on.
std::vector<match_run> add_query_runs(std::vector<match_run> runs, const scan_reference& reference,
                                      const unsigned char* query, int64_t length, int64_t offset_base,
                                      const threshold_table& thresholds, int32_t shortest, stage_control* control,
                                      scan_plan plan);

// What all the sequences merged so far hold from reference position from on,
// up to the next run: every one of them holds the match from i up to reach
// once (reach 0: not every one), and one of them holds a match up to second
// twice or more.
struct common_run {
    int32_t from;
    int32_t reach;
    int32_t second;
};

// What no sequence yet restricts: every match, up to any end, once.
std::vector<common_run> all_held();

// A further sequence's starts, kept where a MUM can still begin: from reference
// position from on, up to the next one, the match from i starts at i + offset.
struct diagonal_run {
    int64_t offset;
    int32_t from;
};

// The starts of the sequence of runs over the positions where common (which
// holds that sequence already) still holds a match; other positions take
// whatever run they fall in. Inside a match, consecutive positions have
// consecutive starts, so these are about as many as the common matches.
std::vector<diagonal_run> starts_where_held(const std::vector<match_run>& runs, const std::vector<common_run>& common);

// The runs held by the sequences of common and by the sequence of runs too:
// the smaller reach, the larger second. Does not depend on the order in which
// sequences are merged. Time linear in the two lists.
std::vector<common_run> hold_in_common(const std::vector<common_run>& common, const std::vector<match_run>& runs);

}  // namespace kavo::detail

/*
 * Cuts an encoded reference into one part and the rest, whole records at a time. Record lengths
 * alone decide the part of each record, so separate calls with the same part_count agree without
 * sharing state. The split then walks the segments twice, first to size both buffers and then to
 * copy, and finally replaces the caller's segment list.
 */
#include "reference_parts.h"

#include "strands.h"
#include "suffix_tree.h"

#include <algorithm>
#include <cstring>

namespace kavo::detail {

std::vector<int> deal_records(const std::vector<mum_record>& records, int part_count)
{
    int64_t total = 0;
    for (const mum_record& record : records)
        total += record.length;
    std::vector<int> parts;
    int64_t before = 0;
    for (const mum_record& record : records) {
        // Twice the middle, so that the rule needs no fractions.
        const int64_t middle2 = 2 * before + record.length;
        // Lengths 10, 30 and 60 in two parts: the doubled middles 10, 50 and 140, times 2 and
        // divided by 200, give 0, 0 and 1, so parts 1, 1 and 2.
        int part = total > 0 ? int(middle2 * part_count / (2 * total)) + 1 : 1;
        // An empty record after the last residue has its middle at total, which would give
        // part_count + 1.
        parts.push_back(std::min(part, part_count));
        before += record.length;
    }
    return parts;
}

int64_t segment_end(const record_layout& layout, size_t s, int64_t length)
{
    return s + 1 < layout.segments.size() ? layout.segments[s + 1].start - 1 : length;
}

std::vector<int64_t> record_bases(const record_layout& layout, int64_t length)
{
    std::vector<int64_t> bases(layout.records.size());
    for (size_t s = 0; s < layout.segments.size(); ++s)
        bases[size_t(layout.segments[s].record)] += segment_end(layout, s, length) - layout.segments[s].start;
    return bases;
}

reference_part split_reference(const unsigned char* text, int64_t length, record_layout& layout, int part,
                               int part_count)
{
    const std::vector<int> part_of = deal_records(layout.records, part_count);
    int64_t in_part = 0, in_others = 0;
    size_t part_segments = 0, other_segments = 0;
    for (size_t s = 0; s < layout.segments.size(); ++s) {
        const int64_t size = segment_end(layout, s, length) - layout.segments[s].start;
        if (part_of[size_t(layout.segments[s].record)] == part)
            in_part += size, ++part_segments;
        else
            in_others += size, ++other_segments;
    }
    reference_part split;
    // Separators stand only between stretches, one fewer than the segments; a side without
    // segments gets length 0.
    split.length = in_part + int64_t(part_segments > 0 ? part_segments - 1 : 0);
    split.others_length = in_others + int64_t(other_segments > 0 ? other_segments - 1 : 0);
    split.text = allocate_sequence(split.length);
    split.others = allocate_sequence(split.others_length);

    std::vector<sequence_segment> kept;
    int64_t at_part = 0, at_others = 0;
    for (size_t s = 0; s < layout.segments.size(); ++s) {
        const sequence_segment& segment = layout.segments[s];
        const int64_t size = segment_end(layout, s, length) - segment.start;
        const bool mine = part_of[size_t(segment.record)] == part;
        unsigned char* into = mine ? split.text.get() : split.others.get();
        int64_t& at = mine ? at_part : at_others;
        if (at > 0)
            into[at++] = mine ? reference_separator : query_separator;
        // Taken after the separator is written, so the new start is the stretch's first symbol.
        if (mine)
            kept.push_back(sequence_segment{at, segment.offset, segment.record});
        std::memcpy(into + at, text + segment.start, size_t(size));
        at += size;
    }
    // Replaced only now, because segment_end reads the old starts throughout both passes.
    layout.segments = std::move(kept);
    return split;
}

}  // namespace kavo::detail

// The pair of match ends kept per reference position.
#pragma once

#include <cstdint>

// A position starts a match that is unique in every covered sequence exactly
// when reach > threshold. Both are exclusive ends in reference coordinates.
struct MatchSpan {
    int32_t threshold;  // greatest end at which a match from here is still not unique
    int32_t reach;      // end of the match from here that this span records
};

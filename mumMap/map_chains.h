// Joining MUMs (or chains of them) of a pair of neighbouring bars into
// chains: the one rule that make_map_data's levels and a picture's own
// chains both follow, so that a level drawn gives what the MUMs drawn one by
// one give at the same join.
#pragma once

#include "map_data.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace kavo::map {

// The least and the furthest position of a chain on either bar.
inline int64_t chain_left(const pair_chain& chain)
{
    return std::min(chain.low[0], chain.low[1]);
}
inline int64_t chain_right(const pair_chain& chain)
{
    return std::max(chain.high[0], chain.high[1]);
}

// Whether `next` runs on from `chain`: the same strands, beginning on the
// upper bar at most `join` past the chain's end, and off the chain's diagonal
// (anti-diagonal when the strands differ) at its end by at most `join`.
inline bool runs_on(const pair_chain& chain, const pair_chain& next, int64_t join)
{
    if (chain.reverse != next.reverse || chain.upper_reverse != next.upper_reverse || next.low[0] > chain.high[0] + join)
        return false;
    const int64_t off = chain.reverse ? (next.low[0] + next.high[1]) - (chain.high[0] + chain.low[1])
                                      : (next.low[1] - next.low[0]) - (chain.high[1] - chain.high[0]);
    return off <= join && off >= -join;
}

// `chain` grown by `next`; `lengths` the table's, naming the longest MUM.
inline void grow_chain(pair_chain& chain, const pair_chain& next, const int32_t* lengths)
{
    for (int side = 0; side < 2; ++side) {
        chain.low[side] = std::min(chain.low[side], next.low[side]);
        chain.high[side] = std::max(chain.high[side], next.high[side]);
    }
    chain.bases += next.bases;
    chain.mums += next.mums;
    chain.holders = std::max(chain.holders, next.holders);
    if (lengths[next.longest] > lengths[chain.longest])
        chain.longest = next.longest;
}

// MUM m of the pair of bars j and j + 1 as a chain of its own.
inline pair_chain chain_of_mum(const map_data& data, uint32_t m, int j)
{
    const int64_t length = data.table->lengths[m];
    pair_chain chain{};
    for (int side = 0; side < 2; ++side) {
        chain.low[side] = mum_begin(data, m, j + side);
        chain.high[side] = chain.low[side] + length;
    }
    chain.bases = length;
    chain.longest = m;
    chain.mums = 1;
    chain.upper_reverse = mum_reverse(data, m, j);
    chain.reverse = chain.upper_reverse != mum_reverse(data, m, j + 1);
    chain.holders = uint8_t(std::min(data.holders[m], 255));
    return chain;
}

// Joins `count` items (item(i): a pair_chain, in order of low[0]) into
// `chains`: each to the most recently opened of the open chains it runs on
// from, else a chain of its own. A chain is open while it ends within `join`
// of the item on the upper bar; of more than a few, the one ending first is
// closed, so that stray MUMs never close a long chain running on beside them.
// joined(chain, item, c, false) is told before item grows chain c,
// joined(item, item, c, true) when item opens chain c; chain_of, when given,
// gets each item's chain. Chains come out in order of their first item.
template <typename Item, typename Joined>
void join_chains(size_t count, Item item, int64_t join, std::vector<pair_chain>& chains, Joined joined,
                 const int32_t* lengths, std::vector<uint32_t>* chain_of = nullptr)
{
    constexpr size_t open_limit = 8;
    chains.clear();
    std::vector<uint32_t> open;  // chains that may grow, in the order opened
    for (size_t i = 0; i < count; ++i) {
        const pair_chain& next = item(i);
        std::erase_if(open, [&](uint32_t c) { return chains[c].high[0] + join < next.low[0]; });
        size_t found = chains.size();
        for (size_t o = open.size(); o-- > 0;)
            if (runs_on(chains[open[o]], next, join)) {
                found = open[o];
                break;
            }
        if (found < chains.size()) {
            joined(chains[found], next, found, false);
            grow_chain(chains[found], next, lengths);
        } else {
            chains.push_back(next);
            joined(next, next, found, true);
            open.push_back(uint32_t(found));
            if (open.size() > open_limit)
                open.erase(std::min_element(open.begin(), open.end(), [&](uint32_t a, uint32_t b) {
                    return chains[a].high[0] < chains[b].high[0];
                }));
        }
        if (chain_of)
            (*chain_of)[i] = uint32_t(found);
    }
}

}  // namespace kavo::map

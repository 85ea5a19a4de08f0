// Leaf i below a node of depth d has its edge from i + d, the threshold. The
// child of the parent's suffix link in the direction of that edge is, when it
// is leaf i + 1, a leaf one symbol shallower with the same threshold: the two
// are one chain, and a scan that used leaf i goes on to the next leaf of the
// chain without comparing a symbol (query_scan.cpp). Leaf i + 1 lies there
// exactly when its threshold is that of leaf i: else its threshold is
// greater. So the chain starts are read off the thresholds alone.
//
// The nodes are visited in the order of the table, which follows the text
// more closely than any walk down the tree, in shares on several threads; the
// few children kept apart from the table are visited from their map.
#include "unique_ends.h"

#include "Kavo.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace kavo::detail {

namespace {

// Calls visit(parent, child) for every child of the internal nodes from .. to-1,
// and with side, for every child kept apart from the table.
template <class Visit>
void visit_children(const suffix_tree& tree, node_ref from, node_ref to, bool side, Visit visit)
{
    for (node_ref node = from; node < to; ++node)
        for (node_ref child : tree.nodes[node].children)
            if (child != no_node)
                visit(node, child);
    if (side)
        for (const auto& [node, slots] : tree.side)
            for (node_ref child : {slots.terminator, slots.separator})
                if (child != no_node)
                    visit(node, child);
}

// Runs work(from, to) over shares of count items, of at least 64 Ki, on up
// to threads threads.
template <class Work>
void over_shares(uint64_t count, int threads, Work work)
{
    const int shares = int(std::min<int64_t>(useful_threads(threads), int64_t(count >> 16) + 1));
    const uint64_t share = count / uint64_t(shares) + 1;
    std::atomic<int> next_share{0};
    run_on_threads(shares, [&](int) {
        for (int k; (k = next_share++) < shares;)
            work(std::min(count, share * uint64_t(k)), std::min(count, share * uint64_t(k + 1)));
    });
}

}  // namespace

void mark_unique_ends(const suffix_tree& tree, int32_t ref_len, uint8_t* offsets,
                      std::vector<threshold_escape>& escapes, uint64_t* chain_starts, int threads)
{
    const tree_node* nodes = tree.nodes;
    // Every child has one parent, so the shares write apart; each keeps the
    // escapes it finds, which are put in order of position afterwards.
    std::vector<std::vector<threshold_escape>> found(size_t(useful_threads(threads)));
    std::atomic<size_t> next_list{0};
    std::atomic<bool> short_of_memory{false};
    try {
        over_shares(tree.node_count, threads, [&](uint64_t from, uint64_t to) {
            std::vector<threshold_escape>& own = found[next_list++];  // no more shares than lists
            auto end_leaf = [&](node_ref parent, node_ref child) {
                if (!is_leaf(child) || leaf_number(child) == ref_len)
                    return;
                const int32_t i = leaf_number(child);
                const int32_t depth = nodes[parent].depth;
                if (depth < escaped_offset) {
                    offsets[i] = uint8_t(depth);
                } else {
                    offsets[i] = escaped_offset;
                    own.push_back(threshold_escape{i, i + depth});
                }
            };
            try {  // threads must not throw
                visit_children(tree, node_ref(from), node_ref(to), from == 0, end_leaf);
            } catch (const std::bad_alloc&) {
                short_of_memory = true;
            }
        });
        if (short_of_memory)
            throw std::bad_alloc();
        size_t count = 0;
        for (const auto& list : found)
            count += list.size();
        std::vector<threshold_escape> all;
        all.reserve(count);
        for (auto& list : found) {
            all.insert(all.end(), list.begin(), list.end());
            std::vector<threshold_escape>().swap(list);
        }
        std::sort(all.begin(), all.end(), by_position);
        escapes.swap(all);
    } catch (const std::bad_alloc&) {
        throw kavo_failure(kavo_failure_kind::not_enough_memory, kavo_message::working_arrays);
    }
    offsets[ref_len] = 0;
    const threshold_table table = table_of(offsets, escapes);
    over_shares(uint64_t(chain_start_words(ref_len)), threads, [&](uint64_t from, uint64_t to) {
        for (uint64_t w = from; w < to; ++w) {
            uint64_t word = 0;
            const int32_t first = int32_t(w * 64);
            const int32_t last = int32_t(std::min<int64_t>(first + 64, ref_len));
            int32_t before = first > 0 ? threshold_at(table, first - 1) : -1;
            for (int32_t i = first; i < last; ++i) {
                const int32_t threshold = threshold_at(table, i);
                word |= uint64_t(threshold > before) << (i - first);
                before = threshold;
            }
            chain_starts[w] = word;
        }
    });
}

}  // namespace kavo::detail

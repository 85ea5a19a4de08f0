/*
 * Builds suffix trees of short and random texts and checks their structure, first with the general
 * checker and then node by node for shapes worked out by hand. Letters become codes 1 to 5
 * followed by a 0 that ends the text, so a text of n letters has n + 1 suffixes and as many
 * leaves. References to internal nodes index the node array, with the root at 0, while leaves
 * carry their suffix number.
 */
#include "suffix_tree.h"

#include "unique_ends.h"

#include "test_files.h"
#include "tree_checks.h"

#include <gtest/gtest.h>

#include <random>

using namespace kavo::detail;

using namespace kavo_test;

namespace {

// Members initialise in declaration order, which matters here: owner is built from text and
// length, and tree refers to what owner holds.
struct Tree {
    std::string text;
    int32_t length;
    suffix_tree_owner owner;
    const suffix_tree& tree;
    explicit Tree(const std::string& letters)
        : text(encode(letters)), length(int32_t(letters.size())), owner(build_suffix_tree(bytes(text), length)),
          tree(*owner)
    {
    }
    int32_t ref_len() const { return length; }
    node_ref child(node_ref node, unsigned symbol) const { return child_of(tree, node, symbol); }
    const tree_node& node(node_ref ref) const { return tree.nodes[ref]; }
};

// Texts every tree check should see: empty, one letter repeated, periodic, random.
std::vector<std::string> corpus()
{
    std::vector<std::string> texts{"", "A", "AC", "AAAA", "ACGTACGT", "GATTACA", "ACGACG",
                                   std::string(300, 'G'), "ACACACACACACACACACACA", "AACAACAACAACAAC"};
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 random(20261216);
    const char letters[] = "ACGTX";  // X: the separator between records
    for (int round = 0; round < 3000; ++round) {
        // Round 0 draws from A alone, round 3 from ACGT, and round 4 also from the separator X.
        int alphabet = 1 + round % 5;
        int length = std::uniform_int_distribution<int>(0, round % 10 == 0 ? 400 : 60)(random);
        std::string text;
        while (int(text.size()) < length) {
            if (random() % 8 == 0 && !text.empty()) {  // a repeat of an earlier piece
                size_t from = random() % text.size();
                text += text.substr(from, random() % 20);
            } else {
                text += letters[random() % alphabet];
            }
        }
        // A copied piece of up to 19 letters can overshoot the chosen length, so the excess is
        // cut.
        texts.push_back(text.substr(0, length));
    }
    return texts;
}

TEST(SuffixTree, EveryInvariantHoldsOnTheCorpus)
{
    for (const std::string& letters : corpus()) {
        SCOPED_TRACE(letters);
        Tree tree(letters);
        ASSERT_EQ(check_tree(tree.tree, bytes(tree.text), tree.ref_len()), "");
        // Marking its unique ends leaves the tree as it was.
        std::vector<uint8_t> offsets(size_t(tree.ref_len()) + 1);
        std::vector<threshold_escape> escapes;
        std::vector<uint64_t> chain_starts(size_t(chain_start_words(tree.ref_len())));
        mark_unique_ends(*tree.owner, tree.ref_len(), offsets.data(), escapes, chain_starts.data());
        ASSERT_EQ(check_tree(tree.tree, bytes(tree.text), tree.ref_len()), "");
    }
}

TEST(SuffixTree, EmptyTextHasOneTerminatorLeaf)
{
    Tree tree("");
    EXPECT_EQ(tree.child(0, 0), leaf_ref(0));
    EXPECT_EQ(tree.tree.node_count, 1u);
}

TEST(SuffixTree, OneNucleotideHangsTwoLeavesFromTheRoot)
{
    Tree tree("G");
    EXPECT_EQ(tree.child(0, 3), leaf_ref(0));
    EXPECT_EQ(tree.child(0, 0), leaf_ref(1));
    EXPECT_EQ(tree.tree.node_count, 1u);
}

TEST(SuffixTree, PeriodicTextHasTheExpectedShape)
{
    // Suffixes 0 and 4 share ACGT, 1 and 5 share CGT, and so on down to T: four inner nodes and
    // the root.
    Tree tree("ACGTACGT");
    EXPECT_EQ(tree.tree.node_count, 5u);
    for (unsigned k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        node_ref inner = tree.child(0, k + 1);
        ASSERT_FALSE(is_leaf(inner));
        EXPECT_EQ(tree.node(inner).start, int(k));
        EXPECT_EQ(tree.node(inner).depth, 4 - int(k));
        // ACGT links to CGT, ..., T to the root.
        EXPECT_EQ(tree.node(inner).link, k < 3 ? tree.child(0, k + 2) : 0u);
        // For k = 1, CGT is followed by A in suffix 1 and by the terminator in suffix 5.
        EXPECT_EQ(tree.child(inner, 1), leaf_ref(int(k)));
        EXPECT_EQ(tree.child(inner, 0), leaf_ref(int(k) + 4));
    }
    EXPECT_EQ(tree.child(0, 0), leaf_ref(8));
}

TEST(SuffixTree, EqualNucleotidesMakeTheLongestChain)
{
    const int n = 7;
    Tree tree(std::string(n, 'T'));
    EXPECT_EQ(tree.tree.node_count, unsigned(n));  // the chain of n - 1 and the root
    node_ref upper = 0;
    node_ref node = tree.child(0, 4);
    for (int k = 1; k <= n - 1; ++k) {
        SCOPED_TRACE(k);
        ASSERT_FALSE(is_leaf(node));
        EXPECT_EQ(tree.node(node).start, k - 1);
        EXPECT_EQ(tree.node(node).depth, k);
        EXPECT_EQ(tree.node(node).link, upper);
        // The suffix of exactly k letters ends at this node: with k = 1 that is leaf 6.
        EXPECT_EQ(tree.child(node, 0), leaf_ref(n - k));
        upper = node;
        // The last round keeps the deepest node, whose T child is the whole text, checked below.
        if (k < n - 1)
            node = tree.child(node, 4);
    }
    EXPECT_EQ(tree.child(node, 4), leaf_ref(0));
}

TEST(SuffixTree, BuildsAndReleasesMillionsOfSymbols)
{
    std::mt19937 random(7);
    const int32_t n = 3'000'000;
    std::string text(n + 2, '\0');
    for (int32_t i = 0; i < n; ++i)
        text[i] = char(1 + random() % 4);
    suffix_tree* tree = build_suffix_tree(bytes(text), n);
    TreeShape shape = walk_tree(*tree, n);
    EXPECT_EQ(shape.leaf_count, n + 1);
    // The walk enters a node once only, so equal counts mean that every node is reachable from the
    // root.
    EXPECT_EQ(shape.internal_count, int(tree->node_count));
    // The tree is held by a plain pointer here; the checks above are EXPECTs, which don't return
    // early, so this release is reached even when they fail.
    free_suffix_tree(tree);
}

}  // namespace

#include "suffix_tree.h"

#include "test_files.h"
#include "tree_checks.h"

#include <gtest/gtest.h>

#include <random>

using namespace kavo_test;

namespace {

struct Tree {
    std::string text;
    int32_t length;
    suffix_tree_owner owner;
    SuffixNode* root;
    explicit Tree(const std::string& letters)
        : text(encode(letters)), length(int32_t(letters.size())), owner(build_suffix_tree(bytes(text), length)),
          root(owner.get())
    {
    }
    int32_t ref_len() const { return length; }
    node_ref child(node_ref node, unsigned symbol) const { return child_of(root, node, symbol); }
};

// Texts every tree check should see: empty, one letter repeated, periodic, random.
std::vector<std::string> corpus()
{
    std::vector<std::string> texts{"", "A", "AC", "AAAA", "ACGTACGT", "GATTACA", "ACGACG",
                                   std::string(300, 'G'), "ACACACACACACACACACACA", "AACAACAACAACAAC"};
    std::mt19937 random(20261216);
    const char letters[] = "ACGT";
    for (int round = 0; round < 3000; ++round) {
        int alphabet = 1 + round % 4;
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
        texts.push_back(text.substr(0, length));
    }
    return texts;
}

TEST(SuffixTree, EveryInvariantHoldsOnTheCorpus)
{
    for (const std::string& letters : corpus()) {
        SCOPED_TRACE(letters);
        Tree tree(letters);
        ASSERT_EQ(check_tree(tree.root, bytes(tree.text), tree.ref_len()), "");
    }
}

TEST(SuffixTree, EmptyTextHasOneTerminatorLeaf)
{
    Tree tree("");
    node_ref leaf = tree.child(0, 0);
    ASSERT_NE(leaf, no_node);
    const SuffixNode& n = tree.root[leaf];
    EXPECT_EQ(n.start, 0);
    EXPECT_TRUE(is_leaf(n));
    EXPECT_EQ(leaf_number(n), 0);
    EXPECT_EQ(n.link, 0u);
}

TEST(SuffixTree, OneNucleotideHasTwoLeavesLinkedToTheRoot)
{
    Tree tree("G");
    const SuffixNode& first = tree.root[tree.child(0, 3)];
    const SuffixNode& last = tree.root[tree.child(0, 0)];
    EXPECT_EQ((std::vector<int>{first.start, edge_end(first, 2), leaf_number(first), int(first.link)}),
              (std::vector<int>{0, 2, 0, 0}));
    EXPECT_EQ((std::vector<int>{last.start, edge_end(last, 2), leaf_number(last), int(last.link)}),
              (std::vector<int>{1, 2, 1, 0}));
    EXPECT_TRUE(is_leaf(first) && is_leaf(last));
}

TEST(SuffixTree, PeriodicTextHasTheExpectedShape)
{
    Tree tree("ACGTACGT");
    for (unsigned k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        node_ref inner = tree.child(0, k + 1);
        const SuffixNode& n = tree.root[inner];
        EXPECT_FALSE(is_leaf(n));
        EXPECT_EQ(n.start, int(k));
        EXPECT_EQ(n.end, 4);
        EXPECT_EQ(n.link, 0u);
        EXPECT_EQ(leaf_number(tree.root[tree.child(inner, 1)]), int(k));
        EXPECT_EQ(leaf_number(tree.root[tree.child(inner, 0)]), int(k) + 4);
    }
    EXPECT_EQ(leaf_number(tree.root[tree.child(0, 0)]), 8);
    TreeShape shape = walk_tree(tree.root, 8);
    for (int i = 0; i <= 8; ++i) {
        SCOPED_TRACE(i);
        node_ref link = tree.root[shape.leaf_of[i]].link;
        if (i == 3)
            EXPECT_EQ(link, tree.child(0, 1));  // the internal node ACGT
        else if (i == 8)
            EXPECT_EQ(link, 0u);
        else
            EXPECT_EQ(link, shape.leaf_of[i + 1]);
    }
}

TEST(SuffixTree, EqualNucleotidesMakeTheLongestChain)
{
    const int n = 7;
    Tree tree(std::string(n, 'T'));
    TreeShape shape = walk_tree(tree.root, n);
    EXPECT_EQ(shape.internal_count, n);  // the chain of n - 1 and the root
    node_ref upper = 0;
    node_ref node = tree.child(0, 4);
    for (int k = 1; k <= n - 1; ++k) {
        SCOPED_TRACE(k);
        const SuffixNode& inner = tree.root[node];
        ASSERT_FALSE(is_leaf(inner));
        EXPECT_EQ(inner.start, k - 1);
        EXPECT_EQ(inner.end, k);
        EXPECT_EQ(inner.link, upper);
        const SuffixNode& terminator_leaf = tree.root[tree.child(node, 0)];
        EXPECT_EQ(leaf_number(terminator_leaf), n - k);
        EXPECT_EQ(terminator_leaf.start, n);
        EXPECT_EQ(terminator_leaf.link, tree.child(upper, 0));
        upper = node;
        if (k < n - 1)
            node = tree.child(node, 4);
    }
    const SuffixNode& first = tree.root[tree.child(node, 4)];
    EXPECT_EQ(leaf_number(first), 0);
    EXPECT_EQ(first.start, n - 1);
    EXPECT_TRUE(is_leaf(first));
    EXPECT_EQ(first.link, node);
}

TEST(SuffixTree, BuildsAndReleasesMillionsOfSymbols)
{
    std::mt19937 random(7);
    const int32_t n = 3'000'000;
    std::string text(n + 2, '\0');
    for (int32_t i = 0; i < n; ++i)
        text[i] = char(1 + random() % 4);
    SuffixNode* root = build_suffix_tree(bytes(text), n);
    TreeShape shape = walk_tree(root, n);
    int leaves = 0;
    for (node_ref leaf : shape.leaf_of)
        leaves += leaf != no_node;
    EXPECT_EQ(leaves, n + 1);
    free_suffix_tree(root);
}

}  // namespace

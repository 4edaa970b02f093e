// The match tree: insertion, full matches that replace a node, removal, and order through a long
// encode.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/unit/codec_fixture.h"

namespace {

// A codec whose ring holds chosen 18-byte strings, with an empty tree.
class MatchTreeTest : public ::testing::Test {
protected:
    MatchTreeTest() : codec(0) { codec.ResetTree(); }

    // Puts text (padded with zeros to 18 bytes) at position p.
    void Place(int p, const std::string& text) {
        std::memset(codec.ring + p, 0, TLZSS::MAX_MATCH);
        std::memcpy(codec.ring + p, text.data(), text.size());
    }
    int Root(char first) { return TLZSS::ROOT_BASE + static_cast<uint8_t>(first); }

    // Positions of one root's tree in order, after checking the parent links.
    std::vector<int> InOrder(int root) {
        std::vector<int> out;
        Walk(codec.rightChild[root], root, &out);
        return out;
    }
    void Walk(int p, int from, std::vector<int>* out) {
        if (p == TLZSS::NO_NODE) return;
        EXPECT_EQ(codec.parent[p], from) << "position " << p;
        Walk(codec.leftChild[p], p, out);
        out->push_back(p);
        Walk(codec.rightChild[p], p, out);
    }

    TLZSS codec;
};

TEST_F(MatchTreeTest, FullMatchReplacesTheOldPositionInPlace) {
    Place(100, "abcdefghijklmnopqr");
    Place(300, "abcdAAAA");            // smaller: left of 100
    Place(400, "abcdzzzz");            // greater: right of 100
    Place(200, "abcdefghijklmnopqr");  // equal to 100
    for (int p : {100, 300, 400}) codec.InsertPosition(p);
    codec.InsertPosition(200);
    EXPECT_EQ(codec.bestLen, 18);
    EXPECT_EQ(codec.bestPos, 100);
    EXPECT_EQ(codec.rightChild[Root('a')], 200);
    EXPECT_EQ(codec.leftChild[200], 300);
    EXPECT_EQ(codec.rightChild[200], 400);
    EXPECT_EQ(codec.parent[100], TLZSS::NO_NODE);
    EXPECT_EQ(InOrder(Root('a')), (std::vector<int>{300, 200, 400}));

    codec.RemovePosition(100);  // no longer in the tree: nothing happens
    EXPECT_EQ(InOrder(Root('a')), (std::vector<int>{300, 200, 400}));
}

TEST_F(MatchTreeTest, FirstOfEquallyLongMatchesOnThePathWins) {
    Place(100, "abcdeM");
    Place(200, "abcdeP");  // goes right of 100
    Place(300, "abcdeZ");  // meets 100, then 200: both share five bytes
    for (int p : {100, 200, 300}) codec.InsertPosition(p);
    EXPECT_EQ(codec.bestLen, 5);
    EXPECT_EQ(codec.bestPos, 100);
}

TEST_F(MatchTreeTest, InsertIntoAnEmptyRootFindsNothing) {
    Place(5, "xyz");
    codec.InsertPosition(5);
    EXPECT_EQ(codec.bestLen, 0);
    EXPECT_EQ(codec.rightChild[Root('x')], 5);
    EXPECT_EQ(codec.parent[5], Root('x'));
}

TEST_F(MatchTreeTest, RemovingANodeWithTwoChildrenPromotesTheLargestOnItsLeft) {
    // m at the top; its left subtree holds d, g (right of d) and f (left of g)
    const std::pair<int, const char*> nodes[] = {{100, "am"}, {200, "ad"}, {300, "as"}, {400, "ag"},
                                                 {500, "af"}, {600, "ab"}, {700, "az"}};
    for (const auto& node : nodes) Place(node.first, node.second);
    for (const auto& node : nodes) codec.InsertPosition(node.first);
    ASSERT_EQ(InOrder(Root('a')), (std::vector<int>{600, 200, 500, 400, 100, 300, 700}));

    codec.RemovePosition(100);
    EXPECT_EQ(codec.parent[100], TLZSS::NO_NODE);
    EXPECT_EQ(codec.rightChild[Root('a')], 400);  // g, the largest below m's left
    EXPECT_EQ(codec.leftChild[400], 200);
    EXPECT_EQ(codec.rightChild[400], 300);
    EXPECT_EQ(codec.rightChild[200], 500);  // f takes g's old place under d
    EXPECT_EQ(InOrder(Root('a')), (std::vector<int>{600, 200, 500, 400, 300, 700}));

    for (int p : {200, 700, 400}) codec.RemovePosition(p);
    EXPECT_EQ(InOrder(Root('a')), (std::vector<int>{600, 500, 300}));
}

// After a long encode the trees still hold every live position once, in order.
TEST_F(MatchTreeTest, TreeStaysOrderedThroughALongEncode) {
    TScratchDir dir;
    FILE* in = dir.WithBytes(Cat(Runs(6000, 5), TextLike(9000, 6)));
    FILE* out = dir.WithBytes({});
    ASSERT_EQ(codec.Encode(in, out, JULY_2001), 1);
    int inTree = 0;
    for (int p = 0; p < TLZSS::RING_SIZE; ++p) inTree += codec.parent[p] != TLZSS::NO_NODE;
    int found = 0;
    for (int b = 0; b < 256; ++b) {
        const std::vector<int> order = InOrder(TLZSS::ROOT_BASE + b);
        found += static_cast<int>(order.size());
        for (size_t i = 0; i < order.size(); ++i) {
            EXPECT_EQ(codec.ring[order[i]], b);
            if (i > 0) {
                EXPECT_LT(std::memcmp(codec.ring + order[i - 1] + 1, codec.ring + order[i] + 1, 17),
                          0);
            }
        }
    }
    EXPECT_EQ(found, inTree);
    std::fclose(in);
    std::fclose(out);
}

}  // namespace

// The list of a folder's pairs: one held in place, more in a block, with the
// order, copies and moves of a vector across that change.
#include "sync/QCFolderPairs.h"
#include "sync/QCSyncFilePair.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<QCSyncFilePair *> contents(const QCFolderPairs &pairs)
{
    return std::vector<QCSyncFilePair *>(pairs.begin(), pairs.end());
}

} // namespace

TEST(FolderPairs, GrowsShrinksCopiesAndMovesLikeAVector)
{
    std::vector<QCSyncFilePair> made(9);
    for (const size_t count : {size_t(1), size_t(2), size_t(5), size_t(9)}) {
        SCOPED_TRACE(count);
        QCFolderPairs pairs;
        std::vector<QCSyncFilePair *> expected;
        EXPECT_TRUE(pairs.empty());
        for (size_t i = 0; i < count; ++i) {
            pairs.push_back(&made[i]);
            expected.push_back(&made[i]);
        }
        EXPECT_EQ(pairs.size(), count);
        EXPECT_EQ(contents(pairs), expected);

        // A copy is a list of its own; a move leaves the source empty.
        QCFolderPairs copy(pairs);
        copy[0] = &made[8];
        EXPECT_EQ(contents(pairs), expected);
        QCFolderPairs moved(std::move(copy));
        EXPECT_TRUE(copy.empty());
        EXPECT_EQ(moved[0], &made[8]);
        moved = pairs;
        EXPECT_EQ(contents(moved), expected);

        // The last one takes a leaving one's place, as the manager does.
        pairs[0] = pairs.back();
        pairs.pop_back();
        expected[0] = expected.back();
        expected.pop_back();
        EXPECT_EQ(contents(pairs), expected);
        while (!pairs.empty())
            pairs.pop_back();
        pairs.push_back(&made[3]);
        EXPECT_EQ(contents(pairs), std::vector<QCSyncFilePair *>{&made[3]});
    }
}

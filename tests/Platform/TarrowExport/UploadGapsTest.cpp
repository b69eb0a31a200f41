// What the gap lists of prefs.ini mean: poll gaps are used once, retry gaps repeat their last,
// a negative gap ends either list, an empty poll list is the default and an empty retry list
// means no timed retry.
#include "TarrowExport/UploadGaps.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
std::vector<int> polls(const QVector<int>& aGaps, int aCount)
{
    std::vector<int> gaps;
    for (int i = 0; i < aCount; ++i)
        gaps.push_back(UploadGaps::pollGap(aGaps, i));
    return gaps;
}

std::vector<int> retries(const QList<int>& aGaps, int aCount)
{
    std::vector<int> gaps;
    for (int i = 0; i < aCount; ++i)
        gaps.push_back(UploadGaps::retryGap(aGaps, i));
    return gaps;
}
}

TEST(UploadGaps, PollGapsAreUsedOnceAndANegativeGapEndsThem)
{
    EXPECT_EQ(polls({5, 10}, 3), (std::vector<int>{5, 10, -1}));
    EXPECT_EQ(polls({5, -1, 10}, 3), (std::vector<int>{5, -1, -1}));
    const QVector<int>& defaults = UploadGaps::defaultPollGaps();
    ASSERT_FALSE(defaults.isEmpty());
    EXPECT_EQ(polls({}, 2), (std::vector<int>{defaults[0], defaults[1]}));
    EXPECT_EQ(UploadGaps::pollGap({}, defaults.size()), -1);
}

TEST(UploadGaps, RetryGapsRepeatTheLastAndStopAtANegativeOrAnEmptyList)
{
    EXPECT_EQ(retries({60, 120}, 4), (std::vector<int>{60, 120, 120, 120}));
    EXPECT_EQ(retries({60, -5, 120}, 4), (std::vector<int>{60, -1, -1, -1}));
    EXPECT_EQ(retries({}, 2), (std::vector<int>{-1, -1}));
    EXPECT_EQ(retries({0}, 1), (std::vector<int>{1})) << "never faster than a second";
}

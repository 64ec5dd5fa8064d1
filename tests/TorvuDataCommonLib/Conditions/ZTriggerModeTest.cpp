/*
 * Checks that TriggerModeToString gives the values 0 to 6 their own names, and that the neighbours
 * 7 and -1 give the bad-value text.
 */
#include "Conditions/ZTriggerMode.h"

#include <gtest/gtest.h>

TEST(ZTriggerModeTest, NamesOfEveryModeAndBadValues)
{
    const struct {
        int value;
        const char* text;
    } cases[] = {
        {0, "None"},    {1, "Immediate"}, {2, "PositiveEdge"},    {3, "NegativeEdge"},     {4, "IsAbove"},
        {5, "IsBelow"}, {6, "Equals"},    {7, "***Bad value***"}, {-1, "***Bad value***"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TriggerModeToString(static_cast<ZData::TriggerMode::Enum>(c.value)), QString::fromLatin1(c.text))
            << c.value;
}

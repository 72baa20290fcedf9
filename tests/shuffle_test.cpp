// The one shuffle that the roll worker (over bundle paths) and the starting sound (over presets
// and programs) use: seeded results depend on its exact draws, and on those of whatever draws
// from the same generator after it.
#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include "base/Shuffle.h"

#include <vector>

TEST (ShuffleTest, DrawsOncePerPlaceFromTheLastDownAndTheSameForEveryKindOfList)
{
    for (const int size : { 0, 1, 2, 3, 10 })
    {
        for (const juce::int64 seed : { 1, 987654321 })
        {
            SCOPED_TRACE ("size " + std::to_string (size) + ", seed " + std::to_string (seed));

            // Fisher-Yates written out: place i (from the last down to 1) swaps with a draw of
            // nextInt (i + 1), and nothing else comes from the generator.
            juce::Random twin (seed);
            std::vector<int> expected;
            for (int i = 0; i < size; ++i)
                expected.push_back (i);
            for (int i = size - 1; i >= 1; --i)
                std::swap (expected[(size_t) i], expected[(size_t) twin.nextInt (i + 1)]);
            const auto nextAfter = twin.nextInt (1000000);

            std::vector<int> numbers;
            juce::StringArray names;
            for (int i = 0; i < size; ++i)
            {
                numbers.push_back (i);
                names.add (juce::String (i));
            }

            juce::Random forNumbers (seed), forNames (seed);
            zorbel::shuffle (numbers, forNumbers);
            zorbel::shuffle (names, forNames);

            EXPECT_EQ (numbers, expected);
            ASSERT_EQ (names.size(), size);
            for (int i = 0; i < size; ++i)
                EXPECT_EQ (names[i], juce::String (expected[(size_t) i]));

            EXPECT_EQ (forNumbers.nextInt (1000000), nextAfter);
            EXPECT_EQ (forNames.nextInt (1000000), nextAfter);
        }
    }
}

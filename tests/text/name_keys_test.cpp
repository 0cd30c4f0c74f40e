/*
 * Tests TNameKeySet, a set of names whose key folds only ASCII letters to one case: two names
 * clash exactly when they match byte for byte after that folding, with trailing blanks, embedded
 * NUL bytes and non-ASCII bytes all counting. A second case fills a set made with 2 as its
 * argument with 3000 names to check that none is lost as it grows.
 */
#include "text/NameKeys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

TEST(NameKeySet, TellsNamesApartOnlyByTheirAsciiKey) {
    struct Case {
        std::string Added;
        std::string Asked;
        bool Same;
    };
    const std::vector<Case> cases = {
        {"Name", "NAME", true},
        {"name_2", "NAME_2", true},
        {"", "", true},
        {"Name", "Name ", false},
        {"Name", "Nam", false},
        {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", false}, // only ASCII letters fold
        {std::string("a\0b", 3), std::string("A\0B", 3), true},
        {std::string("a\0b", 3), "A", false},
    };
    for (const Case& c : cases) {
        TNameKeySet set;
        EXPECT_TRUE(set.Insert(c.Added)) << c.Added;
        EXPECT_EQ(set.Contains(c.Asked), c.Same) << c.Added << " / " << c.Asked;
        // Insert answers whether the name was new, so a name already held by key is refused and
        // Size stays at 1.
        EXPECT_EQ(set.Insert(c.Asked), !c.Same) << c.Added << " / " << c.Asked;
        EXPECT_EQ(set.Size(), c.Same ? 1U : 2U);
    }
}

TEST(NameKeySet, KeepsEveryNameWhenItGrowsPastItsFirstSlots) {
    std::vector<std::string> names;
    for (int i = 0; i < 3000; ++i) {
        names.push_back("field_" + std::to_string(i));
    }
    TNameKeySet set(2);
    for (const std::string& name : names) {
        ASSERT_TRUE(set.Insert(name)) << name;
    }
    EXPECT_EQ(set.Size(), names.size());
    for (const std::string& name : names) {
        std::string upper = name;
        upper[0] = 'F';
        EXPECT_TRUE(set.Contains(upper)) << upper;
        EXPECT_FALSE(set.Insert(upper)) << upper;
    }
    EXPECT_FALSE(set.Contains("field_3000"));
    EXPECT_FALSE(set.Contains("field_"));
}

} // namespace
} // namespace corvane

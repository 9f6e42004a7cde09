#include "HandleIndex.h"

#include <gtest/gtest.h>

#include <list>
#include <set>
#include <string>

using Ardeno::HandleIndex;

namespace {

// Handles compare exactly, NUL bytes and letter case included, and only the first of each is new.
TEST(HandleIndexTest, OnlyTheFirstOfEqualHandlesIsNew) {
    const std::list<std::string> handles = {"H1", "h1", "H1", "", std::string("H1\0x", 4), "", "H1"};
    const std::vector<bool> expected = {false, false, true, false, false, true, true};
    HandleIndex index;
    std::vector<bool> repeated;
    for (const std::string& handle : handles) {
        repeated.push_back(index.repeats(handle));
    }
    EXPECT_EQ(repeated, expected);
}

// Many handles, each one seen several times, past every growth of the table.
TEST(HandleIndexTest, KeepsEveryHandleAsTheTableGrows) {
    std::list<std::string> handles;
    for (int round = 0; round < 3; ++round) {
        for (int number = 0; number < 5000; ++number) {
            handles.push_back("CL-" + std::to_string(number * 7919 % 5000));
        }
    }
    HandleIndex index;
    std::set<std::string> seen;
    for (const std::string& handle : handles) {
        ASSERT_EQ(index.repeats(handle), !seen.insert(handle).second) << handle;
    }
}

} // namespace

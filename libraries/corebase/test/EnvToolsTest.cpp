/*
 * Checks that EnvTools reads, sets and removes process environment variables, with ScopedVariable
 * setting up the test variable's starting value for each case.
 */
#include "EnvTools.h"

#include "ScopedVariable.h"

#include <gtest/gtest.h>

using ArdenoCorelib::EnvTools;

namespace {

const char* const Name = "QUORVEL_ENVTOOLS_TEST";

TEST(EnvToolsTest, GetReportsSetVariablesIncludingEmptyOnes) {
    struct Case {
        std::optional<std::string> value;
        bool found;
    };
    // An empty value still counts as set; when the variable is absent, get reports false and
    // leaves the output empty, whatever it held before.
    for (const Case& row : {Case{"some value", true}, Case{"", true}, Case{std::nullopt, false}}) {
        SCOPED_TRACE(row.value.value_or("<unset>"));
        const ScopedVariable variable(Name, row.value);
        std::string value = "left over";
        EXPECT_EQ(EnvTools::get(Name, value), row.found);
        EXPECT_EQ(value, row.value.value_or(""));
        EXPECT_EQ(EnvTools::exists(Name), row.found);
    }
}

TEST(EnvToolsTest, SetOverwritesAndRemoveUnsets) {
    const ScopedVariable variable(Name, "first");
    EXPECT_TRUE(EnvTools::set(Name, "second"));
    std::string value;
    EXPECT_TRUE(EnvTools::get(Name, value));
    EXPECT_EQ(value, "second");

    EXPECT_TRUE(EnvTools::remove(Name));
    EXPECT_FALSE(EnvTools::exists(Name));
    EXPECT_TRUE(EnvTools::remove(Name)) << "removing an unset variable is not a failure";
}

TEST(EnvToolsTest, NamesThePlatformRefusesFail) {
    // An empty name and a name containing '=' make both set and remove fail.
    for (const std::string name : {"", "A=B"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(EnvTools::set(name, "value"));
        EXPECT_FALSE(EnvTools::remove(name));
    }
}

} // namespace

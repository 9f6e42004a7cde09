// The shapes of value texts: one table, each row naming the check and the text.
#include "ValueText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Ardeno::ValueText;

namespace {

// Each check goes in the table as a function pointer so one loop covers them all. The decimal rows
// show the whole text must match: a space at either end fails, as do "0x10", "inf", a lone "." and
// "1e" with no exponent digits. "5." and "-.5e+3" pass.
TEST(ValueTextTest, ShapesAreTakenWholeAndOnlyAsTheReadersReadThem) {
    struct Row {
        const char* check;
        bool (*matches)(std::string_view);
        std::string text;
        bool expected;
    };
    // A 100000-digit text, which the decimal check accepts while the date-time and duration checks
    // reject it.
    const std::string longDigits(100000, '1');
    // For durations, "P" alone passes, but a "T" needs a time part after it. Parts keep their
    // order and appear once ("P1M1Y" and "PT1H2H" fail). Only seconds take a fraction, up to three
    // digits, and a sign may lead a part but not the "P". "PT2562047788015H" passes and the next
    // hour count fails.
    const std::vector<Row> rows = {
        {"decimal", ValueText::isDecimal, "2.5", true},
        {"decimal", ValueText::isDecimal, "-.5e+3", true},
        {"decimal", ValueText::isDecimal, "5.", true},
        {"decimal", ValueText::isDecimal, " 1", false},
        {"decimal", ValueText::isDecimal, "1 ", false},
        {"decimal", ValueText::isDecimal, "0x10", false},
        {"decimal", ValueText::isDecimal, "inf", false},
        {"decimal", ValueText::isDecimal, ".", false},
        {"decimal", ValueText::isDecimal, "1e", false},
        {"decimal", ValueText::isDecimal, "", false},
        {"decimal", ValueText::isDecimal, longDigits, true},
        {"date-time", ValueText::isDateTime, "2024-03-05", true},
        {"date-time", ValueText::isDateTime, "20240305T140709.250Z", true},
        {"date-time", ValueText::isDateTime, "2024-03-05T14:07:09-05:30", true},
        {"date-time", ValueText::isDateTime, "2024-03-05T", false},
        {"date-time", ValueText::isDateTime, "2024-3-5", false},
        {"date-time", ValueText::isDateTime, "2024-03-05 14:07", false},
        {"date-time", ValueText::isDateTime, longDigits, false},
        {"time of day", ValueText::isTimeOfDay, "14:07", true},
        {"time of day", ValueText::isTimeOfDay, "14:07:09.000Z", true},
        {"time of day", ValueText::isTimeOfDay, "1407+0100", true},
        {"time of day", ValueText::isTimeOfDay, "14:07:09.5", false},
        {"time of day", ValueText::isTimeOfDay, "14:07+01:60", false},
        {"time of day", ValueText::isTimeOfDay, "14:07Z+01:00", false},
        {"duration", ValueText::isDuration, "P", true},
        {"duration", ValueText::isDuration, "P1Y-2M3DT4H5M6.789S", true},
        {"duration", ValueText::isDuration, "PT-0.5S", true},
        {"duration", ValueText::isDuration, "-PT1S", false},
        {"duration", ValueText::isDuration, "Pgarbage", false},
        {"duration", ValueText::isDuration, "pt1s", false},
        {"duration", ValueText::isDuration, "PT", false},
        {"duration", ValueText::isDuration, "P1DT", false},
        {"duration", ValueText::isDuration, "P1M1Y", false},
        {"duration", ValueText::isDuration, "PT1H2H", false},
        {"duration", ValueText::isDuration, "PT1.5M", false},
        {"duration", ValueText::isDuration, "PT1.2345S", false},
        {"duration", ValueText::isDuration, "P9223372036854775808Y", false},
        {"duration", ValueText::isDuration, "PT2562047788016H", false},
        {"duration", ValueText::isDuration, "PT2562047788015H", true},
        {"duration", ValueText::isDuration, "P" + longDigits + "D", false},
    };
    for (const Row& row : rows) {
        // The text is cut to 40 characters so the long-digit row does not flood the failure
        // message.
        EXPECT_EQ(row.matches(row.text), row.expected)
            << row.check << " \"" << row.text.substr(0, 40) << "\"";
    }
}

// The rows expect equality of the exact written value, not of a nearest double. Exponents, a "+"
// sign, leading and trailing zeros and "-0" make no difference, and zero matches with any
// exponent. "0.30000000000000001" against "0.3" and "9007199254740993" against
// "9.007199254740992e+15" still count as different.
TEST(ValueTextTest, DecimalsAreTheSameNumberHoweverWritten) {
    struct Row {
        std::string one;
        std::string other;
        bool expected;
    };
    const std::vector<Row> rows = {
        {"1e3", "1000", true},
        {"+1000.00", "1000", true},
        {"0.3", ".30e0", true},
        {"-0", "0", true},
        {"0.000", "0e99", true},
        {"1.797693134862316e+308", "1797693134862316e293", true},
        {"0.30000000000000001", "0.3", false},
        {"9007199254740993", "9.007199254740992e+15", false},
        {"-1", "1", false},
        {"10", "1", false},
        {"1e-5", "1e5", false},
        {"12", "1.2", false},
        {"1e99999999999999999999", "1e308", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ValueText::isSameDecimal(row.one, row.other), row.expected)
            << "\"" << row.one << "\" and \"" << row.other << "\"";
        // Each row is checked again with its arguments swapped, so a comparison that holds one way
        // only fails here.
        EXPECT_EQ(ValueText::isSameDecimal(row.other, row.one), row.expected)
            << "\"" << row.other << "\" and \"" << row.one << "\"";
    }
}

} // namespace

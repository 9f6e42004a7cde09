#pragma once
// ValueText: the shapes of the texts that oconf set takes as typed values.

#include <string_view>

namespace Ardeno {

// Each check looks at the text alone, in one pass without backtracking (so a text of any length
// costs no more stack than a short one), and says whether it has a shape whose value the library's
// lenient readers read as written; TypedValue then reads the value with them and checks that it
// reads back. Nothing here allocates or throws.
class ValueText {
public:
    // A decimal number: an optional sign, digits with an optional "." among or after them (at least
    // one digit), and an optional exponent "e" or "E" with an optional sign and digits. No blanks,
    // no hexadecimal, no infinity.
    [[nodiscard]] static bool isDecimal(std::string_view text);
    // Two decimal numbers (both isDecimal) of the same value however written: "1e3", "1000" and
    // "+1000.00" are one number, "-0" and "0" too. Exponents are compared up to 10^15 in size, far
    // beyond those of any double.
    [[nodiscard]] static bool isSameDecimal(std::string_view one, std::string_view other);
    // A date "2024-03-05" or "20240305", optionally followed by "T" and a time of day.
    [[nodiscard]] static bool isDateTime(std::string_view text);
    // "14:07", "14:07:09" or "14:07:09.250" (milliseconds in three digits: the reader takes ".5" as 5
    // milliseconds), also without the colons, optionally followed by "Z" or an offset such as
    // "+01:00" or "+0100" whose minutes are below 60.
    [[nodiscard]] static bool isTimeOfDay(std::string_view text);
    // A duration: "P", then years "Y", months "M" and days "D", then after "T" hours "H", minutes "M"
    // and seconds "S" (with up to three decimals), each a whole number (a negative one with "-")
    // before its letter, in that order; any part may be left out, but a "T" has one after it. The
    // years and the months each, and the rest together in milliseconds, must fit a span without
    // wrapping.
    [[nodiscard]] static bool isDuration(std::string_view text);
};

} // namespace Ardeno

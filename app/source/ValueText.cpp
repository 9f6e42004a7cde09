/*
 * Recognizes the text forms of typed values without converting them: decimal numbers, dates, times
 * of day and durations, and compares two decimals by value. Dates and times are matched against
 * fixed shapes, in which each byte is a digit class or a literal; a date may be followed by "T"
 * and a time, and a time must be followed by exactly one zone shape. isDuration walks the parts of
 * "P...T..." in a fixed order and sums their size in long double, refusing spans a signed 64-bit
 * count could not hold. isSameDecimal reduces both texts to significant digits and a power of ten,
 * so "1.50" and "15e-1" compare equal.
 */
#include "ValueText.h"

#include "TimeSpan.h"

#include <algorithm>
#include <iterator>

using ArdenoCorelib::TimeSpan;

namespace Ardeno {

namespace {

// In a shape "9" stands for any digit, "5" for a digit up to 5 and "s" for "+" or "-"; every other
// byte stands for itself.
constexpr std::string_view DateShapes[] = {"9999-99-99", "99999999"};
// Each time field is any two digits, so "99:99" fits the shape; only the minutes of a zone offset
// are limited, through the "5" class.
constexpr std::string_view TimeShapes[] = {"99:99", "99:99:99", "99:99:99.999",
                                           "9999",  "999999",   "999999.999"};
// The empty shape lets a time go without a zone; an offset takes two digits of hours and minutes
// up to 59, with or without a colon.
constexpr std::string_view ZoneShapes[] = {"", "Z", "s99:59", "s9959"};

// A span holds its years, its months and its milliseconds in signed 64-bit numbers: below 2^63.
constexpr long double SpanLimit = 9223372036854775808.0L;

bool isDigit(char byte) {
    return byte >= '0' && byte <= '9';
}

// Counts consecutive digits from the given position; the count is 0 when the position is at or
// past the end.
std::size_t digitRun(std::string_view text, std::size_t from) {
    std::size_t end = from;
    while (end < text.size() && isDigit(text[end])) {
        ++end;
    }
    return end - from;
}

// The size of a number of digits with an optional "-" in front and "." among them; very long
// numbers come out as infinity, which is as much too large as they are.
long double magnitudeOf(std::string_view number) {
    long double magnitude = 0;
    long double scale = 1;
    bool afterPoint = false;
    // A '-' is skipped, so the result is the absolute value: "-12.5" gives 12.5.
    for (const char byte : number) {
        if (byte == '.') {
            afterPoint = true;
        } else if (isDigit(byte) && afterPoint) {
            scale /= 10;
            magnitude += (byte - '0') * scale;
        } else if (isDigit(byte)) {
            magnitude = magnitude * 10 + (byte - '0');
        }
    }
    return magnitude;
}

// Only the first shape.size() bytes are checked, and whatever follows them is left to the caller.
bool beginsWithShape(std::string_view text, std::string_view shape) {
    if (text.size() < shape.size()) {
        return false;
    }
    for (std::size_t index = 0; index < shape.size(); ++index) {
        const char byte = text[index];
        switch (shape[index]) {
        case '9':
            if (!isDigit(byte)) {
                return false;
            }
            break;
        case '5':
            if (byte < '0' || byte > '5') {
                return false;
            }
            break;
        case 's':
            if (byte != '+' && byte != '-') {
                return false;
            }
            break;
        default:
            if (byte != shape[index]) {
                return false;
            }
        }
    }
    return true;
}

template <std::size_t Count>
bool hasOneOfShapes(std::string_view text, const std::string_view (&shapes)[Count]) {
    for (const std::string_view shape : shapes) {
        // A shape counts only when it is exactly as long as the text, so the empty shape matches
        // only an empty rest.
        if (text.size() == shape.size() && beginsWithShape(text, shape)) {
            return true;
        }
    }
    return false;
}

// The parts of a duration in their order; years and months are counted apart, the others in
// milliseconds together.
struct DurationPart {
    char letter;
    bool inTimeHalf;
    long double milliseconds;
};
// Order matters: isDuration looks for each part only after the one found before it, so "P1D1Y" is
// refused, and inTimeHalf tells the two 'M's apart. A zero in milliseconds marks years and months,
// which are counted apart.
constexpr DurationPart DurationParts[] = {
    {'Y', false, 0},
    {'M', false, 0},
    {'D', false, TimeSpan::MillisecondsPerDay},
    {'H', true, TimeSpan::MillisecondsPerHour},
    {'M', true, TimeSpan::MillisecondsPerMinute},
    {'S', true, TimeSpan::MillisecondsPerSecond},
};
// The index of 'H', where the search restarts once "T" has been read.
constexpr std::size_t FirstTimePart = 3;
// The index of 'S', the only part that may have a fraction.
constexpr std::size_t SecondsPart = 5;

// Exponents are capped at this value as they are read, so a long exponent cannot overflow; every
// exponent beyond it is treated as the cap.
constexpr long long LargestExponent = 1000000000000000;

// A decimal number as a run of significant digits (no zeros at either end) and the power of ten of
// the place just before its first one: 0.d1d2... times 10^scale. Zero has no digits.
class SignificantDigits {
public:
    // Splits the text into sign, integer digits and fraction digits, then trims zeros from both
    // ends of them taken as one run. For "0.0120", the run "00120" keeps "12" (indexes 2 to 4),
    // and scale = 0 + 1 - 2 = -1, that is 0.12 times 10^-1.
    explicit SignificantDigits(std::string_view text) {
        std::size_t position = 0;
        negative = !text.empty() && text[0] == '-';
        position += !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
        integer = text.substr(position, digitRun(text, position));
        position += integer.size();
        if (position < text.size() && text[position] == '.') {
            fraction = text.substr(position + 1, digitRun(text, position + 1));
            position += 1 + fraction.size();
        }
        // Anything left after the digits is taken as an exponent marker followed by its number,
        // which is the form isDecimal admits.
        const long long exponent = position < text.size() ? exponentOf(text.substr(position + 1)) : 0;
        const std::size_t total = integer.size() + fraction.size();
        while (first < total && digitAt(first) == '0') {
            ++first;
        }
        end = total;
        while (end > first && digitAt(end - 1) == '0') {
            --end;
        }
        scale = exponent + static_cast<long long>(integer.size()) - static_cast<long long>(first);
    }

    bool operator==(const SignificantDigits& other) const {
        // Zero has no significant digits, so any two zeros are equal whatever their sign or
        // exponent, and a zero never equals a number that is not zero.
        if (count() == 0 || other.count() == 0) {
            return count() == other.count();
        }
        if (negative != other.negative || scale != other.scale || count() != other.count()) {
            return false;
        }
        for (std::size_t index = 0; index < count(); ++index) {
            if (digitAt(first + index) != other.digitAt(other.first + index)) {
                return false;
            }
        }
        return true;
    }

private:
    // The exponent's digits after an optional sign, held within the largest exponent compared.
    static long long exponentOf(std::string_view text) {
        const bool negativeExponent = !text.empty() && text[0] == '-';
        const std::size_t start = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
        long long magnitude = 0;
        for (std::size_t index = start; index < text.size(); ++index) {
            magnitude = std::min(magnitude * 10 + (text[index] - '0'), LargestExponent);
        }
        return negativeExponent ? -magnitude : magnitude;
    }

    std::size_t count() const { return end - first; }

    // Indexes the integer and fraction digits as one sequence.
    char digitAt(std::size_t index) const {
        return index < integer.size() ? integer[index] : fraction[index - integer.size()];
    }

    bool negative = false;
    std::string_view integer;
    std::string_view fraction;
    std::size_t first = 0;
    std::size_t end = 0;
    long long scale = 0;
};

} // namespace

// Admits an optional sign, digits with an optional point and at least one digit on either side of
// it, then an optional exponent with digits. ".5", "5." and "-1e+3" pass; "." and "1e" fail.
bool ValueText::isDecimal(std::string_view text) {
    std::size_t position = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    std::size_t digits = digitRun(text, position);
    position += digits;
    if (position < text.size() && text[position] == '.') {
        const std::size_t fraction = digitRun(text, position + 1);
        digits += fraction;
        position += 1 + fraction;
    }
    if (digits == 0) {
        return false;
    }
    if (position < text.size() && (text[position] == 'e' || text[position] == 'E')) {
        ++position;
        position += position < text.size() && (text[position] == '+' || text[position] == '-') ? 1 : 0;
        const std::size_t exponent = digitRun(text, position);
        if (exponent == 0) {
            return false;
        }
        position += exponent;
    }
    return position == text.size();
}

bool ValueText::isSameDecimal(std::string_view one, std::string_view other) {
    return SignificantDigits(one) == SignificantDigits(other);
}

bool ValueText::isDateTime(std::string_view text) {
    for (const std::string_view date : DateShapes) {
        if (!beginsWithShape(text, date)) {
            continue;
        }
        const std::string_view rest = text.substr(date.size());
        // A date alone is enough; otherwise it must be followed by "T" and a whole time of day, so
        // "2000-01-01T" is refused.
        if (rest.empty() || (rest[0] == 'T' && isTimeOfDay(rest.substr(1)))) {
            return true;
        }
    }
    return false;
}

bool ValueText::isTimeOfDay(std::string_view text) {
    for (const std::string_view time : TimeShapes) {
        // Shapes are tried in turn. "12:30:45" first fits "99:99" but leaves ":45", which is no
        // zone, and then fits "99:99:99" with an empty zone.
        if (beginsWithShape(text, time) && hasOneOfShapes(text.substr(time.size()), ZoneShapes)) {
            return true;
        }
    }
    return false;
}

bool ValueText::isDuration(std::string_view text) {
    if (text.empty() || text[0] != 'P') {
        return false;
    }
    std::size_t position = 1;
    std::size_t nextPart = 0;
    bool inTimeHalf = false;
    bool partAfterT = false;
    long double milliseconds = 0;
    while (position < text.size()) {
        // Only the first "T" switches to the time half; a second one is read where a number should
        // start and is refused because it has no digits.
        if (text[position] == 'T' && !inTimeHalf) {
            inTimeHalf = true;
            nextPart = FirstTimePart;
            ++position;
            continue;
        }
        const std::size_t start = position;
        // Each number may carry its own '-', which magnitudeOf ignores, so the size of a negative
        // part adds to the limit check as if it were positive.
        position += text[position] == '-' ? 1 : 0;
        const std::size_t digits = digitRun(text, position);
        position += digits;
        const bool fraction = position < text.size() && text[position] == '.';
        if (fraction) {
            const std::size_t decimals = digitRun(text, position + 1);
            // At most three decimals, which is whole milliseconds for seconds.
            if (decimals == 0 || decimals > 3) {
                return false;
            }
            position += 1 + decimals;
        }
        if (digits == 0 || position == text.size()) {
            return false;
        }
        // Searches forward for the letter in the current half. For "PT1.5S", the search starts at
        // 'H' and finds 'S' at SecondsPart, so the fraction is allowed and adds 1500 ms.
        std::size_t part = nextPart;
        while (part < std::size(DurationParts) && (DurationParts[part].letter != text[position] ||
                                                   DurationParts[part].inTimeHalf != inTimeHalf)) {
            ++part;
        }
        if (part == std::size(DurationParts) || (fraction && part != SecondsPart)) {
            return false;
        }
        const long double magnitude = magnitudeOf(text.substr(start, position - start));
        // Years and months are each held alone, so each must be below 2^63 by itself; the other
        // parts are summed in milliseconds and checked together at the end.
        if (DurationParts[part].milliseconds == 0 && magnitude >= SpanLimit) {
            return false;
        }
        milliseconds += magnitude * DurationParts[part].milliseconds;
        partAfterT = inTimeHalf;
        nextPart = part + 1;
        ++position;
    }
    // A "T" with no part after it ("PT", "P1DT") is refused, while "P" alone passes as a span of
    // zero.
    return (!inTimeHalf || partAfterT) && milliseconds < SpanLimit;
}

} // namespace Ardeno

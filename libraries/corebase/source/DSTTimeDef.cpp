/*
 * Holds a daylight-saving change rule as four byte-sized fields (month, week, weekday, hour) and
 * converts it to and from text such as "3M5W0D2H". isValid and set share one range check. set
 * first clears the object, so a failed parse leaves a default-constructed value. compare orders
 * rules by month first, then week, weekday and hour.
 */
#include "DSTTimeDef.h"

#include "StringTools.h"

#include <array>
#include <tuple>

namespace ArdenoCorelib {

namespace {

bool inRange(long long value, long long low, long long high) {
    return value >= low && value <= high;
}

bool fieldsInRange(long long month, long long week, long long weekDay, long long hour) {
    return inRange(month, 1, 12) && inRange(week, 1, 5) && inRange(weekDay, 0, 6) && inRange(hour, 0, 23);
}

} // namespace

DSTTimeDef::DSTTimeDef(int month, int week, int weekDay, int hour)
    : month(static_cast<std::int8_t>(month)), week(static_cast<std::int8_t>(week)),
      weekDay(static_cast<std::int8_t>(weekDay)), hour(static_cast<std::int8_t>(hour)) {}

bool DSTTimeDef::isValid() const {
    return fieldsInRange(month, week, weekDay, hour);
}

// Extra text after the final "H" is ignored, since the loop stops once all four letters are found.
bool DSTTimeDef::set(const std::string& text) {
    *this = DSTTimeDef();
    static const std::string unitLetters = "MWDH";
    std::array<long long, 4> fields{};
    std::string::size_type pos = 0;
    for (std::size_t i = 0; i < unitLetters.size(); ++i) {
        // Each letter is searched for from just after the previous one, so the letters must come
        // in M, W, D, H order, and any missing letter fails the parse.
        const auto letterPos = text.find(unitLetters[i], pos);
        if (letterPos == std::string::npos)
            return false;
        // The text between the previous letter and this one becomes the field, e.g. "12" in
        // "12M1W0D3H" gives month 12.
        fields[i] = StringTools::toInt64(text.substr(pos, letterPos - pos));
        pos = letterPos + 1;
    }
    // Checked before narrowing to bytes, so that 259 cannot pass as 3.
    if (!fieldsInRange(fields[0], fields[1], fields[2], fields[3]))
        return false;
    *this = DSTTimeDef(static_cast<int>(fields[0]), static_cast<int>(fields[1]), static_cast<int>(fields[2]),
                       static_cast<int>(fields[3]));
    return true;
}

std::string DSTTimeDef::getString() const {
    return std::to_string(month) + "M" + std::to_string(week) + "W" + std::to_string(weekDay) + "D" +
           std::to_string(hour) + "H";
}

int DSTTimeDef::compare(const DSTTimeDef& other) const {
    const auto mine = std::tie(month, week, weekDay, hour);
    const auto theirs = std::tie(other.month, other.week, other.weekDay, other.hour);
    // Tuple comparison is lexicographic, so the month alone decides when months differ:
    // "3M5W6D23H" sorts before "10M1W0D0H".
    return mine < theirs ? -1 : (theirs < mine ? 1 : 0);
}

} // namespace ArdenoCorelib

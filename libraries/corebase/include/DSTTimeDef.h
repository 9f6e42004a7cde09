// One yearly daylight-saving change rule of a time zone ("3M5W6D2H").
#pragma once

#include <cstdint>
#include <string>

namespace ArdenoCorelib {

// A change moment given as month, week of the month (5: the last such weekday), weekday (0 Monday ...
// 6 Sunday) and hour of local standard time. A plain value; `isValid` tells whether every field is in range.
class DSTTimeDef {
public:
    std::int8_t month = 0;
    std::int8_t week = 0;
    std::int8_t weekDay = 0;
    std::int8_t hour = 0;

    DSTTimeDef() = default;
    DSTTimeDef(int month, int week, int weekDay, int hour);

    bool isValid() const;
    // Reads "<month>M<week>W<weekDay>D<hour>H"; returns false and leaves all fields 0 when the text does not
    // have that shape or a field is out of range.
    bool set(const std::string& text);
    std::string getString() const;
    int compare(const DSTTimeDef& other) const;
    bool operator==(const DSTTimeDef& other) const { return compare(other) == 0; }
    bool operator!=(const DSTTimeDef& other) const { return compare(other) != 0; }
};

} // namespace ArdenoCorelib

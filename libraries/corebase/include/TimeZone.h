// A time zone: standard offset from GMT and an optional yearly daylight-saving rule.
#pragma once

#include "DSTTimeDef.h"

#include <string>

namespace ArdenoCorelib {

class DateTime;

// A plain value. Instants passed in are always GMT; the zone only says how to show them. The process
// default zone (`TimeZone()`) is read once from ARDENO_TZ or the platform's settings and then only read, so
// it may be used from any thread. Nothing here throws: unreadable text gives offset 0.
class TimeZone {
public:
    bool isSet = false;
    long long offset = 0;
    long long dstOffset = 0;
    DSTTimeDef dstStart;
    DSTTimeDef dstEnd;

    // A copy of the process default zone.
    TimeZone();
    // Parses text in the context of the current instant (see set()).
    explicit TimeZone(const std::string& text);
    TimeZone(long long offset, long long dstOffset, const DSTTimeDef& dstStart, const DSTTimeDef& dstEnd);
    virtual ~TimeZone() = default;

    // A zone that was never assigned: offset 0 and no rule, so instants show as GMT.
    static TimeZone unset();
    // The process default zone, read from ARDENO_TZ (or the platform's settings) on first use.
    static const TimeZone& setTZ();

    // Accepts the full form "+01:00 (+01:00 3M5W6D2H-10M5W6D3H)", an offset "+01:00" or "+0100", or a
    // signed number of minutes (milliseconds beyond 1,000,000), which keeps the rule of the context's zone.
    TimeZone& set(const std::string& text, const DateTime& context);
    // Accepts an ISO 8601 offset ("Z", "+01", "+0100", "+01:00") as a fixed zone; other text as set().
    TimeZone& setISO(const std::string& text, const DateTime& context);
    void reset();

    // "+01:00", or with a valid daylight-saving rule "+01:00 (+01:00 3M5W6D2H-10M5W6D3H)".
    std::string getString() const;
    // The whole difference to GMT at the instant: "+02:00", or "+0200" when compact.
    std::string getIsoString(const DateTime& instant, bool compact = false) const;

    bool isValid() const;
    bool isDST(const DateTime& instant) const;
    // The change instants (GMT) of the given year; 0 without a valid rule.
    DateTime getDstStart(long long year) const;
    DateTime getDstEnd(long long year) const;
    // Local time minus GMT at the instant, in milliseconds.
    long long getGmtLocalDiff(const DateTime& instant) const;

    // Orders by offset, daylight-saving offset and rules; `isSet` is not compared.
    int compare(const TimeZone& other) const;
    bool operator==(const TimeZone& other) const { return compare(other) == 0; }
    bool operator!=(const TimeZone& other) const { return compare(other) != 0; }
};

} // namespace ArdenoCorelib

// Most operations take or return instants, so users of a zone get the instant class as well.
#include "DateTime.h"

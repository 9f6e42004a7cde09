/*
 * Narrow and wide string helpers: case mapping, trimming, unquoting, padding, splitting, joining,
 * escaping, number formatting and parsing, narrow-wide conversion, and searchers that find break
 * points in text. Most StringTools overloads forward to one template in the anonymous namespace,
 * so the char and wchar_t versions share a body. The in-place helpers change their argument and
 * return it by reference, which lets trim chain its two passes. The searchers share
 * validateParameters, which clamps the window to the text, and report each hit as a position plus
 * a count of characters to skip.
 */
#include "StringTools.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <exception>
#include <type_traits>
#include <utility>

namespace ArdenoCorelib {

namespace {

const std::string& whitespaceLike(char) {
    return StringTools::whitespace();
}
const std::wstring& whitespaceLike(wchar_t) {
    return StringTools::whitespaceW();
}

// Converts to the unsigned type of the same width, so codes above 127 compare as positive and are
// valid input to std::tolower and std::toupper; a char holding -1 becomes 255.
template <class Char> auto codeOf(Char ch) {
    return static_cast<std::make_unsigned_t<Char>>(ch);
}

template <class Char> bool isDigit(Char ch) {
    return ch >= Char('0') && ch <= Char('9');
}

// With the set, only the seven characters of whitespace() or whitespaceW() are trimmed; otherwise
// every code from 0 to 32 is, including control characters such as NUL that the set does not list.
template <class Char> bool isTrimmable(Char ch, bool useWhitespaceSet) {
    if (useWhitespaceSet)
        return whitespaceLike(ch).find(ch) != std::basic_string<Char>::npos;
    return codeOf(ch) <= 32;
}

template <class String, class Mapping> String& mapEach(String& s, Mapping mapping) {
    std::transform(s.begin(), s.end(), s.begin(), mapping);
    return s;
}

// If every character is trimmable, find_if returns end and the whole string is erased.
template <class String> String& trimLeftOf(String& s, bool useWhitespaceSet) {
    auto firstKept =
        std::find_if(s.begin(), s.end(), [&](auto ch) { return !isTrimmable(ch, useWhitespaceSet); });
    s.erase(s.begin(), firstKept);
    return s;
}

// base() of the reverse iterator points one past the last kept character; when none is kept it
// equals begin, so everything is erased.
template <class String> String& trimRightOf(String& s, bool useWhitespaceSet) {
    auto lastKept =
        std::find_if(s.rbegin(), s.rend(), [&](auto ch) { return !isTrimmable(ch, useWhitespaceSet); });
    s.erase(lastKept.base(), s.end());
    return s;
}

template <class String> String& unQuoteOf(String& s) {
    // Only a matching pair of the same quote is stripped; a string opened with one quote kind and
    // closed with the other, or a lone quote character, is left alone.
    if (s.size() >= 2 && s.front() == s.back() && (s.front() == '\'' || s.front() == '"')) {
        s.pop_back();
        s.erase(0, 1);
    }
    return s;
}

template <class String> String& padLeftOf(String& s, std::size_t width, typename String::value_type fill) {
    if (s.size() < width)
        s.insert(0, width - s.size(), fill);
    return s;
}

template <class String> String& padRightOf(String& s, std::size_t width, typename String::value_type fill) {
    if (s.size() < width)
        s.append(width - s.size(), fill);
    return s;
}

// With no separator, substr with npos copies the whole text and s becomes empty. Example: "a,b,c"
// with ',' returns "a" and leaves "b,c".
template <class String> String splitOf(String& s, typename String::value_type c) {
    const auto pos = s.find(c);
    String head = s.substr(0, pos);
    if (pos == String::npos)
        s.clear();
    else
        s.erase(0, pos + 1);
    return head;
}

// Mirror of splitOf from the right: "a,b,c" returns "c" and leaves "a,b". Without a separator the
// whole text is handed over by swap, leaving s empty.
template <class String> String rsplitOf(String& s, typename String::value_type c) {
    const auto pos = s.rfind(c);
    if (pos == String::npos) {
        String all;
        all.swap(s);
        return all;
    }
    String tail = s.substr(pos + 1);
    s.erase(pos);
    return tail;
}

// maxItems of zero means no limit; otherwise the loop stops with one slot left and the remainder,
// separators included, becomes the last piece, so "a,b,c" with a limit of 2 gives "a" and "b,c".
// Skipped empty pieces do not count toward the limit. A separator at the very end adds no empty
// trailing piece even when skipEmpty is false, because the tail is pushed only when pos <
// s.size().
template <class String>
std::vector<String> splitVectorOf(const String& s, typename String::value_type c, std::size_t maxItems,
                                  bool skipEmpty) {
    std::vector<String> pieces;
    if (s.empty())
        return pieces;
    std::size_t pos = 0;
    while (maxItems == 0 || pieces.size() + 1 < maxItems) {
        const auto sepPos = s.find(c, pos);
        if (sepPos == String::npos)
            break;
        if (sepPos > pos || !skipEmpty)
            pieces.push_back(s.substr(pos, sepPos - pos));
        pos = sepPos + 1;
    }
    if (pos < s.size())
        pieces.push_back(s.substr(pos));
    return pieces;
}

// The separator is added only once result is non-empty, so leading empty elements leave no
// separator: {"", "", "b"} joined with "," gives "b", while {"a", "", "b"} gives "a,,b".
template <class String, class Range> String joinOf(const Range& list, const String& separator) {
    String result;
    for (const auto& element : list) {
        if (!result.empty())
            result += separator;
        result += element;
    }
    return result;
}

// Returns 0 when b occurs in a at pos, -1 when pos is past the end of a or a ends before b does,
// and otherwise the sign of the first differing unsigned code. An empty b matches at any pos
// inside a.
template <class String> int subCompareOf(const String& a, std::size_t pos, const String& b) {
    if (pos >= a.size())
        return -1;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (pos + i >= a.size())
            return -1;
        const auto left = codeOf(a[pos + i]);
        const auto right = codeOf(b[i]);
        if (left != right)
            return left < right ? -1 : 1;
    }
    return 0;
}

// Each c becomes escapeChar plus replacement and each escapeChar is doubled, so unescapeOf can
// tell an escaped c from a literal escape character. Input holding neither is returned as is; the
// reserve figure is only a size hint.
template <class String>
String escapeOf(const String& s, typename String::value_type c, typename String::value_type replacement,
                typename String::value_type escapeChar) {
    if (s.find(c) == String::npos && s.find(escapeChar) == String::npos)
        return s;
    String out;
    out.reserve(s.size() + 1 + s.size() / 5);
    for (const auto ch : s) {
        if (ch == c) {
            out += escapeChar;
            out += replacement;
        } else if (ch == escapeChar) {
            out += escapeChar;
            out += escapeChar;
        } else {
            out += ch;
        }
    }
    return out;
}

// An escape character followed by fromSet[k] yields toSet[k] when toSet has that index; a doubled
// escape yields one; any other pair is copied unchanged. The fromSet lookup runs first, so it wins
// if escapeChar is itself in fromSet.
template <class String>
String unescapeOf(const String& s, const String& fromSet, const String& toSet,
                  typename String::value_type escapeChar) {
    if (s.find(escapeChar) == String::npos)
        return s;
    String out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != escapeChar) {
            out += s[i];
            continue;
        }
        if (i + 1 == s.size())
            break; // a dangling escape character has nothing to escape
        const auto next = s[++i];
        const auto setPos = fromSet.find(next);
        if (setPos != String::npos && setPos < toSet.size()) {
            out += toSet[setPos];
        } else if (next == escapeChar) {
            out += escapeChar;
        } else {
            out += escapeChar;
            out += next;
        }
    }
    return out;
}

// The magnitude is formed in the unsigned type as 0 minus the value, so the most negative input
// does not overflow: for signed char -128 the unsigned 128 negates modulo 256 back to 128. Digits
// fill the buffer backwards; 24 bytes hold the 20 digits of the largest 64-bit value plus a sign,
// and the do-while writes one digit for zero.
template <class Int> std::string integerText(Int n) {
    using Magnitude = std::make_unsigned_t<Int>;
    Magnitude magnitude = static_cast<Magnitude>(n);
    bool negative = false;
    if constexpr (std::is_signed_v<Int>) {
        negative = n < 0;
        if (negative)
            magnitude = static_cast<Magnitude>(Magnitude(0) - magnitude);
    }
    char digits[24];
    char* end = digits + sizeof(digits);
    char* first = end;
    do {
        *--first = static_cast<char>('0' + magnitude % 10);
        magnitude = static_cast<Magnitude>(magnitude / 10);
    } while (magnitude != 0);
    if (negative)
        *--first = '-';
    return std::string(first, end);
}

// Reads the leading run of decimal digits from pos; the arithmetic is unsigned so overflow wraps.
template <class String> std::uint64_t digitRun(const String& s, std::size_t pos) {
    std::uint64_t value = 0;
    // Stops at the first non-digit, so "12ab" gives 12 and text starting with a space or '+' gives
    // 0.
    for (; pos < s.size() && isDigit(s[pos]); ++pos)
        value = value * 10 + static_cast<std::uint64_t>(s[pos] - '0');
    return value;
}

template <class String> std::int64_t toInt64Of(const String& s) {
    // Only a leading '-' is recognized: "-5" reads 5, which wraps to 2^64-5 and casts back to -5,
    // while "+5" gives 0.
    const bool negative = !s.empty() && s[0] == '-';
    std::uint64_t value = digitRun(s, negative ? 1 : 0);
    if (negative)
        value = 0 - value;
    return static_cast<std::int64_t>(value);
}

// These parse base 10 with no end pointer, so trailing text is ignored; unlike digitRun they skip
// leading whitespace, accept a sign, and return 0 when no number is found.
long parseSigned(const std::string& s) {
    return std::strtol(s.c_str(), nullptr, 10);
}
long parseSigned(const std::wstring& s) {
    return std::wcstol(s.c_str(), nullptr, 10);
}
unsigned long parseUnsigned(const std::string& s) {
    return std::strtoul(s.c_str(), nullptr, 10);
}
unsigned long parseUnsigned(const std::wstring& s) {
    return std::wcstoul(s.c_str(), nullptr, 10);
}
double parseDouble(const std::string& s) {
    return std::strtod(s.c_str(), nullptr);
}
double parseDouble(const std::wstring& s) {
    return std::wcstod(s.c_str(), nullptr);
}

// Clamped on both sides, so that the text of the lowest double, which names a number just beyond
// it, reads as that double as the largest one's does.
template <class String> double toDoubleOf(const String& s) {
    // An overflowing text such as "1e400" parses to infinity and is clamped to DBL_MAX; a NaN
    // passes through, as both comparisons inside std::clamp fail.
    return std::clamp(parseDouble(s), -DBL_MAX, DBL_MAX);
}

// Removes the zeros after the decimal point and the point itself when nothing remains after it.
void dropTrailingZeros(std::string& fixed) {
    // The check keeps integer text such as "100" from losing its zeros; with a point, "1.500"
    // becomes "1.5" and "2.000" becomes "2".
    if (fixed.find('.') == std::string::npos)
        return;
    fixed.erase(fixed.find_last_not_of('0') + 1);
    if (fixed.back() == '.')
        fixed.pop_back();
}

bool isLineFeed(char ch) {
    return ch == '\n';
}

} // namespace

const std::string& StringTools::whitespace() {
    // Built once on first use and shared by every call; it includes backspace, which std::isspace
    // does not treat as space.
    static const std::string set{' ', '\r', '\n', '\t', '\v', '\b', '\f'};
    return set;
}

const std::wstring& StringTools::whitespaceW() {
    static const std::wstring set{L' ', L'\r', L'\n', L'\t', L'\v', L'\b', L'\f'};
    return set;
}

std::string& StringTools::lower(std::string& s) {
    // std::tolower follows the current C locale.
    return mapEach(s, [](char ch) { return static_cast<char>(std::tolower(codeOf(ch))); });
}

std::wstring& StringTools::lower(std::wstring& s) {
    return mapEach(s,
                   [](wchar_t ch) { return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(ch))); });
}

std::string& StringTools::upper(std::string& s) {
    return mapEach(s, [](char ch) { return static_cast<char>(std::toupper(codeOf(ch))); });
}

std::wstring& StringTools::upper(std::wstring& s) {
    return mapEach(s,
                   [](wchar_t ch) { return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(ch))); });
}

std::string& StringTools::trimLeft(std::string& s, bool useWhitespaceSet) {
    return trimLeftOf(s, useWhitespaceSet);
}
std::wstring& StringTools::trimLeft(std::wstring& s, bool useWhitespaceSet) {
    return trimLeftOf(s, useWhitespaceSet);
}
std::string& StringTools::trimRight(std::string& s, bool useWhitespaceSet) {
    return trimRightOf(s, useWhitespaceSet);
}
std::wstring& StringTools::trimRight(std::wstring& s, bool useWhitespaceSet) {
    return trimRightOf(s, useWhitespaceSet);
}
std::string& StringTools::trim(std::string& s, bool useWhitespaceSet) {
    // The right side is trimmed first, so the erase at the front shifts fewer characters.
    return trimLeftOf(trimRightOf(s, useWhitespaceSet), useWhitespaceSet);
}
std::wstring& StringTools::trim(std::wstring& s, bool useWhitespaceSet) {
    return trimLeftOf(trimRightOf(s, useWhitespaceSet), useWhitespaceSet);
}

std::string& StringTools::unQuote(std::string& s) {
    return unQuoteOf(s);
}
std::wstring& StringTools::unQuote(std::wstring& s) {
    return unQuoteOf(s);
}

std::string& StringTools::substitute(std::string& s, char from, char to) {
    std::replace(s.begin(), s.end(), from, to);
    return s;
}
std::wstring& StringTools::substitute(std::wstring& s, wchar_t from, wchar_t to) {
    std::replace(s.begin(), s.end(), from, to);
    return s;
}

std::string& StringTools::padLeft(std::string& s, std::size_t width, char fill) {
    return padLeftOf(s, width, fill);
}
std::wstring& StringTools::padLeft(std::wstring& s, std::size_t width, wchar_t fill) {
    return padLeftOf(s, width, fill);
}
std::string& StringTools::padRight(std::string& s, std::size_t width, char fill) {
    return padRightOf(s, width, fill);
}
std::wstring& StringTools::padRight(std::wstring& s, std::size_t width, wchar_t fill) {
    return padRightOf(s, width, fill);
}

std::string StringTools::split(std::string& s, char c) {
    return splitOf(s, c);
}
std::wstring StringTools::split(std::wstring& s, wchar_t c) {
    return splitOf(s, c);
}
std::string StringTools::rsplit(std::string& s, char c) {
    return rsplitOf(s, c);
}
std::wstring StringTools::rsplit(std::wstring& s, wchar_t c) {
    return rsplitOf(s, c);
}

std::vector<std::string> StringTools::splitVector(const std::string& s, char c, std::size_t maxItems,
                                                  bool skipEmpty) {
    return splitVectorOf(s, c, maxItems, skipEmpty);
}
std::vector<std::wstring> StringTools::splitVector(const std::wstring& s, wchar_t c, std::size_t maxItems,
                                                   bool skipEmpty) {
    return splitVectorOf(s, c, maxItems, skipEmpty);
}

std::string StringTools::join(const std::list<std::string>& list, const std::string& separator) {
    return joinOf(list, separator);
}
std::string StringTools::join(const std::vector<std::string>& list, const std::string& separator) {
    return joinOf(list, separator);
}
std::string StringTools::join(std::initializer_list<std::string> list, const std::string& separator) {
    return joinOf(list, separator);
}
std::wstring StringTools::join(const std::list<std::wstring>& list, const std::wstring& separator) {
    return joinOf(list, separator);
}
std::wstring StringTools::join(const std::vector<std::wstring>& list, const std::wstring& separator) {
    return joinOf(list, separator);
}
std::wstring StringTools::join(std::initializer_list<std::wstring> list, const std::wstring& separator) {
    return joinOf(list, separator);
}

int StringTools::subCompare(const std::string& a, std::size_t pos, const std::string& b) {
    return subCompareOf(a, pos, b);
}
int StringTools::subCompare(const std::wstring& a, std::size_t pos, const std::wstring& b) {
    return subCompareOf(a, pos, b);
}

std::string StringTools::escape(const std::string& s, char c, char replacement, char escapeChar) {
    return escapeOf(s, c, replacement, escapeChar);
}
std::wstring StringTools::escape(const std::wstring& s, wchar_t c, wchar_t replacement, wchar_t escapeChar) {
    return escapeOf(s, c, replacement, escapeChar);
}
std::string StringTools::unescape(const std::string& s, char replacement, char c, char escapeChar) {
    // The parameter order mirrors escape: escapeChar followed by replacement is turned back into
    // c.
    return unescapeOf(s, std::string(1, replacement), std::string(1, c), escapeChar);
}
std::wstring StringTools::unescape(const std::wstring& s, wchar_t replacement, wchar_t c,
                                   wchar_t escapeChar) {
    return unescapeOf(s, std::wstring(1, replacement), std::wstring(1, c), escapeChar);
}
std::string StringTools::unescape(const std::string& s, const std::string& fromSet, const std::string& toSet,
                                  char escapeChar) {
    return unescapeOf(s, fromSet, toSet, escapeChar);
}
std::wstring StringTools::unescape(const std::wstring& s, const std::wstring& fromSet,
                                   const std::wstring& toSet, wchar_t escapeChar) {
    return unescapeOf(s, fromSet, toSet, escapeChar);
}

std::string StringTools::toString(signed char n) {
    return integerText(n);
}
std::string StringTools::toString(unsigned char n) {
    return integerText(n);
}
std::string StringTools::toString(short n) {
    return integerText(n);
}
std::string StringTools::toString(unsigned short n) {
    return integerText(n);
}
std::string StringTools::toString(int n) {
    return integerText(n);
}
std::string StringTools::toString(unsigned int n) {
    return integerText(n);
}
std::string StringTools::toString(long n) {
    return integerText(n);
}
std::string StringTools::toString(unsigned long n) {
    return integerText(n);
}
std::string StringTools::toString(long long n) {
    return integerText(n);
}
std::string StringTools::toString(unsigned long long n) {
    return integerText(n);
}

std::string StringTools::toString(double n) {
    // Negative zero also compares equal to 0 and prints as "0".
    if (n == 0)
        return "0";
    const double magnitude = std::fabs(n);
    // Magnitudes above 1e15 or below 1e-15 use exponent form with 16 significant digits; others
    // use 14 decimals with trailing zeros dropped, so 0.25 prints as "0.25" and 1.0/3 as
    // "0.33333333333333".
    const bool exponentForm = magnitude > 1e15 || magnitude < 1e-15;
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), exponentForm ? "%.15e" : "%.14f", n);
    std::string text(buffer);
    if (!exponentForm)
        dropTrailingZeros(text);
    return text;
}

std::int64_t StringTools::toInt64(const std::string& s) {
    return toInt64Of(s);
}
std::int64_t StringTools::toInt64(const std::wstring& s) {
    return toInt64Of(s);
}
// Shares digitRun, so a leading '-' gives 0.
std::uint64_t StringTools::toUInt64(const std::string& s) {
    return digitRun(s, 0);
}
std::uint64_t StringTools::toUInt64(const std::wstring& s) {
    return digitRun(s, 0);
}
// The long from strtol is narrowed by a cast, so values outside the 16-bit range are not reported
// as errors.
std::int16_t StringTools::toInt16(const std::string& s) {
    return static_cast<std::int16_t>(parseSigned(s));
}
std::int16_t StringTools::toInt16(const std::wstring& s) {
    return static_cast<std::int16_t>(parseSigned(s));
}
std::int32_t StringTools::toInt32(const std::string& s) {
    return static_cast<std::int32_t>(parseSigned(s));
}
std::int32_t StringTools::toInt32(const std::wstring& s) {
    return static_cast<std::int32_t>(parseSigned(s));
}
std::uint32_t StringTools::toUInt32(const std::string& s) {
    return static_cast<std::uint32_t>(parseUnsigned(s));
}
std::uint32_t StringTools::toUInt32(const std::wstring& s) {
    return static_cast<std::uint32_t>(parseUnsigned(s));
}
double StringTools::toDouble(const std::string& s) {
    return toDoubleOf(s);
}
double StringTools::toDouble(const std::wstring& s) {
    return toDoubleOf(s);
}

wchar_t StringTools::convert(char c) {
    wchar_t wide = 0;
    // Bytes of 128 and above throw std::exception before mbtowc is consulted; ASCII bytes convert
    // one at a time, NUL giving 0.
    if (codeOf(c) >= 128 || std::mbtowc(&wide, &c, 1) < 0)
        throw std::exception();
    return wide;
}

std::wstring StringTools::convert(const std::string& s) {
    // A single non-ASCII byte throws out of the loop, so no partial result is returned.
    std::wstring wide;
    wide.reserve(s.size());
    for (const char ch : s)
        wide += convert(ch);
    return wide;
}

std::string StringTools::convert(wchar_t c) {
    char buffer[MB_LEN_MAX];
    // If wctomb cannot encode c in the current locale, the low byte of its code is used instead,
    // so unencodable characters do not fail.
    const int length = std::wctomb(buffer, c);
    if (length < 0)
        return std::string(1, static_cast<char>(codeOf(c) & 0xFF));
    return std::string(buffer, static_cast<std::size_t>(length));
}

std::string StringTools::convert(const std::wstring& s) {
    std::string narrow;
    // A wide character may yield several bytes, so the reserve is only a lower-bound hint.
    narrow.reserve(s.size());
    for (const wchar_t ch : s)
        narrow += convert(ch);
    return narrow;
}

bool StringTools::StringSearcher::validateParameters(const std::string& text, std::size_t start,
                                                     std::size_t& length) {
    // A text of size 10 searched from start 7 with length 100 is cut to 3 characters.
    if (start >= text.size())
        return false;
    length = std::min(length, text.size() - start);
    return true;
}

StringTools::CharSearcher::CharSearcher(std::string characters) : characters(std::move(characters)) {}

bool StringTools::CharSearcher::operator()(std::size_t& foundPos, std::size_t& matchLength,
                                           const std::string& text, std::size_t start,
                                           std::size_t length) const {
    if (!validateParameters(text, start, length))
        return false;
    // find_first_of scans to the end of text, so hits beyond the window are rejected afterwards; a
    // match is always one character long.
    const auto pos = text.find_first_of(characters, start);
    if (pos == std::string::npos || pos >= start + length)
        return false;
    foundPos = pos;
    matchLength = 1;
    return true;
}

StringTools::CharSearcherUnquoted::CharSearcherUnquoted(std::string characters)
    : characters(std::move(characters)) {}

bool StringTools::CharSearcherUnquoted::operator()(std::size_t& foundPos, std::size_t& matchLength,
                                                   const std::string& text, std::size_t start,
                                                   std::size_t length) const {
    if (!validateParameters(text, start, length))
        return false;
    // The delimiter test comes before the quote and escape updates, so a listed character that is
    // a quote matches instead of opening one, and a listed character right after a backslash
    // outside quotes still matches. Inside quotes the other quote kind is ordinary. Example: in
    // a"b,c",d with ',' the first comma is quoted and the match is at 6.
    char openQuote = 0; // 0 while outside quotes
    bool escaped = false;
    for (std::size_t pos = start; pos < start + length; ++pos) {
        const char ch = text[pos];
        if (openQuote == 0 && characters.find(ch) != std::string::npos) {
            foundPos = pos;
            matchLength = 1;
            return true;
        }
        if (escaped)
            escaped = false;
        else if (ch == '\\')
            escaped = true;
        else if (openQuote == 0 && (ch == '"' || ch == '\''))
            openQuote = ch;
        else if (ch == openQuote)
            openQuote = 0;
    }
    return false;
}

StringTools::LineSizeSearcher::LineSizeSearcher(std::size_t width, std::string breakCharacters)
    : width(width), breakCharacters(std::move(breakCharacters)) {}

bool StringTools::LineSizeSearcher::operator()(std::size_t& foundPos, std::size_t& matchLength,
                                               const std::string& text, std::size_t start,
                                               std::size_t length) const {
    // Reports where a line of at most width characters ends and how many characters after it to
    // skip; a width of zero finds nothing.
    if (width == 0 || !validateParameters(text, start, length))
        return false;
    const auto windowEnd = text.begin() + static_cast<std::ptrdiff_t>(start + std::min(width, length));
    const auto lineFeed =
        std::find_if(text.begin() + static_cast<std::ptrdiff_t>(start), windowEnd, isLineFeed);
    if (lineFeed != windowEnd) {
        const auto pos = static_cast<std::size_t>(lineFeed - text.begin());
        // A line feed at start is reported one past itself with nothing to skip, so foundPos never
        // equals start, while foundPos plus matchLength is start + 1 either way.
        foundPos = pos == start ? pos + 1 : pos;
        matchLength = pos == start ? 0 : 1;
        return true;
    }
    // The rest fits, so the line ends with the searched range and nothing is skipped.
    if (length <= width) {
        foundPos = start + length;
        matchLength = 0;
        return true;
    }
    // Here length exceeds width, so start + width lies inside the text. Example: width 5 on
    // "hello\nworld" from 0 ends the line at 5 and skips the line feed.
    if (isLineFeed(text[start + width])) {
        foundPos = start + width;
        matchLength = 1;
        return true;
    }
    return breakBackwards(foundPos, matchLength, text, start);
}

// Looks back from the width limit for a break character. Whitespace there is skipped; any other break
// character stays on the line, so it must lie within the width. Without one the line is cut hard.
bool StringTools::LineSizeSearcher::breakBackwards(std::size_t& foundPos, std::size_t& matchLength,
                                                   const std::string& text, std::size_t start) const {
    const std::size_t limit = start + width;
    // The scan includes limit, one past the last character that fits, and stops before start, so a
    // break character at start is never used. Example: width 10 with break characters " -" on
    // "abc-defghijklm" ends the line after the hyphen, foundPos 4 with nothing skipped.
    for (std::size_t pos = limit; pos > start; --pos) {
        const char ch = text[pos];
        if (breakCharacters.find(ch) == std::string::npos)
            continue;
        if (whitespace().find(ch) != std::string::npos) {
            foundPos = pos;
            matchLength = 1;
            return true;
        }
        if (pos < limit) {
            foundPos = pos + 1;
            matchLength = 0;
            return true;
        }
    }
    foundPos = limit;
    matchLength = 0;
    return true;
}

} // namespace ArdenoCorelib

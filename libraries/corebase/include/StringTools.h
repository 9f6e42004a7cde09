// Small string operations shared by the whole core library, in narrow and wide forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <list>
#include <string>
#include <vector>

namespace ArdenoCorelib {

// Static string utilities. Modifying operations work in place on the caller's string and return it so
// that calls can be chained. Nothing here reports errors of its own except `convert`, which throws
// std::exception for text that cannot be widened; number parsing never fails (unusable text gives 0).
class StringTools {
public:
    // The seven whitespace characters: space, CR, LF, tab, vertical tab, backspace, form feed.
    static const std::string& whitespace();
    static const std::wstring& whitespaceW();

    // Case and whitespace.
    static std::string& lower(std::string& s);
    static std::wstring& lower(std::wstring& s);
    static std::string& upper(std::string& s);
    static std::wstring& upper(std::wstring& s);
    // useWhitespaceSet true: strip the characters of whitespace(); false: strip every code <= 32.
    static std::string& trimLeft(std::string& s, bool useWhitespaceSet = true);
    static std::wstring& trimLeft(std::wstring& s, bool useWhitespaceSet = true);
    static std::string& trimRight(std::string& s, bool useWhitespaceSet = true);
    static std::wstring& trimRight(std::wstring& s, bool useWhitespaceSet = true);
    static std::string& trim(std::string& s, bool useWhitespaceSet = true);
    static std::wstring& trim(std::wstring& s, bool useWhitespaceSet = true);
    static std::string& unQuote(std::string& s);
    static std::wstring& unQuote(std::wstring& s);
    static std::string& substitute(std::string& s, char from, char to);
    static std::wstring& substitute(std::wstring& s, wchar_t from, wchar_t to);
    static std::string& padLeft(std::string& s, std::size_t width, char fill = ' ');
    static std::wstring& padLeft(std::wstring& s, std::size_t width, wchar_t fill = L' ');
    static std::string& padRight(std::string& s, std::size_t width, char fill = ' ');
    static std::wstring& padRight(std::wstring& s, std::size_t width, wchar_t fill = L' ');

    // Splitting and joining.
    // Returns the text before the first c and removes it and the c from s (all of s when c is absent).
    static std::string split(std::string& s, char c);
    static std::wstring split(std::wstring& s, wchar_t c);
    // Returns the text after the last c and truncates s before that c (all of s when c is absent).
    static std::string rsplit(std::string& s, char c);
    static std::wstring rsplit(std::wstring& s, wchar_t c);
    // maxItems 0: no limit. A trailing separator never yields an empty last piece.
    static std::vector<std::string> splitVector(const std::string& s, char c, std::size_t maxItems = 0,
                                                bool skipEmpty = false);
    static std::vector<std::wstring> splitVector(const std::wstring& s, wchar_t c, std::size_t maxItems = 0,
                                                 bool skipEmpty = false);
    static std::string join(const std::list<std::string>& list, const std::string& separator);
    static std::string join(const std::vector<std::string>& list, const std::string& separator);
    static std::string join(std::initializer_list<std::string> list, const std::string& separator);
    static std::wstring join(const std::list<std::wstring>& list, const std::wstring& separator);
    static std::wstring join(const std::vector<std::wstring>& list, const std::wstring& separator);
    static std::wstring join(std::initializer_list<std::wstring> list, const std::wstring& separator);
    // Prefix test: 0 when a continues with b at pos; -1 when pos is at or past the end of a.
    static int subCompare(const std::string& a, std::size_t pos, const std::string& b);
    static int subCompare(const std::wstring& a, std::size_t pos, const std::wstring& b);

    // Escaping: c becomes escapeChar + replacement, escapeChar becomes two escapeChars.
    static std::string escape(const std::string& s, char c, char replacement, char escapeChar = '\\');
    static std::wstring escape(const std::wstring& s, wchar_t c, wchar_t replacement,
                               wchar_t escapeChar = L'\\');
    static std::string unescape(const std::string& s, char replacement, char c, char escapeChar = '\\');
    static std::wstring unescape(const std::wstring& s, wchar_t replacement, wchar_t c,
                                 wchar_t escapeChar = L'\\');
    // escapeChar + fromSet[i] becomes toSet[i].
    static std::string unescape(const std::string& s, const std::string& fromSet, const std::string& toSet,
                                char escapeChar = '\\');
    static std::wstring unescape(const std::wstring& s, const std::wstring& fromSet,
                                 const std::wstring& toSet, wchar_t escapeChar = L'\\');

    // Numbers to text.
    static std::string toString(signed char n);
    static std::string toString(unsigned char n);
    static std::string toString(short n);
    static std::string toString(unsigned short n);
    static std::string toString(int n);
    static std::string toString(unsigned int n);
    static std::string toString(long n);
    static std::string toString(unsigned long n);
    static std::string toString(long long n);
    static std::string toString(unsigned long long n);
    // "%.14f" with trailing zeros removed, or "%.15e" beyond 1e15 and below 1e-15.
    static std::string toString(double n);

    // Text to numbers; unusable text gives 0.
    static std::int64_t toInt64(const std::string& s);
    static std::int64_t toInt64(const std::wstring& s);
    static std::uint64_t toUInt64(const std::string& s);
    static std::uint64_t toUInt64(const std::wstring& s);
    static std::int16_t toInt16(const std::string& s);
    static std::int16_t toInt16(const std::wstring& s);
    static std::int32_t toInt32(const std::string& s);
    static std::int32_t toInt32(const std::wstring& s);
    static std::uint32_t toUInt32(const std::string& s);
    static std::uint32_t toUInt32(const std::wstring& s);
    static double toDouble(const std::string& s);
    static double toDouble(const std::wstring& s);

    // Narrow and wide. Widening accepts bytes below 128 only and throws std::exception otherwise.
    static wchar_t convert(char c);
    static std::wstring convert(const std::string& s);
    static std::string convert(wchar_t c);
    static std::string convert(const std::wstring& s);

    // Search functor used by the splitting operations and the help-text formatter.
    class StringSearcher {
    public:
        virtual ~StringSearcher() = default;
        // Looks for the next match in text from start within length characters (npos: to the end).
        // On success sets foundPos and matchLength (the number of characters the match covers).
        virtual bool operator()(std::size_t& foundPos, std::size_t& matchLength, const std::string& text,
                                std::size_t start, std::size_t length) const = 0;
        // False when start is at or past the end; otherwise clips length to the end of text.
        static bool validateParameters(const std::string& text, std::size_t start, std::size_t& length);
    };

    // Matches any one character of a set.
    class CharSearcher : public StringSearcher {
    public:
        explicit CharSearcher(std::string characters);
        bool operator()(std::size_t& foundPos, std::size_t& matchLength, const std::string& text,
                        std::size_t start, std::size_t length) const override;

    private:
        std::string characters;
    };

    // Like CharSearcher, but characters inside single or double quotes do not match.
    class CharSearcherUnquoted : public StringSearcher {
    public:
        explicit CharSearcherUnquoted(std::string characters);
        bool operator()(std::size_t& foundPos, std::size_t& matchLength, const std::string& text,
                        std::size_t start, std::size_t length) const override;

    private:
        std::string characters;
    };

    // Cuts text into lines of at most `width` characters, preferring to break at a character of
    // `breakCharacters`. foundPos is where the line ends; matchLength 1 means a separator there is skipped.
    class LineSizeSearcher : public StringSearcher {
    public:
        LineSizeSearcher(std::size_t width, std::string breakCharacters);
        bool operator()(std::size_t& foundPos, std::size_t& matchLength, const std::string& text,
                        std::size_t start, std::size_t length) const override;

    private:
        bool breakBackwards(std::size_t& foundPos, std::size_t& matchLength, const std::string& text,
                            std::size_t start) const;

        std::size_t width;
        std::string breakCharacters;
    };

    // The glob member of the family: finds the leftmost match of its pattern with GlobMatcher::find. It is
    // declared here so that the whole searcher family is usable with this header alone.
    class GlobSearcher : public StringSearcher {
    public:
        explicit GlobSearcher(std::string pattern);
        // False when start is at or past the end, the pattern is empty or length is 0; the errors of
        // GlobMatcher::find (Find_OutOfBounds, Find_NotFound) reach the caller unchanged.
        bool operator()(std::size_t& foundPos, std::size_t& matchLength, const std::string& text,
                        std::size_t start, std::size_t length) const override;

    private:
        std::string pattern;
    };
};

} // namespace ArdenoCorelib

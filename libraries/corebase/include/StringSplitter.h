// Cutting strings into pieces (lists, sets, key/value maps, argument lines) and joining them again.
#pragma once

#include "Tuple.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ArdenoCorelib {

// Static split and join operations. This is the one place where separator handling, trimming and quote
// awareness are decided, so every list, key=value set and argument line in the system follows the same
// rules. Wide forms behave character for character like the narrow ones. Nothing here throws on its own
// account; only the standard containers may, for lack of memory.
class StringSplitter {
public:
    // How the item separator (and the key/value separator of maps) is recognised.
    enum SplitType : std::int32_t { SplitOnChar = 0, SplitOnAnyOf = 1, SplitOnString = 2 };

    // Flag bits; callers combine them into an int.
    enum SplitFlag : int {
        SplitTrim = 1,           // trim whitespace around items (and inside maps around keys and values)
        SplitSkipEmpty = 4,      // drop empty items; for maps, items with an empty key
        SplitSkipEmptyValue = 8, // for maps, drop items with an empty value
        SplitQuoted = 16         // separators inside quotes do not count; joined pieces get quoted
    };

    // The maxItems value that means "no limit".
    static constexpr std::uint64_t NoLimit = std::numeric_limits<std::uint64_t>::max();

    // One splitting run over a caller-owned string, which must outlive the run.
    template <class String> class BasicSplitData {
    public:
        using Char = typename String::value_type;

        BasicSplitData(const String& source, SplitType type, Char separator, int flags,
                       std::uint64_t maxItems);
        BasicSplitData(const String& source, SplitType type, const String& separator, int flags,
                       std::uint64_t maxItems);
        BasicSplitData(const String& source, SplitType type, const String& separator,
                       const String& kvSeparator, int flags);

        // Finds the next item; false when the source is used up. The item is itemBegin..itemEnd.
        bool advance();
        // Bounds of key (itemBegin..keyEnd) and value (valueBegin..itemEnd) within the current item.
        void findKV(std::size_t& keyEnd, std::size_t& valueBegin) const;

        const String& source;
        SplitType type;
        String separator;
        String kvSeparator;
        int flags;
        std::uint64_t maxItems;
        std::size_t nextPos = 0;
        std::size_t itemStart = 0;
        std::size_t sepPos = 0;
        std::size_t itemBegin = 0;
        std::size_t itemEnd = 0;

    private:
        std::size_t findSeparator(const String& sep, std::size_t from, std::size_t end) const;
        std::size_t findEndEscaping(const String& sep, std::size_t from, std::size_t end) const;
        bool matchesAt(const String& sep, std::size_t pos, std::size_t end) const;
        std::size_t separatorLength(const String& sep) const;
    };
    using SplitData = BasicSplitData<std::string>;
    using SplitDataW = BasicSplitData<std::wstring>;

    // Split in two; when the separator is absent the result is (s, empty).
    static Tuple<std::string> tLeft(const std::string& s, char c);
    static Tuple<std::wstring> tLeft(const std::wstring& s, wchar_t c);
    static Tuple<std::string> tLeft(const std::string& s, const std::string& separator);
    static Tuple<std::wstring> tLeft(const std::wstring& s, const std::wstring& separator);
    static Tuple<std::string> tLeftFirstOf(const std::string& s, const std::string& set);
    static Tuple<std::wstring> tLeftFirstOf(const std::wstring& s, const std::wstring& set);
    static Tuple<std::string> tRight(const std::string& s, char c);
    static Tuple<std::wstring> tRight(const std::wstring& s, wchar_t c);
    static Tuple<std::string> tRight(const std::string& s, const std::string& separator);
    static Tuple<std::wstring> tRight(const std::wstring& s, const std::wstring& separator);
    static Tuple<std::string> tRightFirstOf(const std::string& s, const std::string& set);
    static Tuple<std::wstring> tRightFirstOf(const std::wstring& s, const std::wstring& set);

    // Take a field off s. left: returns the text before the first separator and keeps the rest in s (all of
    // s, leaving it empty, when absent). right: returns the text after the last separator and keeps the text
    // before it in s (empty, s unchanged, when absent).
    static std::string left(std::string& s, char c);
    static std::wstring left(std::wstring& s, wchar_t c);
    static std::string left(std::string& s, const std::string& separator);
    static std::wstring left(std::wstring& s, const std::wstring& separator);
    static std::string leftFirstOf(std::string& s, const std::string& set);
    static std::wstring leftFirstOf(std::wstring& s, const std::wstring& set);
    static std::string right(std::string& s, char c);
    static std::wstring right(std::wstring& s, wchar_t c);
    static std::string right(std::string& s, const std::string& separator);
    static std::wstring right(std::wstring& s, const std::wstring& separator);
    static std::string rightFirstOf(std::string& s, const std::string& set);
    static std::wstring rightFirstOf(std::wstring& s, const std::wstring& set);

    // Split into containers. The item whose count reaches maxItems takes the rest of the source.
    static std::list<std::string> toList(const std::string& s, char separator, int flags = 0,
                                         std::uint64_t maxItems = NoLimit);
    static std::list<std::wstring> toList(const std::wstring& s, wchar_t separator, int flags = 0,
                                          std::uint64_t maxItems = NoLimit);
    static std::list<std::string> toList(const std::string& s, const std::string& separator, int flags = 0,
                                         std::uint64_t maxItems = NoLimit);
    static std::list<std::wstring> toList(const std::wstring& s, const std::wstring& separator, int flags = 0,
                                          std::uint64_t maxItems = NoLimit);
    static std::list<std::string> toListFirstOf(const std::string& s, const std::string& set, int flags = 0,
                                                std::uint64_t maxItems = NoLimit);
    static std::list<std::wstring> toListFirstOf(const std::wstring& s, const std::wstring& set,
                                                 int flags = 0, std::uint64_t maxItems = NoLimit);

    static std::vector<std::string> toVector(const std::string& s, char separator, int flags = 0,
                                             std::uint64_t maxItems = NoLimit);
    static std::vector<std::wstring> toVector(const std::wstring& s, wchar_t separator, int flags = 0,
                                              std::uint64_t maxItems = NoLimit);
    static std::vector<std::string> toVector(const std::string& s, const std::string& separator,
                                             int flags = 0, std::uint64_t maxItems = NoLimit);
    static std::vector<std::wstring> toVector(const std::wstring& s, const std::wstring& separator,
                                              int flags = 0, std::uint64_t maxItems = NoLimit);
    static std::vector<std::string> toVectorFirstOf(const std::string& s, const std::string& set,
                                                    int flags = 0, std::uint64_t maxItems = NoLimit);
    static std::vector<std::wstring> toVectorFirstOf(const std::wstring& s, const std::wstring& set,
                                                     int flags = 0, std::uint64_t maxItems = NoLimit);

    static std::set<std::string> toSet(const std::string& s, char separator, int flags = 0,
                                       std::uint64_t maxItems = NoLimit);
    static std::set<std::wstring> toSet(const std::wstring& s, wchar_t separator, int flags = 0,
                                        std::uint64_t maxItems = NoLimit);
    static std::set<std::string> toSet(const std::string& s, const std::string& separator, int flags = 0,
                                       std::uint64_t maxItems = NoLimit);
    static std::set<std::wstring> toSet(const std::wstring& s, const std::wstring& separator, int flags = 0,
                                        std::uint64_t maxItems = NoLimit);
    static std::set<std::string> toSetFirstOf(const std::string& s, const std::string& set, int flags = 0,
                                              std::uint64_t maxItems = NoLimit);
    static std::set<std::wstring> toSetFirstOf(const std::wstring& s, const std::wstring& set, int flags = 0,
                                               std::uint64_t maxItems = NoLimit);

    static std::multiset<std::string> toMultiSet(const std::string& s, char separator, int flags = 0,
                                                 std::uint64_t maxItems = NoLimit);
    static std::multiset<std::wstring> toMultiSet(const std::wstring& s, wchar_t separator, int flags = 0,
                                                  std::uint64_t maxItems = NoLimit);
    static std::multiset<std::string> toMultiSet(const std::string& s, const std::string& separator,
                                                 int flags = 0, std::uint64_t maxItems = NoLimit);
    static std::multiset<std::wstring> toMultiSet(const std::wstring& s, const std::wstring& separator,
                                                  int flags = 0, std::uint64_t maxItems = NoLimit);
    static std::multiset<std::string> toMultiSetFirstOf(const std::string& s, const std::string& set,
                                                        int flags = 0, std::uint64_t maxItems = NoLimit);
    static std::multiset<std::wstring> toMultiSetFirstOf(const std::wstring& s, const std::wstring& set,
                                                         int flags = 0, std::uint64_t maxItems = NoLimit);

    // Split into key/value pairs. A map keeps the first pair of a repeated key; a multimap keeps all.
    static std::map<std::string, std::string> toMap(const std::string& s, char itemSeparator,
                                                    char kvSeparator, int flags = 0);
    static std::map<std::wstring, std::wstring> toMap(const std::wstring& s, wchar_t itemSeparator,
                                                      wchar_t kvSeparator, int flags = 0);
    static std::map<std::string, std::string> toMap(const std::string& s, const std::string& itemSeparator,
                                                    const std::string& kvSeparator, int flags = 0);
    static std::map<std::wstring, std::wstring> toMap(const std::wstring& s,
                                                      const std::wstring& itemSeparator,
                                                      const std::wstring& kvSeparator, int flags = 0);
    static std::map<std::string, std::string> toMapFirstOf(const std::string& s, const std::string& itemSet,
                                                           const std::string& kvSet, int flags = 0);
    static std::map<std::wstring, std::wstring> toMapFirstOf(const std::wstring& s,
                                                             const std::wstring& itemSet,
                                                             const std::wstring& kvSet, int flags = 0);

    // The value toMap(s, itemSeparator, kvSeparator, flags) holds for key, read only as far as the first
    // pair with that key; nothing when the map would have no such key.
    static std::optional<std::string> mapValue(const std::string& s, char itemSeparator, char kvSeparator,
                                               int flags, const std::string& key);

    static std::multimap<std::string, std::string> toMultiMap(const std::string& s, char itemSeparator,
                                                              char kvSeparator, int flags = 0);
    static std::multimap<std::wstring, std::wstring> toMultiMap(const std::wstring& s, wchar_t itemSeparator,
                                                                wchar_t kvSeparator, int flags = 0);
    static std::multimap<std::string, std::string> toMultiMap(const std::string& s,
                                                              const std::string& itemSeparator,
                                                              const std::string& kvSeparator, int flags = 0);
    static std::multimap<std::wstring, std::wstring> toMultiMap(const std::wstring& s,
                                                                const std::wstring& itemSeparator,
                                                                const std::wstring& kvSeparator,
                                                                int flags = 0);
    static std::multimap<std::string, std::string> toMultiMapFirstOf(const std::string& s,
                                                                     const std::string& itemSet,
                                                                     const std::string& kvSet, int flags = 0);
    static std::multimap<std::wstring, std::wstring> toMultiMapFirstOf(const std::wstring& s,
                                                                       const std::wstring& itemSet,
                                                                       const std::wstring& kvSet,
                                                                       int flags = 0);

    // Join pieces; with SplitQuoted a piece holding a separator, a blank or a quote is quoted.
    static std::string join(const std::list<std::string>& list, const std::string& separator, int flags = 0);
    static std::string join(const std::list<std::string>& list, char separator, int flags = 0);
    static std::string join(const std::vector<std::string>& list, const std::string& separator,
                            int flags = 0);
    static std::string join(const std::vector<std::string>& list, char separator, int flags = 0);
    static std::string join(const std::set<std::string>& list, const std::string& separator, int flags = 0);
    static std::string join(const std::set<std::string>& list, char separator, int flags = 0);
    static std::string join(const std::multiset<std::string>& list, const std::string& separator,
                            int flags = 0);
    static std::string join(const std::multiset<std::string>& list, char separator, int flags = 0);
    static std::string join(const std::map<std::string, std::string>& map, const std::string& itemSeparator,
                            const std::string& kvSeparator, int flags = 0);
    static std::string join(const std::map<std::string, std::string>& map, char itemSeparator,
                            char kvSeparator, int flags = 0);
    static std::string join(const std::multimap<std::string, std::string>& map,
                            const std::string& itemSeparator, const std::string& kvSeparator, int flags = 0);
    static std::string join(const std::multimap<std::string, std::string>& map, char itemSeparator,
                            char kvSeparator, int flags = 0);

    // The required keys missing from the map. The string form reads a comma-separated list (flags 21).
    static std::set<std::string> verifyMap(const std::map<std::string, std::string>& map,
                                           const std::list<std::string>& required);
    static std::set<std::string> verifyMap(const std::map<std::string, std::string>& map,
                                           const std::string& required);
    static std::set<std::string> verifyMap(const std::multimap<std::string, std::string>& map,
                                           const std::list<std::string>& required);
    static std::set<std::string> verifyMap(const std::multimap<std::string, std::string>& map,
                                           const std::string& required);
    static std::set<std::wstring> verifyMap(const std::map<std::wstring, std::wstring>& map,
                                            const std::list<std::wstring>& required);
    static std::set<std::wstring> verifyMap(const std::map<std::wstring, std::wstring>& map,
                                            const std::wstring& required);
    static std::set<std::wstring> verifyMap(const std::multimap<std::wstring, std::wstring>& map,
                                            const std::list<std::wstring>& required);
    static std::set<std::wstring> verifyMap(const std::multimap<std::wstring, std::wstring>& map,
                                            const std::wstring& required);

    // Cuts an argument line the way a command shell does; stops at the first line feed.
    static std::vector<std::string> splitArgString(const std::string& s, bool interpretEscapes = false);
    // The argument that follows the first argument equal to word, as splitArgString(s, false) gives it,
    // read only that far; nothing when no argument is equal to word or it is the last.
    static std::optional<std::string> argumentAfter(const std::string& s, const std::string& word);
};

} // namespace ArdenoCorelib

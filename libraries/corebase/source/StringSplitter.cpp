/*
 * Cuts strings into two parts, single fields, lists, sets, maps and shell-style argument lists,
 * and joins lists and maps back into text with optional quoting. Every list and map split runs
 * through BasicSplitData, a cursor whose advance() steps from item to item over the source and
 * keeps the current item's bounds and the start of the next one. findKV must follow advance(),
 * because it searches only inside the current item. findSeparator chooses either a plain search
 * for the split type or, under SplitQuoted, a quote-aware character scan. Argument lines go
 * through a small state machine that builds each token either as a span of the line or as a copied
 * string with its escapes read.
 */
#include "StringSplitter.h"

#include "StringTools.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

namespace ArdenoCorelib {

namespace {

using SplitType = StringSplitter::SplitType;

// Membership tests against the StringTools whitespace sets, one per character width; advance and
// findKV use them to trim under SplitTrim.
bool isWhitespace(char ch) {
    return StringTools::whitespace().find(ch) != std::string::npos;
}
bool isWhitespace(wchar_t ch) {
    return StringTools::whitespaceW().find(ch) != std::wstring::npos;
}

// Splits s around a separator found at pos. Without a match the whole string is the first part and
// the second is empty; with a match, "a=b" and pos 1, length 1 gives a and b.
template <class String> Tuple<String> cutAt(const String& s, std::size_t pos, std::size_t separatorLength) {
    if (pos == String::npos)
        return {s, String()};
    return {s.substr(0, pos), s.substr(pos + separatorLength)};
}

// Removes the field before pos, together with its separator, from s and returns it. For "a,b,c"
// and pos 1 it returns a and leaves b,c.
template <class String> String takeLeft(String& s, std::size_t pos, std::size_t separatorLength) {
    if (pos == String::npos) {
        String all;
        // swap hands the whole text back without copying and leaves s empty, so repeated calls
        // drain s.
        all.swap(s);
        return all;
    }
    String field = s.substr(0, pos);
    s.erase(0, pos + separatorLength);
    return field;
}

// Removes the field after pos from s and returns it. Without a match it returns empty and leaves s
// unchanged. For "a,b,c" and pos 3 it returns c and leaves a,b.
template <class String> String takeRight(String& s, std::size_t pos, std::size_t separatorLength) {
    if (pos == String::npos)
        return String();
    String field = s.substr(pos + separatorLength);
    // erase(pos) drops the separator together with the returned field.
    s.erase(pos);
    return field;
}

// Stores each item through insert at the end, which serves lists, vectors, sets and multisets
// alike. An empty source gives an empty container. maxItems is counted here, not by advance.
template <class Container, class String, class Separator>
Container internalSplitList(const String& s, SplitType type, const Separator& separator, int flags,
                            std::uint64_t maxItems) {
    StringSplitter::BasicSplitData<String> data(s, type, separator, flags, maxItems);
    Container items;
    std::uint64_t count = 0;
    while (data.advance()) {
        // Items dropped here do not count towards maxItems. Because the test runs after trimming,
        // a whitespace-only item counts as empty only with SplitTrim.
        if ((flags & StringSplitter::SplitSkipEmpty) && data.itemBegin == data.itemEnd)
            continue;
        // With maxItems 2 and "a,b,c" split on ',', a takes count 1; at b the count reaches 2, so
        // the rest, b,c, is stored as the last item. A maxItems of 0 or 1 makes the first kept
        // item the whole remainder.
        if (++count >= maxItems) {
            // The remainder starts at the trimmed item start and runs to the source end, so it
            // keeps later separators and, under SplitTrim, any trailing whitespace.
            items.insert(items.end(), s.substr(data.itemBegin));
            break;
        }
        items.insert(items.end(), s.substr(data.itemBegin, data.itemEnd - data.itemBegin));
    }
    return items;
}

// One pair of a map run: the key is source[keyBegin, keyEnd), the value source[valueBegin, valueEnd).
struct PairBounds {
    std::size_t keyBegin;
    std::size_t keyEnd;
    std::size_t valueBegin;
    std::size_t valueEnd;
};

// Hands the pairs of a map run to take in order, without those the flags drop, until take returns
// false.
template <class String, class Take>
void walkPairs(StringSplitter::BasicSplitData<String>& data, Take&& take) {
    // Each pass advances to the next item first, because findKV searches only within the item
    // bounds that advance has just set.
    while (data.advance()) {
        std::size_t keyEnd = 0;
        std::size_t valueBegin = 0;
        data.findKV(keyEnd, valueBegin);
        // A wholly empty item also has keyEnd equal to itemBegin, so it falls under this test as
        // well.
        if ((data.flags & StringSplitter::SplitSkipEmpty) && keyEnd == data.itemBegin)
            continue;
        // An item without the key/value separator has valueBegin at itemEnd, so this flag drops it
        // too: "a;b=1" keeps only b.
        if ((data.flags & StringSplitter::SplitSkipEmptyValue) && valueBegin == data.itemEnd)
            continue;
        if (!take(PairBounds{data.itemBegin, keyEnd, valueBegin, data.itemEnd}))
            return;
    }
}

// Serves maps and multimaps alike: emplace keeps the first pair of a repeated key in a map and appends
// after the equal keys in a multimap.
template <class Map, class String>
Map internalSplitMap(const String& s, SplitType type, const String& itemSeparator, const String& kvSeparator,
                     int flags) {
    // The map constructor sets maxItems to NoLimit, so every pair of the source is read.
    StringSplitter::BasicSplitData<String> data(s, type, itemSeparator, kvSeparator, flags);
    Map map;
    // The callback always returns true, so every pair that survives the flags is stored.
    walkPairs(data, [&map, &s](const PairBounds& pair) {
        map.emplace(s.substr(pair.keyBegin, pair.keyEnd - pair.keyBegin),
                    s.substr(pair.valueBegin, pair.valueEnd - pair.valueBegin));
        return true;
    });
    return map;
}

// An empty separator never counts as contained. internalJoin passes an empty key/value separator
// and relies on this.
bool containsSeparator(const std::string& piece, const std::string& separator) {
    return !separator.empty() && piece.find(separator) != std::string::npos;
}

// compare clamps the length at the piece end, so a separator that would run past the end simply
// does not match.
bool startsWithAt(const std::string& piece, std::size_t pos, const std::string& separator) {
    return !separator.empty() && piece.compare(pos, separator.size(), separator) == 0;
}

// A piece holding both kinds of quote: quote each troublesome character on its own.
std::string encodeCharacterwise(const std::string& piece, const std::string& itemSeparator,
                                const std::string& kvSeparator) {
    std::string out;
    std::size_t pos = 0;
    while (pos < piece.size()) {
        // Separators are tested before single characters, and the item separator before the
        // key/value one. A separator made of quotes or blanks is therefore wrapped whole rather
        // than character by character.
        const std::string* separator = startsWithAt(piece, pos, itemSeparator) ? &itemSeparator
                                       : startsWithAt(piece, pos, kvSeparator) ? &kvSeparator
                                                                               : nullptr;
        if (separator) {
            out += '"' + *separator + '"';
            pos += separator->size();
            continue;
        }
        // For a"b'c with separator ',' this gives a'"'b"'"c. A blank becomes ' ', and any other
        // character, backslash and ! included, passes through unchanged.
        switch (piece[pos]) {
        case '"':
            out += "'\"'";
            break;
        case '\'':
            out += "\"'\"";
            break;
        case ' ':
            out += "' '";
            break;
        default:
            out += piece[pos];
        }
        ++pos;
    }
    return out;
}

// Quotes a piece that holds a separator, a blank, "!" or a quote. A quoted piece that itself holds quotes
// or ends in a backslash may not split back whole: in the quote-aware scan a quote of the other kind
// switches the open quote, and a backslash protects the closing one.
std::string internalEncode(const std::string& piece, const std::string& itemSeparator,
                           const std::string& kvSeparator) {
    // Separators are searched as substrings whatever split type the later split uses, so for a
    // one-character separator this is a plain character test.
    const bool hasSeparator =
        containsSeparator(piece, itemSeparator) || containsSeparator(piece, kvSeparator);
    bool hasBang = false;
    bool hasSpace = false;
    bool hasDoubleQuote = false;
    bool hasSingleQuote = false;
    for (std::size_t i = 0; i < piece.size(); ++i) {
        const char ch = piece[i];
        // Only the single preceding character is checked. A blank or quote right after a backslash
        // is not counted, while ! counts wherever it stands.
        const bool afterBackslash = i > 0 && piece[i - 1] == '\\';
        hasBang = hasBang || ch == '!';
        hasSpace = hasSpace || (ch == ' ' && !afterBackslash);
        hasDoubleQuote = hasDoubleQuote || (ch == '"' && !afterBackslash);
        hasSingleQuote = hasSingleQuote || (ch == '\'' && !afterBackslash);
    }
    // An empty piece, or one like abc, comes back unchanged; with separator ',' the piece a,b
    // becomes "a,b".
    if (!hasBang && !hasSpace && !hasDoubleQuote && !hasSingleQuote)
        return hasSeparator ? '"' + piece + '"' : piece;
    // Single quotes are harmless inside double quotes: it's becomes "it's".
    if (!hasDoubleQuote)
        return '"' + piece + '"';
    // say "hi" becomes 'say "hi"'.
    if (!hasSingleQuote)
        return '\'' + piece + '\'';
    // Only a piece holding both unescaped quote kinds reaches the character-by-character form.
    return encodeCharacterwise(piece, itemSeparator, kvSeparator);
}

// The separator goes in front of a piece only once result already holds text.
void appendJoined(std::string& result, const std::string& separator, const std::string& piece) {
    if (!result.empty())
        result += separator;
    result += piece;
}

template <class Range>
std::string internalJoin(const Range& pieces, const std::string& separator, int flags) {
    // SplitQuoted only adds quoting here. A split with SplitQuoted ignores separators inside
    // quotes but keeps the quote characters in the items it returns.
    const bool quoted = flags & StringSplitter::SplitQuoted;
    std::string result;
    for (const auto& piece : pieces)
        appendJoined(result, separator, quoted ? internalEncode(piece, separator, std::string()) : piece);
    return result;
}

template <class Map>
std::string internalJoinMap(const Map& map, const std::string& itemSeparator, const std::string& kvSeparator,
                            int flags) {
    const bool quoted = flags & StringSplitter::SplitQuoted;
    std::string result;
    // Pairs come out in key order; in a multimap, equal keys come out in their stored order.
    for (const auto& [key, value] : map) {
        // Key and value are encoded against both separators, so a key holding either one is quoted
        // before the pair is assembled.
        const std::string pair = quoted ? internalEncode(key, itemSeparator, kvSeparator) + kvSeparator +
                                              internalEncode(value, itemSeparator, kvSeparator)
                                        : key + kvSeparator + value;
        appendJoined(result, itemSeparator, pair);
    }
    return result;
}

template <class Map, class String>
std::set<String> missingKeys(const Map& map, const std::list<String>& required) {
    std::set<String> missing;
    for (const auto& key : required) {
        if (map.find(key) == map.end())
            missing.insert(key);
    }
    return missing;
}

// Reads the comma list of required names, trimmed and with empty names dropped: "host, port,,user"
// gives host, port and user. A comma inside quotes stays in the name, and so do the quotes, which
// then take part in the lookup.
constexpr int RequiredKeyFlags =
    StringSplitter::SplitTrim | StringSplitter::SplitSkipEmpty | StringSplitter::SplitQuoted;

// A finished non-empty token: a wholly quoted one loses its enclosing quotes. At the end of the line a quote
// that is still open and was the token's last character is dropped as well.
std::string_view finishedArgument(std::string_view token, char quoteOpenAtEnd) {
    // Callers pass only non-empty tokens, which front() and back() require.
    const char first = token.front();
    // "a b" becomes a b, and '' becomes an empty argument; "a"b is not wholly quoted, so it stays
    // as it is.
    if (token.size() >= 2 && token.back() == first && (first == '\'' || first == '"'))
        return token.substr(1, token.size() - 2);
    // A lone single quote reaches this point only at the end of the line with the quote still
    // open, and it gives an empty argument.
    if (token == "'")
        return {};
    // A line ending in hi" leaves the token hi" with the quote still open, which gives hi. A token
    // "hi left open ends in i, so it keeps its quote.
    if (quoteOpenAtEnd != 0 && token.back() == quoteOpenAtEnd)
        token.remove_suffix(1);
    return token;
}

// An escape inside quotes, read as in C: quotes stand for themselves, unknown ones keep their backslash.
void appendInterpretedEscape(std::string& token, char ch) {
    // A backslash followed by 0 adds a NUL character to the token. A doubled backslash is not
    // among the cases, so both backslashes stay.
    switch (ch) {
    case '"':
    case '\'':
        token += ch;
        break;
    case '0':
        token += '\0';
        break;
    case 'a':
        token += '\a';
        break;
    case 'b':
        token += '\b';
        break;
    case 'f':
        token += '\f';
        break;
    case 'n':
        token += '\n';
        break;
    case 'r':
        token += '\r';
        break;
    case 't':
        token += '\t';
        break;
    case 'v':
        token += '\v';
        break;
    default:
        token += '\\';
        token += ch;
    }
}

// A token that is the stretch of the line it was read from. Without escapes interpreted every character
// from a token's first to its last belongs to it, so none is copied.
class LineSpanToken {
public:
    // Keeps a reference to line, and text() returns a view into it, so line must outlive the token
    // and every view handed to take.
    explicit LineSpanToken(const std::string& line) : line(line) {}

    void append(std::size_t pos) { appendRun(pos, pos + 1); }
    // walkArguments hands one token positions that follow each other without gaps, so only the
    // first run sets begin and each later run moves end.
    void appendRun(std::size_t from, std::size_t to) {
        if (end == begin)
            begin = from;
        end = to;
    }
    // Inside quotes a span token keeps the backslash and the escaped character as written: "a\"b"
    // comes out as a\"b, while InterpretedToken gives a"b.
    void appendBackslash(std::size_t pos) { append(pos); }
    void appendEscaped(std::size_t pos) { append(pos); }
    bool empty() const { return end == begin; }
    std::string_view text() const { return std::string_view(line).substr(begin, end - begin); }
    // Resetting both ends to 0 makes the token empty, so the next appendRun sets a fresh begin.
    void clear() { begin = end = 0; }

private:
    const std::string& line;
    std::size_t begin = 0;
    std::size_t end = 0;
};

// A token built character by character, with the escapes inside quotes read as in C.
class InterpretedToken {
public:
    explicit InterpretedToken(const std::string& line) : line(line) {}

    void append(std::size_t pos) { token += line[pos]; }
    void appendRun(std::size_t from, std::size_t to) { token.append(line, from, to - from); }
    // The backslash itself is dropped; the character after it decides what appendEscaped adds.
    void appendBackslash(std::size_t) {}
    void appendEscaped(std::size_t pos) { appendInterpretedEscape(token, line[pos]); }
    bool empty() const { return token.empty(); }
    std::string_view text() const { return token; }
    void clear() { token.clear(); }

private:
    const std::string& line;
    std::string token;
};

// Cuts an argument line the way a command shell does and hands each argument to take, until take returns
// false. Quote characters stay in the token while it is built; only a wholly quoted token loses its
// enclosing pair when it is finished. Escapes are recognised inside quotes only. Characters that change
// nothing in a state are taken as one run.
template <class Token, class Take> void walkArguments(const std::string& line, Take&& take) {
    enum class State { Unquoted, Quoted, QuotedEscape };
    // Only the first line counts, and everything from the first newline on is ignored. std::min
    // turns npos, returned when there is no newline, into the line size.
    const std::size_t lineEnd = std::min(line.find('\n'), line.size());
    Token token(line);
    State state = State::Unquoted;
    // openQuote is 0 outside quotes and is passed to finishedArgument at the end, so it must be
    // cleared when a quote closes.
    char openQuote = 0;
    for (std::size_t pos = 0; pos < lineEnd; ++pos) {
        const char ch = line[pos];
        std::size_t runEnd = pos + 1;
        switch (state) {
        case State::Unquoted:
            // A quote opens a quoted stretch even in the middle of a token: a"b c"d is one token
            // that keeps its quotes, since it is not wholly quoted.
            if (ch == '"' || ch == '\'') {
                token.append(pos);
                openQuote = ch;
                state = State::Quoted;
            } else if (ch != ' ') {
                while (runEnd < lineEnd && line[runEnd] != ' ' && line[runEnd] != '"' && line[runEnd] != '\'')
                    ++runEnd;
                token.appendRun(pos, runEnd);
                // runEnd - 1 because the for loop adds one, so the next pass starts at the first
                // character after the run.
                pos = runEnd - 1;
            } else if (!token.empty()) {
                // If take returns false, the walk ends at once and the rest of the line is never
                // read.
                if (!take(finishedArgument(token.text(), 0)))
                    return;
                token.clear();
            }
            break;
        case State::Quoted:
            // The closing quote stays in the token so that finishedArgument can see a wholly
            // quoted token; afterwards the token continues, unquoted.
            if (ch == openQuote) {
                token.append(pos);
                openQuote = 0;
                state = State::Unquoted;
            } else if (ch == '\\') {
                // The escape state lasts one character, so a quote right after the backslash
                // neither closes the stretch nor ends the run.
                token.appendBackslash(pos);
                state = State::QuotedEscape;
            } else {
                // A quote of the other kind is ordinary here: 'say "hi"' gives say "hi".
                while (runEnd < lineEnd && line[runEnd] != openQuote && line[runEnd] != '\\')
                    ++runEnd;
                token.appendRun(pos, runEnd);
                pos = runEnd - 1;
            }
            break;
        case State::QuotedEscape:
            token.appendEscaped(pos);
            state = State::Quoted;
            break;
        }
    }
    // openQuote is still set if the line ended inside quotes, which lets finishedArgument drop a
    // trailing open quote. The return value of this last take is not needed.
    if (!token.empty())
        take(finishedArgument(token.text(), openQuote));
}

} // namespace

// ---- BasicSplitData

template <class String>
StringSplitter::BasicSplitData<String>::BasicSplitData(const String& source, SplitType type, Char separator,
                                                       int flags, std::uint64_t maxItems)
    : BasicSplitData(source, type, String(1, separator), flags, maxItems) {}

// Used for list splits. maxItems is only stored; internalSplitList applies the limit.
template <class String>
StringSplitter::BasicSplitData<String>::BasicSplitData(const String& source, SplitType type,
                                                       const String& separator, int flags,
                                                       std::uint64_t maxItems)
    : source(source), type(type), separator(separator), flags(flags), maxItems(maxItems) {}

// Used for map splits, which never limit the number of items.
template <class String>
StringSplitter::BasicSplitData<String>::BasicSplitData(const String& source, SplitType type,
                                                       const String& separator, const String& kvSeparator,
                                                       int flags)
    : source(source), type(type), separator(separator), kvSeparator(kvSeparator), flags(flags),
      maxItems(NoLimit) {}

// Takes the item that starts at nextPos and ends at the next separator or at the source end. Once
// nextPos reaches the source size it returns false, so "a," gives only a, while ",a" gives an
// empty item and then a, and "a,,b" gives an empty middle item.
template <class String> bool StringSplitter::BasicSplitData<String>::advance() {
    itemStart = nextPos;
    if (itemStart >= source.size())
        return false;
    sepPos = findSeparator(separator, itemStart, source.size());
    // Without a separator, sepPos is the source size, so nextPos lands past the end and the next
    // call ends the run.
    nextPos = sepPos + separatorLength(separator);
    itemBegin = itemStart;
    itemEnd = sepPos;
    // For " a , b" on ',' the first item spans 0..3 and is trimmed to 1..2, giving a; the second
    // spans 4..6 and is trimmed to 5..6, giving b.
    if (flags & SplitTrim) {
        while (itemBegin < itemEnd && isWhitespace(source[itemBegin]))
            ++itemBegin;
        while (itemEnd > itemBegin && isWhitespace(source[itemEnd - 1]))
            --itemEnd;
    }
    return true;
}

// For the item k = v with '=' and SplitTrim, the separator is found at 2 and keyEnd is trimmed
// back to 1, while valueBegin moves from 3 to 4, giving key k and value v.
template <class String>
void StringSplitter::BasicSplitData<String>::findKV(std::size_t& keyEnd, std::size_t& valueBegin) const {
    keyEnd = findSeparator(kvSeparator, itemBegin, itemEnd);
    // Without a key/value separator the whole item is the key and the value is empty, with both
    // bounds at itemEnd.
    valueBegin = keyEnd == itemEnd ? itemEnd : keyEnd + separatorLength(kvSeparator);
    if (flags & SplitTrim) {
        while (keyEnd > itemBegin && isWhitespace(source[keyEnd - 1]))
            --keyEnd;
        while (valueBegin < itemEnd && isWhitespace(source[valueBegin]))
            ++valueBegin;
    }
}

// Position of the first separator in from..end, or end. An empty separator never matches, so that a run
// with one still moves forward.
template <class String>
std::size_t StringSplitter::BasicSplitData<String>::findSeparator(const String& sep, std::size_t from,
                                                                  std::size_t end) const {
    if (sep.empty())
        return end;
    // In quoted mode both item and key/value separators go through the character scan, so a
    // separator inside quotes never splits.
    if (flags & SplitQuoted)
        return findEndEscaping(sep, from, end);
    // Searching only up to end keeps a key/value split linear in the length of the whole source.
    const std::basic_string_view<Char> range(source.data(), end);
    std::size_t pos = String::npos;
    switch (type) {
    case SplitOnChar:
        // Only sep[0] is used, so a longer separator given with SplitOnChar splits on its first
        // character.
        pos = range.find(sep[0], from);
        break;
    case SplitOnAnyOf:
        pos = range.find_first_of(sep, from);
        break;
    case SplitOnString:
        pos = range.find(sep, from);
        break;
    }
    // Not found becomes end, which advance and findKV both read as an item or key running to the
    // limit.
    return pos == String::npos ? end : pos;
}

// Quote-aware scan: a separator counts only outside quotes. A backslash only keeps the quote character
// after it from opening or closing a quoted stretch; quotes of the other kind switch the open quote.
template <class String>
std::size_t StringSplitter::BasicSplitData<String>::findEndEscaping(const String& sep, std::size_t from,
                                                                    std::size_t end) const {
    Char openQuote = 0; // 0 while outside quotes
    bool escaped = false;
    for (std::size_t pos = from; pos < end; ++pos) {
        // The separator test comes before the quote and backslash handling, so a separator right
        // after a backslash still splits: with ',' the text a\,b gives two items.
        if (openQuote == 0 && matchesAt(sep, pos, end))
            return pos;
        const Char ch = source[pos];
        // With ',' the text a="x,y",b=2 gives a="x,y" and b=2, since the comma at 4 lies inside
        // quotes and the one at 7 does not.
        if (ch == '\'' || ch == '"') {
            if (escaped)
                escaped = false;
            else
                openQuote = openQuote == ch ? 0 : ch;
        } else {
            // escaped flips on each backslash in a row, so an odd run protects the next quote and
            // an even run does not. Any other character clears it.
            escaped = ch == '\\' ? !escaped : false;
        }
    }
    // A quote never closed hides every later separator, so the rest of the range becomes one item.
    return end;
}

// Tests whether a separator starts at pos: SplitOnChar compares the separator's first character,
// and SplitOnAnyOf accepts any of its characters.
template <class String>
bool StringSplitter::BasicSplitData<String>::matchesAt(const String& sep, std::size_t pos,
                                                       std::size_t end) const {
    switch (type) {
    case SplitOnChar:
        return source[pos] == sep[0];
    case SplitOnAnyOf:
        return sep.find(source[pos]) != String::npos;
    case SplitOnString:
        // Bounded by end so that a multi-character separator cannot match across the end of the
        // range being searched, such as a key/value separator reaching into the next item.
        return pos + sep.size() <= end && source.compare(pos, sep.size(), sep) == 0;
    }
    return false;
}

// A match by character or by any-of covers one character; only a string separator spans its full
// size, which is 0 for an empty one.
template <class String>
std::size_t StringSplitter::BasicSplitData<String>::separatorLength(const String& sep) const {
    return type == SplitOnString ? sep.size() : 1;
}

// The member templates are defined in this file, so these two instantiations are the only ones
// callers can link against.
template class StringSplitter::BasicSplitData<std::string>;
template class StringSplitter::BasicSplitData<std::wstring>;

// ---- Split in two

Tuple<std::string> StringSplitter::tLeft(const std::string& s, char c) {
    // Cuts at the first c: tLeft("a=b=c", '=') gives a and b=c.
    return cutAt(s, s.find(c), 1);
}
Tuple<std::wstring> StringSplitter::tLeft(const std::wstring& s, wchar_t c) {
    return cutAt(s, s.find(c), 1);
}
// An empty separator is found at position 0, so the first part is empty and the second is the
// whole string.
Tuple<std::string> StringSplitter::tLeft(const std::string& s, const std::string& separator) {
    return cutAt(s, s.find(separator), separator.size());
}
Tuple<std::wstring> StringSplitter::tLeft(const std::wstring& s, const std::wstring& separator) {
    return cutAt(s, s.find(separator), separator.size());
}
// Cuts at the earliest character of set and drops that one character.
Tuple<std::string> StringSplitter::tLeftFirstOf(const std::string& s, const std::string& set) {
    return cutAt(s, s.find_first_of(set), 1);
}
Tuple<std::wstring> StringSplitter::tLeftFirstOf(const std::wstring& s, const std::wstring& set) {
    return cutAt(s, s.find_first_of(set), 1);
}
// Cuts at the last c: tRight("a.b.c", '.') gives a.b and c. With no c the whole string still comes
// first and the second part is empty.
Tuple<std::string> StringSplitter::tRight(const std::string& s, char c) {
    return cutAt(s, s.rfind(c), 1);
}
Tuple<std::wstring> StringSplitter::tRight(const std::wstring& s, wchar_t c) {
    return cutAt(s, s.rfind(c), 1);
}
Tuple<std::string> StringSplitter::tRight(const std::string& s, const std::string& separator) {
    return cutAt(s, s.rfind(separator), separator.size());
}
Tuple<std::wstring> StringSplitter::tRight(const std::wstring& s, const std::wstring& separator) {
    return cutAt(s, s.rfind(separator), separator.size());
}
Tuple<std::string> StringSplitter::tRightFirstOf(const std::string& s, const std::string& set) {
    return cutAt(s, s.find_last_of(set), 1);
}
Tuple<std::wstring> StringSplitter::tRightFirstOf(const std::wstring& s, const std::wstring& set) {
    return cutAt(s, s.find_last_of(set), 1);
}

// ---- Take a field

std::string StringSplitter::left(std::string& s, char c) {
    // Removes the field before the first c, together with c, from s. With no c, all of s is
    // returned and s becomes empty.
    return takeLeft(s, s.find(c), 1);
}
std::wstring StringSplitter::left(std::wstring& s, wchar_t c) {
    return takeLeft(s, s.find(c), 1);
}
std::string StringSplitter::left(std::string& s, const std::string& separator) {
    return takeLeft(s, s.find(separator), separator.size());
}
std::wstring StringSplitter::left(std::wstring& s, const std::wstring& separator) {
    return takeLeft(s, s.find(separator), separator.size());
}
std::string StringSplitter::leftFirstOf(std::string& s, const std::string& set) {
    return takeLeft(s, s.find_first_of(set), 1);
}
std::wstring StringSplitter::leftFirstOf(std::wstring& s, const std::wstring& set) {
    return takeLeft(s, s.find_first_of(set), 1);
}
// Removes the field after the last c from s and returns it. With no c it returns empty and leaves
// s unchanged.
std::string StringSplitter::right(std::string& s, char c) {
    return takeRight(s, s.rfind(c), 1);
}
std::wstring StringSplitter::right(std::wstring& s, wchar_t c) {
    return takeRight(s, s.rfind(c), 1);
}
std::string StringSplitter::right(std::string& s, const std::string& separator) {
    return takeRight(s, s.rfind(separator), separator.size());
}
std::wstring StringSplitter::right(std::wstring& s, const std::wstring& separator) {
    return takeRight(s, s.rfind(separator), separator.size());
}
std::string StringSplitter::rightFirstOf(std::string& s, const std::string& set) {
    return takeRight(s, s.find_last_of(set), 1);
}
std::wstring StringSplitter::rightFirstOf(std::wstring& s, const std::wstring& set) {
    return takeRight(s, s.find_last_of(set), 1);
}

// ---- Containers

std::list<std::string> StringSplitter::toList(const std::string& s, char separator, int flags,
                                              std::uint64_t maxItems) {
    // The char overloads become a one-character separator with SplitOnChar, the string overloads
    // SplitOnString, and the FirstOf ones SplitOnAnyOf.
    return internalSplitList<std::list<std::string>>(s, SplitOnChar, separator, flags, maxItems);
}
std::list<std::wstring> StringSplitter::toList(const std::wstring& s, wchar_t separator, int flags,
                                               std::uint64_t maxItems) {
    return internalSplitList<std::list<std::wstring>>(s, SplitOnChar, separator, flags, maxItems);
}
std::list<std::string> StringSplitter::toList(const std::string& s, const std::string& separator, int flags,
                                              std::uint64_t maxItems) {
    return internalSplitList<std::list<std::string>>(s, SplitOnString, separator, flags, maxItems);
}
std::list<std::wstring> StringSplitter::toList(const std::wstring& s, const std::wstring& separator,
                                               int flags, std::uint64_t maxItems) {
    return internalSplitList<std::list<std::wstring>>(s, SplitOnString, separator, flags, maxItems);
}
std::list<std::string> StringSplitter::toListFirstOf(const std::string& s, const std::string& set, int flags,
                                                     std::uint64_t maxItems) {
    return internalSplitList<std::list<std::string>>(s, SplitOnAnyOf, set, flags, maxItems);
}
std::list<std::wstring> StringSplitter::toListFirstOf(const std::wstring& s, const std::wstring& set,
                                                      int flags, std::uint64_t maxItems) {
    return internalSplitList<std::list<std::wstring>>(s, SplitOnAnyOf, set, flags, maxItems);
}

std::vector<std::string> StringSplitter::toVector(const std::string& s, char separator, int flags,
                                                  std::uint64_t maxItems) {
    return internalSplitList<std::vector<std::string>>(s, SplitOnChar, separator, flags, maxItems);
}
std::vector<std::wstring> StringSplitter::toVector(const std::wstring& s, wchar_t separator, int flags,
                                                   std::uint64_t maxItems) {
    return internalSplitList<std::vector<std::wstring>>(s, SplitOnChar, separator, flags, maxItems);
}
std::vector<std::string> StringSplitter::toVector(const std::string& s, const std::string& separator,
                                                  int flags, std::uint64_t maxItems) {
    return internalSplitList<std::vector<std::string>>(s, SplitOnString, separator, flags, maxItems);
}
std::vector<std::wstring> StringSplitter::toVector(const std::wstring& s, const std::wstring& separator,
                                                   int flags, std::uint64_t maxItems) {
    return internalSplitList<std::vector<std::wstring>>(s, SplitOnString, separator, flags, maxItems);
}
std::vector<std::string> StringSplitter::toVectorFirstOf(const std::string& s, const std::string& set,
                                                         int flags, std::uint64_t maxItems) {
    return internalSplitList<std::vector<std::string>>(s, SplitOnAnyOf, set, flags, maxItems);
}
std::vector<std::wstring> StringSplitter::toVectorFirstOf(const std::wstring& s, const std::wstring& set,
                                                          int flags, std::uint64_t maxItems) {
    return internalSplitList<std::vector<std::wstring>>(s, SplitOnAnyOf, set, flags, maxItems);
}

// Duplicates collapse and the items come out sorted, but maxItems still counts each item before
// collapsing: "a,a,b" with maxItems 2 gives a and a,b.
std::set<std::string> StringSplitter::toSet(const std::string& s, char separator, int flags,
                                            std::uint64_t maxItems) {
    return internalSplitList<std::set<std::string>>(s, SplitOnChar, separator, flags, maxItems);
}
std::set<std::wstring> StringSplitter::toSet(const std::wstring& s, wchar_t separator, int flags,
                                             std::uint64_t maxItems) {
    return internalSplitList<std::set<std::wstring>>(s, SplitOnChar, separator, flags, maxItems);
}
std::set<std::string> StringSplitter::toSet(const std::string& s, const std::string& separator, int flags,
                                            std::uint64_t maxItems) {
    return internalSplitList<std::set<std::string>>(s, SplitOnString, separator, flags, maxItems);
}
std::set<std::wstring> StringSplitter::toSet(const std::wstring& s, const std::wstring& separator, int flags,
                                             std::uint64_t maxItems) {
    return internalSplitList<std::set<std::wstring>>(s, SplitOnString, separator, flags, maxItems);
}
std::set<std::string> StringSplitter::toSetFirstOf(const std::string& s, const std::string& set, int flags,
                                                   std::uint64_t maxItems) {
    return internalSplitList<std::set<std::string>>(s, SplitOnAnyOf, set, flags, maxItems);
}
std::set<std::wstring> StringSplitter::toSetFirstOf(const std::wstring& s, const std::wstring& set, int flags,
                                                    std::uint64_t maxItems) {
    return internalSplitList<std::set<std::wstring>>(s, SplitOnAnyOf, set, flags, maxItems);
}

std::multiset<std::string> StringSplitter::toMultiSet(const std::string& s, char separator, int flags,
                                                      std::uint64_t maxItems) {
    return internalSplitList<std::multiset<std::string>>(s, SplitOnChar, separator, flags, maxItems);
}
std::multiset<std::wstring> StringSplitter::toMultiSet(const std::wstring& s, wchar_t separator, int flags,
                                                       std::uint64_t maxItems) {
    return internalSplitList<std::multiset<std::wstring>>(s, SplitOnChar, separator, flags, maxItems);
}
std::multiset<std::string> StringSplitter::toMultiSet(const std::string& s, const std::string& separator,
                                                      int flags, std::uint64_t maxItems) {
    return internalSplitList<std::multiset<std::string>>(s, SplitOnString, separator, flags, maxItems);
}
std::multiset<std::wstring> StringSplitter::toMultiSet(const std::wstring& s, const std::wstring& separator,
                                                       int flags, std::uint64_t maxItems) {
    return internalSplitList<std::multiset<std::wstring>>(s, SplitOnString, separator, flags, maxItems);
}
std::multiset<std::string> StringSplitter::toMultiSetFirstOf(const std::string& s, const std::string& set,
                                                             int flags, std::uint64_t maxItems) {
    return internalSplitList<std::multiset<std::string>>(s, SplitOnAnyOf, set, flags, maxItems);
}
std::multiset<std::wstring> StringSplitter::toMultiSetFirstOf(const std::wstring& s, const std::wstring& set,
                                                              int flags, std::uint64_t maxItems) {
    return internalSplitList<std::multiset<std::wstring>>(s, SplitOnAnyOf, set, flags, maxItems);
}

// ---- Maps

std::map<std::string, std::string> StringSplitter::toMap(const std::string& s, char itemSeparator,
                                                         char kvSeparator, int flags) {
    // The char separators become one-character strings for SplitOnChar. "a=1,a=2" gives a single
    // entry, a=1.
    return internalSplitMap<std::map<std::string, std::string>>(s, SplitOnChar, std::string(1, itemSeparator),
                                                                std::string(1, kvSeparator), flags);
}
std::map<std::wstring, std::wstring> StringSplitter::toMap(const std::wstring& s, wchar_t itemSeparator,
                                                           wchar_t kvSeparator, int flags) {
    return internalSplitMap<std::map<std::wstring, std::wstring>>(
        s, SplitOnChar, std::wstring(1, itemSeparator), std::wstring(1, kvSeparator), flags);
}
std::map<std::string, std::string> StringSplitter::toMap(const std::string& s,
                                                         const std::string& itemSeparator,
                                                         const std::string& kvSeparator, int flags) {
    return internalSplitMap<std::map<std::string, std::string>>(s, SplitOnString, itemSeparator, kvSeparator,
                                                                flags);
}
std::map<std::wstring, std::wstring> StringSplitter::toMap(const std::wstring& s,
                                                           const std::wstring& itemSeparator,
                                                           const std::wstring& kvSeparator, int flags) {
    return internalSplitMap<std::map<std::wstring, std::wstring>>(s, SplitOnString, itemSeparator,
                                                                  kvSeparator, flags);
}
std::map<std::string, std::string> StringSplitter::toMapFirstOf(const std::string& s,
                                                                const std::string& itemSet,
                                                                const std::string& kvSet, int flags) {
    // Any character of itemSet ends an item, and the first character of kvSet inside the item ends
    // its key.
    return internalSplitMap<std::map<std::string, std::string>>(s, SplitOnAnyOf, itemSet, kvSet, flags);
}
std::map<std::wstring, std::wstring> StringSplitter::toMapFirstOf(const std::wstring& s,
                                                                  const std::wstring& itemSet,
                                                                  const std::wstring& kvSet, int flags) {
    return internalSplitMap<std::map<std::wstring, std::wstring>>(s, SplitOnAnyOf, itemSet, kvSet, flags);
}

// Reads pairs in order and stops at the first key equal to key, after trimming when SplitTrim is
// set. For "a=1;b=2;a=3" with ';' and '=', key a gives 1. An item a with no '=' gives an empty
// value unless SplitSkipEmptyValue drops it; an absent key leaves the optional empty.
std::optional<std::string> StringSplitter::mapValue(const std::string& s, char itemSeparator,
                                                    char kvSeparator, int flags, const std::string& key) {
    SplitData data(s, SplitOnChar, std::string(1, itemSeparator), std::string(1, kvSeparator), flags);
    std::optional<std::string> value;
    walkPairs(data, [&value, &s, &key](const PairBounds& pair) {
        if (s.compare(pair.keyBegin, pair.keyEnd - pair.keyBegin, key) != 0)
            return true;
        // Builds the value in place from its span of s.
        value.emplace(s, pair.valueBegin, pair.valueEnd - pair.valueBegin);
        return false;
    });
    return value;
}

// Unlike toMap, every pair is kept, so "a=1,a=2" gives two entries for a.
std::multimap<std::string, std::string> StringSplitter::toMultiMap(const std::string& s, char itemSeparator,
                                                                   char kvSeparator, int flags) {
    return internalSplitMap<std::multimap<std::string, std::string>>(
        s, SplitOnChar, std::string(1, itemSeparator), std::string(1, kvSeparator), flags);
}
std::multimap<std::wstring, std::wstring>
StringSplitter::toMultiMap(const std::wstring& s, wchar_t itemSeparator, wchar_t kvSeparator, int flags) {
    return internalSplitMap<std::multimap<std::wstring, std::wstring>>(
        s, SplitOnChar, std::wstring(1, itemSeparator), std::wstring(1, kvSeparator), flags);
}
std::multimap<std::string, std::string> StringSplitter::toMultiMap(const std::string& s,
                                                                   const std::string& itemSeparator,
                                                                   const std::string& kvSeparator,
                                                                   int flags) {
    return internalSplitMap<std::multimap<std::string, std::string>>(s, SplitOnString, itemSeparator,
                                                                     kvSeparator, flags);
}
std::multimap<std::wstring, std::wstring> StringSplitter::toMultiMap(const std::wstring& s,
                                                                     const std::wstring& itemSeparator,
                                                                     const std::wstring& kvSeparator,
                                                                     int flags) {
    return internalSplitMap<std::multimap<std::wstring, std::wstring>>(s, SplitOnString, itemSeparator,
                                                                       kvSeparator, flags);
}
std::multimap<std::string, std::string> StringSplitter::toMultiMapFirstOf(const std::string& s,
                                                                          const std::string& itemSet,
                                                                          const std::string& kvSet,
                                                                          int flags) {
    return internalSplitMap<std::multimap<std::string, std::string>>(s, SplitOnAnyOf, itemSet, kvSet, flags);
}
std::multimap<std::wstring, std::wstring> StringSplitter::toMultiMapFirstOf(const std::wstring& s,
                                                                            const std::wstring& itemSet,
                                                                            const std::wstring& kvSet,
                                                                            int flags) {
    return internalSplitMap<std::multimap<std::wstring, std::wstring>>(s, SplitOnAnyOf, itemSet, kvSet,
                                                                       flags);
}

// ---- Join

std::string StringSplitter::join(const std::list<std::string>& list, const std::string& separator,
                                 int flags) {
    // Each overload forwards to internalJoin, with a char separator turned into a one-character
    // string.
    return internalJoin(list, separator, flags);
}
std::string StringSplitter::join(const std::list<std::string>& list, char separator, int flags) {
    return internalJoin(list, std::string(1, separator), flags);
}
std::string StringSplitter::join(const std::vector<std::string>& list, const std::string& separator,
                                 int flags) {
    return internalJoin(list, separator, flags);
}
std::string StringSplitter::join(const std::vector<std::string>& list, char separator, int flags) {
    return internalJoin(list, std::string(1, separator), flags);
}
std::string StringSplitter::join(const std::set<std::string>& list, const std::string& separator, int flags) {
    return internalJoin(list, separator, flags);
}
std::string StringSplitter::join(const std::set<std::string>& list, char separator, int flags) {
    return internalJoin(list, std::string(1, separator), flags);
}
std::string StringSplitter::join(const std::multiset<std::string>& list, const std::string& separator,
                                 int flags) {
    return internalJoin(list, separator, flags);
}
std::string StringSplitter::join(const std::multiset<std::string>& list, char separator, int flags) {
    return internalJoin(list, std::string(1, separator), flags);
}
std::string StringSplitter::join(const std::map<std::string, std::string>& map,
                                 const std::string& itemSeparator, const std::string& kvSeparator,
                                 int flags) {
    return internalJoinMap(map, itemSeparator, kvSeparator, flags);
}
std::string StringSplitter::join(const std::map<std::string, std::string>& map, char itemSeparator,
                                 char kvSeparator, int flags) {
    return internalJoinMap(map, std::string(1, itemSeparator), std::string(1, kvSeparator), flags);
}
std::string StringSplitter::join(const std::multimap<std::string, std::string>& map,
                                 const std::string& itemSeparator, const std::string& kvSeparator,
                                 int flags) {
    return internalJoinMap(map, itemSeparator, kvSeparator, flags);
}
std::string StringSplitter::join(const std::multimap<std::string, std::string>& map, char itemSeparator,
                                 char kvSeparator, int flags) {
    return internalJoinMap(map, std::string(1, itemSeparator), std::string(1, kvSeparator), flags);
}

// ---- Verify a map

std::set<std::string> StringSplitter::verifyMap(const std::map<std::string, std::string>& map,
                                                const std::list<std::string>& required) {
    return missingKeys(map, required);
}
std::set<std::string> StringSplitter::verifyMap(const std::map<std::string, std::string>& map,
                                                const std::string& required) {
    // The names are read from a comma list with RequiredKeyFlags before each one is looked up.
    return missingKeys(map, toList(required, ',', RequiredKeyFlags));
}
std::set<std::string> StringSplitter::verifyMap(const std::multimap<std::string, std::string>& map,
                                                const std::list<std::string>& required) {
    return missingKeys(map, required);
}
std::set<std::string> StringSplitter::verifyMap(const std::multimap<std::string, std::string>& map,
                                                const std::string& required) {
    return missingKeys(map, toList(required, ',', RequiredKeyFlags));
}
std::set<std::wstring> StringSplitter::verifyMap(const std::map<std::wstring, std::wstring>& map,
                                                 const std::list<std::wstring>& required) {
    return missingKeys(map, required);
}
std::set<std::wstring> StringSplitter::verifyMap(const std::map<std::wstring, std::wstring>& map,
                                                 const std::wstring& required) {
    return missingKeys(map, toList(required, L',', RequiredKeyFlags));
}
std::set<std::wstring> StringSplitter::verifyMap(const std::multimap<std::wstring, std::wstring>& map,
                                                 const std::list<std::wstring>& required) {
    return missingKeys(map, required);
}
std::set<std::wstring> StringSplitter::verifyMap(const std::multimap<std::wstring, std::wstring>& map,
                                                 const std::wstring& required) {
    return missingKeys(map, toList(required, L',', RequiredKeyFlags));
}

// ---- Argument lines

std::vector<std::string> StringSplitter::splitArgString(const std::string& s, bool interpretEscapes) {
    // For cp "a b" x the result is cp, a b and x. interpretEscapes picks a copying token that
    // reads escapes inside quotes; otherwise each argument is a span of the line.
    std::vector<std::string> arguments;
    const auto keep = [&arguments](std::string_view argument) {
        arguments.emplace_back(argument);
        return true;
    };
    if (interpretEscapes)
        walkArguments<InterpretedToken>(s, keep);
    else
        walkArguments<LineSpanToken>(s, keep);
    return arguments;
}

// Returns the argument right after the first argument equal to word, compared after quote
// stripping, with escapes left as written. For -o out.txt -o x and word -o it gives out.txt; if
// word is last or absent, the optional stays empty.
std::optional<std::string> StringSplitter::argumentAfter(const std::string& s, const std::string& word) {
    std::optional<std::string> following;
    bool wordSeen = false;
    walkArguments<LineSpanToken>(s, [&](std::string_view argument) {
        if (wordSeen) {
            following.emplace(argument);
            return false;
        }
        // wordSeen is set anew on every argument, and the first time it is true the next argument
        // ends the walk.
        wordSeen = argument == word;
        return true;
    });
    return following;
}

} // namespace ArdenoCorelib

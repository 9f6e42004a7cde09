// Glob patterns with "*" and "?": whole-text matching and leftmost search, narrow and wide.
#pragma once

#include "Exception.h"

#include <string>
#include <utility>

namespace ArdenoCorelib {

// Static operations only; every attempt keeps its state in a local GlobParam, so all of them are safe on
// any thread. "*" matches any run of characters (the empty one included), "?" exactly one character, any
// other character itself; there are no classes and no escape character. `match` never throws; `find`
// throws Find_OutOfBounds and Find_NotFound.
class GlobMatcher {
public:
    ARDENO_EXCEPTION(Find_OutOfBounds);
    ARDENO_EXCEPTION(Find_NotFound);

    // State of one match attempt over str[strStart, strEnd) with the normalised pattern `glob`.
    template <typename StringType> struct GlobParam {
        unsigned long long strStart = 0;
        bool found = false;
        // False lets the match end before strEnd (used by find).
        bool anchored = true;
        unsigned long long strPos = 0;
        unsigned long long strEnd = 0;
        unsigned long long globPos = 0;
        unsigned long long globEnd = 0;
        bool starSeen = false;
        unsigned long long backtrackStr = 0;
        unsigned long long backtrackGlob = 0;
        unsigned long long matchLength = 0;
        const StringType* str = nullptr;
        StringType glob;
    };
    using GlobParamString = GlobParam<std::string>;
    using GlobParamWString = GlobParam<std::wstring>;

    // Where an attempt stands after a step: still open, or decided either way.
    enum class Outcome { Open, Matched, Failed };

    static constexpr unsigned long npos = static_cast<unsigned long>(-1);

    // True when the pattern covers the text from `start` to its end. `count` only matters when it is 0.
    static bool match(const std::string& text, const std::string& glob, unsigned long start = 0,
                      unsigned long count = npos);
    static bool match(const std::wstring& text, const std::wstring& glob, unsigned long start = 0,
                      unsigned long count = npos);
    // As match, on lower-cased copies of text and pattern.
    static bool matchIgnoreCase(std::string text, std::string glob, unsigned long start = 0,
                                unsigned long count = npos);
    static bool matchIgnoreCase(std::wstring text, std::wstring glob, unsigned long start = 0,
                                unsigned long count = npos);
    // Position and length of the leftmost match inside text[start, start + count); a pattern ending in "*"
    // runs to the end of that range, otherwise the shortest completion is taken.
    static std::pair<unsigned long long, unsigned long long> find(const std::string& text,
                                                                  const std::string& glob,
                                                                  unsigned long start = 0,
                                                                  unsigned long count = npos);
    static std::pair<unsigned long long, unsigned long long> find(const std::wstring& text,
                                                                  const std::wstring& glob,
                                                                  unsigned long start = 0,
                                                                  unsigned long count = npos);

    // The steps of one attempt.
    // Reduces every run of "*" in param.glob to one "*" and sets globEnd.
    template <typename S> static void processGlob(GlobParam<S>& param);
    static unsigned long long validateSize(unsigned long long size, unsigned long long limit);
    template <typename S> static Outcome handleTrivial(GlobParam<S>& param);
    template <typename S> static Outcome handleTrivialEmpty(GlobParam<S>& param);
    template <typename S> static Outcome handleUpToFirstStar(GlobParam<S>& param);
    template <typename S> static Outcome handleGlobMatch(GlobParam<S>& param);
    template <typename S> static Outcome matchNonSimple(GlobParam<S>& param);
    // Runs one attempt on a prepared param; sets found and matchLength.
    template <typename S> static bool match(GlobParam<S>& param);
    template <typename S> static void advancePositions(GlobParam<S>& param);
    template <typename S> static bool isBeforeFirstStar(const GlobParam<S>& param);
    template <typename S> static bool isCurrentCharMatching(const GlobParam<S>& param);
    template <typename S> static bool atStrOrGlobEnd(const GlobParam<S>& param);
    template <typename S> static Outcome matchStar(GlobParam<S>& param);
    template <typename S> static Outcome updateOnMisMatchingChar(GlobParam<S>& param);

private:
    template <typename S>
    static bool matchWhole(const S& text, const S& glob, unsigned long start, unsigned long count);
    template <typename S>
    static std::pair<unsigned long long, unsigned long long>
    findFirst(const S& text, const S& glob, unsigned long start, unsigned long count);
    template <typename S> static Outcome onTextExhausted(GlobParam<S>& param);
    template <typename S> static Outcome onPatternExhausted(GlobParam<S>& param);
    template <typename S> static Outcome backtrack(GlobParam<S>& param);
    template <typename S> static Outcome succeed(GlobParam<S>& param, unsigned long long length);
};

} // namespace ArdenoCorelib

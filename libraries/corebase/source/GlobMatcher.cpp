/*
 * Matches glob patterns, where '*' stands for any run of characters and '?' for any single
 * character, against std::string or std::wstring. It can test a whole text from a start position,
 * or search a window for the first position where a match begins. Each entry point fills a
 * GlobParam, collapses runs of stars in the pattern, then hands it to match. There, handleTrivial
 * settles empty and pure-star patterns, handleUpToFirstStar compares the literal prefix, and
 * handleGlobMatch steps over the rest with one remembered backtrack point. The param carries every
 * position, the star state and the result length, and its anchored flag decides whether the
 * pattern's end must meet the text's end. GlobSearcher wraps the search for StringTools.
 */
#include "GlobMatcher.h"

#include "StringTools.h"

#include <cstddef>

namespace ArdenoCorelib {

// Tests the text from start to its end. count only matters when it is zero, which fails, except
// when start is already past the end.
bool GlobMatcher::match(const std::string& text, const std::string& glob, unsigned long start,
                        unsigned long count) {
    return matchWhole(text, glob, start, count);
}

bool GlobMatcher::match(const std::wstring& text, const std::wstring& glob, unsigned long start,
                        unsigned long count) {
    return matchWhole(text, glob, start, count);
}

// Lowers text and pattern alike with StringTools::lower, then matches case-sensitively.
bool GlobMatcher::matchIgnoreCase(std::string text, std::string glob, unsigned long start,
                                  unsigned long count) {
    return matchWhole(StringTools::lower(text), StringTools::lower(glob), start, count);
}

bool GlobMatcher::matchIgnoreCase(std::wstring text, std::wstring glob, unsigned long start,
                                  unsigned long count) {
    return matchWhole(StringTools::lower(text), StringTools::lower(glob), start, count);
}

// Returns the position and length of the first match inside the window of count characters from
// start. Throws Find_OutOfBounds for an empty window and Find_NotFound when no start position
// matches.
std::pair<unsigned long long, unsigned long long> GlobMatcher::find(const std::string& text,
                                                                    const std::string& glob,
                                                                    unsigned long start,
                                                                    unsigned long count) {
    return findFirst(text, glob, start, count);
}

std::pair<unsigned long long, unsigned long long> GlobMatcher::find(const std::wstring& text,
                                                                    const std::wstring& glob,
                                                                    unsigned long start,
                                                                    unsigned long count) {
    return findFirst(text, glob, start, count);
}

template <typename S>
bool GlobMatcher::matchWhole(const S& text, const S& glob, unsigned long start, unsigned long count) {
    GlobParam<S> param;
    param.glob = glob;
    processGlob(param);
    // Past the end the text is empty, which only an empty pattern or a lone star can match.
    // Because runs were collapsed, "***" counts as a lone star here.
    if (start >= text.size())
        return param.glob.empty() || (param.globEnd == 1 && param.glob[0] == '*');
    if (validateSize(text.size() - start, count) == 0)
        return false;
    // The range always runs to the end of the text: a whole-text match must cover all of it.
    param.str = &text;
    param.strStart = start;
    param.strPos = start;
    param.strEnd = text.size();
    return match(param);
}

// Tries start positions left to right, so the leftmost match wins, and clears anchored so the
// pattern may end before the window does. Example: "a*" in "xabc" fails at 0; at 1 'a' matches and
// the trailing star takes the rest, giving {1, 3}.
template <typename S>
std::pair<unsigned long long, unsigned long long>
GlobMatcher::findFirst(const S& text, const S& glob, unsigned long start, unsigned long count) {
    if (start >= text.size())
        throw Find_OutOfBounds();
    const unsigned long long length = validateSize(text.size() - start, count);
    if (length == 0)
        throw Find_OutOfBounds();
    GlobParam<S> param;
    param.glob = glob;
    processGlob(param);
    param.anchored = false;
    param.str = &text;
    // The window ends at start plus the clamped length, so a count reaching past the text stops at
    // its end.
    param.strEnd = start + length;
    for (unsigned long long pos = start; pos < param.strEnd; ++pos) {
        // A fresh attempt at each start, reusing the normalised pattern. The backtrack positions need no
        // reset: they are only read once a star has been seen, which sets them.
        param.strStart = pos;
        param.strPos = pos;
        param.globPos = 0;
        param.starSeen = false;
        if (match(param))
            return {pos, param.matchLength};
    }
    throw Find_NotFound();
}

// Compacts the pattern in place, dropping each star that follows a kept star, since consecutive
// stars match the same as one: "a**b***" becomes "a*b*" with globEnd 4. Writing at kept never
// overtakes reading at pos.
template <typename S> void GlobMatcher::processGlob(GlobParam<S>& param) {
    S& glob = param.glob;
    std::size_t kept = 0;
    for (std::size_t pos = 0; pos < glob.size(); ++pos) {
        if (glob[pos] != '*' || kept == 0 || glob[kept - 1] != '*')
            glob[kept++] = glob[pos];
    }
    glob.resize(kept);
    param.globEnd = kept;
}

// Clamps a requested count to what the text holds, so a count larger than the text, such as npos,
// means the rest of it.
unsigned long long GlobMatcher::validateSize(unsigned long long size, unsigned long long limit) {
    return size < limit ? size : limit;
}

// Settles cases that need no scanning. An empty pattern fails on non-empty text. A lone star or
// "?*" takes the whole rest of the window; "?*" needs one character, and at least one is left
// here.
template <typename S> GlobMatcher::Outcome GlobMatcher::handleTrivial(GlobParam<S>& param) {
    if (param.strPos >= param.strEnd)
        return handleTrivialEmpty(param);
    if (param.glob.empty())
        return Outcome::Failed;
    const bool anyRun = param.globEnd == 1 && param.glob[0] == '*';
    const bool nonEmptyRun = param.globEnd == 2 && param.glob[0] == '?' && param.glob[1] == '*';
    if (anyRun || nonEmptyRun)
        return succeed(param, param.strEnd - param.strStart);
    return Outcome::Open;
}

// With no text left, only an empty pattern or a lone star matches, and the match has length zero.
template <typename S> GlobMatcher::Outcome GlobMatcher::handleTrivialEmpty(GlobParam<S>& param) {
    if (param.glob.empty() || (param.globEnd == 1 && param.glob[0] == '*'))
        return succeed(param, 0);
    return Outcome::Failed;
}

// Compares the literal part before the first star character by character. Running out of text or
// pattern still returns Open, so that handleGlobMatch judges what remains.
template <typename S> GlobMatcher::Outcome GlobMatcher::handleUpToFirstStar(GlobParam<S>& param) {
    while (isBeforeFirstStar(param)) {
        if (!isCurrentCharMatching(param))
            return Outcome::Failed;
        advancePositions(param);
    }
    return Outcome::Open;
}

// Loops until an outcome is reached. Text exhaustion is tested before pattern exhaustion, so when
// both end together onTextExhausted reports the match.
template <typename S> GlobMatcher::Outcome GlobMatcher::handleGlobMatch(GlobParam<S>& param) {
    Outcome outcome = Outcome::Open;
    while (outcome == Outcome::Open) {
        if (param.strPos >= param.strEnd)
            outcome = onTextExhausted(param);
        else if (param.globPos >= param.globEnd)
            outcome = onPatternExhausted(param);
        else if (param.glob[param.globPos] == '*')
            outcome = matchStar(param);
        else if (isCurrentCharMatching(param))
            advancePositions(param);
        else
            outcome = updateOnMisMatchingChar(param);
    }
    return outcome;
}

template <typename S> GlobMatcher::Outcome GlobMatcher::matchNonSimple(GlobParam<S>& param) {
    const Outcome prefix = handleUpToFirstStar(param);
    return prefix == Outcome::Open ? handleGlobMatch(param) : prefix;
}

// Clears found before each attempt, since findFirst reuses one param for every start position.
template <typename S> bool GlobMatcher::match(GlobParam<S>& param) {
    param.found = false;
    const Outcome trivial = handleTrivial(param);
    return (trivial == Outcome::Open ? matchNonSimple(param) : trivial) == Outcome::Matched;
}

template <typename S> void GlobMatcher::advancePositions(GlobParam<S>& param) {
    ++param.strPos;
    ++param.globPos;
}

template <typename S> bool GlobMatcher::isBeforeFirstStar(const GlobParam<S>& param) {
    return !atStrOrGlobEnd(param) && param.glob[param.globPos] != '*';
}

template <typename S> bool GlobMatcher::isCurrentCharMatching(const GlobParam<S>& param) {
    const auto patternChar = param.glob[param.globPos];
    return patternChar == '?' || patternChar == (*param.str)[param.strPos];
}

template <typename S> bool GlobMatcher::atStrOrGlobEnd(const GlobParam<S>& param) {
    return param.strPos >= param.strEnd || param.globPos >= param.globEnd;
}

// A star that ends the pattern matches everything left, so success is immediate with the window's
// full length. Otherwise only this star's resume point is stored, replacing that of any earlier
// star.
template <typename S> GlobMatcher::Outcome GlobMatcher::matchStar(GlobParam<S>& param) {
    ++param.globPos;
    if (param.globPos >= param.globEnd)
        return succeed(param, param.strEnd - param.strStart);
    // The star first absorbs nothing; each backtrack lets it absorb one more character.
    param.starSeen = true;
    param.backtrackGlob = param.globPos;
    param.backtrackStr = param.strPos + 1;
    return Outcome::Open;
}

template <typename S> GlobMatcher::Outcome GlobMatcher::updateOnMisMatchingChar(GlobParam<S>& param) {
    return param.starSeen ? backtrack(param) : Outcome::Failed;
}

// The text is used up: this succeeds if the pattern is too, or if a single star is all that
// remains, since it may match nothing.
template <typename S> GlobMatcher::Outcome GlobMatcher::onTextExhausted(GlobParam<S>& param) {
    const bool patternDone = param.globPos >= param.globEnd;
    const bool onlyStarLeft = param.globEnd - param.globPos == 1 && param.glob[param.globPos] == '*';
    return patternDone || onlyStarLeft ? succeed(param, param.strEnd - param.strStart) : Outcome::Failed;
}

// Text remains but the pattern is done. In a search the match ends here, its length counted from
// the attempt's start: "b?" in "abcd" tried at 1 stops with strPos 3, giving length 2. When
// anchored, leftover text counts as a mismatch, which goes back to the last star or fails without
// one.
template <typename S> GlobMatcher::Outcome GlobMatcher::onPatternExhausted(GlobParam<S>& param) {
    if (param.globEnd > 0 && param.glob[param.globEnd - 1] == '*')
        return succeed(param, param.strEnd - param.strStart);
    if (!param.anchored)
        return succeed(param, param.strPos - param.strStart);
    return updateOnMisMatchingChar(param);
}

// Resumes the text one character further on from the remembered point, with the pattern just after
// the star. Example: for "a*c" on "abc" the star saves text position 2; 'b' fails against 'c',
// backtrack resumes at 'c', which matches, and the text ends, giving length 3. Overrunning strEnd
// is caught by the loop's exhausted-text test.
template <typename S> GlobMatcher::Outcome GlobMatcher::backtrack(GlobParam<S>& param) {
    param.strPos = param.backtrackStr;
    param.globPos = param.backtrackGlob;
    ++param.backtrackStr;
    return Outcome::Open;
}

template <typename S>
GlobMatcher::Outcome GlobMatcher::succeed(GlobParam<S>& param, unsigned long long length) {
    param.found = true;
    param.matchLength = length;
    return Outcome::Matched;
}

// The steps are public operations for both string kinds.
#define QUORVEL_GLOB_STEPS(S)                                                                                \
    template void GlobMatcher::processGlob(GlobParam<S>&);                                                   \
    template GlobMatcher::Outcome GlobMatcher::handleTrivial(GlobParam<S>&);                                 \
    template GlobMatcher::Outcome GlobMatcher::handleTrivialEmpty(GlobParam<S>&);                            \
    template GlobMatcher::Outcome GlobMatcher::handleUpToFirstStar(GlobParam<S>&);                           \
    template GlobMatcher::Outcome GlobMatcher::handleGlobMatch(GlobParam<S>&);                               \
    template GlobMatcher::Outcome GlobMatcher::matchNonSimple(GlobParam<S>&);                                \
    template bool GlobMatcher::match(GlobParam<S>&);                                                         \
    template void GlobMatcher::advancePositions(GlobParam<S>&);                                              \
    template bool GlobMatcher::isBeforeFirstStar(const GlobParam<S>&);                                       \
    template bool GlobMatcher::isCurrentCharMatching(const GlobParam<S>&);                                   \
    template bool GlobMatcher::atStrOrGlobEnd(const GlobParam<S>&);                                          \
    template GlobMatcher::Outcome GlobMatcher::matchStar(GlobParam<S>&);                                     \
    template GlobMatcher::Outcome GlobMatcher::updateOnMisMatchingChar(GlobParam<S>&)

// Explicit instantiations for both string kinds, so these step templates exist for callers in
// other translation units.
QUORVEL_GLOB_STEPS(std::string);
QUORVEL_GLOB_STEPS(std::wstring);

StringTools::GlobSearcher::GlobSearcher(std::string pattern) : pattern(std::move(pattern)) {}

bool StringTools::GlobSearcher::operator()(std::size_t& foundPos, std::size_t& matchLength,
                                           const std::string& text, std::size_t start,
                                           std::size_t length) const {
    // An empty pattern or empty range returns false without searching. A range with no match does
    // not return false: find throws Find_NotFound out of this operator.
    if (!validateParameters(text, start, length) || pattern.empty() || length == 0)
        return false;
    const auto [position, size] = GlobMatcher::find(text, pattern, start, length);
    foundPos = position;
    matchLength = size;
    return true;
}

} // namespace ArdenoCorelib

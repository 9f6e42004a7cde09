// PathTools: normalising, expanding and taking apart path strings.
#pragma once

#include <string>
#include <vector>

#include "Exception.h"

namespace ArdenoFilelib {

// Static operations on path strings in the platform's narrow encoding with "/" as separator.
// Only link tracing (getLinkTrace, linkTrace, getValid with PathLinkTrace) looks at the file
// system; everything else works on the text alone. No state: safe on any thread.
//
// Vocabulary used below:
// - the root of a path is its leading run of "/", at most two characters ("/" or "//");
// - the elements of a path are its root (if any) followed by the non-empty names between
//   separators, so "/a//b/" has the elements "/", "a" and "b";
// - the parent and the base split a path at its last "/": the base is the text after it (empty
//   when the path ends in "/"), the parent the text before it, where a root stays whole.
class PathTools {
public:
    ARDENO_EXCEPTION(Contract_InvalidPath);
    ARDENO_EXCEPTION(LinkTrace_TooManyLinks);
    ARDENO_EXCEPTION(LinkTrace_Failed);

    // Flag bits of getValid/makeValid; other bits have no effect. Every "\" becomes "/" whatever
    // the flags are.
    enum ValidFlags {
        PathClean = 1,     // collapse repeated "/" (a leading "//" stays)
        PathContract = 2,  // resolve "." and ".." elements; may throw Contract_InvalidPath
        PathExpand = 4,    // replace $name, %name% by environment variables or named directories
        PathLinkTrace = 8, // resolve symbolic links along the path
        // The set every configuration path is made valid with: clean, contract and expand; its
        // bits 16 and 32 have no effect.
        PathStandard = 55,
    };

    // The path made valid by the steps the flags select, in the order clean, contract, expand,
    // trace links. An empty path is returned unchanged.
    static std::string getValid(const std::string& path, int flags);
    // getValid in place; true when the path changed, false for an empty path.
    static bool makeValid(std::string& path, int flags);

    // Repeated "/" collapsed to one, except that a leading "//" stays.
    static std::string getClean(const std::string& path);
    // "." elements dropped and each ".." removed with the element before it; the result carries
    // no trailing "/" (unless it is a root). A ".." that would remove the first element (the root
    // or the first name of a relative path) throws Contract_InvalidPath; ".." after ".." stays.
    static std::string getContracted(const std::string& path);
    // $name (up to the next "/", "$" or the end) and %name% (closed before the next "/") replaced
    // by the environment variable, else by the named directory of that name; "$$" and "%%" give
    // one literal character; a name found nowhere stays as written. "/c:" (any case) becomes "C:"
    // and "/?/?" becomes empty.
    static std::string getExpanded(const std::string& path);
    // Every symbolic link along the path replaced by its target, element by element; elements
    // that do not exist are kept as they are. Throws LinkTrace_TooManyLinks on a link loop and
    // LinkTrace_Failed when a link cannot be read.
    static std::string getLinkTrace(const std::string& path);

    // The steps above in place; each returns whether the path changed.
    static bool makeClean(std::string& path);
    static bool contract(std::string& path);
    static bool expand(std::string& path);
    static bool linkTrace(std::string& path);

    // The elements of the path (see above); empty for an empty path.
    static std::vector<std::string> split(const std::string& path);
    // The elements joined with "/", where no "/" follows an element that already ends in one.
    static std::string join(const std::vector<std::string>& elements);

    // The leading "/" or "//" of the path; empty for a relative path.
    static std::string getRoot(const std::string& path);
    // Text before the last "/" ("/a/b" -> "/a", "/a/b/" -> "/a/b", "/a" -> "/"); empty when the
    // path has no "/" or is a root.
    static std::string getParent(const std::string& path);
    // Text after the last "/" ("/a/b" -> "b", "/a/b/" -> ""); the whole path when it has no "/".
    static std::string getBase(const std::string& path);
};

} // namespace ArdenoFilelib

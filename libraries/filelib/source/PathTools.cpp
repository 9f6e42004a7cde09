/*
 * Normalizes path text in separate passes that getValid chains in a fixed order: backslashes
 * become slashes, repeated slashes are dropped, "." and ".." are folded, $name and %name%
 * references are filled in from the environment or SystemTools' named directories, and symbolic
 * links are resolved on the file system. Each get* pass returns new text, and its in-place twin
 * reports through replaceIfChanged whether anything changed. split, join and getRoot share one
 * model of a path: a root of at most two leading slashes, then names separated by slashes.
 * Contraction and link tracing both rebuild their results from that model.
 */
#include "PathTools.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <limits.h>
#include <unistd.h>

#include "DirTools.h"
#include "EnvTools.h"
#include "Logger.h"
#include "ParamStream.h"
#include "StringTools.h"
#include "SystemTools.h"
#include "ToString.h"

using namespace ArdenoCorelib;

namespace ArdenoFilelib {

namespace {

const char* const SourceName = "libraries/filelib/source/PathTools";

// The kernel's own limit on links followed while resolving one path; more means a loop.
constexpr unsigned MaxLinksFollowed = 40;

bool isCurrentElement(const std::string& element) {
    return element == ".";
}
bool isParentElement(const std::string& element) {
    return element == "..";
}

// The value of a $name or %name% reference; false when neither the environment nor the named
// directories know the name.
bool lookUpVariable(const std::string& name, std::string& value) {
    // The environment wins over a named directory of the same name.
    if (EnvTools::get(name, value)) {
        return true;
    }
    const SystemTools::DirCode code = SystemTools::mapDirCode(name);
    if (code == SystemTools::UnknownDir) {
        return false;
    }
    // A named directory without a path (HOME unset, say) must not turn "$x/f" into "/f".
    value = SystemTools::obtainDir(code);
    return !value.empty();
}

// Expands the reference starting with the "$" at pos; returns the position after it.
std::size_t expandDollar(const std::string& path, std::size_t pos, std::string& out) {
    // "$$" yields one literal dollar sign.
    if (pos + 1 < path.size() && path[pos + 1] == '$') {
        out += '$';
        return pos + 2;
    }
    // The name runs to the next slash or dollar sign, so "$A$B" reads two references. An empty or
    // unknown name is copied through unchanged, so "$NOPE/x" stays "$NOPE/x".
    std::size_t end = path.find_first_of("/$", pos + 1);
    if (end == std::string::npos) {
        end = path.size();
    }
    const std::string name = path.substr(pos + 1, end - pos - 1);
    std::string value;
    if (!name.empty() && lookUpVariable(name, value)) {
        out += value;
    } else {
        out.append(path, pos, end - pos);
    }
    return end;
}

// Expands the reference starting with the "%" at pos; returns the position after it.
std::size_t expandPercent(const std::string& path, std::size_t pos, std::string& out) {
    if (pos + 1 < path.size() && path[pos + 1] == '%') {
        out += '%';
        return pos + 2;
    }
    // A name needs its closing percent sign before any slash. Otherwise the lone "%" is copied and
    // scanning resumes right after it, so "50%/x" stays as it is. An unknown name is copied with
    // both of its signs.
    const std::size_t close = path.find_first_of("%/", pos + 1);
    if (close == std::string::npos || path[close] != '%') {
        out += '%';
        return pos + 1;
    }
    const std::string name = path.substr(pos + 1, close - pos - 1);
    std::string value;
    if (lookUpVariable(name, value)) {
        out += value;
    } else {
        out.append(path, pos, close + 1 - pos);
    }
    return close + 1;
}

std::string readLink(const std::string& link) {
    // readlink writes no terminating NUL, so the buffer is sized to PATH_MAX and then cut to the
    // length readlink reports. A failure becomes LinkTrace_Failed with the errno text.
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(link.c_str(), &target[0], target.size());
    if (length < 0) {
        const int error = errno;
        throw PathTools::LinkTrace_Failed(
            "@path-tools.link-trace.failed{Failed to read the symbolic link \"%\" (%)};",
            Logger::formatSource(SourceName, __LINE__), ParamStream() << link << ToString::fromErrno(error));
    }
    target.resize(static_cast<std::size_t>(length));
    return target;
}

// Element-by-element resolution: resolved names never contain a link, so a ".." that follows
// them can be applied to the text.
class LinkTracer {
public:
    // The root is kept apart from the resolved names, and only the path's names, without its root,
    // are queued as work.
    explicit LinkTracer(const std::string& path) : original(path), root(PathTools::getRoot(path)) {
        queueFront(path);
    }

    // Names are handled front first, and a followed link pushes its target's names ahead of the
    // rest. When nothing is left and there is no root, as for "a/..", the result is ".".
    std::string run() {
        while (!pending.empty()) {
            const std::string name = pending.front();
            pending.pop_front();
            step(name);
        }
        const std::string traced = current();
        return traced.empty() ? "." : traced;
    }

private:
    // Each plain name is appended and the path so far is checked at once, so a link is replaced
    // before any later ".." applies to it.
    void step(const std::string& name) {
        if (isCurrentElement(name)) {
            return;
        }
        if (isParentElement(name)) {
            stepUp();
            return;
        }
        resolved.push_back(name);
        const std::string candidate = current();
        if (DirTools::isLink(candidate)) {
            follow(candidate);
        }
    }

    void stepUp() {
        // A ".." cancels the last real name. With none left, a relative path keeps the "..", so
        // "a/../../b" traces to "../b", while an absolute path ignores it.
        if (!resolved.empty() && !isParentElement(resolved.back())) {
            resolved.pop_back();
        } else if (root.empty()) {
            resolved.push_back("..");
        }
        // ".." at a root stays at the root, as the kernel does.
    }

    void follow(const std::string& link) {
        // The count covers every link followed in this trace, so the 41st link in total throws.
        if (++linksFollowed > MaxLinksFollowed) {
            throw PathTools::LinkTrace_TooManyLinks(
                "@path-tools.link-trace.too-many-links{Too many symbolic links while tracing \"%\"};",
                Logger::formatSource(SourceName, __LINE__), ParamStream() << original);
        }
        const std::string target = readLink(link);
        // The link's own name is dropped so that a relative target is read from the link's
        // directory. An absolute target replaces the root and all resolved names.
        resolved.pop_back();
        const std::string targetRoot = PathTools::getRoot(target);
        if (!targetRoot.empty()) {
            root = targetRoot;
            resolved.clear();
        }
        queueFront(target);
    }

    void queueFront(const std::string& path) {
        std::vector<std::string> elements = PathTools::split(path);
        // The root element that split puts first is skipped, because the root is tracked on its
        // own.
        const auto names = elements.begin() + (PathTools::getRoot(path).empty() ? 0 : 1);
        pending.insert(pending.begin(), names, elements.end());
    }

    std::string current() const {
        std::vector<std::string> elements;
        if (!root.empty()) {
            elements.push_back(root);
        }
        elements.insert(elements.end(), resolved.begin(), resolved.end());
        return PathTools::join(elements);
    }

    const std::string original;
    std::string root;
    std::vector<std::string> resolved;
    std::deque<std::string> pending;
    unsigned linksFollowed = 0;
};

// Puts the new form in place; whether the path changed.
bool replaceIfChanged(std::string& path, std::string changed) {
    // The argument is taken by value so that swapping hands the new text over without another
    // copy.
    if (changed == path) {
        return false;
    }
    path.swap(changed);
    return true;
}

} // namespace

// Backslashes become slashes before any flag applies. The passes run clean, contract, expand, then
// trace, so doubled slashes or dots brought in by an expanded value are not cleaned or contracted.
std::string PathTools::getValid(const std::string& path, int flags) {
    if (path.empty()) {
        return path;
    }
    std::string valid = path;
    StringTools::substitute(valid, '\\', '/');
    if (flags & PathClean) {
        valid = getClean(valid);
    }
    if (flags & PathContract) {
        valid = getContracted(valid);
    }
    if (flags & PathExpand) {
        valid = getExpanded(valid);
    }
    if (flags & PathLinkTrace) {
        valid = getLinkTrace(valid);
    }
    return valid;
}

bool PathTools::makeValid(std::string& path, int flags) {
    return replaceIfChanged(path, getValid(path, flags));
}

std::string PathTools::getClean(const std::string& path) {
    std::string clean;
    clean.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        // The first two characters are always kept, so a leading "//" root survives while later
        // runs collapse: "///a//b" becomes "//a/b".
        const bool repeatedSeparator = i >= 2 && path[i] == '/' && clean.back() == '/';
        if (!repeatedSeparator) {
            clean += path[i];
        }
    }
    return clean;
}

std::string PathTools::getContracted(const std::string& path) {
    if (path.find_first_not_of('/') == std::string::npos) {
        return path; // empty or a root
    }
    const std::vector<std::string> elements = split(path);
    // The first element, a root or a name, is never dropped. A ".." after another ".." piles up,
    // so "../../a" stays as it is.
    std::vector<std::string> kept{elements.front()};
    for (auto element = elements.begin() + 1; element != elements.end(); ++element) {
        if (isCurrentElement(*element)) {
            continue;
        }
        if (!isParentElement(*element) || isParentElement(kept.back())) {
            kept.push_back(*element);
            continue;
        }
        // A ".." that would remove the first element throws. This covers "/.." and also "a/..",
        // whose only name is that first element.
        if (kept.size() == 1) {
            throw Contract_InvalidPath(
                "@path-tools.contract.invalid-path{Trying to contract \"%\" - which is an invalid path};",
                ParamStream() << path);
        }
        kept.pop_back();
    }
    return join(kept);
}

std::string PathTools::getExpanded(const std::string& path) {
    std::string lowered = path;
    if (StringTools::lower(lowered) == "/c:") {
        return "C:";
    }
    if (path == "/?/?") {
        return "";
    }
    std::string expanded;
    std::size_t pos = 0;
    while (pos < path.size()) {
        // Text between references is copied as is, and each helper returns the position where
        // scanning resumes.
        const std::size_t marker = path.find_first_of("$%", pos);
        if (marker == std::string::npos) {
            expanded.append(path, pos, std::string::npos);
            break;
        }
        expanded.append(path, pos, marker - pos);
        pos = path[marker] == '$' ? expandDollar(path, marker, expanded)
                                  : expandPercent(path, marker, expanded);
    }
    return expanded;
}

std::string PathTools::getLinkTrace(const std::string& path) {
    if (path.empty()) {
        return path;
    }
    return LinkTracer(path).run();
}

bool PathTools::makeClean(std::string& path) {
    return replaceIfChanged(path, getClean(path));
}

bool PathTools::contract(std::string& path) {
    return replaceIfChanged(path, getContracted(path));
}

bool PathTools::expand(std::string& path) {
    return replaceIfChanged(path, getExpanded(path));
}

bool PathTools::linkTrace(std::string& path) {
    return replaceIfChanged(path, getLinkTrace(path));
}

// Empty elements from repeated or trailing slashes are dropped, and the root, when present, comes
// first: "//a//b/" gives "//", "a", "b".
std::vector<std::string> PathTools::split(const std::string& path) {
    std::vector<std::string> elements;
    const std::string root = getRoot(path);
    if (!root.empty()) {
        elements.push_back(root);
    }
    std::size_t pos = root.size();
    while (pos < path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (end > pos) {
            elements.push_back(path.substr(pos, end - pos));
        }
        pos = end + 1;
    }
    return elements;
}

std::string PathTools::join(const std::vector<std::string>& elements) {
    std::string joined;
    for (const std::string& element : elements) {
        // No slash is added after an element that already ends in one, so a root "/" or "//" is
        // not doubled: "/" and "a" give "/a".
        if (!joined.empty() && joined.back() != '/') {
            joined += '/';
        }
        joined += element;
    }
    return joined;
}

std::string PathTools::getRoot(const std::string& path) {
    const std::size_t slashes = path.find_first_not_of('/');
    // At most two leading slashes count as root, so "///a" has root "//". A path of only slashes
    // is all root up to that cap, and a relative path has none.
    return std::string(std::min<std::size_t>(slashes == std::string::npos ? path.size() : slashes, 2), '/');
}

std::string PathTools::getParent(const std::string& path) {
    const std::size_t last = path.rfind('/');
    if (last == std::string::npos) {
        return "";
    }
    const std::string root = getRoot(path);
    // The only slash lies inside the root. "/a" has parent "/", while a bare root such as "/" has
    // none.
    if (last < root.size()) {
        return root.size() == path.size() ? "" : root;
    }
    // Otherwise the parent is everything before the last slash, so "a/b/" gives "a/b".
    return path.substr(0, last);
}

std::string PathTools::getBase(const std::string& path) {
    const std::size_t last = path.rfind('/');
    // A trailing slash gives an empty base, and a path without a slash is its own base.
    return last == std::string::npos ? path : path.substr(last + 1);
}

} // namespace ArdenoFilelib

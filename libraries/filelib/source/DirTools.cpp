/*
 * Lists, classifies, creates and removes directory entries on POSIX. readDir lists names and
 * filters them through pattern groups, and getFiles and getSubDirs sort that list and split it by
 * lstat into directories and the rest. createDir walks up through PathTools::getParent until it
 * reaches an existing directory, then creates downwards; remove deletes depth-first and does not
 * follow links. Races with other processes are tolerated where the goal is still met: an entry
 * that is already gone, or a directory someone else created. Other errno values become
 * AccessDenied or the operation's own failure exception.
 */
#include "DirTools.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "GlobMatcher.h"
#include "Logger.h"
#include "ParamStream.h"
#include "PathTools.h"
#include "StringSplitter.h"
#include "StringTools.h"
#include "ToString.h"

using namespace ArdenoCorelib;

namespace ArdenoFilelib {

namespace {

const char* const SourceName = "libraries/filelib/source/DirTools";
constexpr unsigned OpenDirFailedLine = 753;
constexpr unsigned ReadDirFailedLine = 763;
constexpr unsigned Unlimited = std::numeric_limits<unsigned>::max();

// One include glob with the exclusions ("-") and re-inclusions ("+") that follow it.
class PatternGroup {
public:
    explicit PatternGroup(std::string includeGlob) : includeGlob(std::move(includeGlob)) {}

    // The caller only passes words that start with "+" or "-", so word[0] exists. The sign is
    // removed from the stored glob.
    void addRule(const std::string& word) { rules.push_back({word[0] == '+', word.substr(1)}); }

    [[nodiscard]] bool includes(const std::string& name) const {
        if (!matches(name, includeGlob)) {
            return false;
        }
        bool included = true;
        for (const Rule& rule : rules) {
            if (matches(name, rule.glob)) {
                included = rule.include;
            }
        }
        return included;
    }

private:
    struct Rule {
        bool include;
        std::string glob;
    };

    static bool matches(const std::string& name, const std::string& glob) {
        return GlobMatcher::match(name, glob, 0, std::string::npos);
    }

    std::string includeGlob;
    std::vector<Rule> rules;
};

std::vector<PatternGroup> parsePatternGroups(const std::string& pattern) {
    const int flags =
        StringSplitter::SplitTrim | StringSplitter::SplitSkipEmpty | StringSplitter::SplitQuoted;
    std::vector<PatternGroup> groups;
    // Words are split at spaces, trimmed, empty ones skipped and quoted ones kept whole, then
    // unquoted. Each word that is not a rule starts a new group.
    for (std::string word : StringSplitter::toList(pattern, ' ', flags, StringSplitter::NoLimit)) {
        StringTools::unQuote(word);
        const bool isRule = !word.empty() && (word[0] == '+' || word[0] == '-');
        if (!isRule) {
            groups.emplace_back(word);
            continue;
        }
        // A rule that comes before any include glob opens an implicit "*" group, so "-*.o" alone
        // means everything except "*.o".
        if (groups.empty()) {
            groups.emplace_back("*");
        }
        groups.back().addRule(word);
    }
    return groups;
}

// A name is kept when any group includes it. With no groups at all, nothing is kept.
bool isIncluded(const std::vector<PatternGroup>& groups, const std::string& name) {
    for (const PatternGroup& group : groups) {
        if (group.includes(name)) {
            return true;
        }
    }
    return false;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// A read-only file system (EROFS) counts as a refusal, just as a missing permission does.
bool isPermissionError(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

[[noreturn]] void throwAccessDenied(const std::string& path, const char* operation) {
    throw DirTools::AccessDenied("@file.access-denied{Trying to access \"%\", but was denied (%)};",
                                 Logger::formatSource(SourceName, __LINE__),
                                 ParamStream() << path << operation);
}

void createOneDir(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0) {
        return;
    }
    const int error = errno;
    // EEXIST on a directory means the goal is already met. EEXIST on anything else means a file or
    // link blocks the name.
    if (error == EEXIST && DirTools::isDir(path)) {
        return; // another process was quicker
    }
    if (error == EEXIST) {
        throw DirTools::TargetExists("@file.target-exists{\"%\" must not exists prior to operation (%)};",
                                     Logger::formatSource(SourceName, __LINE__),
                                     ParamStream() << path << "createDir");
    }
    if (isPermissionError(error)) {
        throwAccessDenied(path, "createDir");
    }
    throw DirTools::CreateDir_Failed("@file.create-dir.failed{Failed to create directory \"%\" (%)};",
                                     Logger::formatSource(SourceName, __LINE__),
                                     ParamStream() << path << ToString::fromErrno(error));
}

[[noreturn]] void throwRemoveFailure(const std::string& path, int error) {
    if (isPermissionError(error)) {
        throwAccessDenied(path, "remove");
    }
    throw DirTools::Remove_Failed("@file.remove.failed{Failed to remove \"%\" (%)};",
                                  Logger::formatSource(SourceName, __LINE__),
                                  ParamStream() << path << ToString::fromErrno(error));
}

// Someone else removing the same entry meanwhile is fine: the goal is reached either way.
bool isAlreadyGone(int error) {
    return error == ENOENT || error == ENOTDIR;
}

void removeOne(const std::string& path, bool isDirectory) {
    if ((isDirectory ? ::rmdir(path.c_str()) : ::unlink(path.c_str())) != 0 && !isAlreadyGone(errno)) {
        throwRemoveFailure(path, errno);
    }
}

[[noreturn]] void throwUnexaminable(const std::string& dir, const std::string& cause) {
    throw DirTools::ReadDir_Failed("@file.read-dir.failed{Failed to read directory \"%\" (%)};",
                                   Logger::formatSource(SourceName, __LINE__), ParamStream() << dir << cause);
}

// The listed names whose entries are directories (lstat: not links to one), or the other names,
// sorted. Each entry is examined itself, so one that vanished since the listing is left out; one
// that cannot be examined, for want of search permission or otherwise, fails the listing as an
// unreadable directory does, since leaving it out would pass for a directory without it.
std::set<std::string> listEntries(const std::string& dir, const std::string& pattern, bool directories) {
    const std::list<std::string> names = DirTools::readDir(dir, pattern, Unlimited);
    // Search permission on the directory, checked with the effective IDs, decides whether any
    // entry can be examined. Checking it once here fails the whole listing up front instead of per
    // entry.
    if (::faccessat(AT_FDCWD, dir.c_str(), X_OK, AT_EACCESS) != 0) {
        const int error = errno;
        throwUnexaminable(dir, "entries cannot be examined: " + ToString::fromErrno(error));
    }
    std::set<std::string> kept;
    for (const std::string& name : names) {
        struct stat info;
        if (::lstat((dir + "/" + name).c_str(), &info) != 0) {
            const int error = errno;
            if (isAlreadyGone(error)) {
                continue;
            }
            throwUnexaminable(dir, "cannot examine \"" + name + "\": " + ToString::fromErrno(error));
        }
        if (S_ISDIR(info.st_mode) == directories) {
            kept.insert(name);
        }
    }
    return kept;
}

} // namespace

bool DirTools::isDir(const std::string& path) {
    struct stat info;
    // isDir and exists use stat and so follow links: a link to a directory counts as one, and a
    // dangling link does not exist. isLink uses lstat to see the link itself.
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool DirTools::exists(const std::string& path) {
    struct stat info;
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

bool DirTools::isLink(const std::string& path) {
    struct stat info;
    return !path.empty() && ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::list<std::string> DirTools::readDir(const std::string& dir, const std::string& pattern,
                                         unsigned maxNames) {
    if (!isDir(dir)) {
        throw NoSuchDir("@file.no-such-dir{Trying to access \"%\", but no such dir (%)};",
                        ParamStream() << dir << "readDir");
    }
    const std::vector<PatternGroup> groups = parsePatternGroups(pattern);
    // The handle closes the directory on every way out, including the throws below.
    const DirHandle handle(::opendir(dir.c_str()));
    if (!handle) {
        const int error = errno;
        // The handle's buffer could not be allocated: lack of memory, which says nothing about the directory.
        if (error == ENOMEM) {
            throw std::bad_alloc();
        }
        throw ReadDir_Failed("@file.read-dir.failed{Failed to read directory \"%\" (%)};",
                             Logger::formatSource(SourceName, OpenDirFailedLine),
                             ParamStream() << dir << "errno#" + ToString::fromInt(error));
    }
    std::list<std::string> names;
    // maxNames limits the names kept after filtering, not the entries read. "." and ".." are never
    // returned.
    while (names.size() < maxNames) {
        // readdir returns null both at the end of the listing and on error, and only a cleared
        // errno tells the two apart.
        errno = 0;
        const dirent* entry = ::readdir(handle.get());
        if (entry == nullptr) {
            const int error = errno;
            if (error != 0) {
                throw ReadDir_Failed("@file.read-dir.failed{Failed to read directory \"%\" (%)};",
                                     Logger::formatSource(SourceName, ReadDirFailedLine),
                                     ParamStream() << dir << ToString::fromErrno(error));
            }
            break;
        }
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && isIncluded(groups, name)) {
            names.push_back(name);
        }
    }
    return names;
}

std::set<std::string> DirTools::getFiles(const std::string& dir, const std::string& pattern) {
    return listEntries(dir, pattern, false);
}

std::set<std::string> DirTools::getSubDirs(const std::string& dir, const std::string& pattern) {
    return listEntries(dir, pattern, true);
}

void DirTools::createDir(const std::string& path) {
    if (isDir(path)) {
        return;
    }
    // For example, with only "a" existing, createDir("a/b/c") recurses to "a", returns there, then
    // creates "a/b" and then "a/b/c". The recursion stops at an empty parent, that is a single
    // relative name or a root. The mode 0777 passed to mkdir is narrowed by the process umask.
    const std::string parent = PathTools::getParent(path);
    if (!parent.empty()) {
        createDir(parent);
    }
    createOneDir(path);
}

// "/x/y/file" creates "/x/y" when it is missing; a name with no "/" needs nothing.
void DirTools::ensureParentExists(const std::string& path) {
    const std::string parent = PathTools::getParent(path);
    if (!parent.empty()) {
        createDir(parent);
    }
}

void DirTools::remove(const std::string& path) {
    struct stat info;
    if (path.empty()) {
        return;
    }
    // lstat does not follow links, so a link to a directory is unlinked and its target's contents
    // are left alone. A path that is already gone is a no-op.
    if (::lstat(path.c_str(), &info) != 0) {
        if (!isAlreadyGone(errno)) {
            throwRemoveFailure(path, errno);
        }
        return;
    }
    const bool isDirectory = S_ISDIR(info.st_mode);
    if (isDirectory) {
        // Children are removed before the directory itself, because rmdir only removes an empty
        // directory.
        for (const std::string& name : readDir(path, "*", Unlimited)) {
            remove(path + "/" + name);
        }
    }
    removeOne(path, isDirectory);
}

std::string DirTools::getCurrentDir() {
    std::vector<char> buffer(256);
    // getcwd fails with ERANGE while the buffer is too small, so the buffer doubles from 256 to
    // 512, 1024 and so on until the path fits. Any other error throws.
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        const int error = errno;
        if (error != ERANGE) {
            throw GetCurrentDir_Failed(
                "@file.get-current-dir.failed{Failed to get the current directory (%)};",
                Logger::formatSource(SourceName, __LINE__), ParamStream() << ToString::fromErrno(error));
        }
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

} // namespace ArdenoFilelib

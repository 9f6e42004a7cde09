// DirTools: listing, testing, creating and removing directories.
#pragma once

#include <list>
#include <set>
#include <string>

#include "Exception.h"

namespace ArdenoFilelib {

// Failures shared by the directory operations and their callers; DirTools names them too.
ARDENO_EXCEPTION(AccessDenied);
ARDENO_EXCEPTION(TargetExists);

// Static operations on directories; the directory system calls of the file library live here.
// No state: safe on any thread (the current directory is process-wide, as always).
//
// Name patterns (readDir, getFiles) are words separated by spaces; a word may be quoted. A word
// without a leading "+" or "-" is an include glob that starts a new group; "-glob" excludes names
// from the group before it and "+glob" takes excluded names back in (the last matching word
// wins). A name is listed when any group includes it. A leading "+" or "-" word opens a group
// that includes "*". Globs match the whole name, case-sensitively; names starting with "." are
// not special.
class DirTools {
public:
    ARDENO_EXCEPTION(NoSuchDir);
    ARDENO_EXCEPTION(ReadDir_Failed);
    using AccessDenied = ::ArdenoFilelib::AccessDenied;
    using TargetExists = ::ArdenoFilelib::TargetExists;
    ARDENO_EXCEPTION(CreateDir_Failed);
    ARDENO_EXCEPTION(Remove_Failed);
    ARDENO_EXCEPTION(GetCurrentDir_Failed);

    // True when the path (symbolic links followed) is a directory; false for "".
    static bool isDir(const std::string& path);
    // True when the path (symbolic links followed) names an existing object; false for "".
    static bool exists(const std::string& path);
    // True when the path itself is a symbolic link, dangling or not.
    static bool isLink(const std::string& path);

    // Up to maxNames entry names of dir (without "." and "..") that the pattern includes, in
    // directory order. Throws NoSuchDir when dir is empty or not a directory, ReadDir_Failed
    // when it cannot be read, and std::bad_alloc when there is no memory to open it.
    static std::list<std::string> readDir(const std::string& dir, const std::string& pattern,
                                          unsigned maxNames);
    // The names that readDir lists and that are not directories (symbolic links of any kind and
    // special files included), in ascending byte-wise order. An entry that vanishes meanwhile is
    // left out; one that cannot be examined (no search permission on dir, or lstat failing
    // otherwise) throws ReadDir_Failed naming the cause, as an unreadable directory does.
    static std::set<std::string> getFiles(const std::string& dir, const std::string& pattern);
    // The names that readDir lists and that are directories themselves (not symbolic links to
    // one, which getFiles lists), in ascending byte-wise order; throws as getFiles.
    static std::set<std::string> getSubDirs(const std::string& dir, const std::string& pattern);

    // Creates the directory and every missing level above it; an existing directory is fine.
    // Throws TargetExists when a non-directory is in the way, AccessDenied when refused by
    // permissions and CreateDir_Failed for any other failure (another process removing a level
    // at the same moment, for instance), so that callers may retry that one.
    static void createDir(const std::string& path);
    // Creates the parent of the path (PathTools::getParent) when it is missing, so that "a/b/"
    // ensures "a/b" itself and "a/b/f" ensures "a/b". Throws as createDir.
    static void ensureParentExists(const std::string& path);
    // Removes a file, a symbolic link (never its target) or a directory with all it holds. A
    // missing path is not an error. Throws AccessDenied or Remove_Failed.
    static void remove(const std::string& path);

    // The absolute current directory without a trailing "/" (unless it is "/").
    static std::string getCurrentDir();
};

} // namespace ArdenoFilelib

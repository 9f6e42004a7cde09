// FileRights: what a replacement takes over from the file it replaces, besides the content.
#include "FileRights.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <vector>

#include "ToString.h"

using ArdenoCorelib::ToString;

namespace ArdenoFilelib {

namespace {

// The names of the file's extended attributes, or errno's value through error.
std::set<std::string> attributeNames(int fd, int& error) {
    error = 0;
    for (;;) {
        // The first call only asks for the size of the list; the second fills it.
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) {
            error = errno;
            return {};
        }
        std::vector<char> list(static_cast<std::size_t>(size));
        const ssize_t got = ::flistxattr(fd, list.data(), list.size());
        // ERANGE means the list grew between the two calls, so the size is asked again.
        if (got < 0 && errno == ERANGE) {
            continue; // grown meanwhile
        }
        if (got < 0) {
            error = errno;
            return {};
        }
        std::set<std::string> names;
        // The list is names each ending in a NUL byte; every name plus its terminator advances
        // start. An empty list gives an empty set.
        for (std::size_t start = 0; start < static_cast<std::size_t>(got);) {
            const std::string name(list.data() + start);
            start += name.size() + 1;
            names.insert(name);
        }
        return names;
    }
}

// The value of the attribute, or errno's value through error.
std::string attributeValue(int fd, const std::string& name, int& error) {
    error = 0;
    for (;;) {
        const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0) {
            error = errno;
            return {};
        }
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
        if (got < 0 && errno == ERANGE) {
            continue;
        }
        if (got < 0) {
            error = errno;
            return {};
        }
        value.resize(static_cast<std::size_t>(got));
        return value;
    }
}

// Attributes that only privileged processes may set; an editor without privilege cannot keep them.
bool mayPassOver(const std::string& name, int error) {
    // rfind with position 0 is a prefix test.
    const bool privileged = name.rfind("security.", 0) == 0 || name.rfind("trusted.", 0) == 0;
    // Passed over only for a protected namespace, a non-root process and a refusal-type error;
    // anything else is a real failure.
    return privileged && ::geteuid() != 0 && (error == EPERM || error == EACCES || error == ENOTSUP);
}

std::string problem(const std::string& name, int error) {
    return "attribute " + name + ": " + ToString::fromErrno(error);
}

} // namespace

bool FileRights::takeOwnerAndMode(int newFile, const struct stat& replaced) {
    if (::fchown(newFile, replaced.st_uid, replaced.st_gid) != 0) {
        return false;
    }
    // Runs after fchown, which can clear the set-user-ID and set-group-ID bits. The mask keeps
    // permissions and those bits but drops the file-type bits.
    return ::fchmod(newFile, replaced.st_mode & 07777) == 0;
}

std::string FileRights::takeExtendedAttributes(int newFile, int replaced) {
    int error = 0;
    const std::set<std::string> wanted = attributeNames(replaced, error);
    if (error != 0) {
        // A replaced file whose file system has no extended attributes leaves nothing to copy, so
        // this counts as success.
        return error == ENOTSUP ? "" : "attributes: " + ToString::fromErrno(error);
    }
    const std::set<std::string> present = attributeNames(newFile, error);
    if (error != 0 && error != ENOTSUP) {
        return "attributes: " + ToString::fromErrno(error);
    }
    for (const std::string& name : present) {
        // Names that will be rewritten below are not removed first; only names the replaced file
        // lacks are removed.
        if (wanted.count(name) != 0 || ::fremovexattr(newFile, name.c_str()) == 0) {
            continue;
        }
        if (const int removeError = errno; !mayPassOver(name, removeError)) {
            return problem(name, removeError);
        }
    }
    for (const std::string& name : wanted) {
        const std::string value = attributeValue(replaced, name, error);
        // Flag 0 creates the attribute or overwrites the value already there.
        if (error == 0 && ::fsetxattr(newFile, name.c_str(), value.data(), value.size(), 0) != 0) {
            error = errno;
        }
        // error here comes from whichever of fgetxattr or fsetxattr failed.
        if (error != 0 && !mayPassOver(name, error)) {
            return problem(name, error);
        }
    }
    return "";
}

} // namespace ArdenoFilelib

// FileRights: what a replacement takes over from the file it replaces, besides the content.
#pragma once

#include <sys/stat.h>

#include <string>

namespace ArdenoFilelib {

// Copies owner, group, mode and extended attributes (POSIX ACLs among them) from an open file to
// the open new file that is to replace it, so that the replacement grants exactly what the file
// granted. Stateless; the descriptors stay the caller's.
class FileRights {
public:
    // Gives the new file the owner and group of the replaced one, then its mode. False with errno
    // set when the system refuses: only the superuser may give a file to another owner, and anyone
    // else only a group of theirs, so a replacement that would change hands is not made.
    [[nodiscard]] static bool takeOwnerAndMode(int newFile, const struct stat& replaced);
    // Makes the extended attributes of the new file those of the replaced one: each is copied, and
    // any the new file got on its own (an ACL inherited from the directory) is removed. A
    // "security." or "trusted." attribute that an unprivileged process is refused is passed over;
    // any other failure, an ACL's above all, is returned as "attribute NAME: REASON". "" when all
    // is done.
    [[nodiscard]] static std::string takeExtendedAttributes(int newFile, int replaced);
};

} // namespace ArdenoFilelib

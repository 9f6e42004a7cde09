/*
 * Removes the file at the held path when the object is destroyed, unless kept is set; an unlink
 * failure is ignored.
 */
#include "TemporaryFile.h"

#include <unistd.h>

#include <utility>

namespace ArdenoFilelib {

TemporaryFile::TemporaryFile(std::string path) : path(std::move(path)) {}

TemporaryFile::~TemporaryFile() {
    if (!kept) {
        ::unlink(path.c_str());
    }
}

} // namespace ArdenoFilelib

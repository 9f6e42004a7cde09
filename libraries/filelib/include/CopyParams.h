// CopyParams: how the file tools copy or move a file.
#pragma once

#include <cstddef>

namespace ArdenoFilelib {

// Options of a copy or move: flag bits and the size of the buffer used when the bytes have to be
// copied (a move across file systems).
class CopyParams {
public:
    enum Flags {
        CopyOverwrite = 2, // an existing target is replaced
    };

    explicit CopyParams(int flags = 0, std::size_t bufferSize = 1024)
        : flags(flags), bufferSize(bufferSize) {}

    bool overwrite() const { return (flags & CopyOverwrite) != 0; }

    int flags;
    std::size_t bufferSize;
};

} // namespace ArdenoFilelib

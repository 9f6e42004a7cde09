// GzipCodec: gzip compression of whole texts in memory.
#pragma once

#include <string>

#include "Exception.h"

namespace ArdenoFilelib {

// Turns text into the bytes of a gzip file and back, for files that are read and written whole
// (ZFile streams them instead). Stateless; safe on any thread. Lack of memory throws
// std::bad_alloc.
class GzipCodec {
public:
    ARDENO_EXCEPTION(Decompress_Failed);

    // True when the bytes begin as a gzip stream does.
    [[nodiscard]] static bool isCompressed(const std::string& bytes);
    // The gzip stream of the text, at zlib's default level.
    [[nodiscard]] static std::string compress(const std::string& text);
    // The text of one gzip stream or of several written one after the other, as gzip reads them.
    // Throws Decompress_Failed for a damaged or cut stream.
    [[nodiscard]] static std::string decompress(const std::string& bytes);
};

} // namespace ArdenoFilelib

/*
 * Implements FileBase's byte-level hooks over a zlib gzip stream, so callers read or write
 * uncompressed bytes while zlib handles the compressed file. open sets up the handle and resets
 * the position and the end flag. Reads and writes advance bytePosition by the uncompressed bytes
 * they move, and seeks go only to positions at or beyond it. Append and read-write opens are
 * refused, and each failure is thrown as the matching file exception carrying its source line.
 */
#include "ZFile.h"

#include "Logger.h"
#include "ParamStream.h"

#include <algorithm>
#include <climits>
#include <utility>
#include <zlib.h>

namespace ArdenoFilelib {

using ArdenoCorelib::Logger;
using ArdenoCorelib::ParamStream;

namespace {

const char* const SourceName = "libraries/filelib/source/ZFile";

// zlib's compressed-side buffer; larger than its default so that inflating runs in long stretches.
constexpr unsigned int CompressedBufferSize = 128 * 1024;

std::string sourceLine(unsigned int line) {
    return Logger::formatSource(SourceName, line);
}

} // namespace

ZFile::ZFile(const std::string& name) : FileBase(name) {}

ZFile::~ZFile() {
    // Errors on this close are ignored; _close is where they are reported.
    if (handle != nullptr)
        ::gzclose(handle);
}

unsigned long long ZFile::getCurBytePos() const {
    return bytePosition - unreadBytes();
}

// Both moves go through seekTo, so only positions at or after the current one are accepted, and
// any negative delta fails.
void ZFile::_setCurBytePos(unsigned long long position) {
    seekTo(static_cast<long long>(position));
}

void ZFile::_moveCurBytePos(long long delta) {
    seekTo(static_cast<long long>(bytePosition) + delta);
}

void ZFile::_openIn() {
    open("rb", "in");
}

void ZFile::_openOut() {
    open("wb", "out");
}

void ZFile::_openAppend() {
    throwNotSupported("openAppend");
}

void ZFile::_openReadWrite(int /*option*/) {
    throwNotSupported("openReadWrite");
}

void ZFile::_close() {
    // std::exchange clears handle before closing, so the destructor will not close it a second
    // time even when this close fails.
    if (::gzclose(std::exchange(handle, nullptr)) != Z_OK)
        throw Close_Failure("@file.close.failure{Failed to close open file \"%\"};", sourceLine(__LINE__),
                            ParamStream() << name);
}

void ZFile::_readBuffer(FileData& request) {
    // gzread takes an unsigned count but returns an int, so the request is capped at INT_MAX; a 3
    // GiB request asks for INT_MAX bytes.
    const auto wanted = static_cast<unsigned int>(std::min<std::size_t>(request.requested, INT_MAX));
    const int delivered = ::gzread(handle, request.buffer, wanted);
    // A short read is the end of the data unless the stream broke off (truncated or corrupt).
    if (delivered < 0 || (static_cast<unsigned int>(delivered) < wanted && streamFailed()))
        throw Read_Failure("@file.read.failure{Failed to read from file \"%\"};", sourceLine(__LINE__),
                           ParamStream() << name);
    request.delivered = static_cast<std::size_t>(delivered);
    bytePosition += request.delivered;
    // Fewer bytes than asked, with no stream error, means the data has ended.
    endOfData = static_cast<unsigned int>(delivered) < wanted;
}

bool ZFile::_atEnd() const {
    return endOfData;
}

void ZFile::_writeBuffer(const char* data, std::size_t size) {
    while (size != 0) {
        // gzwrite also returns an int, so a larger write goes in chunks of at most INT_MAX, and
        // each chunk must be taken whole.
        const auto chunk = static_cast<unsigned int>(std::min<std::size_t>(size, INT_MAX));
        if (::gzwrite(handle, data, chunk) != static_cast<int>(chunk))
            throw Write_Failure("@file.write.failure{Failed to write to \"%\"};", sourceLine(__LINE__),
                                ParamStream() << name);
        bytePosition += chunk;
        data += chunk;
        size -= chunk;
    }
}

void ZFile::_flush() {
    // Z_SYNC_FLUSH pushes pending output to the file on a byte boundary without ending the stream,
    // so writing can go on afterwards.
    if (::gzflush(handle, Z_SYNC_FLUSH) != Z_OK)
        throw Write_Failure("@file.write.failure{Failed to write to \"%\"};", sourceLine(__LINE__),
                            ParamStream() << name);
}

void ZFile::open(const char* mode, const char* modeName) {
    // gzopen64 allows offsets past 2 GiB; gzbuffer has to be set before the first read or write,
    // so it directly follows the open.
    handle = ::gzopen64(name.c_str(), mode);
    if (handle == nullptr)
        throw Open_Failure("@file.open.failure{Failed to open \"%\" (%)};", sourceLine(__LINE__),
                           ParamStream() << name << modeName);
    ::gzbuffer(handle, CompressedBufferSize);
    // A fresh stream counts uncompressed bytes from zero.
    bytePosition = 0;
    endOfData = false;
}

void ZFile::seekTo(long long position) {
    if (position < static_cast<long long>(bytePosition))
        throw SetBytePos_NegativeMove("@file.set-byte-pos.negative-move{Failed to set position = % because "
                                      "negative moves are not supported by %};",
                                      sourceLine(__LINE__), ParamStream() << position << "ZFile");
    // The position is in uncompressed bytes; for a stream being read, zlib reaches it by
    // decompressing forward.
    if (::gzseek64(handle, position, SEEK_SET) < 0)
        throw SetBytePos_Failure("@file.set-byte-pos.failure{Failed to set position = % (%)};",
                                 sourceLine(__LINE__), ParamStream() << position << describeError());
    bytePosition = static_cast<unsigned long long>(position);
    endOfData = false;
}

// gzerror reports the stream's last error code through its second argument; anything but Z_OK
// counts as a failure.
bool ZFile::streamFailed() const {
    int error = Z_OK;
    ::gzerror(handle, &error);
    return error != Z_OK;
}

std::string ZFile::describeError() const {
    int error = Z_OK;
    return ::gzerror(handle, &error);
}

void ZFile::throwNotSupported(const char* operation) const {
    throw Open_NotSupported(
        "@file.open.not-supported{Trying to do a \"%\" on % - which does not support it};",
        sourceLine(__LINE__), ParamStream() << operation << "ZFile");
}

} // namespace ArdenoFilelib

/*
 * Reads and writes a file through a C stdio stream opened with 64-bit offsets, filling in
 * FileBase's underscore hooks with fopen64, fread, fwrite, fseeko64, fflush and fclose. Each
 * failed call becomes one of FileBase's exceptions, carrying a message key, this source's location
 * and, where there is one, the errno text. The stream is owned here. endOfData records that a read
 * came up short without a stream error; opening and every successful seek clear it again.
 */
#include "BasicFile.h"

#include "Logger.h"
#include "ParamStream.h"

#include <cerrno>
#include <new>
#include <sys/stat.h>
#include <system_error>
#include <utility>

namespace ArdenoFilelib {

using ArdenoCorelib::Logger;
using ArdenoCorelib::ParamStream;

namespace {

const char* const SourceName = "libraries/filelib/source/BasicFile";

std::string sourceLine(unsigned int line) {
    return Logger::formatSource(SourceName, line);
}

// "errno=13=Permission denied"
std::string describeErrno(int error) {
    return "errno=" + std::to_string(error) + "=" + std::generic_category().message(error);
}

} // namespace

BasicFile::BasicFile(const std::string& name) : FileBase(name) {}

// A close error cannot be reported from a destructor, so it is ignored here; callers who need it
// go through _close.
BasicFile::~BasicFile() {
    if (stream != nullptr)
        std::fclose(stream);
}

// Uses lstat, so for a symbolic link this is the link's own size, not its target's. An empty path
// or a failed lstat gives 0, which cannot be told apart from an empty file.
unsigned long long BasicFile::queryRawByteSize(const std::string& path) {
    struct stat status {};
    if (path.empty() || ::lstat(path.c_str(), &status) != 0)
        return 0;
    return static_cast<unsigned long long>(status.st_size);
}

unsigned long long BasicFile::getCurBytePos() const {
    // With no stream, streamPosition gives -1, which is reported as 0. Otherwise the result is the
    // stream position less what unreadBytes() reports.
    const long long position = streamPosition();
    return position < 0 ? 0 : static_cast<unsigned long long>(position) - unreadBytes();
}

void BasicFile::_setCurBytePos(unsigned long long position) {
    if (::fseeko64(stream, static_cast<off64_t>(position), SEEK_SET) != 0) {
        const int error = errno;
        throwSeekFailure(static_cast<long long>(position), error);
    }
    endOfData = false;
}

void BasicFile::_moveCurBytePos(long long delta) {
    if (::fseeko64(stream, delta, SEEK_CUR) != 0) {
        const int error = errno;
        // The failure reports the position that was aimed at, the current position plus delta, not
        // the position the stream is left at.
        throwSeekFailure(streamPosition() + delta, error);
    }
    endOfData = false;
}

void BasicFile::_openIn() {
    open("rb", "in");
}

void BasicFile::_openOut() {
    open("wb", "out");
}

void BasicFile::_openAppend() {
    open("ab", "append");
}

void BasicFile::_openReadWrite(int option) {
    // Any option other than ReadWriteTruncate and ReadWriteAppend opens with "r+b", which needs
    // the file to exist already; "w+b" creates or empties the file, and "a+b" writes at the end.
    const char* const mode = option == ReadWriteTruncate ? "w+b" : option == ReadWriteAppend ? "a+b" : "r+b";
    open(mode, "read-write");
}

void BasicFile::_close() {
    // The stream pointer is cleared before fclose is checked, so a failed close is never retried
    // by the destructor.
    if (std::fclose(std::exchange(stream, nullptr)) != 0)
        throw Close_Failure("@file.close.failure{Failed to close open file \"%\"};", sourceLine(__LINE__),
                            ParamStream() << name);
}

void BasicFile::_readBuffer(FileData& request) {
    request.delivered = std::fread(request.buffer, 1, request.requested, stream);
    if (request.delivered == request.requested)
        return;
    if (std::ferror(stream) != 0)
        throw Read_Failure("@file.read.failure{Failed to read from file \"%\"};", sourceLine(__LINE__),
                           ParamStream() << name);
    // A short read with no stream error means the end of the file was reached. Only then does
    // _atEnd report true, so the end is known after a read that came up short, not before it.
    endOfData = true;
}

bool BasicFile::_atEnd() const {
    return endOfData;
}

void BasicFile::_writeBuffer(const char* data, std::size_t size) {
    if (std::fwrite(data, 1, size, stream) != size)
        throw Write_Failure("@file.write.failure{Failed to write to \"%\"};", sourceLine(__LINE__),
                            ParamStream() << name);
}

void BasicFile::_flush() {
    if (std::fflush(stream) != 0)
        throw Write_Failure("@file.write.failure{Failed to write to \"%\"};", sourceLine(__LINE__),
                            ParamStream() << name);
}

void BasicFile::open(const char* mode, const std::string& modeName) {
    stream = ::fopen64(name.c_str(), mode);
    if (stream == nullptr) {
        const int error = errno;
        // The stream itself could not be allocated: lack of memory, which says nothing about the file.
        if (error == ENOMEM) {
            throw std::bad_alloc();
        }
        throw Open_Failure("@file.open.failure{Failed to open \"%\" (%)};", sourceLine(__LINE__),
                           ParamStream() << name << modeName + ", " + describeErrno(error));
    }
    endOfData = false;
}

long long BasicFile::streamPosition() const {
    return stream == nullptr ? -1 : ::ftello64(stream);
}

void BasicFile::throwSeekFailure(long long position, int error) const {
    throw SetBytePos_Failure("@file.set-byte-pos.failure{Failed to set position = % (%)};",
                             sourceLine(__LINE__), ParamStream() << position << describeErrno(error));
}

} // namespace ArdenoFilelib

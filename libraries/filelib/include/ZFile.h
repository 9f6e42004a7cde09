// ZFile: gzip-compressed files through zlib.
#pragma once

#include "FileBase.h"

#include <string>

struct gzFile_s;

namespace ArdenoFilelib {

/// FileBase over a zlib stream, for reading ("rb") or writing ("wb") gzip files; appending and
/// read-write opening throw Open_NotSupported. The compressed stream only moves forwards: moving
/// back more than PutbackCapacity bytes, or before the bytes still buffered, throws
/// SetBytePos_NegativeMove. A truncated or corrupt stream ends in Read_Failure. Closes its stream
/// when destroyed, ignoring errors there; call close() to see them.
class ZFile final : public FileBase {
public:
    explicit ZFile(const std::string& name);
    ~ZFile() override;

    unsigned long long getCurBytePos() const override;

protected:
    void _setCurBytePos(unsigned long long position) override;
    void _moveCurBytePos(long long delta) override;
    void _openIn() override;
    void _openOut() override;
    void _openAppend() override;
    void _openReadWrite(int option) override;
    void _close() override;
    void _readBuffer(FileData& request) override;
    bool _atEnd() const override;
    void _writeBuffer(const char* data, std::size_t size) override;
    void _flush() override;

private:
    void open(const char* mode, const char* modeName);
    void seekTo(long long position);
    bool streamFailed() const;
    std::string describeError() const;
    [[noreturn]] void throwNotSupported(const char* operation) const;

    gzFile_s* handle = nullptr;
    unsigned long long bytePosition = 0; // uncompressed position of the stream
    bool endOfData = false;
};

} // namespace ArdenoFilelib

// BasicFile: plain files through the platform's buffered stream functions.
#pragma once

#include "FileBase.h"

#include <cstdio>
#include <string>

namespace ArdenoFilelib {

/// FileBase over a stdio stream (fopen64, fread, fwrite, fseeko64). Works on regular files and on
/// pipes and FIFOs, which read like regular files but cannot be positioned. Closes its stream when
/// destroyed, ignoring errors there; call close() to see them. A stream that cannot be opened for
/// lack of memory throws std::bad_alloc, like every other allocation failure.
class BasicFile final : public FileBase {
public:
    explicit BasicFile(const std::string& name);
    ~BasicFile() override;

    /// Size of the path itself (a final symbolic link is not followed); 0 when it cannot be read.
    static unsigned long long queryRawByteSize(const std::string& path);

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
    void open(const char* mode, const std::string& modeName);
    long long streamPosition() const;
    [[noreturn]] void throwSeekFailure(long long position, int error) const;

    std::FILE* stream = nullptr;
    bool endOfData = false;
};

} // namespace ArdenoFilelib

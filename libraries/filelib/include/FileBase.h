// FileBase: the part of every file object that does not depend on how its bytes are stored.
#pragma once

#include "Exception.h"
#include "Unicode.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ArdenoFilelib {

/// Abstract text file: open state, byte-order-mark detection, reading with line counting,
/// put-back, switching between read and write positions, and error reporting. Concrete classes
/// (BasicFile, ZFile) supply only the underscore primitives.
///
/// Reading goes through a block buffer of this class, so delivering a byte costs no system call
/// and no stream lock; `read()` and `atEnd()` are inline for callers that read byte by byte. The
/// end of the data is known before a read fails: `atEnd()` reads the next block ahead when the
/// buffer is empty. Put-back re-delivers bytes from the buffer (up to PutbackCapacity of them,
/// also across block boundaries), never by seeking, so pipes and FIFOs read like regular files.
///
/// One thread at a time; nothing is locked. Failures throw the nested exception classes.
class FileBase {
public:
    ARDENO_EXCEPTION(Open_FileMustExist);
    ARDENO_EXCEPTION(Open_Failure);
    ARDENO_EXCEPTION(Open_NotSupported);
    ARDENO_EXCEPTION(Read_CannotRead);
    ARDENO_EXCEPTION(Read_EndOfFile);
    ARDENO_EXCEPTION(Read_OutOfMemory);
    ARDENO_EXCEPTION(Read_Failure);
    ARDENO_EXCEPTION(Write_CannotWrite);
    ARDENO_EXCEPTION(Write_Failure);
    ARDENO_EXCEPTION(SetBytePos_FileClosed);
    ARDENO_EXCEPTION(SetBytePos_Failure);
    ARDENO_EXCEPTION(SetBytePos_NegativeMove);
    ARDENO_EXCEPTION(SetEncoding_FileOpen);
    ARDENO_EXCEPTION(SetName_FileOpen);
    ARDENO_EXCEPTION(Close_Failure);

    /// Bits of `state`. Values that occur: 0 closed, 3 reading, 5 writing, 9 appending,
    /// 7 read-write, 11 read-append.
    enum StateBits : unsigned int {
        StateOpen = 1,
        StateReadable = 2,
        StateWritable = 4, // writes share the read position
        StateAppend = 8,   // writes go to the end; reads keep their own position
    };

    enum LastOperation : unsigned int {
        OperationNone = 0,
        OperationRead = 1,
        OperationWrite = 2,
    };

    /// Options of openReadWrite; any other value opens the existing file without truncating it.
    enum ReadWriteOption : int {
        ReadWriteTruncate = 1,
        ReadWriteAppend = 2,
    };

    /// One read request to a primitive.
    struct FileData {
        char* buffer;
        std::size_t requested;
        std::size_t delivered;
    };

    /// Bytes that can always be put back, also right after a new block was read.
    static constexpr std::size_t PutbackCapacity = 99;
    /// Bytes asked from the primitive per block.
    static constexpr std::size_t ReadBlockSize = 128 * 1024;

    explicit FileBase(std::string name);
    FileBase(const FileBase&) = delete;
    FileBase& operator=(const FileBase&) = delete;
    virtual ~FileBase();

    virtual std::string getName() const;
    virtual Unicode::UnicodeEncoding getEncoding() const;
    virtual unsigned int getState() const;
    /// The position of the next byte to read or write; 0 for a stream without positions (a pipe).
    virtual unsigned long long getCurBytePos() const = 0;
    virtual std::uint64_t getNumLinesRead() const;
    /// `getNumLinesRead()` as it was when the last read operation started: the line on which the
    /// last token began.
    virtual std::uint64_t getNumLinesReadBeforeLastRead() const;
    /// Throws SetName_FileOpen while the file is open.
    virtual void setName(const std::string& newName);
    /// Throws SetEncoding_FileOpen while the file is open.
    virtual void setEncoding(Unicode::UnicodeEncoding newEncoding);

protected:
    virtual void _setCurBytePos(unsigned long long position) = 0;
    virtual void _moveCurBytePos(long long delta) = 0;
    virtual void _openIn() = 0;
    virtual void _openOut() = 0;
    virtual void _openAppend() = 0;
    virtual void _openReadWrite(int option) = 0;
    virtual void _close() = 0;

public:
    /// Detects and consumes a byte-order mark at the start of a file opened for reading; bytes that
    /// are no mark are put back. Does nothing when the encoding is already set.
    virtual void testEncoding();
    /// Writes the mark of the current encoding (nothing for the encodings 0 and 1).
    virtual void writeBom();
    /// The next byte. Throws Read_CannotRead, Read_EndOfFile, Read_Failure.
    virtual char read();
    /// The next code point, decoded as the encoding says.
    virtual unsigned int readUnicode();
    /// Up to `count` bytes; fewer only at the end of the data.
    virtual std::string read(std::size_t count);
    /// The bytes up to the delimiter, which is consumed and not returned. Throws Read_EndOfFile
    /// when called at the end of the data.
    virtual std::string readUntil(char delimiter);
    /// Appends the bytes up to the delimiter (consumed, not appended) or the end of the data to
    /// `out`; false only when the data had ended before any byte was read.
    virtual bool readUntil(std::string& out, char delimiter);

protected:
    /// Reads raw bytes from the stream into the request's buffer. A short delivery means the stream
    /// has ended; failures throw Read_Failure.
    virtual void _readBuffer(FileData& request) = 0;
    /// Re-delivers the last `count` bytes read (at most what the buffer still holds) and takes
    /// their line feeds off the line count.
    virtual void _putback(std::size_t count);
    /// True once the stream has delivered its last byte.
    virtual bool _atEnd() const = 0;

public:
    virtual void write(char byte);
    virtual void writeUnicode(unsigned int codePoint);
    virtual void write(const std::string& text);
    virtual void write(const std::wstring& text);
    /// The text followed by the terminator.
    virtual void write(const std::string& text, char terminator);
    virtual void write(const std::wstring& text, unsigned int terminator);
    /// The text followed by a line feed.
    virtual void writeLine(const std::string& text);
    virtual void writeLine(const std::wstring& text);
    virtual void flush();
    /// Throws Write_CannotWrite unless the file is open for writing or appending.
    virtual void writeBuffer(const char* data, std::size_t size);

protected:
    virtual void _writeBuffer(const char* data, std::size_t size) = 0;
    virtual void _flush() = 0;

public:
    /// True when the name is not empty and names something other than a directory (the path
    /// itself: a final symbolic link is not followed).
    bool exists() const;
    /// Size of the path itself; 0 when the name is empty or cannot be queried.
    unsigned long long getRawByteSize() const;

    /// Open for reading: throws Open_FileMustExist unless exists(), Open_Failure when the
    /// file cannot be opened; then detects the byte-order mark. An open file is closed first.
    void openIn();
    void openIn(Unicode::UnicodeEncoding newEncoding);
    /// Open for writing, replacing the content, and write the mark of the encoding.
    void openOut();
    void openOut(Unicode::UnicodeEncoding newEncoding);
    /// Open for writing at the end; the mark is written only into an empty file.
    void openAppend();
    void openAppend(Unicode::UnicodeEncoding newEncoding);
    /// Open for reading and writing (see ReadWriteOption); the mark is written only into an empty file.
    void openReadWrite(int option);
    void openReadWrite(int option, Unicode::UnicodeEncoding newEncoding);

    /// True when no byte is left to read; false for a file not open for reading. May read ahead.
    bool atEnd();
    bool readLine(std::string& out) { return readUntil(out, '\n'); }
    /// The bytes already taken from the stream and not yet delivered, for a reader that scans them
    /// in place; empty when the next byte has to come from the stream (read() or atEnd() fetch it).
    /// Valid until the next operation on the file.
    std::string_view buffered() const { return {cursor, unreadBytes()}; }
    /// Delivers the first `count` bytes of buffered() (at most all of them) as a read would,
    /// counting their line feeds, without copying them.
    void skipBuffered(std::size_t count);

    /// Throw SetBytePos_FileClosed, SetBytePos_Failure, or SetBytePos_NegativeMove where the
    /// stream cannot move backwards further than put-back reaches (PutbackCapacity bytes).
    void setCurBytePos(unsigned long long position);
    void moveCurBytePos(long long delta);

    /// Does nothing for a closed file. Throws Close_Failure; the file counts as closed anyway.
    void close();

protected:
    /// Bytes taken from the stream but not yet delivered: the stream is this far ahead.
    std::size_t unreadBytes() const { return static_cast<std::size_t>(limit - cursor); }

    std::string name;
    Unicode::UnicodeEncoding encoding = Unicode::EncodingUndetermined;
    unsigned int state = 0;
    std::uint64_t linesRead = 0;
    std::uint64_t linesReadBeforeLastRead = 0;
    LastOperation lastOperation = OperationNone;
    // Where reading and writing stand while the other one is going on; taken when they change
    // turns and on every move.
    unsigned long long readPosition = 0;
    unsigned long long writePosition = 0;

private:
    // File forwards the primitives to its inner object.
    friend class File;

    bool isReadable() const { return (state & StateReadable) != 0; }
    bool isWritable() const { return (state & (StateWritable | StateAppend)) != 0; }
    void requireReadable() const;
    void requireOpen() const;
    void startOpening();
    void finishOpening(unsigned int newState);

    // Branch-free: line feeds come at no predictable rhythm.
    char countLine(char byte) {
        linesRead += static_cast<std::uint64_t>(byte == '\n');
        return byte;
    }
    char readFromStream();
    bool nothingLeftToRead();
    bool fillReadBuffer();
    void allocateReadBuffer();
    void discardReadBuffer() { retainedStart = cursor = limit; }
    bool takeBuffered(std::string& out, std::size_t maxCount, std::optional<char> delimiter);
    bool moveWithinBuffer(long long distance);
    void rememberPosition(unsigned long long position);
    void switchToReading();
    void switchToWriting();
    unsigned int readUtf8();
    unsigned int readUtf16(bool littleEndian);
    unsigned int readUtf16Unit(bool littleEndian);

    // The buffer holds [retainedStart, cursor) already delivered and kept for put-back, and
    // [cursor, limit) not yet delivered. The bytes before cursor only stay while reading goes on:
    // any write or seek outside the buffer empties it. cursor != limit implies the file is
    // readable and the last operation was a read.
    std::unique_ptr<char[]> readBuffer;
    char* retainedStart = nullptr;
    char* cursor = nullptr;
    char* limit = nullptr;
};

inline char FileBase::read() {
    if (cursor == limit)
        return readFromStream();
    linesReadBeforeLastRead = linesRead;
    return countLine(*cursor++);
}

inline bool FileBase::atEnd() {
    return cursor == limit && nothingLeftToRead();
}

} // namespace ArdenoFilelib

/*
 * Buffers a byte stream whose primitives (_openIn, _readBuffer, _writeBuffer, _setCurBytePos and
 * the rest) come from subclasses. Reads go through a heap block that has a put-back area in front
 * of it, tracked by retainedStart, cursor and limit. Every consumed newline is counted in
 * linesRead, and linesReadBeforeLastRead is snapshotted at each read. Opening closes first, sets
 * the state flags in finishOpening, and then detects or writes a byte-order mark. lastOperation
 * records whether the last access was a read or a write, so a change of direction can reposition
 * the stream to the saved read or write position.
 */
#include "FileBase.h"

#include "BasicFile.h"
#include "FileTools.h"
#include "Logger.h"
#include "ParamStream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace ArdenoFilelib {

using ArdenoCorelib::Logger;
using ArdenoCorelib::ParamStream;

namespace {

const char* const SourceName = "libraries/filelib/source/FileBase";

std::string sourceLine(unsigned int line) {
    return Logger::formatSource(SourceName, line);
}

} // namespace

FileBase::FileBase(std::string name) : name(std::move(name)) {}

FileBase::~FileBase() = default;

std::string FileBase::getName() const {
    return name;
}

Unicode::UnicodeEncoding FileBase::getEncoding() const {
    return encoding;
}

unsigned int FileBase::getState() const {
    return state;
}

std::uint64_t FileBase::getNumLinesRead() const {
    return linesRead;
}

std::uint64_t FileBase::getNumLinesReadBeforeLastRead() const {
    return linesReadBeforeLastRead;
}

void FileBase::setName(const std::string& newName) {
    // The name and, below, the encoding can only be changed while the file is closed.
    if ((state & StateOpen) != 0)
        throw SetName_FileOpen(
            "@file.set-name.file-open{Trying to change file name from \"%\" to \"%\" while file is open};",
            sourceLine(__LINE__), ParamStream() << name << newName);
    name = newName;
}

void FileBase::setEncoding(Unicode::UnicodeEncoding newEncoding) {
    if ((state & StateOpen) != 0)
        throw SetEncoding_FileOpen("@file.set-encoding.file-open{Trying to set explicit file encoding after "
                                   "the file has been opened};",
                                   sourceLine(__LINE__));
    encoding = newEncoding;
}

void FileBase::testEncoding() {
    // Runs only once per opening: after a result other than undetermined, the first test returns
    // at once.
    if (encoding != Unicode::EncodingUndetermined || !isReadable())
        return;
    std::string leadingBytes;
    Unicode::UnicodeEncoding detected = Unicode::EncodingUndetermined;
    try {
        // Bytes are read one at a time until detectBom decides or the file ends, so a short file
        // still gets a result.
        while (detected == Unicode::EncodingUndetermined && !atEnd()) {
            leadingBytes += read();
            detected = Unicode::detectBom(leadingBytes);
        }
    } catch (const ArdenoCorelib::Exception&) {
        // The encoding stays open; the bytes read so far are put back below and read as content.
    }
    // When no mark is found the probed bytes go back to be read as content; a recognised mark
    // stays consumed.
    if (detected == Unicode::EncodingUndetermined || detected == Unicode::EncodingNone)
        _putback(leadingBytes.size());
    encoding = detected;
}

void FileBase::writeBom() {
    // getBom gives an empty string for encodings without a mark, so nothing is written for them.
    const std::string mark = Unicode::getBom(encoding);
    if (!mark.empty())
        write(mark);
}

unsigned int FileBase::readUnicode() {
    // The byte reads inside may each reset linesReadBeforeLastRead; restoring it afterwards makes
    // a whole multi-byte character count as one read.
    const std::uint64_t linesBefore = linesRead;
    unsigned int codePoint = 0;
    switch (encoding) {
    case Unicode::EncodingUtf8:
        codePoint = readUtf8();
        break;
    case Unicode::EncodingUtf16LittleEndian:
    case Unicode::EncodingUtf16BigEndian:
        codePoint = readUtf16(encoding == Unicode::EncodingUtf16LittleEndian);
        break;
    default:
        // Any other encoding takes one byte as the code point, 0 to 255.
        codePoint = static_cast<unsigned char>(read());
        break;
    }
    linesReadBeforeLastRead = linesBefore;
    return codePoint;
}

unsigned int FileBase::readUtf8() {
    // Indexed by the continuation count 0 to 3. For example, lead 0xC3 has one continuation, so
    // 0xC3 & 0x1F = 0x03; the next byte 0xA9 then gives (0x03 << 6) | 0x29 = 0xE9.
    static const unsigned char leadValueMasks[] = {0x7F, 0x1F, 0x0F, 0x07};
    const auto lead = static_cast<unsigned char>(read());
    const int continuations = Unicode::utf8ContinuationCount(lead);
    if (continuations < 0)
        return Unicode::ReplacementCharacter;
    unsigned int codePoint = lead & leadValueMasks[continuations];
    for (int index = 0; index < continuations; ++index) {
        // At end of file the bytes read so far stay consumed and U+FFFD stands for the truncated
        // sequence.
        if (atEnd())
            return Unicode::ReplacementCharacter;
        const auto next = static_cast<unsigned char>(read());
        if ((next & 0xC0) != 0x80) {
            // The sequence was cut short: the byte starts the next character.
            _putback(1);
            return Unicode::ReplacementCharacter;
        }
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    return codePoint;
}

unsigned int FileBase::readUtf16(bool littleEndian) {
    const unsigned int unit = readUtf16Unit(littleEndian);
    // Units outside the high-surrogate range, lone low surrogates among them, and a high surrogate
    // at end of file are returned as they are.
    if (unit < 0xD800 || unit > 0xDBFF || atEnd())
        return unit;
    const unsigned int lowUnit = readUtf16Unit(littleEndian);
    if (lowUnit < 0xDC00 || lowUnit > 0xDFFF) {
        // An unpaired high surrogate: the next unit is a character of its own.
        _putback(2);
        return unit;
    }
    // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    return 0x10000 + ((unit - 0xD800) << 10) + (lowUnit - 0xDC00);
}

unsigned int FileBase::readUtf16Unit(bool littleEndian) {
    const auto first = static_cast<unsigned char>(read());
    const auto second = static_cast<unsigned char>(read());
    // Little-endian bytes 0x41 0x00 give 0x0041; in big-endian order the same bytes give 0x4100.
    return littleEndian ? (second << 8) | first : (first << 8) | second;
}

// Returns fewer than count bytes at end of file, and an empty string for count 0; it never throws
// at end.
std::string FileBase::read(std::size_t count) {
    requireReadable();
    linesReadBeforeLastRead = linesRead;
    std::string text;
    while (text.size() < count && !atEnd())
        takeBuffered(text, count - text.size(), std::nullopt);
    return text;
}

std::string FileBase::readUntil(char delimiter) {
    requireReadable();
    // Throwing at end before reading means an empty result is an empty line, never end of file.
    if (atEnd())
        throw Read_EndOfFile("@file.read.end-of-file{Trying to read past end of file};",
                             sourceLine(__LINE__));
    std::string text;
    readUntil(text, delimiter);
    return text;
}

// Appends to out without clearing it. The delimiter is consumed but not appended. Returns true
// when the delimiter was found or any byte was taken, and false only at end.
bool FileBase::readUntil(std::string& out, char delimiter) {
    requireReadable();
    linesReadBeforeLastRead = linesRead;
    bool readAny = false;
    while (!atEnd()) {
        readAny = true;
        if (takeBuffered(out, unreadBytes(), delimiter))
            return true;
    }
    return readAny;
}

void FileBase::skipBuffered(std::size_t count) {
    // Clamped to the unread bytes of the current block; the stream is never asked for more.
    count = std::min(count, unreadBytes());
    linesReadBeforeLastRead = linesRead;
    linesRead += static_cast<std::uint64_t>(std::count(cursor, cursor + count, '\n'));
    cursor += count;
}

void FileBase::_putback(std::size_t count) {
    // Only bytes still held before the cursor in the retained area can go back; a larger count is
    // silently shortened.
    count = std::min(count, static_cast<std::size_t>(cursor - retainedStart));
    cursor -= count;
    // Newlines stepped back over are taken off the line count, so reading them again does not
    // count them twice.
    linesRead -= static_cast<std::uint64_t>(std::count(cursor, cursor + count, '\n'));
    linesReadBeforeLastRead = std::min(linesReadBeforeLastRead, linesRead);
}

void FileBase::write(char byte) {
    writeBuffer(&byte, 1);
}

void FileBase::writeUnicode(unsigned int codePoint) {
    write(Unicode::encode(codePoint, encoding));
}

void FileBase::write(const std::string& text) {
    writeBuffer(text.data(), text.size());
}

void FileBase::write(const std::wstring& text) {
    std::string bytes;
    for (const wchar_t character : text)
        bytes += Unicode::encode(static_cast<unsigned int>(character), encoding);
    write(bytes);
}

void FileBase::write(const std::string& text, char terminator) {
    write(text);
    write(terminator);
}

void FileBase::write(const std::wstring& text, unsigned int terminator) {
    write(text);
    writeUnicode(terminator);
}

void FileBase::writeLine(const std::string& text) {
    write(text, '\n');
}

void FileBase::writeLine(const std::wstring& text) {
    write(text, static_cast<unsigned int>('\n'));
}

void FileBase::flush() {
    // Flushing a file that is not writable does nothing rather than throwing.
    if (isWritable())
        _flush();
}

void FileBase::writeBuffer(const char* data, std::size_t size) {
    if (!isWritable())
        throw Write_CannotWrite(
            "@file.write.cannot-write{Trying to write to file that is not opened for writing};",
            sourceLine(__LINE__));
    // The switch happens even for an empty write, so a following read is repositioned.
    switchToWriting();
    if (size != 0)
        _writeBuffer(data, size);
}

bool FileBase::exists() const {
    return FileTools::isFile(name);
}

unsigned long long FileBase::getRawByteSize() const {
    return BasicFile::queryRawByteSize(name);
}

void FileBase::openIn() {
    // Checked before startOpening, so a missing file leaves any file already open as it was.
    if (!exists())
        throw Open_FileMustExist("@file.open.file-must-exist{Trying to open non-existing file \"%\"};",
                                 sourceLine(__LINE__), ParamStream() << name);
    startOpening();
    _openIn();
    finishOpening(StateOpen | StateReadable);
    // Detection runs after finishOpening because testEncoding requires the readable state.
    testEncoding();
}

void FileBase::openIn(Unicode::UnicodeEncoding newEncoding) {
    setEncoding(newEncoding);
    openIn();
}

void FileBase::openOut() {
    startOpening();
    _openOut();
    finishOpening(StateOpen | StateWritable);
    writeBom();
}

void FileBase::openOut(Unicode::UnicodeEncoding newEncoding) {
    setEncoding(newEncoding);
    openOut();
}

void FileBase::openAppend() {
    startOpening();
    _openAppend();
    finishOpening(StateOpen | StateAppend);
    // A mark goes only into an empty file, so appending never puts one in the middle of existing
    // content.
    if (getRawByteSize() == 0)
        writeBom();
}

void FileBase::openAppend(Unicode::UnicodeEncoding newEncoding) {
    setEncoding(newEncoding);
    openAppend();
}

void FileBase::openReadWrite(int option) {
    startOpening();
    _openReadWrite(option);
    finishOpening(option == ReadWriteAppend ? StateOpen | StateReadable | StateAppend
                                            : StateOpen | StateReadable | StateWritable);
    // After truncation the file is empty, so there is no mark to detect.
    if (option != ReadWriteTruncate)
        testEncoding();
    if (getRawByteSize() == 0)
        writeBom();
}

void FileBase::openReadWrite(int option, Unicode::UnicodeEncoding newEncoding) {
    setEncoding(newEncoding);
    openReadWrite(option);
}

void FileBase::setCurBytePos(unsigned long long position) {
    requireOpen();
    // When the target lies inside the bytes still buffered, only the cursor moves and no stream
    // call is needed.
    const long long distance = static_cast<long long>(position) - static_cast<long long>(getCurBytePos());
    if (!moveWithinBuffer(distance)) {
        _setCurBytePos(position);
        discardReadBuffer();
    }
    rememberPosition(position);
}

void FileBase::moveCurBytePos(long long delta) {
    requireOpen();
    // Outside the buffer the stream stands at limit, not at the cursor. For example, with 10
    // unread bytes and delta 100, the stream moves 90.
    if (!moveWithinBuffer(delta)) {
        // The stream stands past the unread bytes of the buffer.
        _moveCurBytePos(delta - static_cast<long long>(unreadBytes()));
        discardReadBuffer();
    }
    rememberPosition(getCurBytePos());
}

void FileBase::close() {
    if ((state & StateOpen) == 0)
        return;
    // Counted as closed even when closing fails: the stream handle is gone either way.
    state = 0;
    linesRead = 0;
    linesReadBeforeLastRead = 0;
    lastOperation = OperationNone;
    // Dropping the buffer also drops the put-back area, so nothing from before the close can be
    // put back.
    readBuffer.reset();
    retainedStart = cursor = limit = nullptr;
    _close();
}

void FileBase::requireReadable() const {
    if (!isReadable())
        throw Read_CannotRead(
            "@file.read.cannot-read{Trying to read from file that is not opened for reading};",
            sourceLine(__LINE__));
}

void FileBase::requireOpen() const {
    if ((state & StateOpen) == 0)
        throw SetBytePos_FileClosed(
            "@file.set-byte-pos.file-closed{Trying to change file position on file that is not open};",
            sourceLine(__LINE__));
}

void FileBase::startOpening() {
    // close returns early on a file that is not open, so the counters are also cleared here.
    close();
    linesRead = 0;
    linesReadBeforeLastRead = 0;
}

void FileBase::finishOpening(unsigned int newState) {
    state = newState;
    lastOperation = OperationNone;
    readPosition = 0;
    writePosition = 0;
}

char FileBase::readFromStream() {
    requireReadable();
    if (!fillReadBuffer())
        throw Read_EndOfFile("@file.read.end-of-file{Trying to read past end of file};",
                             sourceLine(__LINE__));
    linesReadBeforeLastRead = linesRead;
    return countLine(*cursor++);
}

bool FileBase::nothingLeftToRead() {
    return isReadable() && !fillReadBuffer();
}

bool FileBase::fillReadBuffer() {
    switchToReading();
    if (_atEnd())
        return false;
    if (!readBuffer)
        allocateReadBuffer();
    // Keep the last bytes delivered so that they can still be put back.
    char* const blockStart = readBuffer.get() + PutbackCapacity;
    // Up to PutbackCapacity of the bytes already delivered are kept, moved to just before the new
    // block.
    const std::size_t kept = std::min(static_cast<std::size_t>(cursor - retainedStart), PutbackCapacity);
    // memmove because source and destination can overlap inside the same allocation.
    std::memmove(blockStart - kept, cursor - kept, kept);
    retainedStart = blockStart - kept;
    cursor = limit = blockStart;
    FileData request{blockStart, ReadBlockSize, 0};
    _readBuffer(request);
    // A zero-byte delivery leaves cursor equal to limit and reports that nothing is left.
    limit = blockStart + request.delivered;
    return request.delivered != 0;
}

void FileBase::allocateReadBuffer() {
    // The nothrow form turns allocation failure into the library's own exception instead of
    // bad_alloc.
    readBuffer.reset(new (std::nothrow) char[PutbackCapacity + ReadBlockSize]);
    if (!readBuffer)
        throw Read_OutOfMemory("@out-of-memory{Out of memory};", sourceLine(__LINE__));
    retainedStart = cursor = limit = readBuffer.get() + PutbackCapacity;
}

bool FileBase::takeBuffered(std::string& out, std::size_t maxCount, std::optional<char> delimiter) {
    const std::size_t available = std::min(maxCount, unreadBytes());
    char* const end = cursor + available;
    // The search is limited to the bytes that may be taken, so a delimiter beyond maxCount is not
    // seen.
    char* const found = delimiter ? static_cast<char*>(std::memchr(cursor, *delimiter, available)) : nullptr;
    // The delimiter is consumed but left out of out; a newline delimiter is still counted as a
    // line.
    char* const consumedEnd = found ? found + 1 : end;
    out.append(cursor, found ? found : end);
    linesRead += static_cast<std::uint64_t>(std::count(cursor, consumedEnd, '\n'));
    cursor = consumedEnd;
    return found != nullptr;
}

bool FileBase::moveWithinBuffer(long long distance) {
    // Backwards only as far as put-back reaches, so that how far a forward-only stream can move
    // back does not depend on where its current block happens to start.
    const long long backwardLimit =
        std::max<long long>(retainedStart - cursor, -static_cast<long long>(PutbackCapacity));
    // Forward moves may reach limit exactly. For example, with 5 retained bytes before the cursor,
    // -5 is accepted and -6 goes to the stream.
    if (distance < backwardLimit || distance > limit - cursor)
        return false;
    cursor += distance;
    return true;
}

void FileBase::rememberPosition(unsigned long long position) {
    // A file open both ways keeps both positions in step after an explicit seek.
    if (isReadable())
        readPosition = position;
    if (isWritable())
        writePosition = position;
}

void FileBase::switchToReading() {
    if (lastOperation == OperationWrite) {
        writePosition = getCurBytePos();
        // In append mode reads resume where they stopped; otherwise reading continues at the point
        // writing reached.
        _setCurBytePos((state & StateAppend) != 0 ? readPosition : writePosition);
    }
    lastOperation = OperationRead;
}

void FileBase::switchToWriting() {
    if (lastOperation == OperationRead) {
        // The read position is taken before the buffer is dropped, and the drop makes the next
        // read refill from the stream.
        readPosition = getCurBytePos();
        discardReadBuffer();
        // Writes in append mode go back to the saved write position, other modes write at the
        // point reading reached.
        _setCurBytePos((state & StateAppend) != 0 ? writePosition : readPosition);
    }
    lastOperation = OperationWrite;
}

} // namespace ArdenoFilelib

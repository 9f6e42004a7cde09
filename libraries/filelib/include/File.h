// File: the file object callers use; picks the plain or the gzip implementation from the name.
#pragma once

#include "FileBase.h"

#include <memory>
#include <string>

namespace ArdenoFilelib {

/// Thin forwarding object: from its name it creates an inner BasicFile, or a ZFile when the text
/// after the last "." is "gz" in any letter case, and forwards every operation to it. Without a
/// name there is no inner object: reads throw Read_CannotRead, writes Write_CannotWrite, opening
/// Open_FileMustExist, and atEnd() is false. Destroying a File closes its inner object.
/// One thread at a time; nothing is locked.
class File : public FileBase {
public:
    ARDENO_EXCEPTION(SetName_AlreadySet);
    ARDENO_EXCEPTION(File_OutOfMemory);

    File();
    /// Throws File_OutOfMemory when the inner object cannot be created.
    explicit File(const std::string& name);
    ~File() override;

    std::string getName() const override;
    Unicode::UnicodeEncoding getEncoding() const override;
    unsigned int getState() const override;
    unsigned long long getCurBytePos() const override;
    std::uint64_t getNumLinesRead() const override;
    std::uint64_t getNumLinesReadBeforeLastRead() const override;
    /// Creates the inner object when there is none; otherwise throws SetName_AlreadySet.
    void setName(const std::string& newName) override;
    void setEncoding(Unicode::UnicodeEncoding newEncoding) override;

    void testEncoding() override;
    void writeBom() override;
    char read() override { return implementation().FileBase::read(); }
    unsigned int readUnicode() override;
    std::string read(std::size_t count) override;
    std::string readUntil(char delimiter) override;
    bool readUntil(std::string& out, char delimiter) override;

    void write(char byte) override;
    void writeUnicode(unsigned int codePoint) override;
    void write(const std::string& text) override;
    void write(const std::wstring& text) override;
    void write(const std::string& text, char terminator) override;
    void write(const std::wstring& text, unsigned int terminator) override;
    void writeLine(const std::string& text) override;
    void writeLine(const std::wstring& text) override;
    void flush() override;
    void writeBuffer(const char* data, std::size_t size) override;

    bool exists() const { return implementation().exists(); }
    unsigned long long getRawByteSize() const { return implementation().getRawByteSize(); }
    void openIn() { implementation().openIn(); }
    void openIn(Unicode::UnicodeEncoding newEncoding) { implementation().openIn(newEncoding); }
    void openOut() { implementation().openOut(); }
    void openOut(Unicode::UnicodeEncoding newEncoding) { implementation().openOut(newEncoding); }
    void openAppend() { implementation().openAppend(); }
    void openAppend(Unicode::UnicodeEncoding newEncoding) { implementation().openAppend(newEncoding); }
    void openReadWrite(int option) { implementation().openReadWrite(option); }
    void openReadWrite(int option, Unicode::UnicodeEncoding newEncoding) {
        implementation().openReadWrite(option, newEncoding);
    }
    bool atEnd() { return implementation().atEnd(); }
    bool readLine(std::string& out) { return implementation().readLine(out); }
    std::string_view buffered() const { return implementation().buffered(); }
    void skipBuffered(std::size_t count) { implementation().skipBuffered(count); }
    void setCurBytePos(unsigned long long position) { implementation().setCurBytePos(position); }
    void moveCurBytePos(long long delta) { implementation().moveCurBytePos(delta); }
    void close() { implementation().close(); }

protected:
    void _setCurBytePos(unsigned long long position) override;
    void _moveCurBytePos(long long delta) override;
    void _openIn() override;
    void _openOut() override;
    void _openAppend() override;
    void _openReadWrite(int option) override;
    void _close() override;
    void _readBuffer(FileData& request) override;
    void _putback(std::size_t count) override;
    bool _atEnd() const override;
    void _writeBuffer(const char* data, std::size_t size) override;
    void _flush() override;

private:
    // The inner object, or this object's own closed, nameless base, which answers every operation
    // as a file that cannot be read, written or positioned. The overriding operations call the
    // base's forms by their qualified names: the concrete files do not override them, and the call
    // to read() stays inline.
    FileBase& implementation() { return inner ? *inner : static_cast<FileBase&>(*this); }
    const FileBase& implementation() const { return inner ? *inner : static_cast<const FileBase&>(*this); }
    // Only opening reaches a primitive without an inner object; it fails as for a missing file.
    FileBase& innerFile() const;
    void createInner(const std::string& newName);

    std::unique_ptr<FileBase> inner;
};

} // namespace ArdenoFilelib

/*
 * Gives a file object that picks its real implementation from the name: a ZFile for names ending
 * in ".gz" (any case), a BasicFile otherwise, held in inner. The outer FileBase is built with an
 * empty name and keeps only the encoding chosen before a name exists. Public reads, writes and
 * state queries run FileBase's own code on the object implementation() returns. The underscore
 * stream primitives go to innerFile(), which throws until a name has been given.
 */
#include "File.h"

#include "BasicFile.h"
#include "Logger.h"
#include "ParamStream.h"
#include "StringTools.h"
#include "ZFile.h"

#include <new>

namespace ArdenoFilelib {

using ArdenoCorelib::Logger;
using ArdenoCorelib::ParamStream;
using ArdenoCorelib::StringTools;

namespace {

const char* const SourceName = "libraries/filelib/source/File";

std::string sourceLine(unsigned int line) {
    return Logger::formatSource(SourceName, line);
}

// Compares only the text after the last dot, lowercased: "log.GZ" is gzip, while "log.gz.bak" and
// a name without any dot are not.
bool isGzipName(const std::string& name) {
    const std::string::size_type dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string extension = name.substr(dot + 1);
    return StringTools::lower(extension) == "gz";
}

} // namespace

File::File() : FileBase(std::string()) {}

// The outer FileBase stays nameless; the name lives in the inner object created here.
File::File(const std::string& name) : FileBase(std::string()) {
    createInner(name);
}

File::~File() = default;

std::string File::getName() const {
    // The qualified call skips virtual dispatch, so it reads the stored base fields of the
    // implementation object rather than coming back into File's own override.
    return implementation().FileBase::getName();
}

Unicode::UnicodeEncoding File::getEncoding() const {
    return implementation().FileBase::getEncoding();
}

unsigned int File::getState() const {
    return implementation().FileBase::getState();
}

unsigned long long File::getCurBytePos() const {
    // Not routed through implementation(): without an inner file the position is reported as 0
    // instead of raising an error.
    return inner ? inner->getCurBytePos() : 0;
}

std::uint64_t File::getNumLinesRead() const {
    return implementation().FileBase::getNumLinesRead();
}

std::uint64_t File::getNumLinesReadBeforeLastRead() const {
    return implementation().FileBase::getNumLinesReadBeforeLastRead();
}

void File::setName(const std::string& newName) {
    // A name can be chosen only once, by this call or the naming constructor; a second call throws
    // and keeps the existing inner file.
    if (inner)
        throw SetName_AlreadySet(
            "@file.set-name.already-set{Trying to set file name \"%\" but \"%\" has already been set};",
            sourceLine(__LINE__), ParamStream() << newName << inner->getName());
    createInner(newName);
}

void File::setEncoding(Unicode::UnicodeEncoding newEncoding) {
    implementation().FileBase::setEncoding(newEncoding);
}

void File::testEncoding() {
    implementation().FileBase::testEncoding();
}

void File::writeBom() {
    implementation().FileBase::writeBom();
}

unsigned int File::readUnicode() {
    return implementation().FileBase::readUnicode();
}

std::string File::read(std::size_t count) {
    return implementation().FileBase::read(count);
}

std::string File::readUntil(char delimiter) {
    return implementation().FileBase::readUntil(delimiter);
}

bool File::readUntil(std::string& out, char delimiter) {
    return implementation().FileBase::readUntil(out, delimiter);
}

void File::write(char byte) {
    implementation().FileBase::write(byte);
}

void File::writeUnicode(unsigned int codePoint) {
    implementation().FileBase::writeUnicode(codePoint);
}

void File::write(const std::string& text) {
    implementation().FileBase::write(text);
}

void File::write(const std::wstring& text) {
    implementation().FileBase::write(text);
}

void File::write(const std::string& text, char terminator) {
    implementation().FileBase::write(text, terminator);
}

void File::write(const std::wstring& text, unsigned int terminator) {
    implementation().FileBase::write(text, terminator);
}

void File::writeLine(const std::string& text) {
    implementation().FileBase::writeLine(text);
}

void File::writeLine(const std::wstring& text) {
    implementation().FileBase::writeLine(text);
}

void File::flush() {
    implementation().FileBase::flush();
}

void File::writeBuffer(const char* data, std::size_t size) {
    implementation().FileBase::writeBuffer(data, size);
}

void File::_setCurBytePos(unsigned long long position) {
    innerFile()._setCurBytePos(position);
}

void File::_moveCurBytePos(long long delta) {
    innerFile()._moveCurBytePos(delta);
}

void File::_openIn() {
    innerFile()._openIn();
}

void File::_openOut() {
    innerFile()._openOut();
}

void File::_openAppend() {
    innerFile()._openAppend();
}

void File::_openReadWrite(int option) {
    innerFile()._openReadWrite(option);
}

void File::_close() {
    innerFile()._close();
}

void File::_readBuffer(FileData& request) {
    innerFile()._readBuffer(request);
}

void File::_putback(std::size_t count) {
    innerFile()._putback(count);
}

bool File::_atEnd() const {
    return innerFile()._atEnd();
}

void File::_writeBuffer(const char* data, std::size_t size) {
    innerFile()._writeBuffer(data, size);
}

void File::_flush() {
    innerFile()._flush();
}

FileBase& File::innerFile() const {
    // No name yet means there is no inner stream, so any primitive fails here with an empty file
    // name in the message.
    if (!inner)
        throw Open_FileMustExist("@file.open.file-must-exist{Trying to open non-existing file \"%\"};",
                                 sourceLine(__LINE__), ParamStream() << std::string());
    return *inner;
}

// Replacing inner destroys any earlier implementation object; setName prevents this once a name is
// set.
void File::createInner(const std::string& newName) {
    try {
        if (isGzipName(newName))
            inner = std::make_unique<ZFile>(newName);
        else
            inner = std::make_unique<BasicFile>(newName);
    } catch (const std::bad_alloc&) {
        // Only allocation failure is translated; other exceptions from the constructors of ZFile
        // or BasicFile propagate unchanged.
        throw File_OutOfMemory("@out-of-memory{Out of memory};", sourceLine(__LINE__));
    }
    // An encoding chosen before the name was known still applies.
    inner->setEncoding(FileBase::getEncoding());
}

} // namespace ArdenoFilelib

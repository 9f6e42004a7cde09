// Writing through File: text and lines, encodings and their marks, appending, read-write switching,
// positioning and write errors.
#include "File.h"

#include "FileTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using ArdenoFilelib::File;
using ArdenoFilelib::FileBase;
using ArdenoFilelib::Unicode;
using namespace FileTestSupport;

namespace {

// Each test gets its own scratch directory. dir is declared before path because members are built
// in declaration order and path is made from dir.
class FileWriteTest : public testing::Test {
protected:
    TemporaryDirectory dir;
    std::string path = dir / "out.txt";
};

// With no encoding given, openOut writes no mark, and a second character passed to write is
// appended after the text.
TEST_F(FileWriteTest, TextAndLinesAreWrittenAsGivenWithoutMarkByDefault) {
    File file(path);
    file.openOut();
    EXPECT_EQ(file.getState(), 5u);
    file.writeLine("root");
    file.writeLine("{");
    file.write("\tkey=value", '\n');
    file.write('}');
    file.write(std::string("\n"));
    file.close();
    EXPECT_EQ(file.getState(), 0u);
    EXPECT_EQ(readBytes(path), "root\n{\n\tkey=value\n}\n");
}

TEST_F(FileWriteTest, CodePointsRoundTripThroughEveryEncoding) {
    struct Case {
        Unicode::UnicodeEncoding encoding;
        std::string bytes;
    };
    const Case cases[] = {
        {Unicode::EncodingUtf8, "\xEF\xBB\xBF\x61\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\nz\n"},
        {Unicode::EncodingUtf16LittleEndian,
         std::string("\xFF\xFE\x61\0\xE9\0\xAC\x20\x3D\xD8\x00\xDE\n\0z\0\n\0", 18)},
        {Unicode::EncodingUtf16BigEndian,
         std::string("\xFE\xFF\0a\0\xE9\x20\xAC\xD8\x3D\xDE\x00\0\n\0z\0\n", 18)},
    };
    const std::wstring text = L"a\u00E9\u20AC\U0001F600\n";
    for (const Case& row : cases) {
        SCOPED_TRACE(row.encoding);
        {
            File file(path);
            file.openOut(row.encoding);
            file.write(text);
            file.writeLine(std::wstring(L"z"));
        }
        EXPECT_TRUE(readBytes(path) == row.bytes);
        File file(path);
        file.openIn();
        // openIn gets no encoding here, so the encoding must be recognised from the mark written
        // above.
        EXPECT_EQ(file.getEncoding(), row.encoding);
        std::vector<unsigned int> codePoints;
        while (!file.atEnd())
            codePoints.push_back(file.readUnicode());
        EXPECT_EQ(codePoints, (std::vector<unsigned int>{'a', 0xE9, 0x20AC, 0x1F600, '\n', 'z', '\n'}));
        // Two newlines were read, so two lines. The last read returned the second newline, so one
        // line had been counted before it.
        EXPECT_EQ(file.getNumLinesRead(), 2u);
        EXPECT_EQ(file.getNumLinesReadBeforeLastRead(), 1u);
    }
}

// Without an encoding each character takes one byte. 0xE9 fits and reads back as itself, while
// U+20AC does not fit and is written as a question mark.
TEST_F(FileWriteTest, SingleByteEncodingsTakeOneByteACharacter) {
    File out(path);
    out.openOut(Unicode::EncodingNone);
    out.write(std::wstring(L"\u00E9\u20AC"));
    out.writeUnicode('x');
    out.close();
    EXPECT_EQ(readBytes(path), "\xE9?x");
    File in(path);
    in.openIn();
    EXPECT_EQ(in.readUnicode(), 0xE9u);
}

TEST_F(FileWriteTest, MalformedSequencesDecodeToReplacementWithoutLosingTheNextCharacter) {
    struct Case {
        Unicode::UnicodeEncoding encoding;
        std::string bytes;
        std::vector<unsigned int> codePoints;
    };
    // Every row ends in a character that must survive the bad sequence before it. In UTF-16 a lone
    // high surrogate comes back as it stands rather than replaced. The literal is split so that A
    // is not read as part of the \xD8 escape.
    const Case cases[] = {
        {Unicode::EncodingUtf8, "\xC3(", {0xFFFD, '('}},
        {Unicode::EncodingUtf8, "\x80z", {0xFFFD, 'z'}},
        {Unicode::EncodingUtf8, "a\xE2\x82", {'a', 0xFFFD}},
        {Unicode::EncodingUtf16LittleEndian,
         std::string("\x00\xD8"
                     "A\0",
                     4),
         {0xD800, 'A'}},
        {Unicode::EncodingUtf16BigEndian, std::string("\xD8\x00\0A", 4), {0xD800, 'A'}},
    };
    for (const Case& row : cases) {
        writeBytes(path, row.bytes);
        File file(path);
        file.openIn(row.encoding);
        std::vector<unsigned int> codePoints;
        while (!file.atEnd())
            codePoints.push_back(file.readUnicode());
        EXPECT_EQ(codePoints, row.codePoints);
    }
}

// Appending to a file that already holds bytes adds no mark, while appending to a new file starts
// it with the mark.
TEST_F(FileWriteTest, AppendingWritesTheMarkOnlyIntoAnEmptyFile) {
    writeBytes(path, "ab");
    File existing(path);
    existing.openAppend(Unicode::EncodingUtf8);
    EXPECT_EQ(existing.getState(), 9u);
    existing.write("c");
    existing.close();
    EXPECT_EQ(readBytes(path), "abc");

    const std::string fresh = dir / "fresh.txt";
    File created(fresh);
    created.openAppend(Unicode::EncodingUtf8);
    created.write("c");
    created.close();
    EXPECT_EQ(readBytes(fresh), Unicode::getBom(Unicode::EncodingUtf8) + "c");
}

// Mode 0 keeps one position for reading and writing. After five bytes are read, the write
// overwrites the space at offset 5, and the next read starts after it.
TEST_F(FileWriteTest, SharedPositionReadWriteContinuesWhereTheOtherOperationStopped) {
    writeBytes(path, "hello world");
    File file(path);
    file.openReadWrite(0);
    EXPECT_EQ(file.getState(), 7u);
    EXPECT_EQ(file.read(5), "hello");
    file.write('_');
    EXPECT_EQ(readAll(file), "world");
    file.close();
    EXPECT_EQ(readBytes(path), "hello_world");
}

// The write lands at the end, but the read position stays after the a, so the rest reads as bcZ.
TEST_F(FileWriteTest, ReadAppendKeepsTheReadPositionWhileWritesGoToTheEnd) {
    writeBytes(path, "abc");
    File file(path);
    file.openReadWrite(FileBase::ReadWriteAppend);
    EXPECT_EQ(file.getState(), 11u);
    EXPECT_EQ(file.read(), 'a');
    file.write("Z");
    EXPECT_EQ(readAll(file), "bcZ");
    file.close();
    EXPECT_EQ(readBytes(path), "abcZ");
}

// The old content is dropped and the three-byte UTF-8 mark is written first, so offset 3 is where
// the new text begins.
TEST_F(FileWriteTest, TruncatingReadWriteStartsEmptyWithTheMark) {
    writeBytes(path, "old content");
    File file(path);
    file.openReadWrite(FileBase::ReadWriteTruncate, Unicode::EncodingUtf8);
    file.write("new");
    file.setCurBytePos(3);
    EXPECT_EQ(readAll(file), "new");
    file.close();
    EXPECT_EQ(readBytes(path), Unicode::getBom(Unicode::EncodingUtf8) + "new");
}

// Seeking fails while the file is closed. After reading at 200 KiB the position is 200 KiB + 1, so
// moving back 150 KiB lands on 50 KiB + 1. Reading that byte and stepping back 2 reaches 50 KiB.
TEST_F(FileWriteTest, PositionsMoveAnywhereInAPlainFile) {
    const std::string content = sampleText(300 * 1024);
    writeBytes(path, content);
    File file(path);
    EXPECT_THROW(file.setCurBytePos(1), FileBase::SetBytePos_FileClosed);
    EXPECT_THROW(file.moveCurBytePos(1), FileBase::SetBytePos_FileClosed);
    file.openIn();
    EXPECT_EQ(file.getCurBytePos(), 0u);
    file.setCurBytePos(200 * 1024);
    EXPECT_EQ(file.read(), content[200 * 1024]);
    file.moveCurBytePos(-150 * 1024);
    EXPECT_EQ(file.getCurBytePos(), 50u * 1024 + 1);
    EXPECT_EQ(file.read(), content[50 * 1024 + 1]);
    file.moveCurBytePos(-2);
    EXPECT_EQ(file.read(), content[50 * 1024]);
    file.setCurBytePos(content.size() - 1);
    EXPECT_EQ(file.read(), content.back());
    EXPECT_TRUE(file.atEnd());
}

// /dev/full accepts buffered writes but fails once they reach the device, so the errors come from
// flush and then from close. The failed close still leaves the file closed, and closing again
// throws nothing.
TEST_F(FileWriteTest, FailuresOfTheDeviceSurfaceAsWriteAndCloseFailures) {
    File full("/dev/full");
    full.openOut();
    full.write("lost");
    EXPECT_THROW(full.flush(), FileBase::Write_Failure);
    full.write("lost again");
    EXPECT_THROW(full.close(), FileBase::Close_Failure);
    EXPECT_EQ(full.getState(), 0u);
    full.close();
}

// The failed open reports the path, the mode and errno, and leaves the file unusable for writing.
TEST_F(FileWriteTest, OpeningForOutputInAMissingDirectoryNamesTheError) {
    const std::string missing = dir / "no/such.txt";
    File file(missing);
    try {
        file.openOut();
        FAIL() << "opened";
    } catch (const FileBase::Open_Failure& error) {
        EXPECT_EQ(error.getFullMessage(false),
                  "Failed to open \"" + missing + "\" (out, errno=2=No such file or directory)");
    }
    EXPECT_THROW(file.write("x"), FileBase::Write_CannotWrite);
}

} // namespace

// Reading through File: byte-order marks, line counts, end of data, FIFOs, truncation and errors.
#include "File.h"

#include "BasicFile.h"
#include "FileTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using ArdenoFilelib::File;
using ArdenoFilelib::FileBase;
using ArdenoFilelib::Unicode;
using namespace FileTestSupport;
using testing::HasSubstr;

namespace {

// Tests reading through File: each case writes bytes into a fresh temporary directory, opens them
// with openIn and checks what the reader reports and delivers. The byte-order-mark table goes
// through openAndReadAll for plain files, gzip archives and FIFO-fed copies of both. For each it
// records the encoding, end state and line count right after opening, then drains the rest with
// readAll. Other tests cover line counting across single-byte, bulk, buffered-span and readLine
// reads, the end of data and truncation, error types and messages for missing, unreadable or
// unopened files, gzip chosen by name, the name and encoding setters, and size and existence
// queries.
enum class Source { Plain, Gzip, Fifo, GzipFifo };

// Label for SCOPED_TRACE, so that a failing row names its source; the default branch covers
// GzipFifo.
const char* sourceName(Source source) {
    switch (source) {
    case Source::Plain:
        return "plain";
    case Source::Gzip:
        return "gzip";
    case Source::Fifo:
        return "fifo";
    default:
        return "gzip fifo";
    }
}

// What File reports right after openIn, before any byte is consumed, plus every byte read
// afterwards. The first three fields show what mark detection left behind.
struct Opened {
    Unicode::UnicodeEncoding encoding;
    bool atEndAfterOpen;
    std::uint64_t linesAfterOpen;
    std::string bytes;
};

// Opens the content as a plain file, an archive made by gzip, or either of them fed through a
// FIFO, and reads it all.
Opened openAndReadAll(const TemporaryDirectory& dir, Source source, const std::string& content) {
    const std::string plainPath = dir / "content.txt";
    const std::string archivePath = dir / "content.txt.gz";
    writeBytes(plainPath, content);
    // GzipFifo also compresses first: the FIFO is fed the archive bytes, so the reader must
    // decompress a stream it cannot seek back in.
    const bool gzip = source == Source::Gzip || source == Source::GzipFifo;
    if (gzip) {
        // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function
        // that returns a value; a failed gzip still lets the read go on and fail there.
        EXPECT_TRUE(gzipWithCommand(plainPath, archivePath));
    }
    std::string path = gzip ? archivePath : plainPath;
    std::unique_ptr<FifoWriter> fifo;
    if (source == Source::Fifo || source == Source::GzipFifo) {
        // The FIFO name keeps a .gz ending for the gzip sources, because File picks gzip reading
        // from the name alone, as NameDecidesBetweenPlainAndGzipReading shows.
        const std::string fifoPath = dir / (gzip ? "content.fifo.gz" : "content.fifo");
        // The writer thread blocks in open until File opens the FIFO for reading. The unique_ptr
        // keeps it alive until this function returns, which is after the whole content has been
        // read.
        fifo = std::make_unique<FifoWriter>(fifoPath, readBytes(path));
        path = fifoPath;
    }
    File file(path);
    file.openIn();
    // Encoding, end state and line count are taken before readAll, since draining would change the
    // last two.
    Opened opened{file.getEncoding(), file.atEnd(), file.getNumLinesRead(), {}};
    opened.bytes = readAll(file);
    return opened;
}

class FileTest : public testing::Test {
protected:
    TemporaryDirectory dir;
};

TEST_F(FileTest, ByteOrderMarksAreDetectedAndOtherBytesPutBackForEverySource) {
    struct Case {
        const char* label;
        std::string content;
        Unicode::UnicodeEncoding encoding;
        std::string readAfterOpen;
    };
    const std::string utf8Mark = "\xEF\xBB\xBF";
    const std::string markStart = "\xEF";
    // About 300 KiB, so the content spans several read blocks and the bytes put back after mark
    // detection must join the following blocks without loss or repetition.
    const std::string large = sampleText(300 * 1024);
    // readAfterOpen is what reading must yield: a recognised mark is consumed and anything else is
    // put back. Too few bytes to decide (empty, a lone FF, EF BB at the end) leave the encoding
    // Undetermined. A byte that breaks a mark, as 41 after EF does, gives None.
    const Case cases[] = {
        {"UTF-8 mark", utf8Mark + "abc", Unicode::EncodingUtf8, "abc"},
        {"UTF-16LE mark", std::string("\xFF\xFE\x61\0", 4), Unicode::EncodingUtf16LittleEndian,
         std::string("a\0", 2)},
        {"UTF-16BE mark", std::string("\xFE\xFF\0a", 4), Unicode::EncodingUtf16BigEndian,
         std::string("\0a", 2)},
        {"mark only", utf8Mark, Unicode::EncodingUtf8, ""},
        {"partial mark EF 41", markStart + "Abc", Unicode::EncodingNone, markStart + "Abc"},
        {"partial mark EF BB at the end", "\xEF\xBB", Unicode::EncodingUndetermined, "\xEF\xBB"},
        {"single FF", "\xFF", Unicode::EncodingUndetermined, "\xFF"},
        {"no mark", "root\n{\n}\n", Unicode::EncodingNone, "root\n{\n}\n"},
        {"empty", "", Unicode::EncodingUndetermined, ""},
        {"partial mark before several blocks", markStart + large, Unicode::EncodingNone, markStart + large},
        {"UTF-8 mark before several blocks", utf8Mark + large, Unicode::EncodingUtf8, large},
    };
    // Every row runs for all four sources, so gzip decompression and the non-seekable FIFOs must
    // put back exactly the bytes a plain file does.
    for (const Source source : {Source::Plain, Source::Gzip, Source::Fifo, Source::GzipFifo}) {
        for (const Case& row : cases) {
            SCOPED_TRACE(std::string(sourceName(source)) + ": " + row.label);
            const Opened opened = openAndReadAll(dir, source, row.content);
            EXPECT_EQ(opened.encoding, row.encoding);
            // atEnd right after opening must be true exactly when nothing is left to read, as for
            // the lone UTF-8 mark and the empty file.
            EXPECT_EQ(opened.atEndAfterOpen, row.readAfterOpen.empty());
            EXPECT_EQ(opened.linesAfterOpen, 0u);
            // Checked with EXPECT_TRUE, so that a mismatch on the large rows reports only the size
            // instead of printing both strings.
            EXPECT_TRUE(opened.bytes == row.readAfterOpen) << "read " << opened.bytes.size() << " bytes";
        }
    }
}

// At the end the read methods differ: the single-byte read and readUntil throw Read_EndOfFile,
// readLine returns false and read(10) returns an empty string.
TEST_F(FileTest, EmptyFileIsAtEndAndRefusesEveryRead) {
    const std::string path = dir / "empty";
    writeBytes(path, "");
    File file(path);
    file.openIn();
    EXPECT_TRUE(file.atEnd());
    EXPECT_EQ(file.getEncoding(), Unicode::EncodingUndetermined);
    EXPECT_THROW(file.read(), FileBase::Read_EndOfFile);
    EXPECT_THROW(file.readUntil('\n'), FileBase::Read_EndOfFile);
    std::string line;
    EXPECT_FALSE(file.readLine(line));
    EXPECT_EQ(file.read(10), "");
}

TEST_F(FileTest, ReadPastEndThrowsTheEndOfFileTemplate) {
    const std::string path = dir / "one";
    writeBytes(path, "x");
    File file(path);
    file.openIn();
    EXPECT_EQ(file.read(), 'x');
    try {
        (void)file.read();
        FAIL() << "no exception";
    } catch (const FileBase::Read_EndOfFile& error) {
        EXPECT_EQ(error.typeName, "Read_EndOfFile");
        // The message is compared in its raw template form with key and default text; the type
        // name and the location are checked separately.
        EXPECT_EQ(error.message, "@file.read.end-of-file{Trying to read past end of file};");
        EXPECT_THAT(error.getLocations(), HasSubstr("file=\"FileBase\""));
    }
}

// The count rises when a line feed is delivered, not when the next line starts: after 'a' and '\n'
// it is 1. getNumLinesReadBeforeLastRead gives the count as it was before the latest read.
TEST_F(FileTest, LinesAreCountedPerDeliveredLineFeed) {
    const std::string path = dir / "lines";
    writeBytes(path, "a\nb");
    File file(path);
    file.openIn();
    EXPECT_EQ(file.read(), 'a');
    EXPECT_EQ(file.getNumLinesRead(), 0u);
    EXPECT_EQ(file.read(), '\n');
    EXPECT_EQ(file.getNumLinesRead(), 1u);
    EXPECT_EQ(file.getNumLinesReadBeforeLastRead(), 0u);
    EXPECT_EQ(file.read(), 'b');
    EXPECT_EQ(file.getNumLinesRead(), 1u);
    EXPECT_EQ(file.getNumLinesReadBeforeLastRead(), 1u);
    EXPECT_TRUE(file.atEnd());
    file.close();
    // close resets the count to zero.
    EXPECT_EQ(file.getNumLinesRead(), 0u);
}

// A leading line feed, alone or after a broken mark, is taken in during mark detection and put
// back. It must be counted only when delivered, so both contents give 0 after opening and 2 after
// reading.
TEST_F(FileTest, LineFeedsPutBackAfterMarkDetectionAreNotCounted) {
    for (const std::string content : {"\nx\n", "\xEF\nx\n"}) {
        const std::string path = dir / "leading-newline";
        writeBytes(path, content);
        File file(path);
        file.openIn();
        EXPECT_EQ(file.getNumLinesRead(), 0u);
        EXPECT_EQ(readAll(file), content);
        EXPECT_EQ(file.getNumLinesRead(), 2u);
    }
}

// A single-byte read, then a 200 KiB bulk read, then readLine to the end, so each kind of read
// meets block boundaries and all of them must add up to one line count.
TEST_F(FileTest, BulkReadsCountLinesAndMixWithSingleBytes) {
    const std::string content = sampleText(400 * 1024);
    const std::string path = dir / "bulk";
    writeBytes(path, content);
    File file(path);
    file.openIn();
    std::string collected(1, file.read());
    collected += file.read(200 * 1024);
    std::string line;
    while (file.readLine(line)) {
        collected += line + '\n';
        line.clear();
    }
    // Only the prefix is compared, because the loop appends a line feed after the last line even
    // when the content does not end in one.
    EXPECT_EQ(collected.substr(0, content.size()), content);
    EXPECT_EQ(file.getNumLinesRead(),
              static_cast<std::uint64_t>(std::count(content.begin(), content.end(), '\n')));
}

TEST_F(FileTest, BufferedBytesAreScannedInPlaceAndSkippedAsRead) {
    const std::string path = dir / "spans";
    writeBytes(path, "ab\ncd\n\nef");
    File file(path);
    EXPECT_TRUE(file.buffered().empty()) << "nothing is buffered before opening";
    file.openIn();
    // The whole 9-byte content is shown by buffered without being consumed.
    EXPECT_EQ(file.buffered(), "ab\ncd\n\nef");
    // Skipping "ab\nc" counts its one line feed.
    file.skipBuffered(4);
    EXPECT_EQ(file.getNumLinesRead(), 1u);
    EXPECT_EQ(file.read(), 'd');
    // Skipping more than is buffered stops at the end: the remaining "\n\nef" adds two line feeds,
    // so 1 + 2 = 3.
    file.skipBuffered(100);
    EXPECT_EQ(file.getNumLinesRead(), 3u);
    EXPECT_TRUE(file.buffered().empty());
    EXPECT_TRUE(file.atEnd());
}

TEST_F(FileTest, ReadUntilConsumesTheDelimiterAndStopsAtTheEnd) {
    const std::string path = dir / "fields";
    writeBytes(path, "key=value;last");
    File file(path);
    file.openIn();
    EXPECT_EQ(file.readUntil('='), "key");
    EXPECT_EQ(file.readUntil(';'), "value");
    std::string rest = ">";
    // The appending overload adds to rest and returns true while anything was read, even without a
    // delimiter; at the end it returns false and leaves rest unchanged.
    EXPECT_TRUE(file.readUntil(rest, ';'));
    EXPECT_EQ(rest, ">last");
    EXPECT_FALSE(file.readUntil(rest, ';'));
    EXPECT_EQ(rest, ">last");
}

TEST_F(FileTest, MissingPathOrDirectoryMustExist) {
    // A missing name, a directory and the empty name all count as not existing, so openIn throws
    // Open_FileMustExist for each of them.
    for (const std::string& path : {dir / "missing", dir.path, std::string()}) {
        File file(path);
        EXPECT_FALSE(file.exists());
        try {
            file.openIn();
            FAIL() << "opened " << path;
        } catch (const FileBase::Open_FileMustExist& error) {
            EXPECT_EQ(error.getFullMessage(false), "Trying to open non-existing file \"" + path + "\"");
        }
        // A failed open leaves getState at 0.
        EXPECT_EQ(file.getState(), 0u);
    }
}

TEST_F(FileTest, FileWithoutReadPermissionFailsToOpen) {
    // The directory is opened to other users because the root branch below tries the file as
    // another user.
    ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
    const std::string path = dir / "secret";
    writeBytes(path, "hidden");
    // Write-only for its owner, so opening for reading fails with a permission error for anyone
    // but root.
    ASSERT_EQ(::chmod(path.c_str(), 0200), 0);
    const auto tryToRead = [&path] {
        File file(path);
        try {
            file.openIn();
        } catch (const FileBase::Open_Failure& error) {
            return error.getFullMessage(true);
        }
        return std::string("opened");
    };
    const std::string expected =
        "Open_Failure: Failed to open \"" + path + "\" (in, errno=13=Permission denied)";
    if (::geteuid() != 0) {
        EXPECT_EQ(tryToRead(), expected);
        return;
    }
    // Root passes every permission check, so the attempt is made by "nobody" in a forked child,
    // which leaves without running destructors: the directory stays the parent's to remove.
    EXPECT_EXIT(
        {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(2);
            const std::string outcome = tryToRead();
            std::fputs(outcome.c_str(), stderr);
            ::_exit(outcome == expected ? 0 : 1);
        },
        testing::ExitedWithCode(0), "Permission denied");
}

TEST_F(FileTest, TruncationByAnotherWriterEndsTheData) {
    const std::string content = sampleText(1024 * 1024);
    const std::string path = dir / "shrinking";
    writeBytes(path, content);
    File file(path);
    file.openIn();
    std::string delivered(1, file.read());
    // The file is cut to 100 bytes after the first read. Bytes already buffered may still arrive,
    // but delivery must end early and be a prefix of the original.
    ASSERT_EQ(::truncate(path.c_str(), 100), 0);
    delivered += readAll(file);
    EXPECT_THROW(file.read(), FileBase::Read_EndOfFile);
    EXPECT_LT(delivered.size(), content.size());
    EXPECT_EQ(delivered, content.substr(0, delivered.size()));
}

TEST_F(FileTest, ReadingRefusedWhenNotOpenForReading) {
    File unnamed;
    // atEnd is false for a file not open for reading: it does not report end of data, while every
    // read throws Read_CannotRead.
    EXPECT_FALSE(unnamed.atEnd());
    EXPECT_THROW(unnamed.read(), FileBase::Read_CannotRead);
    EXPECT_THROW(unnamed.read(3), FileBase::Read_CannotRead);
    EXPECT_THROW(unnamed.readUnicode(), FileBase::Read_CannotRead);
    // An unnamed File cannot be opened either way and raises the same error as a missing path.
    EXPECT_THROW(unnamed.openIn(), FileBase::Open_FileMustExist);
    EXPECT_THROW(unnamed.openOut(), FileBase::Open_FileMustExist);
    EXPECT_THROW(unnamed.write("x"), FileBase::Write_CannotWrite);

    const std::string path = dir / "written";
    File output(path);
    output.openOut();
    EXPECT_FALSE(output.atEnd());
    EXPECT_THROW(output.read(), FileBase::Read_CannotRead);
    std::string line;
    EXPECT_THROW(output.readLine(line), FileBase::Read_CannotRead);
    output.close();
    // After close, reading is refused again.
    EXPECT_THROW(output.read(), FileBase::Read_CannotRead);
}

TEST_F(FileTest, NameDecidesBetweenPlainAndGzipReading) {
    const std::string plainPath = dir / "text";
    writeBytes(plainPath, "root\n{\n}\n");
    const std::string archive = dir / "text.gz";
    ASSERT_TRUE(gzipWithCommand(plainPath, archive));
    const std::string compressed = readBytes(archive);
    struct Case {
        std::string name;
        std::string expected;
    };
    // Only a .gz ending, in any letter case, turns on decompression; every other name, .gzip
    // included, returns the archive bytes unchanged.
    const Case cases[] = {
        {"a.gz", "root\n{\n}\n"},    {"a.GZ", "root\n{\n}\n"}, {"a.Gz", "root\n{\n}\n"},
        {"noextension", compressed}, {"a.gzip", compressed},   {"a.tar", compressed},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string path = dir / row.name;
        writeBytes(path, compressed);
        File file(path);
        file.openIn();
        EXPECT_TRUE(readAll(file) == row.expected);
    }
}

TEST_F(FileTest, NameCanBeSetOnceAndNotWhileOpen) {
    const std::string path = dir / "named";
    writeBytes(path, "abc");
    File file;
    EXPECT_EQ(file.getName(), "");
    // File accepts a name once; a second setName throws SetName_AlreadySet even though the file
    // was never opened.
    file.setName(path);
    EXPECT_EQ(file.getName(), path);
    try {
        file.setName("other");
        FAIL() << "renamed";
    } catch (const File::SetName_AlreadySet& error) {
        EXPECT_EQ(error.getFullMessage(false),
                  "Trying to set file name \"other\" but \"" + path + "\" has already been set");
    }
    // BasicFile allows renaming, but only while closed, and it refuses both setName and
    // setEncoding while open.
    ArdenoFilelib::BasicFile basic(path);
    basic.openIn();
    EXPECT_THROW(basic.setName("other"), FileBase::SetName_FileOpen);
    EXPECT_THROW(basic.setEncoding(Unicode::EncodingUtf8), FileBase::SetEncoding_FileOpen);
    basic.close();
    basic.setName(path + "2");
    EXPECT_EQ(basic.getName(), path + "2");
}

// An encoding set before opening turns mark detection off, so the UTF-8 mark is delivered as
// ordinary bytes.
TEST_F(FileTest, ExplicitEncodingSkipsMarkDetection) {
    const std::string path = dir / "explicit";
    writeBytes(path, "\xEF\xBB\xBFz");
    File file;
    file.setEncoding(Unicode::EncodingNone);
    file.setName(path);
    file.openIn();
    EXPECT_EQ(file.getEncoding(), Unicode::EncodingNone);
    EXPECT_EQ(readAll(file), "\xEF\xBB\xBFz");
}

TEST_F(FileTest, SizeAndExistenceLookAtThePathItself) {
    const std::string path = dir / "sized";
    writeBytes(path, "12345");
    const std::string link = dir / "link";
    // The link points at the test directory itself.
    ASSERT_EQ(::symlink(dir.path.c_str(), link.c_str()), 0);
    EXPECT_EQ(File(path).getRawByteSize(), 5u);
    // A missing file reports size 0 instead of throwing.
    EXPECT_EQ(File(dir / "missing").getRawByteSize(), 0u);
    EXPECT_TRUE(File(link).exists()) << "a link to a directory is not itself a directory";
    EXPECT_FALSE(File(dir.path).exists());
}

} // namespace

// The gzip implementation: archives of the gzip program, writing, forward-only positions and
// broken archives.
#include "ZFile.h"

#include "File.h"
#include "FileTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

using ArdenoFilelib::File;
using ArdenoFilelib::FileBase;
using ArdenoFilelib::Unicode;
using ArdenoFilelib::ZFile;
using namespace FileTestSupport;

namespace {

// Each test gets its own temporary directory with fixed paths for the plain sample and its
// archive.
class ZFileTest : public testing::Test {
protected:
    // A sample text and its archive, made by the gzip program.
    void makeArchive(std::size_t size) {
        content = sampleText(size);
        writeBytes(plainPath, content);
        // The archive comes from the gzip program, so reading is checked against an independent
        // encoder.
        ASSERT_TRUE(gzipWithCommand(plainPath, archivePath));
    }

    TemporaryDirectory dir;
    std::string plainPath = dir / "sample.txt";
    std::string archivePath = dir / "sample.txt.gz";
    std::string content;
};

TEST_F(ZFileTest, ArchiveReadsByteForByteLikeThePlainFile) {
    // One byte more than a whole number of mebibytes, so the data does not end on a round
    // boundary.
    makeArchive(1024 * 1024 + 17);
    File plain(plainPath);
    plain.openIn();
    File archive(archivePath);
    archive.openIn();
    std::string fromPlain;
    std::string fromArchive;
    // The loop stops when either file ends; the two atEnd checks after it show they end together.
    while (!plain.atEnd() && !archive.atEnd()) {
        fromPlain += plain.read();
        fromArchive += archive.read();
    }
    EXPECT_TRUE(plain.atEnd());
    EXPECT_TRUE(archive.atEnd());
    EXPECT_TRUE(fromArchive == content);
    EXPECT_TRUE(fromPlain == fromArchive);
    EXPECT_EQ(archive.getNumLinesRead(), plain.getNumLinesRead());
    // The position counts uncompressed bytes.
    EXPECT_EQ(archive.getCurBytePos(), content.size());
}

TEST_F(ZFileTest, ConcatenatedMembersReadAsOneText) {
    makeArchive(1000);
    const std::string twice = dir / "twice.gz";
    // Two complete gzip members back to back; the reader must carry on past the first member's
    // end.
    writeBytes(twice, readBytes(archivePath) + readBytes(archivePath));
    File file(twice);
    file.openIn();
    EXPECT_TRUE(readAll(file) == content + content);
}

TEST_F(ZFileTest, WrittenArchiveUnpacksWithGzip) {
    File file(archivePath);
    file.openOut(Unicode::EncodingUtf8);
    const std::string text = sampleText(200 * 1024);
    file.write(text);
    // A flush in the middle of the stream must still leave one archive that gzip unpacks.
    file.flush();
    file.writeLine("end");
    file.close();
    ASSERT_TRUE(gunzipWithCommand(archivePath, plainPath));
    // A UTF-8 byte order mark leads the output, and writeLine adds "\n".
    EXPECT_TRUE(readBytes(plainPath) == "\xEF\xBB\xBF" + text + "end\n");
}

TEST_F(ZFileTest, AppendingAndReadWriteAreNotSupported) {
    makeArchive(10);
    File file(archivePath);
    try {
        file.openAppend();
        FAIL() << "opened for appending";
    } catch (const FileBase::Open_NotSupported& error) {
        EXPECT_EQ(error.getFullMessage(false),
                  "Trying to do a \"openAppend\" on ZFile - which does not support it");
    }
    EXPECT_THROW(file.openReadWrite(0), FileBase::Open_NotSupported);
    // The state stays 0 after both refused opens.
    EXPECT_EQ(file.getState(), 0u);
}

TEST_F(ZFileTest, MovesBackOnlyAsFarAsPutBackReaches) {
    makeArchive(400 * 1024);
    // Ten bytes past the first block, so the first block has been read completely.
    const std::size_t pastBlock = FileBase::ReadBlockSize + 10;
    ZFile file(archivePath);
    file.openIn();
    EXPECT_EQ(file.read(pastBlock).size(), pastBlock);
    // Moving back exactly PutbackCapacity bytes is allowed, and the next read gives the byte at
    // pastBlock minus that capacity.
    file.moveCurBytePos(-static_cast<long long>(FileBase::PutbackCapacity));
    EXPECT_EQ(file.read(), content[pastBlock - FileBase::PutbackCapacity]);
    try {
        file.setCurBytePos(10);
        FAIL() << "moved back";
    } catch (const FileBase::SetBytePos_NegativeMove& error) {
        EXPECT_EQ(error.getFullMessage(false),
                  "Failed to set position = 10 because negative moves are not supported by ZFile");
    }
    EXPECT_EQ(file.read(), content[pastBlock - FileBase::PutbackCapacity + 1])
        << "a refused move changes nothing";
    EXPECT_THROW(file.moveCurBytePos(-1000), FileBase::SetBytePos_NegativeMove);
    // Forward moves are allowed, to an absolute position as well.
    file.setCurBytePos(300 * 1024);
    EXPECT_EQ(file.read(), content[300 * 1024]);
    file.moveCurBytePos(1000);
    // 300 KiB, plus one byte read, plus 1000 moved, gives 300 KiB + 1001.
    EXPECT_EQ(file.getCurBytePos(), 300u * 1024 + 1001);
    EXPECT_EQ(file.read(), content[300 * 1024 + 1001]);
    // One byte beyond put-back's reach is refused.
    EXPECT_THROW(file.moveCurBytePos(-static_cast<long long>(FileBase::PutbackCapacity) - 1),
                 FileBase::SetBytePos_NegativeMove)
        << "the block holds these bytes, but put-back does not reach them";
}

TEST_F(ZFileTest, BrokenArchivesEndInReadFailure) {
    makeArchive(1024 * 1024);
    const std::string compressed = readBytes(archivePath);
    std::string corrupt = compressed;
    for (std::size_t index = compressed.size() / 2; index < compressed.size() / 2 + 64; ++index)
        corrupt[index] = static_cast<char>(~corrupt[index]);
    // The first half, a middle run of 64 inverted bytes, and the whole archive without its last 12
    // bytes.
    const std::string cases[] = {compressed.substr(0, compressed.size() / 2), corrupt,
                                 compressed.substr(0, compressed.size() - 12)};
    for (const std::string& broken : cases) {
        // The size tells the three cases apart in a failure.
        SCOPED_TRACE(broken.size());
        const std::string path = dir / "broken.gz";
        writeBytes(path, broken);
        File file(path);
        file.openIn();
        EXPECT_THROW(readAll(file), FileBase::Read_Failure);
    }
}

TEST_F(ZFileTest, TruncationWhileReadingEndsInReadFailure) {
    makeArchive(4 * 1024 * 1024);
    File file(archivePath);
    file.openIn();
    EXPECT_EQ(file.read(), content[0]);
    // The archive is cut to 1000 bytes under the open reader after its first byte, so a later read
    // must reach the missing data and fail.
    ASSERT_EQ(::truncate(archivePath.c_str(), 1000), 0);
    EXPECT_THROW(readAll(file), FileBase::Read_Failure);
}

} // namespace

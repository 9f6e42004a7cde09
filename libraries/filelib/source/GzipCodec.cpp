// GzipCodec: gzip compression of whole texts in memory.
#include "GzipCodec.h"

#include <zlib.h>

#include <new>

#include "Logger.h"
#include "ParamStream.h"

using namespace ArdenoCorelib;

namespace ArdenoFilelib {

namespace {

const char* const SourceName = "libraries/filelib/source/GzipCodec";
// zlib's window bits with 16 added: a gzip header and trailer instead of zlib's own.
constexpr int GzipWindowBits = 15 + 16;
// Output grows by this much per zlib call and is trimmed back to what the call wrote, so a large
// text takes several rounds.
constexpr std::size_t ChunkSize = 64 * 1024;

// zlib may leave its message null, so a null cause is reported as damaged data.
[[noreturn]] void throwDecompressFailed(const char* cause) {
    throw GzipCodec::Decompress_Failed("@gzip-codec.decompress.failed{Cannot decompress gzip data (%)};",
                                       Logger::formatSource(SourceName, __LINE__),
                                       ParamStream() << (cause != nullptr ? cause : "damaged data"));
}

// Ends a zlib stream whichever way its use ends.
template <int (*End)(z_stream*)> class StreamEnd {
public:
    // Holds the stream by reference, so the z_stream must outlive this guard. The guard is built
    // right after init succeeds, so every later throw or return still ends the stream.
    explicit StreamEnd(z_stream& stream) : stream(stream) {}
    StreamEnd(const StreamEnd&) = delete;
    StreamEnd& operator=(const StreamEnd&) = delete;
    ~StreamEnd() { End(&stream); }

private:
    z_stream& stream;
};

// zlib's input pointer is not const, though zlib only reads through it.
Bytef* input(const std::string& bytes) {
    return reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
}

// Appends what the stream produces into a fresh chunk of out and returns zlib's answer.
template <int (*Step)(z_stream*, int)> int produce(z_stream& stream, std::string& out, int flush) {
    // Grows out by one chunk, lets the step write into the new tail, then trims the tail to the
    // bytes written. For example, 70000 bytes over two calls append 65536, then 4464.
    const std::size_t before = out.size();
    out.resize(before + ChunkSize);
    stream.next_out = reinterpret_cast<Bytef*>(&out[before]);
    stream.avail_out = static_cast<uInt>(ChunkSize);
    const int result = Step(&stream, flush);
    out.resize(before + ChunkSize - stream.avail_out);
    return result;
}

} // namespace

// Only the two gzip magic bytes are checked, so any buffer starting with them counts, and a buffer
// shorter than two bytes never does.
bool GzipCodec::isCompressed(const std::string& bytes) {
    return bytes.size() >= 2 && bytes[0] == '\x1f' && bytes[1] == '\x8b';
}

std::string GzipCodec::compress(const std::string& text) {
    z_stream stream{};
    // Any setup failure is reported as a memory shortage.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, GzipWindowBits, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        throw std::bad_alloc();
    }
    const StreamEnd<deflateEnd> end(stream);
    stream.next_in = input(text);
    stream.avail_in = static_cast<uInt>(text.size());
    std::string out;
    int result = Z_OK;
    // Z_FINISH is repeated until deflate reports Z_STREAM_END. Each round that fills its chunk
    // returns Z_OK and asks for another, and even empty text yields a header and trailer.
    while (result != Z_STREAM_END) {
        result = produce<deflate>(stream, out, Z_FINISH);
        if (result == Z_MEM_ERROR) {
            throw std::bad_alloc();
        }
    }
    return out;
}

std::string GzipCodec::decompress(const std::string& bytes) {
    z_stream stream{};
    if (inflateInit2(&stream, GzipWindowBits) != Z_OK) {
        throw std::bad_alloc();
    }
    const StreamEnd<inflateEnd> end(stream);
    stream.next_in = input(bytes);
    stream.avail_in = static_cast<uInt>(bytes.size());
    std::string out;
    for (;;) {
        const int result = produce<inflate>(stream, out, Z_NO_FLUSH);
        if (result == Z_MEM_ERROR) {
            throw std::bad_alloc();
        }
        // A member ending exactly at the end of the input finishes the call. Leftover input is
        // taken as a further gzip member.
        if (result == Z_STREAM_END) {
            if (stream.avail_in == 0) {
                return out;
            }
            inflateReset(&stream); // the next member of a concatenated file
        } else if (result == Z_BUF_ERROR && stream.avail_in == 0) {
            // Z_BUF_ERROR with all input consumed means inflate wants more bytes than there are,
            // so the data is cut short.
            throwDecompressFailed("the data ends before the stream does");
        } else if (result != Z_OK) {
            throwDecompressFailed(stream.msg);
        }
    }
}

} // namespace ArdenoFilelib

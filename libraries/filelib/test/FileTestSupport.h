// Temporary directories, sample texts, gzip archives and FIFOs for the file tests.
#pragma once

#include "File.h"
#include "TemporaryDirectory.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace FileTestSupport {

inline void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Compresses with the gzip program itself, so that the reader is checked against real archives.
[[nodiscard]] inline bool gzipWithCommand(const std::string& plainPath, const std::string& gzipPath) {
    return std::system(("gzip -c '" + plainPath + "' > '" + gzipPath + "'").c_str()) == 0;
}

[[nodiscard]] inline bool gunzipWithCommand(const std::string& gzipPath, const std::string& plainPath) {
    return std::system(("gzip -dc '" + gzipPath + "' > '" + plainPath + "'").c_str()) == 0;
}

/// Deterministic text shaped like a configuration file: short lines of names and values.
inline std::string sampleText(std::size_t size) {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789 ={}_.-\t";
    std::string text;
    text.reserve(size);
    unsigned int seed = 12345;
    while (text.size() < size) {
        seed = seed * 1103515245u + 12345u;
        const unsigned int pick = (seed >> 16) % (sizeof(alphabet) + 4);
        text += pick < sizeof(alphabet) - 1 ? alphabet[pick] : '\n';
    }
    return text;
}

/// Every byte left in the file, read one at a time as the configuration loader does.
inline std::string readAll(ArdenoFilelib::File& file) {
    std::string bytes;
    while (!file.atEnd())
        bytes += file.read();
    return bytes;
}

/// Creates a FIFO, writes the content into it from a thread once a reader opens it, and removes it.
class FifoWriter {
public:
    FifoWriter(std::string fifoPath, std::string content) : path(std::move(fifoPath)) {
        std::signal(SIGPIPE, SIG_IGN); // a reader that stops early must not kill the test
        created = ::mkfifo(path.c_str(), 0600) == 0;
        if (created)
            writer = std::thread([this, text = std::move(content)] { writeAll(text); });
    }
    ~FifoWriter() {
        if (!created)
            return;
        // Stand in as the reader, so that a writer still waiting for one finishes.
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
        if (descriptor >= 0) {
            ::fcntl(descriptor, F_SETFL, 0);
            char sink[4096];
            while (::read(descriptor, sink, sizeof sink) > 0) {
            }
            ::close(descriptor);
        }
        writer.join();
        ::unlink(path.c_str());
    }
    FifoWriter(const FifoWriter&) = delete;
    FifoWriter& operator=(const FifoWriter&) = delete;

    bool created = false;

private:
    void writeAll(const std::string& text) const {
        const int descriptor = ::open(path.c_str(), O_WRONLY);
        if (descriptor < 0)
            return;
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t written = ::write(descriptor, text.data() + done, text.size() - done);
            if (written <= 0)
                break;
            done += static_cast<std::size_t>(written);
        }
        ::close(descriptor);
    }

    std::string path;
    std::thread writer;
};

} // namespace FileTestSupport

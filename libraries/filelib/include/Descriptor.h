// Descriptor: one open file descriptor of the file library, closed with the object.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <utility>

namespace ArdenoFilelib {

// Owns one descriptor; -1 stands for none. Movable, so that the descriptor has one owner wherever
// it goes. One owner, one thread.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd = std::exchange(other.fd, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }

    [[nodiscard]] int get() const { return fd; }
    [[nodiscard]] bool isOpen() const { return fd >= 0; }
    // Gives the descriptor up to a new owner, such as a directory stream.
    [[nodiscard]] int release() { return std::exchange(fd, -1); }
    // Closing reports the last write errors of some file systems, so writers must check it.
    [[nodiscard]] bool close() {
        const int result = ::close(fd);
        fd = -1;
        return result == 0;
    }

    // Writes all of data, riding out partial writes and interruptions; false with errno set on
    // failure.
    [[nodiscard]] static bool writeAll(int fd, const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t written = ::write(fd, data, size);
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written < 0) {
                return false;
            }
            data += written;
            size -= static_cast<std::size_t>(written);
        }
        return true;
    }

    // Appends everything fd holds from its offset on to content, riding out interruptions; false
    // with errno set on failure.
    [[nodiscard]] static bool readAll(int fd, std::string& content) {
        char buffer[64 * 1024];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got == 0) {
                return true;
            }
            if (got > 0) {
                content.append(buffer, static_cast<std::size_t>(got));
            } else if (errno != EINTR) {
                return false;
            }
        }
    }

private:
    void reset() noexcept {
        if (fd >= 0) {
            ::close(fd);
        }
        fd = -1;
    }

    int fd;
};

} // namespace ArdenoFilelib

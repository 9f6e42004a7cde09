// Descriptor: one open file descriptor of the file library's own sources, closed with the object.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace ArdenoFilelib {

// Owns one descriptor; -1 stands for none. One owner, one thread.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }

    [[nodiscard]] int get() const { return fd; }
    [[nodiscard]] bool isOpen() const { return fd >= 0; }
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

private:
    int fd;
};

} // namespace ArdenoFilelib

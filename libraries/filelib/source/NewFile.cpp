// NewFile: the private new file that replaces a file of a directory.
#include "NewFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdio>

namespace ArdenoFilelib {

namespace {

constexpr unsigned TemporaryNameTries = 100;
constexpr std::size_t RandomDigits = 16;
const std::string Suffix = ".tmp";

// Unpredictable, so that nobody can plant something at the name beforehand; the exclusive creation
// keeps the name unique in any case.
std::string randomDigits() {
    unsigned long long value = 0;
    if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value)) {
        static std::atomic<unsigned long long> calls{0};
        value = (static_cast<unsigned long long>(::getpid()) << 40) ^ (calls++ << 20) ^
                static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    char digits[RandomDigits + 1];
    std::snprintf(digits, sizeof digits, "%016llx", value);
    return digits;
}

// Cut so that "." + the target + "." + random digits + suffix stays within one file name.
std::string prefixFor(const std::string& target, const std::string& suffix = Suffix) {
    return "." + target.substr(0, NAME_MAX - RandomDigits - 2 - suffix.size()) + ".";
}

bool isLowerHexDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0 || (c >= 'a' && c <= 'f');
}

} // namespace

NewFile::NewFile(int directory, const std::string& target) : directory(directory), file(create(target)) {}

NewFile::~NewFile() {
    if (!placed && !name.empty()) {
        ::unlinkat(directory, name.c_str(), 0);
    }
}

bool NewFile::flush() {
    return ::fsync(file.get()) == 0 && file.close();
}

bool NewFile::putInPlaceOf(const std::string& target) {
    if (::renameat(directory, name.c_str(), directory, target.c_str()) != 0) {
        return false;
    }
    placed = true;
    return true;
}

bool NewFile::isNameFor(const std::string& name, const std::string& target) {
    const std::string prefix = prefixFor(target);
    return name.compare(0, prefix.size(), prefix) == 0 &&
           name.size() == prefix.size() + RandomDigits + Suffix.size() && isPrivateName(name, Suffix);
}

std::string NewFile::privateName(const std::string& target, const std::string& suffix) {
    return prefixFor(target, suffix) + randomDigits() + suffix;
}

bool NewFile::isPrivateName(const std::string& name, const std::string& suffix) {
    // "." + at least one character of the target + "." + digits + suffix.
    const std::size_t tail = 1 + RandomDigits + suffix.size();
    if (name.size() < 2 + tail || name.front() != '.' || name[name.size() - tail] != '.' ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return false;
    }
    const auto digits = name.end() - static_cast<std::ptrdiff_t>(RandomDigits + suffix.size());
    return std::all_of(digits, digits + RandomDigits, isLowerHexDigit);
}

int NewFile::create(const std::string& target) {
    for (unsigned tries = 0; tries < TemporaryNameTries; ++tries) {
        name = prefixFor(target) + randomDigits() + Suffix;
        // O_NONBLOCK: nothing planted at the name can stall the open, though O_EXCL refuses it anyway.
        const int fd = ::openat(directory, name.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd >= 0) {
            return fd;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    name.clear();
    return -1;
}

} // namespace ArdenoFilelib

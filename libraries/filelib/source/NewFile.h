// NewFile: the private new file that replaces a file of a directory.
#pragma once

#include <string>

#include "Descriptor.h"

namespace ArdenoFilelib {

// A new file beside a target, created exclusively under a random name ".TARGET.<16 hex digits>.tmp"
// with mode 0600, never through a link; removed again with the object unless it was put in place.
// Every writer of a target makes its new file under this pattern, so a writer that holds the
// directory's lock may take any other file of the pattern for the leftover of a killed writer.
// One owner, one thread; the directory descriptor stays the caller's.
class NewFile {
public:
    // The file is open unless creating it failed (see isOpen, with errno set).
    NewFile(int directory, const std::string& target);
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile();

    [[nodiscard]] int get() const { return file.get(); }
    [[nodiscard]] bool isOpen() const { return file.isOpen(); }

    // Flushes the file to the disk and closes it; false with errno set on failure. Made before
    // putInPlaceOf, so that a writer can look once more at what it replaces between the two.
    [[nodiscard]] bool flush();
    // Renames the flushed file over the target; false with errno set on failure, and then the file
    // goes with the object.
    [[nodiscard]] bool putInPlaceOf(const std::string& target);

    // True when name is one that a NewFile for target takes.
    [[nodiscard]] static bool isNameFor(const std::string& name, const std::string& target);

    // A private name of the same pattern for another kind of entry beside target, told apart by its
    // suffix (".tmp" is the new files'): "." + target + "." + random digits + suffix.
    [[nodiscard]] static std::string privateName(const std::string& target, const std::string& suffix);
    // True when name is a private name with that suffix, for any target.
    [[nodiscard]] static bool isPrivateName(const std::string& name, const std::string& suffix);

private:
    // The descriptor, or -1 with errno set.
    int create(const std::string& target);

    const int directory;
    std::string name;
    Descriptor file;
    bool placed = false;
};

} // namespace ArdenoFilelib

// TemporaryFile: a file that is being written in place of another and goes again unless it is kept.
#pragma once

#include <string>

namespace ArdenoFilelib {

// Removes the file at the path when destroyed, unless keep() was called: on every way out of a
// save that did not put the file in place, including exceptions. Does not create the file; a
// path that names nothing (any more) is left alone. One owner, one thread.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path);
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();

    const std::string& getPath() const { return path; }
    // The file has been put in place (or is wanted): it is not removed.
    void keep() { kept = true; }

private:
    std::string path;
    bool kept = false;
};

} // namespace ArdenoFilelib

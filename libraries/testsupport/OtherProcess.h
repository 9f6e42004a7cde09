#pragma once
// Test helpers: try or hold a process lock from another process.

#include "ChildProcess.h"
#include "ProcessLock.h"

#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace ArdenoCorelibTest {

// True when a process other than this one can take the lock of that name at once.
inline bool otherProcessCanLock(const std::string& name) {
    return ChildProcess([&] {
               ArdenoCorelib::ProcessLock lock(name);
               return lock.lock(false) ? 0 : 1;
           })
               .finish()
               .exitValue == 0;
}

// A forked child that takes the lock of a name and keeps it until this object dies.
class LockHeldElsewhere {
public:
    explicit LockHeldElsewhere(const std::string& name) {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            throw std::runtime_error("pipe failed");
        child = ::fork();
        if (child < 0)
            throw std::runtime_error("fork failed");
        if (child == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            ArdenoCorelib::ProcessLock lock(name);
            const char answer = lock.lock(true) ? 'L' : 'F';
            if (::write(ready[1], &answer, 1) != 1)
                ::_exit(2);
            char ignored;
            // Returns when the parent closes its end.
            while (::read(release[0], &ignored, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        char answer = 0;
        const bool answered = ::read(ready[0], &answer, 1) == 1;
        ::close(ready[0]);
        if (!answered || answer != 'L') {
            finish();
            throw std::runtime_error("the other process could not take the lock");
        }
    }
    ~LockHeldElsewhere() { finish(); }
    LockHeldElsewhere(const LockHeldElsewhere&) = delete;
    // The process that holds the lock.
    [[nodiscard]] pid_t getPid() const { return child; }
    LockHeldElsewhere& operator=(const LockHeldElsewhere&) = delete;

private:
    void finish() {
        if (release[1] >= 0)
            ::close(release[1]);
        release[1] = -1;
        int status = 0;
        if (child > 0)
            ::waitpid(child, &status, 0);
        child = -1;
    }

    int release[2] = {-1, -1};
    pid_t child = -1;
};

} // namespace ArdenoCorelibTest

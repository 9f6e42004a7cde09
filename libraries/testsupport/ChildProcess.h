// ChildProcess: runs a built program the way a user would, for end-to-end tests.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

// Starts a program with its own environment changes, or runs a function in a forked copy of the
// test program, collects standard output and standard error apart, and reports how it ended. The
// environment of the test process is not touched.
class ChildProcess {
public:
    struct Result {
        std::string out;
        std::string err;
        int exitValue = -1; // -1 when ended by a signal
        int signal = 0;
    };

    // Variables set to a value, or removed when given none.
    using Environment = std::map<std::string, std::optional<std::string>>;

    ChildProcess(const std::vector<std::string>& command, const Environment& environment = {}) {
        start([&] { execute(command, environment); });
    }

    // Runs body in a forked copy of the test program; its result is the child's exit value. The
    // child leaves with _exit, so nothing of the test program's own teardown runs twice.
    template <class Body, class = std::enable_if_t<std::is_invocable_r_v<int, Body&>>>
    explicit ChildProcess(Body body) {
        start([&] { ::_exit(body()); });
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            finish();
        }
    }

    // Reads standard output until it holds the text or the child closes it; true when found.
    bool waitForOutput(const std::string& text) {
        while (collected.out.find(text) == std::string::npos) {
            if (!readSome(outFd, collected.out)) {
                return false;
            }
        }
        return true;
    }

    // In a forked child: makes the environment changes and becomes the command; exit value 127
    // when the command cannot be run.
    [[noreturn]] static void execute(const std::vector<std::string>& command,
                                     const Environment& environment) {
        for (const auto& [name, value] : environment) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
        std::vector<char*> argv;
        for (const std::string& word : command) {
            argv.push_back(const_cast<char*>(word.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }

    void sendSignal(int signal) const { ::kill(pid, signal); }

    // How many of the child's descriptors are open on the path: a test sees by them that the child
    // has reached a file, a lock for instance.
    int descriptorsOn(const std::string& path) const {
        int count = 0;
        std::error_code error;
        for (const auto& entry :
             std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
            count += std::filesystem::read_symlink(entry.path(), error) == path ? 1 : 0;
        }
        return count;
    }

    // Waits until the child is stopped by a signal (SIGSTOP); false when it ended instead, and then
    // finish reports nothing more of its end.
    bool waitUntilStopped() const {
        int status = 0;
        while (::waitpid(pid, &status, WUNTRACED) < 0) {
            if (errno != EINTR) {
                return false;
            }
        }
        return WIFSTOPPED(status);
    }

    // Waits for the end and returns everything the child wrote.
    Result finish() {
        drainBoth();
        ::close(outFd);
        ::close(errFd);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
        if (WIFEXITED(status)) {
            collected.exitValue = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            collected.signal = WTERMSIG(status);
        }
        return collected;
    }

    pid_t pid = -1;

private:
    // Forks with standard output and standard error on pipes; the child runs inChild, which does not
    // return. Buffered output of the test program is written first, so the child cannot repeat it.
    template <class InChild> void start(InChild inChild) {
        int outPipe[2];
        int errPipe[2];
        if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        std::fflush(nullptr);
        pid = ::fork();
        if (pid < 0) {
            throw std::runtime_error("fork failed");
        }
        if (pid == 0) {
            ::dup2(outPipe[1], STDOUT_FILENO);
            ::dup2(errPipe[1], STDERR_FILENO);
            inChild();
        }
        ::close(outPipe[1]);
        ::close(errPipe[1]);
        outFd = outPipe[0];
        errFd = errPipe[0];
    }

    // Reads both streams as the child writes them, so that neither pipe fills up and stalls it.
    void drainBoth() {
        pollfd streams[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
        std::string* targets[2] = {&collected.out, &collected.err};
        int open = 2;
        while (open > 0) {
            if (::poll(streams, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            for (int index = 0; index < 2; ++index) {
                if (streams[index].fd >= 0 && streams[index].revents != 0 &&
                    !readSome(streams[index].fd, *targets[index])) {
                    streams[index].fd = -1;
                    --open;
                }
            }
        }
    }

    // False at the end of the stream.
    static bool readSome(int fd, std::string& into) {
        char buffer[4096];
        for (;;) {
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                return false;
            }
            into.append(buffer, static_cast<std::size_t>(count));
            return true;
        }
    }

    int outFd = -1;
    int errFd = -1;
    Result collected;
};

// Runs a command to its end.
inline ChildProcess::Result runCommand(const std::vector<std::string>& command,
                                       const ChildProcess::Environment& environment = {}) {
    return ChildProcess(command, environment).finish();
}

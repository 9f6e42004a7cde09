// FaultInjection: a library for tests, preloaded into a command, that makes one chosen call fail.
//
// The environment chooses what happens; the variables are read once and removed, so that a
// program the command starts runs undisturbed:
//   FAULT_INJECTION_CALLS   the families of calls counted, comma separated:
//                           alloc  malloc, calloc, realloc and every form of operator new
//                           read   read, fread
//                           open   open, open64, openat, fopen, fopen64
//                           write  write, fwrite, and fflush and fclose of a stream open for writing
//                           fsync  fsync, fdatasync
//                           rename rename, renameat
//   FAULT_INJECTION_AT      the number (from 1) of the counted call that fails; none fails when unset
//   FAULT_INJECTION_ERRNO   the error of a failing call other than an allocation: EIO (default),
//                           ENOMEM, ENOSPC, EACCES or a number
//   FAULT_INJECTION_HOOK    a shell command run once, before the first open of a path that ends in
//                           FAULT_INJECTION_HOOK_OPEN, with that path as $1: a test seam that
//                           changes the file system at a known point of the program's work
//   FAULT_INJECTION_STOP_AT a path: the first open of exactly this path stops the process
//                           (SIGSTOP) just before it is made, so that a test can change the file
//                           or send a signal at that moment and then continue the process
//   FAULT_INJECTION_REPORT  a file that receives, when the process ends, "calls=N\n" and
//                           "trace=LETTERS\n": one letter per counted call (m alloc, N alloc inside
//                           a host or user lookup by the C library, r read, o open, w write, s fsync
//                           of a file, d fsync of a directory, n rename)
//
// Counting starts when the library is initialised, before the program's own static constructors
// (and, in a program linked with the static C++ runtime, before that runtime's), and ends when the
// process exits; the loader's calls and those of forked children pass unchanged. The library looks
// nothing up itself: the program meets the C library in the state it would have without it.
// Reads and writes of the standard streams are never counted: the console is not a file under
// test. A failing allocation returns a null pointer with errno ENOMEM (operator new throws
// std::bad_alloc); a failing read, open, fsync or rename returns -1 (fopen a null pointer, fread
// 0) with errno set; a failing fwrite writes nothing, a failing fflush keeps its buffer, both set
// the stream's error indicator, and a failing fclose drops the unwritten buffer before it closes,
// as when the data never reached the disk. A call that a
// counted one makes of its own family (operator new's malloc) is not counted again; one of another
// family is (fopen's malloc, when allocations are counted too).
//
// Built without sanitizers: it forwards every call to the next definition (the sanitizer
// runtime's interceptors in a sanitized command, else the C library), so a sanitized command
// keeps its checks and only the runtime's link-order check has to be switched off
// (ASAN_OPTIONS=verify_asan_link_order=0).

#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

enum Family : unsigned {
    Alloc = 1,
    Read = 2,
    Open = 4,
    Write = 8,
    Sync = 16,
    Rename = 32,
};

struct FamilyName {
    const char* name;
    Family family;
};

constexpr FamilyName FamilyNames[] = {{"alloc", Alloc}, {"read", Read},  {"open", Open},
                                      {"write", Write}, {"fsync", Sync}, {"rename", Rename}};

struct ErrorName {
    const char* name;
    int error;
};

constexpr ErrorName ErrorNames[] = {{"EIO", EIO}, {"ENOMEM", ENOMEM}, {"ENOSPC", ENOSPC}, {"EACCES", EACCES}};

// What the environment asked for; fixed before main starts.
struct Plan {
    unsigned families = 0;
    unsigned long failAt = 0;
    int error = EIO;
    char stopAt[4096] = {};
    char report[4096] = {};
    char hook[4096] = {};
    char hookOpen[1024] = {};
};

Plan plan;
std::atomic<bool> armed{false};
std::atomic<unsigned long> calls{0};

// The letters of the counted calls; a run with more calls than fit keeps the first ones.
char trace[1 << 16];
std::atomic<std::size_t> traceLength{0};

// The families whose counted call is running its real counterpart, whose own calls of the same
// family are part of it.
__attribute__((tls_model("initial-exec"))) thread_local unsigned forwarding = 0;

bool sameWord(const char* begin, const char* end, const char* word) {
    const std::size_t length = static_cast<std::size_t>(end - begin);
    return std::strlen(word) == length && std::strncmp(begin, word, length) == 0;
}

unsigned parseFamilies(const char* text) {
    unsigned families = 0;
    while (*text != '\0') {
        const char* end = std::strchr(text, ',');
        if (end == nullptr) {
            end = text + std::strlen(text);
        }
        for (const FamilyName& entry : FamilyNames) {
            if (sameWord(text, end, entry.name)) {
                families |= entry.family;
            }
        }
        text = *end == ',' ? end + 1 : end;
    }
    return families;
}

int parseError(const char* text) {
    for (const ErrorName& entry : ErrorNames) {
        if (std::strcmp(text, entry.name) == 0) {
            return entry.error;
        }
    }
    const int number = std::atoi(text);
    return number > 0 ? number : EIO;
}

// The variable's value ("" when unset), copied before the variable is removed from the environment.
template <std::size_t Size> void takeVariable(const char* name, char (&value)[Size]) {
    const char* text = std::getenv(name);
    std::strncpy(value, text != nullptr ? text : "", Size - 1);
    ::unsetenv(name);
}

void disarm() {
    armed.store(false);
}

__attribute__((constructor)) void readPlan() {
    char families[256] = {};
    char failAt[32] = {};
    char error[32] = {};
    takeVariable("FAULT_INJECTION_CALLS", families);
    takeVariable("FAULT_INJECTION_AT", failAt);
    takeVariable("FAULT_INJECTION_ERRNO", error);
    takeVariable("FAULT_INJECTION_STOP_AT", plan.stopAt);
    takeVariable("FAULT_INJECTION_REPORT", plan.report);
    takeVariable("FAULT_INJECTION_HOOK", plan.hook);
    takeVariable("FAULT_INJECTION_HOOK_OPEN", plan.hookOpen);
    plan.families = parseFamilies(families);
    plan.failAt = std::strtoul(failAt, nullptr, 10);
    plan.error = parseError(error);
    ::pthread_atfork(nullptr, nullptr, disarm);
    armed.store(true);
}

// Counts the call when its family is counted; true when it is the one to fail.
bool failsNow(Family family, char letter) {
    if ((plan.families & family) == 0 || (forwarding & family) != 0 ||
        !armed.load(std::memory_order_relaxed)) {
        return false;
    }
    const unsigned long number = calls.fetch_add(1) + 1;
    const std::size_t position = traceLength.fetch_add(1);
    if (position < sizeof trace) {
        trace[position] = letter;
    }
    return number == plan.failAt;
}

// Whether a host or user lookup of the C library is running; its allocations are traced as 'N'.
__attribute__((tls_model("initial-exec"))) thread_local bool lookingUpName = false;

char allocationLetter() {
    return lookingUpName ? 'N' : 'm';
}

// Runs the real call with the calls of its own family uncounted inside.
class Forwarding {
public:
    explicit Forwarding(Family family) : added(family & ~forwarding) { forwarding |= added; }
    Forwarding(const Forwarding&) = delete;
    Forwarding& operator=(const Forwarding&) = delete;
    ~Forwarding() { forwarding &= ~added; }

private:
    unsigned added;
};

// Marks the time a lookup runs.
class NameLookup {
public:
    NameLookup() : outer(lookingUpName) { lookingUpName = true; }
    NameLookup(const NameLookup&) = delete;
    NameLookup& operator=(const NameLookup&) = delete;
    ~NameLookup() { lookingUpName = outer; }

private:
    bool outer;
};

template <class Function> Function* next(const char* name) {
    return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

bool isStandardStream(int fd) {
    return fd >= 0 && fd <= STDERR_FILENO;
}

bool isStandardStream(FILE* stream) {
    return stream == nullptr || isStandardStream(::fileno(stream));
}

char syncLetter(int fd) {
    struct stat status;
    return ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) ? 'd' : 's';
}

template <class Result> Result failWith(Result result) {
    errno = plan.error;
    return result;
}

// A failing stream call also sets the stream's error indicator (glibc's flag), as a real one does.
template <class Result> Result failStream(FILE* stream, Result result) {
    stream->_flags |= _IO_ERR_SEEN;
    return failWith(result);
}

void* outOfMemory() {
    errno = ENOMEM;
    return nullptr;
}

// ---- Allocation. While the real allocator is looked up, the lookup's own requests are refused:
// the loader copes with that, and there is no allocator to serve them yet.

using MallocFunction = void*(std::size_t);
using CallocFunction = void*(std::size_t, std::size_t);
using ReallocFunction = void*(void*, std::size_t);

bool lookingUp = false;

template <class Function> Function* allocator(Function*& slot, const char* name) {
    if (slot == nullptr && !lookingUp) {
        lookingUp = true;
        slot = next<Function>(name);
        lookingUp = false;
    }
    return slot;
}

MallocFunction* realMalloc = nullptr;
CallocFunction* realCalloc = nullptr;
ReallocFunction* realRealloc = nullptr;

// Forwards to the next definition of one form of operator new, uncounted inside.
template <class Function, class... Arguments> void* forwardNew(Function* real, Arguments... arguments) {
    const Forwarding inside(Alloc);
    return real(arguments...);
}

using NewFunction = void*(std::size_t);
using NothrowNewFunction = void*(std::size_t, const std::nothrow_t&);
using AlignedNewFunction = void*(std::size_t, std::align_val_t);

} // namespace

extern "C" {

void* malloc(std::size_t size) {
    MallocFunction* const real = allocator(realMalloc, "malloc");
    if (real == nullptr || failsNow(Alloc, allocationLetter())) {
        return outOfMemory();
    }
    return real(size);
}

void* calloc(std::size_t count, std::size_t size) {
    CallocFunction* const real = allocator(realCalloc, "calloc");
    if (real == nullptr || failsNow(Alloc, allocationLetter())) {
        return outOfMemory();
    }
    return real(count, size);
}

// A realloc to size 0 frees the block; it is never made to fail, since its null result would then
// look like success.
void* realloc(void* block, std::size_t size) {
    ReallocFunction* const real = allocator(realRealloc, "realloc");
    if (real == nullptr || (size != 0 && failsNow(Alloc, allocationLetter()))) {
        return outOfMemory();
    }
    return real(block, size);
}

// The host and user lookups that a command makes at start-up, marked so that a sweep can tell the
// allocations of the C library's name services from the program's.
int gethostbyname_r(const char* name, hostent* entry, char* buffer, std::size_t size, hostent** result,
                    int* error) {
    static auto* const real =
        next<int(const char*, hostent*, char*, std::size_t, hostent**, int*)>("gethostbyname_r");
    const NameLookup inside;
    return real(name, entry, buffer, size, result, error);
}

int getpwuid_r(uid_t user, passwd* entry, char* buffer, std::size_t size, passwd** result) {
    static auto* const real = next<int(uid_t, passwd*, char*, std::size_t, passwd**)>("getpwuid_r");
    const NameLookup inside;
    return real(user, entry, buffer, size, result);
}

ssize_t read(int fd, void* buffer, std::size_t size) {
    static auto* const real = next<ssize_t(int, void*, std::size_t)>("read");
    if (!isStandardStream(fd) && failsNow(Read, 'r')) {
        return failWith<ssize_t>(-1);
    }
    return real(fd, buffer, size);
}

std::size_t fread(void* buffer, std::size_t size, std::size_t count, FILE* stream) {
    static auto* const real = next<std::size_t(void*, std::size_t, std::size_t, FILE*)>("fread");
    if (!isStandardStream(stream) && failsNow(Read, 'r')) {
        return failStream<std::size_t>(stream, 0);
    }
    const Forwarding inside(Read);
    return real(buffer, size, count, stream);
}

} // extern "C"

namespace {

// What a failed open returns: -1 for a descriptor, a null pointer for a stream.
template <class Result> struct FailedOpen { static constexpr Result value = nullptr; };
template <> struct FailedOpen<int> { static constexpr int value = -1; };

// The mode argument that comes with O_CREAT and O_TMPFILE.
mode_t modeArgument(int flags, va_list arguments) {
    const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    return creates ? va_arg(arguments, mode_t) : 0;
}

std::atomic<bool> stopped{false};

void stopBeforeOpening(const char* path) {
    if (plan.stopAt[0] != '\0' && path != nullptr && std::strcmp(path, plan.stopAt) == 0 &&
        armed.load(std::memory_order_relaxed) && !stopped.exchange(true)) {
        ::raise(SIGSTOP);
    }
}

template <class Function, class... Arguments>
auto openCounted(const char* name, const char* path, Arguments... arguments) {
    stopBeforeOpening(path);
    using Result = decltype(next<Function>(name)(arguments...));
    if (failsNow(Open, 'o')) {
        return failWith<Result>(FailedOpen<Result>::value);
    }
    const Forwarding inside(Open);
    return next<Function>(name)(arguments...);
}

std::atomic<bool> hookRan{false};

bool endsWith(const char* text, const char* end) {
    const std::size_t textLength = std::strlen(text);
    const std::size_t endLength = std::strlen(end);
    return textLength >= endLength && std::strcmp(text + textLength - endLength, end) == 0;
}

// Runs the hook, and waits for it, when path is the first to match.
void beforeOpening(const char* path) {
    if (plan.hook[0] == '\0' || path == nullptr || !armed.load() || !endsWith(path, plan.hookOpen) ||
        hookRan.exchange(true)) {
        return;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", plan.hook, "hook", path, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

using OpenFunction = int(const char*, int, mode_t);
using OpenAtFunction = int(int, const char*, int, mode_t);
using OpenStreamFunction = FILE*(const char*, const char*);

} // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    beforeOpening(path);
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return openCounted<OpenFunction>("open", path, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    beforeOpening(path);
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return openCounted<OpenFunction>("open64", path, path, flags, mode);
}

int openat(int directory, const char* path, int flags, ...) {
    beforeOpening(path);
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return openCounted<OpenAtFunction>("openat", path, directory, path, flags, mode);
}

FILE* fopen(const char* path, const char* mode) {
    beforeOpening(path);
    return openCounted<OpenStreamFunction>("fopen", path, path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
    beforeOpening(path);
    return openCounted<OpenStreamFunction>("fopen64", path, path, mode);
}

ssize_t write(int fd, const void* buffer, std::size_t size) {
    static auto* const real = next<ssize_t(int, const void*, std::size_t)>("write");
    if (!isStandardStream(fd) && failsNow(Write, 'w')) {
        return failWith<ssize_t>(-1);
    }
    return real(fd, buffer, size);
}

std::size_t fwrite(const void* buffer, std::size_t size, std::size_t count, FILE* stream) {
    static auto* const real = next<std::size_t(const void*, std::size_t, std::size_t, FILE*)>("fwrite");
    if (!isStandardStream(stream) && failsNow(Write, 'w')) {
        return failStream<std::size_t>(stream, 0);
    }
    const Forwarding inside(Write);
    return real(buffer, size, count, stream);
}

int fflush(FILE* stream) {
    static auto* const real = next<int(FILE*)>("fflush");
    if (!isStandardStream(stream) && ::__fwritable(stream) != 0 && failsNow(Write, 'w')) {
        return failStream(stream, EOF);
    }
    const Forwarding inside(Write);
    return real(stream);
}

int fclose(FILE* stream) {
    static auto* const real = next<int(FILE*)>("fclose");
    if (!isStandardStream(stream) && ::__fwritable(stream) != 0 && failsNow(Write, 'w')) {
        ::__fpurge(stream);
        real(stream);
        return failWith(EOF);
    }
    const Forwarding inside(Write);
    return real(stream);
}

int fsync(int fd) {
    static auto* const real = next<int(int)>("fsync");
    if (failsNow(Sync, syncLetter(fd))) {
        return failWith(-1);
    }
    return real(fd);
}

int fdatasync(int fd) {
    static auto* const real = next<int(int)>("fdatasync");
    if (failsNow(Sync, syncLetter(fd))) {
        return failWith(-1);
    }
    return real(fd);
}

int rename(const char* source, const char* target) {
    static auto* const real = next<int(const char*, const char*)>("rename");
    if (failsNow(Rename, 'n')) {
        return failWith(-1);
    }
    return real(source, target);
}

int renameat(int sourceDirectory, const char* source, int targetDirectory, const char* target) {
    static auto* const real = next<int(int, const char*, int, const char*)>("renameat");
    if (failsNow(Rename, 'n')) {
        return failWith(-1);
    }
    return real(sourceDirectory, source, targetDirectory, target);
}

} // extern "C"

// ---- operator new in its plain, array, nothrow and aligned forms: a failing throwing form
// throws, a failing nothrow form returns a null pointer.

void* operator new(std::size_t size) {
    static NewFunction* const real = next<NewFunction>("_Znwm");
    if (failsNow(Alloc, allocationLetter())) {
        throw std::bad_alloc();
    }
    return forwardNew(real, size);
}

void* operator new[](std::size_t size) {
    static NewFunction* const real = next<NewFunction>("_Znam");
    if (failsNow(Alloc, allocationLetter())) {
        throw std::bad_alloc();
    }
    return forwardNew(real, size);
}

void* operator new(std::size_t size, const std::nothrow_t& nothrow) noexcept {
    static NothrowNewFunction* const real = next<NothrowNewFunction>("_ZnwmRKSt9nothrow_t");
    return failsNow(Alloc, allocationLetter()) ? nullptr : forwardNew(real, size, nothrow);
}

void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept {
    static NothrowNewFunction* const real = next<NothrowNewFunction>("_ZnamRKSt9nothrow_t");
    return failsNow(Alloc, allocationLetter()) ? nullptr : forwardNew(real, size, nothrow);
}

void* operator new(std::size_t size, std::align_val_t alignment) {
    static AlignedNewFunction* const real = next<AlignedNewFunction>("_ZnwmSt11align_val_t");
    if (failsNow(Alloc, allocationLetter())) {
        throw std::bad_alloc();
    }
    return forwardNew(real, size, alignment);
}

void* operator new[](std::size_t size, std::align_val_t alignment) {
    static AlignedNewFunction* const real = next<AlignedNewFunction>("_ZnamSt11align_val_t");
    if (failsNow(Alloc, allocationLetter())) {
        throw std::bad_alloc();
    }
    return forwardNew(real, size, alignment);
}

namespace {

// Writes the count and the trace to the report file when the process ends.
__attribute__((destructor)) void writeReport() {
    disarm();
    if (plan.report[0] == '\0') {
        return;
    }
    const int fd = ::open(plan.report, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    char head[64];
    const int headLength = ::snprintf(head, sizeof head, "calls=%lu\ntrace=", calls.load());
    const std::size_t recorded = traceLength.load() < sizeof trace ? traceLength.load() : sizeof trace;
    const bool written = ::write(fd, head, static_cast<std::size_t>(headLength)) == headLength &&
                         ::write(fd, trace, recorded) == static_cast<ssize_t>(recorded) &&
                         ::write(fd, "\n", 1) == 1;
    static_cast<void>(written);
    ::close(fd);
}

} // namespace

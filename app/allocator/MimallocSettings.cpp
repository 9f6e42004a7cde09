// The settings of mimalloc for the programs that allocate through it: the optimised commands and the
// benchmarks that measure them.
//
// A large configuration file becomes a tree five to six times its size, all of it fresh memory, and
// faulting that in 4 KiB page by page costs more than building the tree, on virtual machines by far.
// So the allocator asks for transparent huge pages. mimalloc then first tries the system's reserved
// pool of huge pages (MAP_HUGETLB), which on a host that keeps one (for a database, say) would take
// pages reserved for others; so the setting is made only where there is no such pool.
//
// It runs before the programs' own initialisation, so that the first block of memory the allocator
// maps is one of those; it reads with system calls only, since nothing may be allocated yet.
#include <fcntl.h>
#include <mimalloc.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// False when the file cannot be read or holds anything but 0.
bool holdsZero(const char* path) {
    const int descriptor = ::open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    char text[32];
    const ssize_t length = ::read(descriptor, text, sizeof text);
    ::close(descriptor);
    return length == 2 && text[0] == '0' && text[1] == '\n';
}

// True when the host keeps no pool of 2 MiB pages, neither reserved nor made on demand.
bool noHugePagePool() {
    return holdsZero("/sys/kernel/mm/hugepages/hugepages-2048kB/nr_hugepages") &&
           holdsZero("/sys/kernel/mm/hugepages/hugepages-2048kB/nr_overcommit_hugepages");
}

__attribute__((constructor(101))) void chooseAllocatorPages() {
    // A setting of the user's own, in the environment, stands.
    if (std::getenv("MIMALLOC_LARGE_OS_PAGES") == nullptr && noHugePagePool()) {
        mi_option_enable(mi_option_large_os_pages);
    }
}

} // namespace

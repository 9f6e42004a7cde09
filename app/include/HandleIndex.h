#pragma once
// HandleIndex: the handles a scan has reported, for telling a repeated one from the first.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Ardeno {

// Tells, handle by handle in report order, whether an equal handle (exact, case-sensitive) came
// before. It keeps the first of each by reference, not by copy: a handle noted must stay where it is,
// unchanged, as long as the index is used, as the records of a scanner's list do. One open-addressed
// table of pointers, at most half full, costs a large installation's report a few words a record
// where a node per handle would cost several times that. Single-threaded.
class HandleIndex {
public:
    // Notes the handle; true when an equal one was noted before, in which case this one is not kept.
    [[nodiscard]] bool repeats(const std::string& handle);

private:
    // The slot that holds a handle equal to the given one, or the empty slot where it belongs.
    std::size_t slotFor(std::string_view handle) const;
    void grow();

    std::vector<const std::string*> slots;
    std::size_t kept = 0;
};

} // namespace Ardeno

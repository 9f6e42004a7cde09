/*
 * An open-addressing hash set of string pointers that tells whether a handle has been seen before.
 * repeats stores a handle unless an equal one is already there, slotFor probes linearly from the
 * hash, and grow doubles the table and reinserts. The index keeps addresses, not copies, so each
 * handle passed to repeats must outlive the index.
 */
#include "HandleIndex.h"

#include <functional>

namespace Ardeno {

namespace {

// A power of two, so that a hash picks its slot with a mask.
constexpr std::size_t FirstSlotCount = 64;

} // namespace

bool HandleIndex::repeats(const std::string& handle) {
    // The table is kept at most half full: the first call grows it from empty to 64 slots, and
    // with 64 slots the 33rd distinct handle doubles it to 128 before it is placed.
    if (2 * (kept + 1) > slots.size()) {
        grow();
    }
    const std::string*& slot = slots[slotFor(handle)];
    if (slot != nullptr) {
        return true;
    }
    slot = &handle;
    ++kept;
    return false;
}

std::size_t HandleIndex::slotFor(std::string_view handle) const {
    const std::size_t mask = slots.size() - 1;
    // The mask works only because the slot count is always a power of two, 64 and its doublings.
    std::size_t slot = std::hash<std::string_view>()(handle) & mask;
    while (slots[slot] != nullptr && *slots[slot] != handle) {
        slot = (slot + 1) & mask;
    }
    return slot;
}

void HandleIndex::grow() {
    // The new, larger table is swapped into slots, and every stored pointer is placed again by its
    // hash under the new mask.
    std::vector<const std::string*> old(slots.empty() ? FirstSlotCount : 2 * slots.size(), nullptr);
    old.swap(slots);
    for (const std::string* handle : old) {
        if (handle != nullptr) {
            slots[slotFor(*handle)] = handle;
        }
    }
}

} // namespace Ardeno

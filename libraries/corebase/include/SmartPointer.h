// SmartPointer: the shared-ownership pointer that checks its own guard word and count.
#pragma once

#include "Exception.h"

#include <cstdint>
#include <new>
#include <utility>

namespace ArdenoCorelib {

// Every well-formed SmartPointer holds this variable's address as its guard; any other value shows
// that the pointer's memory was overwritten.
extern int SecurityInt;

// Reports, through the shared logger, a release that failed inside a pointer's destructor.
void logReleaseFailure(const Exception& failure);
// Frees the block of a count. When make() placed the object in the same block, its storage goes
// with it: the block is freed as raw memory, never through the object's type, so the object must
// have been ended before.
void freeCountBlock(void* block) noexcept;

// Reference-counted pointer. Pointers to one object share one count:
//  - n > 0: n holders; the last one to let go deletes the object and the count;
//  - -n:    n holders of an object that must no longer be used (see destroy()); every use or copy
//           throws InvalidPointer, and the last one to let go frees the count only;
//  - none:  a non-counted reference (uncounted()); letting go of it never deletes anything.
// Any use of a pointer whose guard is wrong throws InvalidPointer instead of touching memory.
// make() places the count and the object in one block (one allocation instead of two); the block
// goes when the count goes, so an object destroyed early (destroy()) leaves its storage until then.
// A group marked unusable by other means than destroy() still holds a live object, which letting go
// never touches: its block then stays, as a separately allocated object would.
// The count is a plain integer: a group of pointers sharing an object belongs to one thread at a time.
// Letting go with clear() can throw (DeleteFailed when the object's destructor throws). The destructor
// lets go as well but must not throw, since it runs inside other classes' destructors and during
// unwinding: a failure there ends the process. Release explicitly where deleting can fail.
template <class T> class SmartPointer {
public:
    ARDENO_EXCEPTION(InvalidPointer);
    ARDENO_EXCEPTION(NullPointer);
    ARDENO_EXCEPTION(DeleteFailed);

    SmartPointer() noexcept = default;

    // Takes ownership of a newly created object (deleted again if the count cannot be allocated).
    explicit SmartPointer(T* newObject) : object(newObject) {
        if (newObject == nullptr) {
            return;
        }
        try {
            count = &(new (::operator new(sizeof(Counter))) Counter{1, &deleteSeparate})->value;
        } catch (...) {
            delete newObject;
            throw;
        }
    }

    // A new T built from the arguments, in one block with its count. Throws std::bad_alloc, or
    // what T's constructor throws (the block is freed again).
    template <class... Arguments> static SmartPointer make(Arguments&&... arguments) {
        static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "the block is aligned for the count");
        struct Block {
            Counter counter;
            alignas(T) unsigned char storage[sizeof(T)];
        };
        void* const memory = ::operator new(sizeof(Block));
        Block* const block = static_cast<Block*>(memory);
        SmartPointer made;
        try {
            made.object = new (block->storage) T(std::forward<Arguments>(arguments)...);
        } catch (...) {
            ::operator delete(memory);
            throw;
        }
        made.count = &(new (&block->counter) Counter{1, &destroyInPlace})->value;
        return made;
    }

    // A reference that shares nothing and owns nothing: the object's lifetime is managed elsewhere.
    static SmartPointer uncounted(T* existingObject) noexcept {
        SmartPointer reference;
        reference.object = existingObject;
        return reference;
    }

    // One more holder of an object whose sharing count the caller knows: for objects that keep the
    // address of their own group's count to hand out pointers to themselves. A count that marks the
    // group unusable throws InvalidPointer.
    static SmartPointer joining(T* existingObject, std::int32_t* existingCount) {
        if (*existingCount <= 0) {
            throw InvalidPointer();
        }
        SmartPointer holder;
        holder.object = existingObject;
        holder.count = existingCount;
        ++*existingCount;
        return holder;
    }

    SmartPointer(const SmartPointer& source) { share(source); }

    // Lets go of the old object, then shares the source's. The source's reference is taken first
    // because the source may live inside the object let go of here (walking a list: p = p->next);
    // an unusable source still leaves this pointer null.
    SmartPointer& operator=(const SmartPointer& source) {
        if (this != &source) {
            SmartPointer taken;
            try {
                taken.share(source);
            } catch (const InvalidPointer&) {
                clear();
                throw;
            }
            clear();
            object = taken.object;
            count = taken.count;
            taken.release();
        }
        return *this;
    }

    // A destructor must not throw: a release that fails here is logged instead. A pointer whose guard
    // is broken leaves its memory untouched.
    ~SmartPointer() {
        try {
            clear();
        } catch (const Exception& failure) {
            logReleaseFailure(failure);
        }
    }

    // Lets go of the reference and leaves the null pointer.
    void clear() {
        if (object != nullptr && count != nullptr) {
            if (guard != &SecurityInt) {
                throw InvalidPointer();
            }
            if (*count < 0) {
                if (++*count == 0) {
                    freeCountOnly(count);
                }
            } else if (--*count == 0) {
                std::int32_t* const emptied = count;
                deleteObjectAndCount(release(), emptied);
                return;
            }
        }
        release();
    }

    // Deletes the object now and marks the pointers of the other holders as no longer usable; this
    // pointer becomes null. A non-counted reference owns nothing, so it is only cleared.
    void destroy() {
        ensureValid(0);
        if (count == nullptr) {
            release();
            return;
        }
        const std::int32_t otherHolders = *count - 1;
        std::int32_t* const marked = count;
        if (otherHolders == 0) {
            deleteObjectAndCount(release(), marked);
            return;
        }
        *marked = -otherHolders;
        deleteObject(release(), marked);
        counterOf(marked)->objectEnded = true;
    }

    // The argument names the checking place for a reader of the call; the check does not use it.
    void ensureValid(int /*checkPoint*/) const {
        if (guard != &SecurityInt || (count != nullptr && *count < 0)) {
            throw InvalidPointer();
        }
    }

    T* operator->() const { return &dereference(); }
    T& operator*() const { return dereference(); }
    T* get() const {
        ensureValid(0);
        return object;
    }

    bool isNull() const noexcept { return object == nullptr; }
    explicit operator bool() const noexcept { return object != nullptr; }
    // The sharing count: negative for a group marked unusable, 0 for null and non-counted pointers.
    std::int32_t getCount() const noexcept { return count != nullptr ? *count : 0; }

    // The three words of a pointer, in this order. They stay open so that diagnostics can read a
    // pointer's state as it is in memory; code goes through the operations above.
    T* object = nullptr;
    std::int32_t* count = nullptr;
    const void* guard = &SecurityInt;

private:
    // What `count` points at: the count first, so that the two addresses are the same, and how the
    // object ends: deleted on its own, or destroyed in place when make() put it in the count's block.
    struct Counter {
        std::int32_t value;
        void (*deleteObject)(T* doomed);
        bool objectEnded = false;
    };

    static void deleteSeparate(T* doomed) { delete doomed; }
    static void destroyInPlace(T* doomed) { doomed->~T(); }

    static Counter* counterOf(std::int32_t* count) noexcept { return reinterpret_cast<Counter*>(count); }

    // Frees the count, and with it the storage of an object made in the same block.
    static void freeCount(std::int32_t* count) noexcept { freeCountBlock(counterOf(count)); }

    // The last holder of an unusable group lets go: the count goes, the object stays. An object
    // made in the count's block keeps the block unless destroy() has ended it.
    static void freeCountOnly(std::int32_t* count) noexcept {
        const Counter* const counter = counterOf(count);
        if (counter->deleteObject == &destroyInPlace && !counter->objectEnded) {
            return;
        }
        freeCount(count);
    }

    void share(const SmartPointer& source) {
        source.ensureValid(0);
        object = source.object;
        count = source.count;
        if (count != nullptr) {
            ++*count;
        }
    }

    // Leaves the null pointer and hands back the object it held.
    T* release() noexcept {
        T* held = object;
        object = nullptr;
        count = nullptr;
        guard = &SecurityInt;
        return held;
    }

    T& dereference() const {
        ensureValid(0);
        if (object == nullptr) {
            throw NullPointer();
        }
        return *object;
    }

    // The pointer is already null here, so a throwing destructor leaves nothing dangling behind.
    static void deleteObjectAndCount(T* doomed, std::int32_t* count) {
        try {
            deleteObject(doomed, count);
        } catch (...) {
            freeCount(count);
            throw;
        }
        freeCount(count);
    }

    // Ends the object's life; its storage goes with the count when both share one block.
    static void deleteObject(T* doomed, std::int32_t* count) {
        try {
            counterOf(count)->deleteObject(doomed);
        } catch (const Exception& cause) {
            DeleteFailed failure;
            failure.contained.push_back(cause);
            throw failure;
        } catch (...) {
            throw DeleteFailed();
        }
    }
};

} // namespace ArdenoCorelib

// SmallStack: runs a piece of work on a thread with a small stack, where recursion over many levels
// overflows at once instead of passing unnoticed on the main thread's large stack.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <stdexcept>

// Runs `work` to its end on a new thread whose stack is `stackBytes` long and waits for it.
inline void runOnSmallStack(const std::function<void()>& work, std::size_t stackBytes = 512 * 1024) {
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0 || ::pthread_attr_setstacksize(&attributes, stackBytes) != 0) {
        throw std::runtime_error("cannot set up a thread with a small stack");
    }
    const auto run = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    pthread_t thread;
    const int created =
        ::pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work));
    ::pthread_attr_destroy(&attributes);
    if (created != 0) {
        throw std::runtime_error("cannot start a thread with a small stack");
    }
    ::pthread_join(thread, nullptr);
}

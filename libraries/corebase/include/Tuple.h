// The two halves of a string cut in two by StringSplitter.
#pragma once

#include <utility>

namespace ArdenoCorelib {

// `first` is the part before the separator, `second` the part after it; the separator belongs to neither.
template <class T> struct Tuple {
    Tuple() = default;
    Tuple(T first, T second) : first(std::move(first)), second(std::move(second)) {}

    bool operator==(const Tuple& other) const { return first == other.first && second == other.second; }
    bool operator!=(const Tuple& other) const { return !(*this == other); }

    T first;
    T second;
};

} // namespace ArdenoCorelib

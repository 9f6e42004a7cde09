// The two halves of a string cut in two by StringSplitter.
#pragma once

namespace ArdenoCorelib {

// `first` is the part before the separator, `second` the part after it; the separator belongs to neither.
template <class T> struct Tuple {
    T first;
    T second;

    bool operator==(const Tuple& other) const { return first == other.first && second == other.second; }
    bool operator!=(const Tuple& other) const { return !(*this == other); }
};

} // namespace ArdenoCorelib

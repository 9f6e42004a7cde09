// StringStream: a primitive stream that keeps its elements one after another in a single text.
#pragma once

#include "StreamBase.h"

#include <cstddef>
#include <string>

namespace ArdenoCorelib {

/// Elements are appended to one text, each as its type number, ":", the length of its stored text,
/// ":" and that text, so any bytes survive; reading takes them back in the order written. A stream
/// made from a text reads that text. Not thread-safe.
class StringStream : public StreamBase {
public:
    StringStream() = default;
    explicit StringStream(std::string text);

    /// False, with nothing stored, for an element of unknown type.
    bool write(ElementDef& element) override;
    /// False at the end of the text and for text that is not a stored element; the read position
    /// then stays where it was.
    bool read(ElementDef& element) override;

    const std::string& getText() const { return text; }

private:
    bool readNumber(std::size_t& position, unsigned long long& number) const;

    std::string text;
    std::size_t readPosition = 0;
};

} // namespace ArdenoCorelib

#include "SmartPointer.h"

namespace ArdenoCorelib {

// Only its address matters: it is the guard word of every well-formed SmartPointer.
int SecurityInt = 0;

} // namespace ArdenoCorelib

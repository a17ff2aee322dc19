// A client's C++ callbacks that throw, for the C client tests of loading and storing, of user
// objects and of progress reporting.
#include <cstdint>
#include <stdexcept>

#include "glyphora/glyphora.h"

extern "C" uint32_t throwingRead(void*, uint32_t, void*) {
    throw std::runtime_error("client read failed");
}
extern "C" uint32_t throwingWrite(const void*, uint32_t, void*) { throw 42; }
extern "C" bool throwingProgress(uint32_t, uint32_t, void*) {
    throw std::runtime_error("client progress failed");
}
extern "C" void throwingRelease(gyHandle, gyHandle) { throw 7; }

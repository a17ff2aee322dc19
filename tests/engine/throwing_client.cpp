// A client's C++ callbacks that throw, for the C client test of loading and storing.
#include <cstdint>
#include <stdexcept>

extern "C" uint32_t throwingRead(void*, uint32_t, void*) { throw std::runtime_error("client read failed"); }
extern "C" uint32_t throwingWrite(const void*, uint32_t, void*) { throw 42; }

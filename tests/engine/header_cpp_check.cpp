// The public header compiles as C++ under -pedantic (the C test compiles it as C99).
#include "glyphora/glyphora.h"

static_assert(sizeof(gyHandle) == sizeof(void*), "handles are pointer-sized");
static_assert(sizeof(GyMemoryStatistics) == 16, "MemoryStatistics is four u32");

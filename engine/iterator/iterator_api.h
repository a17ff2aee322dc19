// IteratorApi (150) and ListIteratorApi (214): the dispatch tables clients get from
// gyGetInterface. Each entry enters the engine, resolves the iterator handle (pinned for the
// call), checks the iterator's class, then calls its class table.
#pragma once

#include "glyphora/gy_iterator.h"

namespace gy {

extern const GyIteratorApi kIteratorApi;
extern const GyListIteratorApi kListIteratorApi;
extern const GyTypeDescriptorLong kIteratorApiDescriptor;
extern const GyTypeDescriptorLong kListIteratorApiDescriptor;

} // namespace gy

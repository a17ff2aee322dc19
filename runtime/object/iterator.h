// Iterator (type 8): the abstract base of every object that walks a sequence forward, one item
// at a time. The class tables are in glyphora/gy_iterator.h.
#pragma once

#include "glyphora/gy_iterator.h"

namespace gy {

// Whether the object is an Iterator (of any subclass); false for null.
bool isIterator(GyRuntimeContext* ctx, void* object) noexcept;

// Slots 3 and 4 of the iterator's own class table (Iterator's class methods); a null slot
// records NotImplemented (isAtEnd then answers true, next false).
bool iteratorIsAtEnd(GyRuntimeContext* ctx, void* iterator) noexcept;
bool iteratorNext(GyRuntimeContext* ctx, void* iterator) noexcept;

// Iterator's plain initialiser and destroy, for subclasses to chain to.
bool iteratorInit(GyRuntimeContext* ctx, void* iterator) noexcept;
void iteratorDestroy(GyRuntimeContext* ctx, void* iterator) noexcept;

extern const GyIteratorVtable kIteratorVtable;
extern const GyIteratorMethods kIteratorMethods;
extern const GyTypeDescriptorLong kIteratorDescriptor;

} // namespace gy

// ListIterator (type 204): an Iterator over a chain of nodes {object, next} that its owner
// keeps; the iterator holds a strong reference on the owner. The layouts and the class table
// are in glyphora/gy_iterator.h.
#pragma once

#include "glyphora/gy_iterator.h"

namespace gy {

// Whether the object is a ListIterator; false for null and in a context without the type.
bool isListIterator(GyRuntimeContext* ctx, void* object) noexcept;

// A new iterator over the chain from `first` (null: an empty iteration), through the registry
// (the type must be registered), or null with the code recorded (see GyListIteratorArgs).
GyListIterator* createListIterator(GyRuntimeContext* ctx, void* owner,
                                   const GyListNode* first) noexcept;

// Slot 5: the current node's object (no new reference), null at the end.
void* listIteratorCurrent(GyRuntimeContext* ctx, void* iterator) noexcept;

extern const GyListIteratorVtable kListIteratorVtable;
extern const GyTypeDescriptorLong kListIteratorDescriptor;

} // namespace gy

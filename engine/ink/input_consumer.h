// InputConsumer (abstract class 31): the base of the component objects that consume an ink
// input (recognizers and other processing). A consumer is attached to an ink input, or to
// another consumer (a chain), and feeds the ink input's content into a sink of the subclass's
// choosing incrementally: it remembers how far it has sent (a cursor) and which clear of the
// input it last saw, so each update sends only what was added, and everything again after a
// clear. Subclasses fill the last three virtual slots (GyInputConsumerVtable) and call the
// class methods (GyInputConsumerMethods).
//
// The consumer holds strong references to everything it reaches through: the attached input,
// the provider and the ink input, so an upstream consumer that re-attaches cannot free what
// this one still uses. Attaching refuses a chain that leads back to the consumer.
#pragma once

#include "glyphora/gy_ink.h"

namespace gy {

// Consumers past this many links are refused as if they led back: no real chain is longer.
inline constexpr uint32_t kMaxConsumerChain = 256;

// Whether the object is an instance of InputConsumer.
bool isInputConsumer(GyRuntimeContext* ctx, void* object) noexcept;

extern const GyInputConsumerMethods kInputConsumerMethods;
extern const GyTypeDescriptorShort kInputConsumerDescriptor;

} // namespace gy

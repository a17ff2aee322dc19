// ThreadService (internal interface 56): threads, recursive locks and bounded blocking queues.
// Apart from createThread every operation works on caller memory of the size the service
// reports; locks and queues are used in place and must never be moved or copied.
#pragma once

#include <cstddef>
#include <cstdint>

#include "glyphora/gy_runtime.h"
#include "platform/platform.h"

namespace gy {

// A thread record, in the caller's memory (threadRecordSize bytes).
struct ThreadRecord {
    GyRuntimeContext* context; // the context that started the thread
    uint64_t handle;           // 0 when none (never started, or closed)
    GyThreadFn function;
    void* argument;
    uint32_t joined; // 1 once joined: closing must then not detach the thread again
};

// Fixed part of a bounded queue; capacity + 1 item slots follow it in the same block.
// One slot always stays free, so empty (write == read) and full are distinct.
struct QueueHeader {
    GyLock lock;
    alignas(8) unsigned char dataReady[platform::kConditionSize]; // signalled after items are added
    alignas(8) unsigned char spaceFree[platform::kConditionSize]; // signalled after items are taken
    uint32_t capacity;
    uint32_t itemSize;
    uint32_t writeIndex;
    uint32_t readIndex;
};

extern const GyThreadServiceApi kThreadService;
extern const GyTypeDescriptorLong kThreadServiceDescriptor;

} // namespace gy

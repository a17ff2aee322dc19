#include "runtime/core/context.h"

#include <cstddef>
#include <cstring>

#include "platform/platform.h"
#include "runtime/core/core_types.h"
#include "runtime/core/thread_slot_table.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/util/atomic.h"
#include "runtime/util/checked.h"

namespace gy {

namespace {

size_t blockSize(const GyRuntimeContext* ctx, void* block) noexcept {
    return ctx->memory.msize_fn ? ctx->memory.msize_fn(block) : 0;
}

// ---- Memory counters ----
// The counts are spread over cache lines of the context, each thread updating the line of its
// own index, so that threads on one context do not contend for one line; a reader sums the
// lines and the context's own words (which hold its first block). Updates stay atomic, so a
// line shared by two threads (more threads than lines) stays exact.

constexpr uint32_t kCounterLines = 32;
constexpr size_t kCacheLine = 64;

// Live blocks and allocations share one word, so that an allocation moves both with one atomic
// add: live blocks (signed: a block may be freed on another thread's line) plus allocations
// times 2^32. The words of all lines summed split back exactly while the live total fits 31 bits.
struct CounterLine {
    uint64_t blocks;
    uint32_t bytes;
    uint32_t high; // the line's highest bytes: a higher value may be a new peak
};
static_assert(sizeof(CounterLine) <= kCacheLine);

// The private tail of a context block.
struct ContextExtras {
    uint64_t serial; // unique for the process: tells a new context from one at the same address
    void* handleTable; // the handle table's type-static data while it is initialised
    unsigned char lineSpace[(kCounterLines + 1) * kCacheLine];
};

struct ContextBlock {
    GyRuntimeContext pub;
    ContextExtras extras;
};

static_assert(offsetof(ContextBlock, extras) == sizeof(GyRuntimeContext) &&
              offsetof(ContextExtras, serial) == 0 &&
              offsetof(ContextExtras, handleTable) == sizeof(uint64_t));

ContextExtras* extrasOf(const GyRuntimeContext* ctx) noexcept {
    return &reinterpret_cast<ContextBlock*>(const_cast<GyRuntimeContext*>(ctx))->extras;
}

CounterLine* counterLine(const GyRuntimeContext* ctx, uint32_t i) noexcept {
    auto at = reinterpret_cast<uintptr_t>(extrasOf(ctx)->lineSpace);
    at = (at + kCacheLine - 1) & ~uintptr_t(kCacheLine - 1);
    return reinterpret_cast<CounterLine*>(at + i * kCacheLine);
}

uint32_t gNextLineIndex = 0;
uint64_t gNextContextSerial = 0;
// One more than the calling thread's line index, 0 until its first count.
__attribute__((tls_model("initial-exec"))) constinit thread_local uint32_t tLineIndex = 0;

[[gnu::noinline]] uint32_t assignLineIndex() noexcept {
    tLineIndex = atomicAdd(&gNextLineIndex, 1u) % kCounterLines + 1;
    return tLineIndex;
}

inline CounterLine* ownLine(GyRuntimeContext* ctx) noexcept {
    uint32_t index = tLineIndex;
    if (!index) index = assignLineIndex();
    return counterLine(ctx, index - 1);
}

uint32_t totalBytes(const GyRuntimeContext* ctx) noexcept {
    uint32_t sum = atomicLoadRelaxed(&ctx->bytesInUse);
    for (uint32_t i = 0; i < kCounterLines; ++i) sum += atomicLoadRelaxed(&counterLine(ctx, i)->bytes);
    return sum;
}

[[gnu::noinline]] void raisePeak(GyRuntimeContext* ctx, CounterLine* line, uint32_t now) noexcept {
    atomicMax(&line->high, now);
    atomicMax(&ctx->peakBytes, totalBytes(ctx));
}

// Counts one change: new blocks, new live blocks and a byte delta (modulo 2^32).
inline void countChange(GyRuntimeContext* ctx, uint32_t allocations, uint32_t live,
                        uint32_t bytes) noexcept {
    CounterLine* line = ownLine(ctx);
    uint64_t blocks = (uint64_t{allocations} << 32) +
                      static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(live)));
    if (blocks) atomicAdd(&line->blocks, blocks);
    if (!bytes) return;
    uint32_t now = atomicAdd(&line->bytes, bytes);
    // While one line alone moves, only that line at a new highest can carry the total to a
    // new peak; a reader also takes the peak up to the total it sees.
    if (static_cast<int32_t>(now - atomicLoadRelaxed(&line->high)) > 0) raisePeak(ctx, line, now);
}

void countAllocation(GyRuntimeContext* ctx, size_t size) noexcept {
    countChange(ctx, 1, 1, static_cast<uint32_t>(size));
}

void recordOutOfMemory(GyRuntimeContext* ctx) noexcept { setError(ctx, GY_ERROR_OutOfMemory); }

// malloc(0) and realloc(p, 0) may answer null (or free the block), which would read as a
// failure; an empty request therefore asks for one byte.
size_t atLeastOne(size_t n) noexcept { return n ? n : 1; }

const GyMemoryFunctions kDefaultMemory{
    .version = GY_MEMORY_FUNCTIONS_VERSION,
    .calloc_fn = platform::crtCalloc,
    .free_fn = platform::crtFree,
    .malloc_fn = platform::crtMalloc,
    .realloc_fn = platform::crtRealloc,
    .msize_fn = platform::mallocUsableSize,
};

bool memoryFunctionsUsable(const GyMemoryFunctions* m) noexcept {
    return m->version == GY_MEMORY_FUNCTIONS_VERSION && m->calloc_fn && m->free_fn &&
           m->malloc_fn && m->realloc_fn;
}

} // namespace

const GyMemoryFunctions* defaultMemoryFunctions() noexcept { return &kDefaultMemory; }

void* contextAlloc(GyRuntimeContext* ctx, size_t count, size_t elementSize) noexcept {
    size_t total;
    if (!checkedMul(count, elementSize, &total)) {
        recordOutOfMemory(ctx);
        return nullptr;
    }
    void* block = ctx->parent ? contextAlloc(ctx->parent, count, elementSize)
                              : ctx->memory.malloc_fn(atLeastOne(total));
    if (!block) {
        recordOutOfMemory(ctx);
        return nullptr;
    }
    countAllocation(ctx, blockSize(ctx, block));
    return block;
}

void* contextAllocZeroed(GyRuntimeContext* ctx, size_t count, size_t elementSize) noexcept {
    size_t total;
    if (!checkedMul(count, elementSize, &total)) {
        recordOutOfMemory(ctx);
        return nullptr;
    }
    void* block = nullptr;
    if (ctx->parent)
        block = contextAllocZeroed(ctx->parent, count, elementSize);
    else if (total == 0)
        block = ctx->memory.calloc_fn(1, 1);
    else
        block = ctx->memory.calloc_fn(count, elementSize);
    if (!block) {
        recordOutOfMemory(ctx);
        return nullptr;
    }
    countAllocation(ctx, blockSize(ctx, block));
    return block;
}

void* contextRealloc(GyRuntimeContext* ctx, void* block, size_t count, size_t elementSize) noexcept {
    size_t total;
    if (!checkedMul(count, elementSize, &total)) {
        recordOutOfMemory(ctx);
        return nullptr;
    }
    size_t oldSize = block ? blockSize(ctx, block) : 0;
    void* result;
    if (ctx->parent)
        result = block ? contextRealloc(ctx->parent, block, count, elementSize)
                       : contextAlloc(ctx->parent, count, elementSize);
    else
        result = block ? ctx->memory.realloc_fn(block, atLeastOne(total))
                       : ctx->memory.malloc_fn(atLeastOne(total));
    if (!result) {
        recordOutOfMemory(ctx);
        return nullptr;
    }
    size_t newSize = blockSize(ctx, result);
    countChange(ctx, result != block ? 1u : 0u, block ? 0u : 1u,
                static_cast<uint32_t>(newSize - oldSize));
    return result;
}

void contextFree(GyRuntimeContext* ctx, void* block) noexcept {
    if (!block) return;
    countChange(ctx, 0, ~0u, 0u - static_cast<uint32_t>(blockSize(ctx, block)));
    if (ctx->parent)
        contextFree(ctx->parent, block);
    else
        ctx->memory.free_fn(block);
}

void swapBytes(GyRuntimeContext*, void* a, void* b, size_t count, size_t elementSize) noexcept {
    size_t length;
    if (!checkedMul(count, elementSize, &length)) return;
    auto* pa = static_cast<unsigned char*>(a);
    auto* pb = static_cast<unsigned char*>(b);
    for (; length >= 4; length -= 4, pa += 4, pb += 4) {
        uint32_t wa, wb;
        std::memcpy(&wa, pa, 4);
        std::memcpy(&wb, pb, 4);
        std::memcpy(pa, &wb, 4);
        std::memcpy(pb, &wa, 4);
    }
    if (length & 2) {
        uint16_t ha, hb;
        std::memcpy(&ha, pa, 2);
        std::memcpy(&hb, pb, 2);
        std::memcpy(pa, &hb, 2);
        std::memcpy(pb, &ha, 2);
        pa += 2;
        pb += 2;
    }
    if (length & 1) {
        unsigned char t = *pa;
        *pa = *pb;
        *pb = t;
    }
}

bool isReadable(GyRuntimeContext*, const void* pointer, size_t) noexcept { return pointer != nullptr; }
bool isWritable(GyRuntimeContext*, void* pointer, size_t) noexcept { return pointer != nullptr; }

static bool cas32(GyRuntimeContext*, uint32_t* address, uint32_t expected, uint32_t desired) noexcept {
    return atomicCas(address, &expected, desired);
}
static bool cas64(GyRuntimeContext*, uint64_t* address, uint64_t expected, uint64_t desired) noexcept {
    return atomicCas(address, &expected, desired);
}
static bool casPointer(GyRuntimeContext*, void** address, void* expected, void* desired) noexcept {
    return atomicCas(address, &expected, desired);
}

double nowSeconds(GyRuntimeContext* ctx) noexcept {
    return static_cast<double>(clocks(ctx)->nowMicros(ctx)) / 1000000.0;
}

void clearError(GyRuntimeContext* ctx) noexcept {
    if (atomicLoad(&contextReady(ctx))) clearThreadValue(ctx);
}

void setError(GyRuntimeContext* ctx, uint32_t code) noexcept {
    // Before the slot table exists (context creation) and during teardown there is no
    // record to hold a code; the failure is reported by the return value alone.
    if (!atomicLoad(&contextReady(ctx))) return;
    if (code == 0)
        clearThreadValue(ctx);
    else
        storeThreadValue(ctx, code);
}

uint32_t getError(GyRuntimeContext* ctx) noexcept {
    if (!atomicLoad(&contextReady(ctx))) return 0;
    return static_cast<uint32_t>(loadThreadValue(ctx));
}

uint64_t unixTime(GyRuntimeContext*) noexcept { return platform::unixSeconds(); }

GyRuntimeContext* allocateContext(const GyMemoryFunctions* memory, GyRuntimeContext* parent) noexcept {
    GyRuntimeContext* ctx;
    if (parent) {
        ctx = static_cast<GyRuntimeContext*>(contextAlloc(parent, 1, sizeof(ContextBlock)));
        if (!ctx) return nullptr;
        std::memset(ctx, 0, sizeof(ContextBlock));
        ctx->memory = parent->memory;
    } else {
        if (!memory) memory = &kDefaultMemory;
        if (!memoryFunctionsUsable(memory)) return nullptr;
        ctx = static_cast<GyRuntimeContext*>(memory->malloc_fn(sizeof(ContextBlock)));
        if (!ctx) return nullptr;
        std::memset(ctx, 0, sizeof(ContextBlock));
        ctx->memory = *memory;
    }
    ctx->parent = parent;
    uint32_t own = static_cast<uint32_t>(blockSize(ctx, ctx));
    ctx->bytesInUse = own;
    ctx->peakBytes = own;
    ctx->liveBlocks = 1;
    ctx->allocations = 1;
    extrasOf(ctx)->serial = atomicAdd(&gNextContextSerial, uint64_t{1});
    return ctx;
}

void freeContext(GyRuntimeContext* ctx, GyRuntimeContext* parent) noexcept {
    if (parent)
        contextFree(parent, ctx);
    else
        ctx->memory.free_fn(ctx);
}

bool initContextServices(GyRuntimeContext* ctx) noexcept {
    fillServiceSlots(ctx);
    contextFlags(ctx) = 0;
    threadExitHook(ctx) = nullptr;
    contextReady(ctx) = 0;
    auto reg = [](GyRuntimeContext* c, const void* d, void*) noexcept {
        return registerType(c, d);
    };
    if (!registerCoreTypes(ctx, reg, nullptr)) {
        unregisterType(ctx, nullptr);
        return false;
    }
    if (!platform::lockInit(contextLock(ctx))) {
        unregisterType(ctx, nullptr);
        return false;
    }
    bool ok = forEachCoreType(ctx, [](GyRuntimeContext* c, const GyTypeDescriptor* core) noexcept {
        return getType(c, core->typeId) != nullptr;
    });
    if (!ok) {
        unregisterType(ctx, nullptr);
        platform::lockDestroy(contextLock(ctx));
        return false;
    }
    atomicStore(&contextReady(ctx), 1u);
    return true;
}

GyRuntimeContext* createTopLevelContext(const GyMemoryFunctions* memory) noexcept {
    GyRuntimeContext* ctx = allocateContext(memory, nullptr);
    if (!ctx) return nullptr;
    if (!initContextServices(ctx)) {
        freeContext(ctx, nullptr);
        return nullptr;
    }
    return ctx;
}

void finishContext(GyRuntimeContext* ctx) noexcept {
    // Handles first, while every other type is still registered: closing a handle may run
    // any class's destructor.
    // Types that name the handle table as a dependency hold references to it; drop them all
    // so that its teardown runs now, and their later release finds no record.
    while (const GyTypeDescriptor* handles = descriptorOf(ctx, GY_TYPE_HandleTable))
        unregisterType(ctx, handles);
    atomicStore(&contextReady(ctx), 0u);
    unregisterType(ctx, nullptr);
    platform::lockDestroy(contextLock(ctx));
}

void destroyTopLevelContext(GyRuntimeContext* ctx) noexcept {
    if (!ctx) return;
    finishContext(ctx);
    freeContext(ctx, ctx->parent);
}

GyRuntimeContext* createChildContext(GyRuntimeContext* ctx) noexcept {
    GyRuntimeContext* child = allocateContext(nullptr, ctx);
    if (!child) return nullptr;
    if (!initContextServices(child)) {
        freeContext(child, ctx);
        return nullptr;
    }
    return child;
}

void destroyChildContext(GyRuntimeContext* ctx, GyRuntimeContext* child) noexcept {
    if (!child) return;
    finishContext(child);
    freeContext(child, ctx);
}

MemoryCounters memoryCounters(const GyRuntimeContext* ctx) noexcept {
    MemoryCounters m{atomicLoadRelaxed(&ctx->bytesInUse), 0, atomicLoadRelaxed(&ctx->liveBlocks),
                     atomicLoadRelaxed(&ctx->allocations)};
    uint64_t blocks = 0;
    for (uint32_t i = 0; i < kCounterLines; ++i) {
        const CounterLine* line = counterLine(ctx, i);
        m.bytesInUse += atomicLoadRelaxed(&line->bytes);
        blocks += atomicLoadRelaxed(&line->blocks);
    }
    auto live = static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(blocks)));
    m.liveBlocks += static_cast<uint32_t>(live);
    m.allocations += static_cast<uint32_t>((blocks - static_cast<uint64_t>(live)) >> 32);
    // A reader never sees bytes in use above the peak, whichever threads moved them.
    auto* peak = &const_cast<GyRuntimeContext*>(ctx)->peakBytes;
    atomicMax(peak, m.bytesInUse);
    m.peakBytes = atomicLoadRelaxed(peak);
    return m;
}

const GyContextServices kContextServices{
    .contextAlloc = contextAlloc,
    .contextFree = contextFree,
    .contextRealloc = contextRealloc,
    .contextAllocZeroed = contextAllocZeroed,
    .swapBytes = swapBytes,
    .isReadable = isReadable,
    .isWritable = isWritable,
    .compareAndSwap32 = cas32,
    .compareAndSwap64 = cas64,
    .compareAndSwapPointer = casPointer,
    .nowSeconds = nowSeconds,
    .clearError = clearError,
    .setError = setError,
    .getError = getError,
    .unixTime = unixTime,
    .createChildContext = createChildContext,
    .destroyChildContext = destroyChildContext,
};

namespace {
bool servicesInit(GyRuntimeContext*, GyType*) noexcept { return true; }
void servicesFini(GyRuntimeContext*, GyType*) noexcept {}
const GyTypeHooks kContextServicesHooks{
    .dataSize = typeDataSize<void*>,
    .init = servicesInit,
    .fini = servicesFini,
    .findTypeProperty = nullptr,
    .allocator = nullptr,
};

void markerNothing() noexcept {}
struct MarkerTable {
    void (*nothing)();
};
const MarkerTable kMarkerTable{.nothing = markerNothing};
} // namespace

const GyTypeDescriptorLong kContextServicesDescriptor = internalInterface(
    {.id = GY_TYPE_ContextServices, .version = GY_VERSION(2, 0, 0), .functions = &kContextServices,
     .hooks = &kContextServicesHooks});

// The marker's version word is 1, not a packed 1.0.0.
const GyTypeDescriptorLong kMarkerInterfaceDescriptor = internalInterface(
    {.id = GY_TYPE_MarkerInterface, .version = 1u, .functions = &kMarkerTable});

} // namespace gy

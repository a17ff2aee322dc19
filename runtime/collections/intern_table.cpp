#include "runtime/collections/intern_table.h"

#include <xxhash.h>

#include <cstddef>
#include <cstring>

#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/shared_object.h"

namespace gy {

static_assert(offsetof(GyInternTableVtable, destroy) == offsetof(GyObjectVtable, destroy) &&
              offsetof(GyInternTableVtable, getType) == offsetof(GyObjectVtable, getType));
static_assert(offsetof(GyInternTable, referenceWord) == offsetof(GySharedObject, referenceWord));
static_assert(sizeof(GyInternTableVtable) == 6 * sizeof(void (*)()));

namespace {

constexpr XXH32_hash_t kSeed = 0;

uint32_t hashOf(const char* text, uint32_t length) noexcept {
    return XXH32(text, length, kSeed);
}

bool sameText(const InternEntry* e, uint32_t hash, const char* text, uint32_t length) noexcept {
    return e->hash == hash && e->length == length &&
           (length == 0 || std::memcmp(e->copy, text, length) == 0);
}

// The text's length, checked: up to `end`, or to the first zero byte when `end` is null.
bool textLength(GyRuntimeContext* ctx, const char* text, const char* end,
                uint32_t* length) noexcept {
    if (!text) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return false;
    }
    if (end && end < text) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    size_t n = end ? static_cast<size_t>(end - text) : texts(ctx)->textLength(ctx, text);
    if (n > UINT32_MAX - 1) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    *length = static_cast<uint32_t>(n);
    return true;
}

// Doubles the bucket array, moving every entry to the head of its new chain, buckets in index
// order and each chain from its head. When the array cannot be had the table stays as it is
// and growth is tried again after the next insertion.
void grow(GyRuntimeContext* ctx, InternState* s) noexcept {
    if (s->bucketCount > UINT32_MAX / 2) return;
    uint32_t count = s->bucketCount * 2;
    uint32_t before = getError(ctx);
    auto* buckets = allocZeroedArray<InternEntry*>(ctx, count);
    if (!buckets) {
        setError(ctx, before); // the insertion itself succeeded
        return;
    }
    for (uint32_t i = 0; i < s->bucketCount; ++i) {
        for (InternEntry* e = s->buckets[i]; e;) {
            InternEntry* next = e->next;
            InternEntry** head = &buckets[e->hash & (count - 1)];
            e->next = *head;
            *head = e;
            e = next;
        }
    }
    contextFree(ctx, s->buckets);
    s->buckets = buckets;
    s->bucketCount = count;
    s->growThreshold = static_cast<uint32_t>(uint64_t{count} * 3 / 4);
}

// A copy of the text and a zero byte: 4-byte units from the string pool up to the pooled
// limit, else a block of its own.
char* makeCopy(GyRuntimeContext* ctx, InternState* s, const char* text, uint32_t length) noexcept {
    char* copy;
    if (length <= kInternPooledCopyLimit)
        copy = static_cast<char*>(allocateRecords(ctx, &s->strings, (length + 1 + 3) / 4));
    else
        copy = static_cast<char*>(contextAlloc(ctx, size_t{length} + 1, 1));
    if (!copy) return nullptr;
    if (length) std::memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

int32_t visit(GyRuntimeContext* ctx, GyInternTable* table, GyInternVisitFn callback, void* user,
              bool until, int32_t stop) noexcept {
    if (!callback) {
        setError(ctx, GY_ERROR_InvalidCallback);
        return 0;
    }
    const InternState* s = internState(table);
    uint32_t sum = 0; // wraps rather than overflowing
    for (uint32_t i = 0; i < s->bucketCount; ++i) {
        for (const InternEntry* e = s->buckets[i]; e; e = e->next) {
            int32_t answer = callback(ctx, user, e->copy);
            if (until && answer == stop) return stop;
            sum += static_cast<uint32_t>(answer);
        }
    }
    return static_cast<int32_t>(sum);
}

void freeContents(GyRuntimeContext* ctx, InternState* s) noexcept {
    for (uint32_t i = 0; i < s->bucketCount; ++i)
        for (InternEntry* e = s->buckets[i]; e; e = e->next)
            if (e->length > kInternPooledCopyLimit) contextFree(ctx, const_cast<char*>(e->copy));
    contextFree(ctx, s->buckets);
    releasePool(ctx, &s->entries);
    releasePool(ctx, &s->strings);
}

} // namespace

const char* findInterned(GyInternTable* table, const char* text, uint32_t length) noexcept {
    const InternState* s = internState(table);
    if (!s->buckets) return nullptr;
    uint32_t h = hashOf(text, length);
    for (const InternEntry* e = s->buckets[h & (s->bucketCount - 1)]; e; e = e->next)
        if (sameText(e, h, text, length)) return e->copy;
    return nullptr;
}

const char* internBytes(GyRuntimeContext* ctx, GyInternTable* table, const char* text,
                        uint32_t length, bool* created) noexcept {
    *created = false;
    InternState* s = internState(table);
    if (!s->buckets) {
        s->buckets = allocZeroedArray<InternEntry*>(ctx, kInternFirstBuckets);
        if (!s->buckets) return nullptr;
        s->bucketCount = kInternFirstBuckets;
        s->growThreshold = kInternFirstBuckets * 3 / 4;
    }
    uint32_t h = hashOf(text, length);
    InternEntry** head = &s->buckets[h & (s->bucketCount - 1)];
    for (const InternEntry* e = *head; e; e = e->next)
        if (sameText(e, h, text, length)) return e->copy;

    auto* e = static_cast<InternEntry*>(allocateRecords(ctx, &s->entries));
    if (!e) return nullptr;
    char* copy = makeCopy(ctx, s, text, length);
    if (!copy) {
        freeRecords(ctx, &s->entries, e);
        return nullptr;
    }
    *e = InternEntry{*head, copy, length, h};
    *head = e;
    ++s->entryCount;
    *created = true;
    if (s->entryCount > s->growThreshold) grow(ctx, s);
    return copy;
}

namespace {

// ---- The vtable ----

const char* intern(GyRuntimeContext* ctx, GyInternTable* table, const char* text,
                   const char* end, uint8_t* created) noexcept {
    if (created) *created = 0;
    uint32_t length = 0;
    if (!textLength(ctx, text, end, &length)) return nullptr;
    bool made = false;
    const char* copy = internBytes(ctx, table, text, length, &made);
    if (created) *created = made ? 1 : 0;
    return copy;
}

const char* find(GyRuntimeContext* ctx, GyInternTable* table, const char* text,
                 const char* end) noexcept {
    uint32_t length = 0;
    if (!textLength(ctx, text, end, &length)) return nullptr;
    return findInterned(table, text, length);
}

int32_t forEach(GyRuntimeContext* ctx, GyInternTable* table, GyInternVisitFn callback,
                void* user) noexcept {
    return visit(ctx, table, callback, user, false, 0);
}

int32_t forEachUntil(GyRuntimeContext* ctx, GyInternTable* table, GyInternVisitFn callback,
                     void* user, int32_t stop) noexcept {
    return visit(ctx, table, callback, user, true, stop);
}

} // namespace

// ---- Type ----

bool internTableInit(GyRuntimeContext* ctx, void* object) noexcept {
    if (!sharedObjectInit(ctx, object)) return false;
    auto* table = static_cast<GyInternTable*>(object);
    table->state = allocZeroedArray<InternState>(ctx, 1);
    if (!table->state) {
        sharedObjectDestroy(ctx, object);
        return false;
    }
    return true;
}

// Interns the source's strings in its visiting order; on failure everything built is freed.
bool internTableCopyInit(GyRuntimeContext* ctx, void* object, const void* source) noexcept {
    if (!internTableInit(ctx, object)) return false;
    auto* table = static_cast<GyInternTable*>(object);
    const InternState* from = internState(const_cast<GyInternTable*>(
        static_cast<const GyInternTable*>(source)));
    for (uint32_t i = 0; i < from->bucketCount; ++i) {
        for (const InternEntry* e = from->buckets[i]; e; e = e->next) {
            bool made = false;
            if (!internBytes(ctx, table, e->copy, e->length, &made)) {
                freeContents(ctx, internState(table));
                contextFree(ctx, table->state);
                table->state = nullptr;
                sharedObjectDestroy(ctx, object);
                return false;
            }
        }
    }
    return true;
}

void destroyInternTable(GyRuntimeContext* ctx, void* object) noexcept {
    auto* table = static_cast<GyInternTable*>(object);
    if (InternState* s = internState(table)) {
        freeContents(ctx, s);
        contextFree(ctx, s);
        table->state = nullptr;
    }
    sharedObjectDestroy(ctx, object);
}

const GyInternTableVtable kInternTableVtable{
    .destroy = destroyInternTable,
    .getType = typeOf<GY_TYPE_InternTable>,
    .intern = intern,
    .find = find,
    .forEach = forEach,
    .forEachUntil = forEachUntil,
};

namespace {

const GyClassLifecycle kInternTableLifecycle{
    .init = internTableInit,
    .copyInit = internTableCopyInit,
    .initWithArgs = nullptr,
};

const GyClassInfo kInternTableInfo{
    .instanceSize = instanceSize<GyInternTable>,
    .vtable = &kInternTableVtable,
    .lifecycle = &kInternTableLifecycle,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};

} // namespace

const GyTypeDescriptorLong kInternTableDescriptor = concreteClass(
    {.id = GY_TYPE_InternTable, .base = GY_TYPE_SharedObject, .version = GY_VERSION(1, 0, 0),
     .info = &kInternTableInfo});

} // namespace gy

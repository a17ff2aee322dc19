// CompactCharacterFilter: the read-only filter laid out in the HashMap's own three-level table,
// its build from an editable filter and its stored format.
#include <cstring>

#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/filter/character_filter.h"
#include "runtime/object/object.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/output_stream.h"
#include "runtime/text/byte_buffer.h"
#include "runtime/util/init_args.h"

namespace gy {

// Answers membership queries from a flat, read-only copy of an editable filter's hash map, and
// builds, loads and stores that copy. A lookup hashes the key, follows block starts through
// level1, level2 and level3 to a bucket, then compares the bucket's entries, whose bytes lie end
// to end in one pool. build fills the arrays from an EditableCharacterFilter in two passes, and
// loadArrays fills them from a stream, deriving each array's length from the one before. Both
// leave the same layout, so lookups and compactStore need not know the source. A null level1 marks
// a filter without a table: it contains no key and stores as an empty one.
bool compactFilterContains(const CompactCharacterFilter* f, const uint8_t* key, uint32_t length) noexcept {
    if (!f->level1) return false;
    uint32_t h = hashMapHash(key, length);
    uint16_t e1 = f->level1[hashMapLevel1(h)];
    if (e1 == kFilterEmpty) return false;
    uint16_t e2 = f->level2[e1 + hashMapLevel2(h)];
    if (e2 == kFilterEmpty) return false;
    uint16_t b = f->level3[e2 + hashMapLevel3(h)];
    if (b == kFilterEmpty) return false;
    for (uint32_t e = f->index[b]; e < f->index[b + 1]; ++e) {
        const uint8_t* entry = f->pool + f->offsets[e];
        uint32_t entryLength = f->offsets[e + 1] - f->offsets[e];
        uint32_t common = length < entryLength ? length : entryLength;
        int order = common ? std::memcmp(key, entry, common) : 0;
        if (order == 0) order = length < entryLength ? -1 : length > entryLength ? 1 : 0;
        if (order == 0) return true;
        if (order < 0) return false; // entries ascend: the key would have come already
    }
    return false;
}

namespace {

// The cast relies on base being the first member of CompactCharacterFilter. It does not test the
// class, so f must already be known to be a compact filter, as it is when called through this
// class's vtable.
CompactCharacterFilter* asCompact(GyCharacterFilter* f) noexcept {
    return reinterpret_cast<CompactCharacterFilter*>(f);
}

// Besides freeing, this puts the object back in the state compactInit gives it, except for mode,
// which the caller handles. Nulling the pointers keeps a later destroy or load from freeing them
// twice, and the null level1 makes lookups answer false.
void freeArrays(GyRuntimeContext* ctx, CompactCharacterFilter* c) noexcept {
    void* arrays[] = {c->pool, c->offsets, c->index, c->level1, c->level2, c->level3};
    for (void* p : arrays) contextFree(ctx, p);
    c->pool = nullptr;
    c->offsets = nullptr;
    c->index = c->level1 = c->level2 = c->level3 = nullptr;
    c->poolSize = c->entryCount = c->bucketCount = c->level2Length = c->level3Length = 0;
}

// A count of 0 still asks for one item, so callers can take a null result as failure. An empty set
// has a pool of 0 bytes, for example.
template <typename T> T* allocItems(GyRuntimeContext* ctx, size_t count) noexcept {
    return static_cast<T*>(contextAlloc(ctx, count ? count : 1, sizeof(T)));
}

void fill16(uint16_t* items, size_t count, uint16_t value) noexcept {
    for (size_t i = 0; i < count; ++i) items[i] = value;
}

// ---- Build ----

struct BuildCounts {
    // Kept in 64 bits so that build can compare the true totals with its limits before narrowing
    // them.
    uint64_t entries = 0, bytes = 0;
    // These need no limit check: 16 * 32 * 64 slots give at most 32768 chains, and the last level
    // 3 block starts at 511 * 64 = 32704, both below kFilterEmpty.
    uint32_t chains = 0, blocks3 = 0, blocks2 = 0;
};

// Blocks that hold no key (left behind by removals) are not carried over: the compact table
// depends only on the set.
bool level3Used(const HashMapLevel3* l3) noexcept {
    if (!l3) return false;
    for (const HashMapEntry* head : l3->heads)
        if (head) return true;
    return false;
}
// A level 2 block counts only when some level 3 block under it holds a key, so a block whose keys
// were all removed is skipped with everything below it.
bool level2Used(const HashMapLevel2* l2) noexcept {
    if (!l2) return false;
    for (const HashMapLevel3* l3 : l2->tables)
        if (level3Used(l3)) return true;
    return false;
}

// First pass of build. It has to skip exactly the blocks the second pass skips, since the arrays
// are sized from these counts and then filled without bounds checks.
BuildCounts countTable(const HashMap* map) noexcept {
    BuildCounts n;
    if (!map->root) return n;
    for (const HashMapLevel2* l2 : map->root->tables) {
        if (!level2Used(l2)) continue;
        ++n.blocks2;
        for (const HashMapLevel3* l3 : l2->tables) {
            if (!level3Used(l3)) continue;
            ++n.blocks3;
            for (const HashMapEntry* e : l3->heads) {
                if (e) ++n.chains;
                for (; e; e = e->next) {
                    ++n.entries;
                    n.bytes += e->length;
                }
            }
        }
    }
    return n;
}

bool build(GyRuntimeContext* ctx, CompactCharacterFilter* c, const EditableCharacterFilter* s) noexcept {
    c->mode = s->mode;
    BuildCounts n = countTable(s->set);
    // Entry numbers are u16 in the index, and offsets u32.
    if (n.entries > kMaxFilterEntries || n.bytes > UINT32_MAX) {
        // Up to 65535 entries are allowed: the highest entry number is then 65534, and the closing
        // value in index, 65535, still fits a u16.
        setError(ctx, GY_ERROR_LimitReached);
        return false;
    }
    // An absent level keeps the length the stored format gives it.
    c->level2Length = n.blocks2 ? n.blocks2 * 32 : 16;
    // With no keys, the lengths become 16, 16 and 16, which is what nextLength yields for levels
    // without a used value. With one key they are 32, 64 and 1.
    c->level3Length = n.blocks3 ? n.blocks3 * 64 : c->level2Length;
    c->bucketCount = n.chains ? n.chains : c->level3Length;
    c->entryCount = uint32_t(n.entries);
    c->poolSize = uint32_t(n.bytes);
    c->pool = allocItems<uint8_t>(ctx, c->poolSize);
    c->offsets = allocItems<uint32_t>(ctx, size_t(c->entryCount) + 1);
    c->index = allocItems<uint16_t>(ctx, size_t(c->bucketCount) + 1);
    c->level1 = allocItems<uint16_t>(ctx, 16);
    c->level2 = allocItems<uint16_t>(ctx, c->level2Length);
    c->level3 = allocItems<uint16_t>(ctx, c->level3Length);
    // Arrays already obtained stay in c. The caller, compactInitWithArgs, releases them through
    // destroyCompact.
    if (!c->pool || !c->offsets || !c->index || !c->level1 || !c->level2 || !c->level3) return false;
    // The second pass writes only the slots that lead to a key, so all others must already read as
    // empty.
    fill16(c->level1, 16, kFilterEmpty);
    fill16(c->level2, c->level2Length, kFilterEmpty);
    fill16(c->level3, c->level3Length, kFilterEmpty);
    // For an empty set nothing else is written to index but its closing value, so its 16 buckets
    // must start out as empty ranges.
    fill16(c->index, size_t(c->bucketCount) + 1, 0);
    // Each cursor is the next free position in its array: next2 in level2, next3 in level3, bucket
    // in index, entry in offsets and offset in pool.
    uint32_t next2 = 0, next3 = 0, bucket = 0, entry = 0, offset = 0;
    const HashMapLevel1* root = s->set->root;
    for (uint32_t s1 = 0; root && s1 < 16; ++s1) {
        const HashMapLevel2* l2 = root->tables[s1];
        if (!level2Used(l2)) continue;
        // The value stored is the position where the block starts, not a block number, so a lookup
        // only adds the slot within the block. The second used level 2 block, for example, is
        // stored as 32.
        c->level1[s1] = uint16_t(next2);
        for (uint32_t s2 = 0; s2 < 32; ++s2) {
            const HashMapLevel3* l3 = l2->tables[s2];
            if (!level3Used(l3)) continue;
            c->level2[next2 + s2] = uint16_t(next3);
            for (uint32_t s3 = 0; s3 < 64; ++s3) {
                const HashMapEntry* e = l3->heads[s3];
                if (!e) continue;
                c->level3[next3 + s3] = uint16_t(bucket);
                // Only a bucket's first entry is recorded; its end is the start of the next
                // bucket. Buckets are numbered in the order of the walk, which gives the ascending
                // values that loadArrays demands.
                c->index[bucket++] = uint16_t(entry);
                // The chain's order is kept. compactFilterContains stops at the first entry
                // greater than the key, so chains must be in ascending byte order, a shorter key
                // before a longer one it begins.
                for (; e; e = e->next) {
                    c->offsets[entry++] = offset;
                    if (e->length) std::memcpy(c->pool + offset, hashEntryKey(e), e->length);
                    offset += e->length;
                }
            }
            next3 += 64;
        }
        next2 += 32;
    }
    // The closing values end the last bucket and the last entry. Two chains holding a 1-byte and
    // then a 2-byte key give index {0, 1, 2} and offsets {0, 1, 3}, so entry 1 is the pool bytes
    // from 1 up to 3.
    c->index[c->bucketCount] = uint16_t(entry);
    c->offsets[entry] = offset;
    return true;
}

// ---- Lifecycle and slots ----

GyType* compactGetType(GyRuntimeContext* ctx) noexcept { return getType(ctx, GY_TYPE_CompactCharacterFilter); }

void destroyCompact(GyRuntimeContext* ctx, void* object) noexcept {
    freeArrays(ctx, static_cast<CompactCharacterFilter*>(object));
    objectDestroy(ctx, object);
}

// Leaves a valid filter without a table. In mode 0 it accepts each cluster that can be read, and
// compactLoad can fill it later.
bool compactInit(GyRuntimeContext* ctx, void* object) noexcept {
    if (!objectInit(ctx, object)) return false;
    auto* c = static_cast<CompactCharacterFilter*>(object);
    c->mode = 0;
    c->pool = nullptr;
    c->offsets = nullptr;
    c->index = c->level1 = c->level2 = c->level3 = nullptr;
    c->poolSize = c->entryCount = c->bucketCount = c->level2Length = c->level3Length = 0;
    return true;
}

bool compactInitWithArgs(GyRuntimeContext* ctx, void* object, const void* args, uint32_t size) noexcept {
    const auto* a = initArgs<GyCompactFilterArgs>(ctx, args, size);
    if (!a) return false;
    // A null argument fails this test too. The check must come before the cast below, which reads
    // the argument as an EditableCharacterFilter.
    if (!isEditableFilter(a->editable)) {
        setError(ctx, GY_ERROR_InvalidInitArguments);
        return false;
    }
    if (!compactInit(ctx, object)) return false;
    auto* c = static_cast<CompactCharacterFilter*>(object);
    if (build(ctx, c, reinterpret_cast<const EditableCharacterFilter*>(a->editable))) return true;
    // The object is fully initialized by now, so a failed build is undone by the normal destroy,
    // which also frees a partial set of arrays.
    destroyCompact(ctx, c);
    return false;
}

bool compactAcceptsAny(GyRuntimeContext*, GyCharacterFilter* f) noexcept {
    const CompactCharacterFilter* c = asCompact(f);
    // In mode 1 only the listed keys are accepted, so the answer depends on whether the table has
    // a bucket. In mode 0 the list holds exceptions, and a finite list cannot rule out every
    // cluster.
    if (c->mode != 1) return true;
    for (uint32_t i = 0; c->level3 && i < c->level3Length; ++i)
        if (c->level3[i] != kFilterEmpty) return true;
    return false;
}

bool compactAccepts(GyRuntimeContext* ctx, GyCharacterFilter* f, const GyClusterIterator* it) noexcept {
    const CompactCharacterFilter* c = asCompact(f);
    GyByteBuffer scratch{};
    const uint8_t* key = nullptr;
    uint32_t length = 0;
    // The key may point into scratch when the text had to be converted, so scratch is freed only
    // after the lookup.
    bool ok = filterClusterBytes(ctx, it, &scratch, &key, &length);
    bool contains = ok && compactFilterContains(c, key, length);
    freeByteBuffer(ctx, &scratch);
    // A cluster that could not be read is refused in both modes. Without the test on ok, mode 0
    // would take it for a key that is not listed and accept it.
    return ok && (c->mode == 1 ? contains : !contains);
}

// Shared by the four editing slots. To change a compact filter, callers convert it with
// toEditableFilter, edit that and build a new one.
bool readOnly(GyRuntimeContext* ctx) noexcept {
    setError(ctx, GY_ERROR_NotImplemented);
    return false;
}
bool compactEditAll(GyRuntimeContext* ctx, GyCharacterFilter*) noexcept { return readOnly(ctx); }
bool compactEdit(GyRuntimeContext* ctx, GyCharacterFilter*, const GyClusterIterator*) noexcept {
    return readOnly(ctx);
}

// ---- Stored format ----

bool fail(GyRuntimeContext* ctx) noexcept {
    setError(ctx, GY_ERROR_InvalidData);
    return false;
}

bool readU16s(GyRuntimeContext* ctx, GyInputStream* in, uint16_t* items, uint32_t count) noexcept {
    return count == 0 || streamRead(ctx, in, items, 2, count);
}

// The length of the level after `items` (the last used value plus `block`, or `none` when no
// value is used). Used values must ascend, so that every block lies inside the next level.
bool nextLength(const uint16_t* items, uint32_t count, uint32_t block, uint32_t none, uint32_t* next) noexcept {
    // kFilterEmpty can stand for "no value yet" because items equal to it are skipped and never
    // become last.
    uint32_t last = kFilterEmpty;
    for (uint32_t i = 0; i < count; ++i) {
        if (items[i] == kFilterEmpty) continue;
        // Equal values are refused as well, so no two slots share a block or bucket. Level 1
        // values 0 and 32 with a block of 32 give a next length of 64; 32 followed by 0 fails.
        if (last != kFilterEmpty && items[i] <= last) return false;
        last = items[i];
    }
    *next = last == kFilterEmpty ? none : last + block;
    return true;
}

// The pool is read in steps so that a size claimed by a short stream is never allocated whole.
bool readPool(GyRuntimeContext* ctx, GyInputStream* in, CompactCharacterFilter* c, uint32_t size) noexcept {
    constexpr uint32_t kStep = 1u << 16;
    // For a size of 150000 the pool is allocated at 65536 bytes, then grown to 131072 and to
    // 150000, each time only after the bytes before have arrived.
    c->pool = allocItems<uint8_t>(ctx, size < kStep ? size : kStep);
    if (!c->pool) return false;
    for (uint32_t done = 0; done < size;) {
        uint32_t take = size - done < kStep ? size - done : kStep;
        if (done) {
            // The result goes into a separate variable so that c->pool is not lost on failure and
            // compactLoad can still free it.
            auto* grown = static_cast<uint8_t*>(contextRealloc(ctx, c->pool, size_t(done) + take, 1));
            if (!grown) return false;
            c->pool = grown;
        }
        if (!streamRead(ctx, in, c->pool + done, 1, take)) return false;
        done += take;
    }
    c->poolSize = size;
    return true;
}

// The stream holds no lengths. Each array's size follows from the values of the one before, so the
// arrays must be read in this order and each checked before the next is allocated. On failure the
// arrays read so far stay in c for compactLoad to free.
bool loadArrays(GyRuntimeContext* ctx, GyInputStream* in, CompactCharacterFilter* c, uint16_t version) noexcept {
    if (version > GY_COMPACT_FILTER_FORMAT) return fail(ctx);
    uint8_t mode = 0;
    if (!streamReadItem(ctx, in, &mode)) return false;
    if (mode > 1) return fail(ctx);
    c->mode = mode;
    c->level1 = allocItems<uint16_t>(ctx, 16);
    if (!c->level1 || !readU16s(ctx, in, c->level1, 16)) return false;
    // A lookup adds a slot of 0 to 31 to a level 1 value, so a length of the last value plus 32
    // keeps each such read inside level2. The next two calls do the same for level3 and index.
    if (!nextLength(c->level1, 16, 32, 16, &c->level2Length)) return fail(ctx);
    c->level2 = allocItems<uint16_t>(ctx, c->level2Length);
    if (!c->level2 || !readU16s(ctx, in, c->level2, c->level2Length)) return false;
    if (!nextLength(c->level2, c->level2Length, 64, c->level2Length, &c->level3Length)) return fail(ctx);
    c->level3 = allocItems<uint16_t>(ctx, c->level3Length);
    if (!c->level3 || !readU16s(ctx, in, c->level3, c->level3Length)) return false;
    // The block is 1 here because a level 3 value names a single bucket: a highest bucket of 6
    // gives a count of 7.
    if (!nextLength(c->level3, c->level3Length, 1, c->level3Length, &c->bucketCount)) return fail(ctx);
    c->index = allocItems<uint16_t>(ctx, size_t(c->bucketCount) + 1);
    if (!c->index || !readU16s(ctx, in, c->index, c->bucketCount + 1)) return false;
    // Bucket bounds may repeat, which is an empty bucket, but not fall. The last one is then the
    // largest, and as the entry count it bounds every entry number a lookup can reach.
    for (uint32_t b = 0; b < c->bucketCount; ++b)
        if (c->index[b] > c->index[b + 1]) return fail(ctx);
    c->entryCount = c->index[c->bucketCount];
    uint32_t n = c->entryCount;
    c->offsets = allocItems<uint32_t>(ctx, size_t(n) + 1);
    if (!c->offsets) return false;
    // From format 0x101 on, offsets are stored as u32. Earlier ones are u16 and are widened here,
    // so the rest of the code sees one form.
    if (version >= 0x101) {
        if (!streamRead(ctx, in, c->offsets, 4, n + 1)) return false;
    } else {
        for (uint32_t e = 0; e <= n; ++e) {
            uint16_t narrow = 0;
            if (!streamReadItem(ctx, in, &narrow)) return false;
            c->offsets[e] = narrow;
        }
    }
    // Rising offsets keep entry lengths from wrapping below zero, and make the last offset the
    // upper bound of all the others, hence the pool size to read.
    for (uint32_t e = 0; e < n; ++e)
        if (c->offsets[e] > c->offsets[e + 1]) return fail(ctx);
    return readPool(ctx, in, c, c->offsets[n]);
}

bool compactLoad(GyRuntimeContext* ctx, void* object, GyObjectReader* reader, uint16_t version) noexcept {
    auto* c = static_cast<CompactCharacterFilter*>(object);
    freeArrays(ctx, c); // a reused object starts over
    c->mode = 0;
    if (loadArrays(ctx, reader->current, c, version)) return true;
    freeArrays(ctx, c); // never left half-loaded
    return false;
}

// Has to stay in step with compactStore, which writes u32 offsets; loadArrays picks the offset
// width by this number.
uint32_t compactFormat(GyRuntimeContext*, void*) noexcept { return GY_COMPACT_FILTER_FORMAT; }

bool writeU16s(GyRuntimeContext* ctx, GyOutputStream* out, const uint16_t* items, uint32_t count) noexcept {
    return count == 0 || streamWrite(ctx, out, items, 2, count);
}

bool compactStore(GyRuntimeContext* ctx, void* object, GyObjectWriter* writer) noexcept {
    const auto* c = static_cast<const CompactCharacterFilter*>(object);
    GyOutputStream* out = writer->current;
    if (!streamWriteItem(ctx, out, c->mode)) return false;
    if (!c->level1) {
        // A filter that was never built stores as one with no entries.
        uint16_t empty[16 * 3 + 17];
        // Levels 1 to 3 with 16 empty slots each, then 17 zero bounds for 16 empty buckets. The
        // u32 written after them is the single closing offset, 0. build produces the same arrays
        // for an empty set.
        fill16(empty, 48, kFilterEmpty);
        fill16(empty + 48, 17, 0);
        uint32_t end = 0;
        return writeU16s(ctx, out, empty, 16 * 3 + 17) && streamWriteItem(ctx, out, end);
    }
    // The order must match loadArrays, which works out each length from the values before it. The
    // chain stops at the first write that fails.
    return writeU16s(ctx, out, c->level1, 16) && writeU16s(ctx, out, c->level2, c->level2Length) &&
           writeU16s(ctx, out, c->level3, c->level3Length) &&
           writeU16s(ctx, out, c->index, c->bucketCount + 1) &&
           streamWrite(ctx, out, c->offsets, 4, c->entryCount + 1) &&
           (c->poolSize == 0 || streamWrite(ctx, out, c->pool, 1, c->poolSize));
}

const GySerializableApi kCompactSerializable{
    .load = compactLoad,
    .formatVersion = compactFormat,
    .store = compactStore,
};

const void* compactQueryInterface(GyRuntimeContext*, int32_t interfaceId) noexcept {
    return interfaceId == GY_TYPE_Serializable ? &kCompactSerializable : nullptr;
}

// ---- MemorySize ----

// The sizes of the stored arrays, plus the fixed 32 bytes the object itself is counted at.
uint32_t memorySize(const CompactCharacterFilter* c) noexcept {
    // A filter without a table is counted with the lengths it would be stored with, so it reports
    // the same size as one built from an empty set: 32 + 32 + 32 + 34 + 4 + 0 + 32 = 166.
    uint64_t l2 = c->level1 ? c->level2Length : 16, l3 = c->level1 ? c->level3Length : 16;
    uint64_t buckets = c->level1 ? c->bucketCount : 16;
    // One of the two 32s is level1, 16 slots of 2 bytes; the other is the fixed count for the
    // object.
    uint64_t size = 32 + 2 * l2 + 2 * l3 + 2 * (buckets + 1) + 4 * (uint64_t(c->entryCount) + 1) +
                    c->poolSize + 32;
    return size > UINT32_MAX ? UINT32_MAX : uint32_t(size);
}

bool getMemorySize(GyRuntimeContext*, void* target, void* value) noexcept {
    uint32_t v = memorySize(static_cast<const CompactCharacterFilter*>(target));
    std::memcpy(value, &v, sizeof v);
    return true;
}

const GyPropertyRecord kCompactProperties[] = {
    {0x40002, 4, getMemorySize, nullptr, 0},
};


// ---- Class methods ----

GyCharacterFilter* toEditableFilter(GyRuntimeContext* ctx, GyCharacterFilter* f) noexcept {
    GyType* type = getType(ctx, GY_TYPE_EditableCharacterFilter);
    if (!type) return nullptr;
    GyEditableFilterArgs args{};
    // The class of f is not tested here; editableInitWithArgs refuses anything but a compact
    // filter.
    args.compact = f;
    return static_cast<GyCharacterFilter*>(createObjectWithArgs(ctx, type, &args, sizeof args));
}

const GyCompactFilterMethods kCompactMethods{.toEditableFilter = toEditableFilter};

const GyClassLifecycle kCompactLifecycle{
    .init = compactInit,
    .copyInit = nullptr,
    .initWithArgs = compactInitWithArgs,
};
const GyClassInfo kCompactInfo{
    .instanceSize = instanceSize<CompactCharacterFilter>,
    .vtable = &kCompactFilterVtable,
    .lifecycle = &kCompactLifecycle,
    .queryInterface = {.plain = compactQueryInterface},
    .findProperty = findOwnProperty<kCompactProperties>,
    .instanceTypeId = nullptr,
};

} // namespace

// The address of this table also identifies the class: isCompactFilter compares against it.
const GyCharacterFilterVtable kCompactFilterVtable{
    .destroy = destroyCompact,
    .getType = compactGetType,
    .filterAcceptsAny = compactAcceptsAny,
    .filterAccepts = compactAccepts,
    .filterAcceptAll = compactEditAll,
    .filterAccept = compactEdit,
    .filterRejectAll = compactEditAll,
    .filterReject = compactEdit,
};

const GyTypeDescriptorLong kCompactCharacterFilterDescriptor = concreteClass(
    {.id = GY_TYPE_CompactCharacterFilter, .base = GY_TYPE_CharacterFilter,
     .version = GY_VERSION(1, 1, 0), .info = &kCompactInfo, .methods = &kCompactMethods});

// False for null. A true result is what permits the cast to CompactCharacterFilter in
// editableInitWithArgs.
bool isCompactFilter(const GyCharacterFilter* f) noexcept { return f && f->vtable == &kCompactFilterVtable; }

} // namespace gy

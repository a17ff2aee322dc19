/*
 * Writes and reads the stored form of ink: the input geometry, stroke stores, and the flat and
 * structured payloads built from them. Writers and readers mirror each other field by field, so a
 * change to one needs the same change in the other and, for data already stored, a version test.
 * Readers check a count against the bytes left in the chunk before allocating for it, and attach a
 * block to the caller's store or list before filling it. A false return can therefore leave a
 * partly filled object, which still owns all that was allocated.
 */
#include "engine/ink/ink_format.h"

#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/stream/chunk_streams.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/object_reader_writer.h"
#include "runtime/stream/output_stream.h"
#include "runtime/stream/stream_support.h"

namespace gy {

namespace {

// These bits and the two for structured ink are part of the stored form; renumbering them would
// change how existing data reads.
constexpr uint32_t kStoreHasBox = 1u;
constexpr uint32_t kStoreHasLines = 2u;
constexpr uint16_t kStructuredModeSet = 1u;
constexpr uint16_t kStructuredUnitOpen = 2u;
// A word written into payloads, not a version, although its value equals kUnitModeVersion. Readers
// take it in and do not compare it.
constexpr uint16_t kMarker = 0x101;
// The first version whose geometry starts with firstX and firstY.
constexpr uint16_t kFirstPointVersion = 0x102;
constexpr uint16_t kUnitModeVersion = 0x101;
// Smallest stored sizes, for bounding counts by the bytes left.
constexpr uint64_t kMinItemBytes = 4;  // the kind
constexpr uint64_t kMinEntryBytes = 8; // length and weight
constexpr uint64_t kMinUnitBytes = 16; // kind, the ignored word, store flags, item count
// Also the size of the stack buffers: two float arrays of 512 take 4096 bytes.
constexpr uint32_t kBatch = 512;       // points split or joined per pass over a stroke

// A count or length read from the stream that needs `bytes` more of the chunk.
bool fits(GyRuntimeContext* ctx, GyInputStream* in, uint64_t bytes) noexcept {
    // Needing exactly what is left is fine. The need is 64-bit so that a 32-bit count times an
    // element size cannot wrap to a small number and pass.
    if (bytes <= chunkBytesRemaining(ctx, in)) return true;
    setError(ctx, GY_ERROR_InvalidData);
    return false;
}

// Keeps a code that the stream has already set; a read that fails without one becomes InvalidData.
template <typename V> bool get(GyRuntimeContext* ctx, GyInputStream* in, V* value) noexcept {
    if (streamReadItem(ctx, in, value)) return true;
    setErrorIfNone(ctx, GY_ERROR_InvalidData);
    return false;
}
// Zero bytes succeed without touching the stream, so an empty text may come with a null pointer.
bool getBytes(GyRuntimeContext* ctx, GyInputStream* in, void* bytes, uint32_t n) noexcept {
    if (n == 0 || streamRead(ctx, in, bytes, 1, n)) return true;
    setErrorIfNone(ctx, GY_ERROR_InvalidData);
    return false;
}
// The argument's type sets the stored width, which is why callers spell out uint16_t{0} or
// uint32_t{0}.
template <typename V> bool put(GyRuntimeContext* ctx, GyOutputStream* out, V value) noexcept {
    return streamWriteItem(ctx, out, value);
}
bool putBytes(GyRuntimeContext* ctx, GyOutputStream* out, const void* bytes, uint32_t n) noexcept {
    return n == 0 || streamWrite(ctx, out, bytes, 1, n);
}

bool knownVersion(GyRuntimeContext* ctx, uint16_t version) noexcept {
    // Both ends are accepted.
    if (version >= GY_INK_FORMAT_OLDEST && version <= GY_INK_FORMAT_VERSION) return true;
    setError(ctx, GY_ERROR_InvalidData);
    return false;
}

// Whether out only counts what it is given: the size pass of writeObject. Stored bytes are not
// looked at there, so strokes are counted as placeholder items instead of being gathered.
bool countsOnly(GyRuntimeContext* ctx, GyOutputStream* out) noexcept {
    // If the counting type cannot be had, the answer is false and strokes are gathered as in a
    // real write, which yields the same size.
    GyType* counting = getType(ctx, GY_TYPE_CountingOutputStream);
    return counting && isSubtype(ctx, classOf(ctx, out), counting);
}

// The n interleaved points as all x values, then all y values. A stroke of up to kBatch points
// is split in one pass over its points.
template <typename T>
bool writePlanar(GyRuntimeContext* ctx, GyOutputStream* out, const T* points, uint32_t n,
                 bool counting) noexcept {
    // Counts n items twice, once for each coordinate, which must come to the same size as the real
    // write below. The points are not read.
    if (counting)
        return n == 0 || (streamFill(ctx, out, sizeof(T), n) && streamFill(ctx, out, sizeof(T), n));
    T xs[kBatch], ys[kBatch];
    // For 3 points, x0 y0 x1 y1 x2 y2 becomes xs = x0 x1 x2 and ys = y0 y1 y2, written one after
    // the other.
    if (n <= kBatch) {
        for (uint32_t i = 0; i < n; ++i) {
            xs[i] = points[2 * i];
            ys[i] = points[2 * i + 1];
        }
        return n == 0 ||
               (streamWrite(ctx, out, xs, sizeof(T), n) && streamWrite(ctx, out, ys, sizeof(T), n));
    }
    // Longer strokes take one full pass per coordinate, because the stored form needs all x values
    // before the first y. With 1000 points that is batches of 512 and 488 for x, then the same
    // again for y.
    for (size_t lane = 0; lane < 2; ++lane)
        for (uint32_t done = 0; done < n;) {
            uint32_t k = n - done < kBatch ? n - done : kBatch;
            for (uint32_t i = 0; i < k; ++i) xs[i] = points[2 * size_t(done + i) + lane];
            if (!streamWrite(ctx, out, xs, sizeof(T), k)) return false;
            done += k;
        }
    return true;
}
template <typename T>
bool readLane(GyRuntimeContext* ctx, GyInputStream* in, T* points, uint32_t n,
              size_t lane) noexcept {
    // Fills every second slot of points, starting at lane: 0 gives the x slots, 1 the y slots. The
    // caller runs it once for each, in that order, or half of the array stays unset.
    T batch[kBatch];
    for (uint32_t done = 0; done < n;) {
        uint32_t k = n - done < kBatch ? n - done : kBatch;
        if (!streamRead(ctx, in, batch, sizeof(T), k)) {
            setErrorIfNone(ctx, GY_ERROR_InvalidData);
            return false;
        }
        for (uint32_t i = 0; i < k; ++i) points[2 * size_t(done + i) + lane] = batch[i];
        done += k;
    }
    return true;
}

// Allocates n bytes for a stored text (none for n == 0) into *text.
bool textBlock(GyRuntimeContext* ctx, uint32_t n, char** text) noexcept {
    *text = nullptr;
    // Success with a null text, so callers must go by the return value and not by the pointer.
    if (n == 0) return true;
    *text = static_cast<char*>(contextAlloc(ctx, n, 1));
    return *text != nullptr;
}

// Expects an item already set to empty, with null data and size 0, since the paths that carry
// nothing leave those fields alone.
template <typename T>
bool readItem(GyRuntimeContext* ctx, GyInputStream* in, InkItem<T>* item) noexcept {
    uint32_t kind = 0, n = 0;
    if (!get(ctx, in, &kind)) return false;
    item->kind = kind;
    if (kind == GY_INK_ITEM_Stroke) {
        // The count is widened before multiplying. 100 float points need 100 * 2 * 4 = 800 bytes
        // in the chunk before anything is allocated.
        if (!get(ctx, in, &n) || !fits(ctx, in, uint64_t(n) * 2 * sizeof(T))) return false;
        if (n == 0) return true;
        auto* points = static_cast<T*>(contextAlloc(ctx, n, 2 * sizeof(T)));
        if (!points) return false;
        // Attached before the coordinates are read, so that if a read fails the block is already
        // the item's and is freed along with it.
        item->data = points;
        item->size = n;
        return readLane(ctx, in, points, n, 0) && readLane(ctx, in, points, n, 1);
    }
    if (kind == GY_INK_ITEM_Label) {
        char* text;
        if (!get(ctx, in, &n) || !fits(ctx, in, n) || !textBlock(ctx, n, &text)) return false;
        // Attached ahead of the bytes for the same reason as the points of a stroke.
        item->data = text;
        item->size = n;
        return getBytes(ctx, in, text, n);
    }
    if (kind == GY_INK_ITEM_Candidates) {
        // Lower bound for the whole item: 8 bytes per entry plus the box. Three entries with a
        // float box need at least 3 * 8 + 16 = 40 bytes; the texts are checked one by one as their
        // lengths become known.
        if (!get(ctx, in, &n) || !fits(ctx, in, uint64_t(n) * kMinEntryBytes + 4 * sizeof(T)))
            return false;
        GyWeightedCharacter* entries = nullptr;
        if (n > 0) {
            // Zeroed before any is filled: a read that stops half-way leaves null texts to free.
            entries = allocZeroedArray<GyWeightedCharacter>(ctx, n);
            if (!entries) return false;
        }
        // The item owns the array from here on, including entries that have not been read yet.
        item->data = entries;
        item->size = n;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t length;
            // The extra 4 bytes are the weight that follows the text.
            if (!get(ctx, in, &length) || !fits(ctx, in, uint64_t(length) + 4) ||
                !textBlock(ctx, length, &entries[i].text))
                return false;
            // Set once the block exists, so an entry never has a length without its text.
            entries[i].length = length;
            if (!getBytes(ctx, in, entries[i].text, length) || !get(ctx, in, &entries[i].weight))
                return false;
        }
        // The box follows the entries and is present even when there are none.
        for (T& v : item->box)
            if (!get(ctx, in, &v)) return false;
    }
    return true; // other kinds carry nothing
}

// Has to produce the layout that readItem takes apart. The item's tag is not part of it;
// readStrokeStore sets -1 instead. A kind other than the three below is stored as its kind word
// alone.
template <typename T>
bool writeItem(GyRuntimeContext* ctx, GyOutputStream* out, const InkItem<T>& item,
               bool counting) noexcept {
    if (!put(ctx, out, item.kind)) return false;
    if (item.kind == GY_INK_ITEM_Stroke)
        return put(ctx, out, item.size) &&
               writePlanar(ctx, out, static_cast<const T*>(item.data), item.size, counting);
    if (item.kind == GY_INK_ITEM_Label)
        return put(ctx, out, item.size) && putBytes(ctx, out, item.data, item.size);
    if (item.kind == GY_INK_ITEM_Candidates) {
        const auto* entries = static_cast<const GyWeightedCharacter*>(item.data);
        if (!put(ctx, out, item.size)) return false;
        // Per entry the order is length, text, weight. The length comes first because the reader
        // needs it to allocate.
        for (uint32_t i = 0; i < item.size; ++i)
            if (!put(ctx, out, entries[i].length) ||
                !putBytes(ctx, out, entries[i].text, entries[i].length) ||
                !put(ctx, out, entries[i].weight))
                return false;
        for (T v : item.box)
            if (!put(ctx, out, v)) return false;
    }
    return true;
}

} // namespace

// The first point leads, so that the older form without it is simply the last six of these eight
// values. Scale and offsets are not stored.
bool writeInputGeometry(GyRuntimeContext* ctx, GyOutputStream* out,
                        const GyInputGeometry* g) noexcept {
    const double stored[8] = {g->firstX, g->firstY, g->minX,       g->maxX,
                              g->minY,   g->maxY,   g->resolution, g->quantum};
    return streamWrite(ctx, out, stored, sizeof(double), 8);
}

bool readInputGeometry(GyRuntimeContext* ctx, GyInputStream* in, uint16_t version,
                       GyInputGeometry* g) noexcept {
    double stored[8];
    bool withFirst = version >= kFirstPointVersion;
    // Older data is read two places in, so the indexes below hold for both forms: version 0x101
    // reads 48 bytes into stored[2] to stored[7], version 0x102 reads 64 bytes from stored[0] on.
    double* values = withFirst ? stored : stored + 2;
    if (!streamRead(ctx, in, values, sizeof(double), withFirst ? 8 : 6)) {
        setErrorIfNone(ctx, GY_ERROR_InvalidData);
        return false;
    }
    // Without a stored first point, firstX and firstY keep what the caller had in them. Up to here
    // g is untouched, so a failed read leaves it as it was.
    if (withFirst) {
        g->firstX = stored[0];
        g->firstY = stored[1];
    }
    g->minX = stored[2];
    g->maxX = stored[3];
    g->minY = stored[4];
    g->maxY = stored[5];
    g->resolution = stored[6];
    g->quantum = stored[7];
    // Not in the stream, so they are set to the neutral mapping: factor 1 and no shift.
    g->scale = 1;
    g->offsetX = 0;
    g->offsetY = 0;
    return true;
}

template <typename T>
bool writeStrokeStore(GyRuntimeContext* ctx, GyOutputStream* out,
                      const StrokeStore<T>* s) noexcept {
    // With both guides set the word is 3. The optional blocks follow in a fixed order, box and
    // then lines, and an absent one takes no space.
    uint32_t flags = (s->hasBox ? kStoreHasBox : 0) | (s->hasLines ? kStoreHasLines : 0);
    if (!put(ctx, out, flags)) return false;
    if (s->hasBox) {
        const T box[4] = {s->boxX, s->boxY, s->boxWidth, s->boxHeight};
        if (!streamWrite(ctx, out, box, sizeof(T), 4)) return false;
    }
    if (s->hasLines) {
        const T lines[5] = {s->lineY, s->linePitch, s->lineA, s->lineB, s->lineC};
        if (!put(ctx, out, s->lineCount) || !streamWrite(ctx, out, lines, sizeof(T), 5))
            return false;
    }
    if (!put(ctx, out, s->count)) return false;
    // Asked once per store, not per item, as the stream's type does not change between items.
    bool counting = countsOnly(ctx, out);
    for (uint32_t i = 0; i < s->count; ++i)
        if (!writeItem(ctx, out, s->items[i], counting)) return false;
    return true;
}

template <typename T>
bool readStrokeStore(GyRuntimeContext* ctx, GyInputStream* in, StrokeStore<T>* s) noexcept {
    // Has to come first: hasBox and hasLines are only switched on below, and items is overwritten
    // without freeing an earlier block.
    clearStrokeStore(ctx, s, false);
    uint32_t flags, n;
    if (!get(ctx, in, &flags)) return false;
    if (flags & kStoreHasBox) {
        T box[4];
        if (!streamRead(ctx, in, box, sizeof(T), 4)) {
            setErrorIfNone(ctx, GY_ERROR_InvalidData);
            return false;
        }
        s->boxX = box[0];
        s->boxY = box[1];
        s->boxWidth = box[2];
        s->boxHeight = box[3];
        // Set after the values have arrived, so a failed read never leaves a box flagged but
        // unfilled. hasLines is handled the same way.
        s->hasBox = 1;
    }
    if (flags & kStoreHasLines) {
        T lines[5];
        if (!get(ctx, in, &s->lineCount) || !streamRead(ctx, in, lines, sizeof(T), 5)) {
            setErrorIfNone(ctx, GY_ERROR_InvalidData);
            return false;
        }
        s->lineY = lines[0];
        s->linePitch = lines[1];
        s->lineA = lines[2];
        s->lineB = lines[3];
        s->lineC = lines[4];
        s->hasLines = 1;
    }
    if (!get(ctx, in, &n)) return false;
    // Tested before the bytes left, so too large a count is LimitReached even when the chunk is
    // also too short for it.
    if (n > GY_INK_MAX_ITEMS) {
        setError(ctx, GY_ERROR_LimitReached);
        return false;
    }
    // The constant is 64-bit, so the product is too. 100 items need at least 400 bytes.
    if (!fits(ctx, in, n * kMinItemBytes)) return false;
    if (n == 0) return true;
    auto* items = allocArray<InkItem<T>>(ctx, n);
    if (!items) return false;
    // All items are made empty before the store counts them. If reading stops at item 5, those
    // after it have null data and nothing to free. Tags stay at -1 because none are stored.
    for (uint32_t i = 0; i < n; ++i) {
        items[i].kind = GY_INK_ITEM_Stroke;
        items[i].data = nullptr;
        items[i].size = 0;
        items[i].tag = -1;
    }
    // The store takes over the array before any item is read, so clearing the store after a
    // failure reaches every block.
    s->items = items;
    s->capacity = n;
    s->count = n;
    for (uint32_t i = 0; i < n; ++i)
        if (!readItem(ctx, in, &items[i])) return false;
    return true;
}

template <typename T>
bool writeFlatInkPayload(GyRuntimeContext* ctx, GyOutputStream* out, const StrokeStore<T>* store,
                         const GyInputGeometry* g) noexcept {
    // Two 16-bit words come before the store. The version is not among them; the reader receives
    // it as an argument.
    return put(ctx, out, uint16_t{0}) && put(ctx, out, kMarker) &&
           writeStrokeStore(ctx, out, store) && writeInputGeometry(ctx, out, g);
}

template <typename T>
bool readFlatInkPayload(GyRuntimeContext* ctx, GyInputStream* in, uint16_t version,
                        StrokeStore<T>* store, GyInputGeometry* g) noexcept {
    uint16_t flags, marker; // both carry nothing on reading
    // The && chain fixes the reading order. An unknown version stops it before a byte is read and
    // leaves the store as it was.
    return knownVersion(ctx, version) && get(ctx, in, &flags) && get(ctx, in, &marker) &&
           readStrokeStore(ctx, in, store) && readInputGeometry(ctx, in, version, g);
}

template <typename T>
bool writeStructuredInkPayload(GyRuntimeContext* ctx, GyOutputStream* out, const UnitState* state,
                               const UnitList<T>* units, const GyInputGeometry* g) noexcept {
    // The first bit also tells the reader whether a mode word follows.
    auto flags = static_cast<uint16_t>((state->unitModeSet ? kStructuredModeSet : 0) |
                                       (state->unitOpen ? kStructuredUnitOpen : 0));
    // The mode is written only when it is set. The marker slot always takes 16 bits and holds 0
    // when there are no units.
    if (!put(ctx, out, flags) || (state->unitModeSet && !put(ctx, out, state->unitMode)) ||
        !put(ctx, out, units->count ? kMarker : uint16_t{0}) || !put(ctx, out, units->count))
        return false;
    for (uint32_t i = 0; i < units->count; ++i)
        if (!put(ctx, out, units->units[i].kind) || !put(ctx, out, uint32_t{0}) ||
            !writeStrokeStore(ctx, out, &units->units[i].store))
            return false;
    return writeInputGeometry(ctx, out, g);
}

template <typename T>
bool readStructuredInkPayload(GyRuntimeContext* ctx, GyInputStream* in, uint16_t version,
                              UnitState* state, UnitList<T>* units, GyInputGeometry* g) noexcept {
    // Whatever the list held is dropped before the version is looked at, so a refused version also
    // leaves it empty. The array below is assigned without freeing an older one.
    clearUnitList(ctx, units, false);
    uint16_t flags, marker;
    uint32_t n;
    if (!knownVersion(ctx, version) || !get(ctx, in, &flags)) return false;
    // Provisional: the last unit's kind is not known yet, and the flag is corrected after the
    // units are read.
    state->unitOpen = (flags & kStructuredUnitOpen) ? 1 : 0;
    state->unitModeSet = 0;
    // Before 0x101 no mode word was written, whatever the flag says.
    if ((flags & kStructuredModeSet) && version >= kUnitModeVersion) {
        // unitModeSet is raised after the word has been read. Without a stored mode, unitMode
        // keeps its previous value.
        if (!get(ctx, in, &state->unitMode)) return false;
        state->unitModeSet = 1;
    }
    if (!get(ctx, in, &marker) || !get(ctx, in, &n)) return false;
    if (n > GY_INK_MAX_ITEMS) {
        setError(ctx, GY_ERROR_LimitReached);
        return false;
    }
    if (!fits(ctx, in, n * kMinUnitBytes)) return false;
    if (n > 0) {
        // The list owns the records before they are read, as with the items of a store, and zeroed
        // ones hold nothing to free if reading stops early.
        units->units = allocZeroedArray<UnitRecord<T>>(ctx, n); // each an empty record
        if (!units->units) return false;
        units->capacity = n;
        units->count = n;
    }
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t ignored;
        if (!get(ctx, in, &units->units[i].kind) || !get(ctx, in, &ignored) ||
            !readStrokeStore(ctx, in, &units->units[i].store))
            return false;
    }
    // A unit can be open only if the last one read is not a group marker. With no units, or with a
    // marker at the end, the stored flag is dropped.
    if (state->unitOpen && (n == 0 || isGroupMarker(units->units[n - 1].kind))) state->unitOpen = 0;
    return readInputGeometry(ctx, in, version, g);
}

// The template bodies are visible only in this source file, so other code can link just the
// element types instantiated below. A new element type needs its own line there.
#define GY_INSTANTIATE_FORMAT(T)                                                                   \
    template bool writeStrokeStore<T>(GyRuntimeContext*, GyOutputStream*,                          \
                                      const StrokeStore<T>*) noexcept;                             \
    template bool readStrokeStore<T>(GyRuntimeContext*, GyInputStream*, StrokeStore<T>*) noexcept; \
    template bool writeFlatInkPayload<T>(GyRuntimeContext*, GyOutputStream*,                       \
                                         const StrokeStore<T>*, const GyInputGeometry*) noexcept;  \
    template bool readFlatInkPayload<T>(GyRuntimeContext*, GyInputStream*, uint16_t,               \
                                        StrokeStore<T>*, GyInputGeometry*) noexcept;               \
    template bool writeStructuredInkPayload<T>(GyRuntimeContext*, GyOutputStream*,                 \
                                               const UnitState*, const UnitList<T>*,               \
                                               const GyInputGeometry*) noexcept;                   \
    template bool readStructuredInkPayload<T>(GyRuntimeContext*, GyInputStream*, uint16_t,         \
                                              UnitState*, UnitList<T>*,                            \
                                              GyInputGeometry*) noexcept;
GY_INSTANTIATE_FORMAT(float)
GY_INSTANTIATE_FORMAT(int32_t)
GY_INSTANTIATE_FORMAT(int16_t)
#undef GY_INSTANTIATE_FORMAT

} // namespace gy

// Opens a zip archive from arbitrary bytes, held in memory behind a handle stream, and reads
// every entry to its end; then appends an entry and copies every entry into a new archive.
// Nothing may read outside the bytes, and every block must come back to the context.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/registration_lists.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "storage/vfs/handle_stream.h"
#include "storage/zip/zip_archive.h"

namespace {

// The open file that the callbacks below receive as their handle. The position may lie past the
// end of the bytes: memSeek permits it, memRead then gives 0 bytes, and memWrite fills the gap.
struct Memory {
    std::vector<uint8_t> bytes;
    size_t position = 0;
};

// Frees nothing, because each Memory is a local of the fuzz entry point and has to outlive the
// archive opened on it.
int memClose(void*) { return 0; }
// The item size is ignored, so n and the answer count bytes. With 10 bytes held and the position
// at 8, a request for 5 copies 2 and answers 2.
size_t memRead(void* b, size_t, size_t n, void* h) {
    auto* m = static_cast<Memory*>(h);
    size_t left = m->position < m->bytes.size() ? m->bytes.size() - m->position : 0;
    if (n > left) n = left;
    std::memcpy(b, m->bytes.data() + m->position, n);
    m->position += n;
    return n;
}
size_t memWrite(const void* b, size_t, size_t n, void* h) {
    auto* m = static_cast<Memory*>(h);
    // A write that would end past 64 MiB stores nothing and answers 0, which bounds the memory one
    // input can take.
    if (m->position + n > (64u << 20)) return 0;
    // Growing zero-fills any gap: with 4 bytes held and the position at 10, writing 3 gives 13
    // bytes, of which 4 to 9 are zero.
    if (m->bytes.size() < m->position + n) m->bytes.resize(m->position + n);
    std::memcpy(m->bytes.data() + m->position, b, n);
    m->position += n;
    return n;
}
int64_t memTell(void* h) { return int64_t(static_cast<Memory*>(h)->position); }
int memSeek(void* h, int64_t o, int w) {
    auto* m = static_cast<Memory*>(h);
    // An origin other than 0 or 1 counts from the end.
    int64_t base = w == 0 ? 0 : w == 1 ? int64_t(m->position) : int64_t(m->bytes.size());
    // A target before the start fails and leaves the position as it was.
    if (base + o < 0) return -1;
    m->position = size_t(base + o);
    return 0;
}
const GyStreamFunctions kMemory{1, memClose, memRead, memWrite, nullptr, memTell, memSeek};

gy::ZipArchive* open(GyRuntimeContext* ctx, Memory* m, uint32_t access) {
    auto* s = static_cast<GyByteStream*>(gy::adopt(ctx, gy::newHandleStream(ctx, nullptr, access, m, &kMemory)));
    if (!s) return nullptr;
    auto* a = static_cast<gy::ZipArchive*>(gy::adopt(ctx, gy::newZipArchive(ctx, s)));
    // The local stream reference is dropped whether or not an archive was made, so the caller has
    // just the archive to release.
    gy::release(ctx, s);
    return a;
}

void readAll(GyRuntimeContext* ctx, gy::ZipArchive* a) {
    uint32_t count = gy::zipEntryCount(ctx, a);
    for (uint32_t i = 0; i < count; ++i) {
        char name[64];
        gy::zipEntryName(ctx, a, i, name, sizeof name);
        gy::zipLocateEntry(ctx, a, name, uint32_t(std::strlen(name)));
        gy::ZipEntryReadState* st = gy::newZipReadState(ctx, a);
        if (!st) abort();
        const GyStreamFunctions* fn = nullptr;
        // When opening fails, the state is still ours and is freed here; once it succeeds, close
        // takes the state instead, so one state must not go through both.
        if (!gy::openZipEntryForReading(ctx, a, i, nullptr, st, &fn)) {
            gy::freeZipReadState(ctx, a, st);
            continue;
        }
        static uint8_t buffer[8192];
        uint64_t total = 0;
        while (size_t n = fn->read(buffer, 1, sizeof buffer, st)) {
            total += n;
            // A small entry may expand enormously, so reading stops once its total passes 64 MiB;
            // close still runs after the break.
            if (total > (1u << 26)) break;
        }
        fn->close(st);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    GyRuntimeContext* ctx = gy::createTopLevelContext(nullptr);
    if (!ctx || !gy::registerEngineTypeLists(ctx, gy::registerTypeCallback, nullptr)) abort();
    if (!gy::getType(ctx, GY_TYPEID_ZipArchive)) abort();
    // Taken after registration and the type lookup, so blocks those leave in the context do not
    // count as leaks.
    gy::MemoryCounters before = gy::memoryCounters(ctx);
    {
        Memory source{std::vector<uint8_t>(data, data + size), 0};
        gy::ZipArchive* a = open(ctx, &source, GY_STREAM_ACCESS_Read);
        if (a) {
            readAll(ctx, a);
            Memory copy;
            gy::ZipArchive* out = open(ctx, &copy, GY_STREAM_ACCESS_Write);
            if (!out) abort();
            // A refused entry is no failure here: the result is ignored and the next entry is
            // tried.
            for (uint32_t i = 0; i < gy::zipEntryCount(ctx, a); ++i) gy::copyZipEntry(ctx, out, a, i);
            gy::finalizeZipArchive(ctx, out);
            gy::release(ctx, out);
            gy::release(ctx, a);
            // What we copied must open again.
            gy::ZipArchive* again = open(ctx, &copy, GY_STREAM_ACCESS_Read);
            if (again) {
                readAll(ctx, again);
                gy::release(ctx, again);
            }
        }
        // A fresh copy of the input, since this archive is opened for writing as well and may
        // change its bytes.
        Memory append{std::vector<uint8_t>(data, data + size), 0};
        gy::ZipArchive* b = open(ctx, &append, GY_STREAM_ACCESS_Read | GY_STREAM_ACCESS_Write);
        if (b) {
            gy::ZipEntryWriteState* st = gy::newZipWriteState(ctx, b);
            const GyStreamFunctions* fn = nullptr;
            if (st && gy::beginZipEntryWrite(ctx, b, "added", st, 8, &fn)) {
                fn->write(data, 1, size, st);
                fn->close(st);
            } else {
                gy::freeZipWriteState(ctx, b, st);
            }
            gy::finalizeZipArchive(ctx, b);
            gy::release(ctx, b);
        }
    }
    gy::MemoryCounters after = gy::memoryCounters(ctx);
    // Compared once every archive is released and before the context goes; the vectors in Memory
    // do not allocate from the context, so they do not affect the counters.
    if (after.liveBlocks != before.liveBlocks || after.bytesInUse != before.bytesInUse) abort();
    gy::destroyTopLevelContext(ctx);
    return 0;
}

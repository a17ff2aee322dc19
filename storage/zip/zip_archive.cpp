#include "storage/zip/zip_archive.h"

#include <zlib.h>

#include <cstddef>
#include <cstring>
#include <ctime>

#include "runtime/collections/growable_array.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "runtime/services/text_service.h"
#include "runtime/stream/byte_stream.h"
#include "runtime/util/init_args.h"
#include "storage/vfs/handle_stream.h"

namespace gy {

namespace {

constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kDescriptorSignature = 0x08074B50;
constexpr uint32_t kLocalHeaderSize = 30;
constexpr uint32_t kCentralHeaderSize = 46;
constexpr uint32_t kEndRecordSize = 22;
constexpr uint32_t kInputBufferSize = 65536;
constexpr uint32_t kCopyBlockSize = 65536;
constexpr uint64_t kLimit32 = 0xFFFFFFFFu;
constexpr uint64_t kUnknownPosition = ~uint64_t(0);
// Names up to this long live in the write state: most entries need no allocation for theirs.
constexpr uint32_t kInlineNameSize = 256;
// Room before the buffered data for a local header and a short name, so that a small stored
// entry goes to the stream in one write.
// The data starts on a 64-byte boundary, which the copies in and out run faster on.
constexpr uint32_t kHeadRoom = 30 + kInlineNameSize + 64;

uint16_t get16(const uint8_t* p) noexcept { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t* p) noexcept {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void put16(uint8_t* p, uint32_t v) noexcept {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) noexcept {
    put16(p, v);
    put16(p + 2, v >> 16);
}

} // namespace

struct ZipArchive {
    GySharedObject base;
    GyRuntimeContext* context;
    GyByteStream* stream;
    uint32_t mode;
    uint64_t archiveSize; // reading: the stream's size; writing: where the next entry goes
    // The central directory: read whole in mode 1; in modes 2 and 3 the records written so far
    // (mode 3 starts with the old archive's records).
    uint8_t* directory;
    uint32_t directorySize;
    uint32_t directoryCapacity;
    uint32_t* recordOffsets; // mode 1: each entry's record within the directory
    uint32_t entryCount;     // every entry of the directory, visible or not
    uint64_t highWater;      // the end of the bytes in the stream: written, or there before
    // Where the stream stands after this archive's last read or write (kUnknownPosition after a
    // failure or before the first): a seek to there is skipped.
    uint64_t position;
    ZipEntryWriteState* spareState; // a freed write state kept for the next entry, or null
    // The DOS time and date of the last second an entry was closed in: local time is costly
    // to compute, and entries written together mostly share their second.
    int64_t stampSecond;
    uint16_t stampTime;
    uint16_t stampDate;
};

struct ZipEntryReadState {
    ZipArchive* archive;
    uint64_t dataStart;
    uint64_t dataEnd;
    uint64_t readPosition;
    uint8_t* input;
    uint32_t inputSize;
    uint32_t inputUnread;
    uint32_t inputPosition;
    z_stream inflater;
    bool inflaterReady;
    uint64_t declaredSize;
    uint64_t delivered;
    int status; // 1 more to come, 0 ended, -1 failed
    uint32_t expectedCrc;
    uint32_t crc;
    uint8_t ok;
};

struct ZipEntryWriteState {
    ZipArchive* archive;
    char* name;
    uint32_t nameLength;
    uint16_t method;
    uint8_t closing;
    uint8_t failed; // a write of the data failed: the entry can only be abandoned
    uint8_t headerWritten; // the placeholder and the name are in the stream
    bool deflaterReady;
    uint32_t bufferCapacity;
    uint32_t buffered;
    uint64_t compressedWritten;
    uint32_t level;
    uint32_t crc;
    uint64_t uncompressedWritten;
    uint64_t localHeaderOffset;
    uint64_t position;
    z_stream deflater;
    uint8_t localHeader[kLocalHeaderSize];
    uint8_t* buffer; // the data part of staging
    // Last, so that a new state clears only the fields above: entries are often small, and
    // clearing 8 KiB for each would cost more than writing it.
    uint8_t staging[kHeadRoom + kZipWriteBufferSize];
    uint8_t output[kZipWriteBufferSize];
    char inlineName[kInlineNameSize];
};

namespace {

ZipArchive* archiveOf(void* object) noexcept { return static_cast<ZipArchive*>(object); }

// zlib's memory comes from the archive's context.
voidpf zipAlloc(voidpf opaque, uInt items, uInt size) noexcept {
    return contextAlloc(static_cast<GyRuntimeContext*>(opaque), items, size);
}
void zipFree(voidpf opaque, voidpf block) noexcept {
    contextFree(static_cast<GyRuntimeContext*>(opaque), block);
}

// Reads or writes n bytes at an absolute offset; the count done, 0 when the seek fails.
bool seekTo(ZipArchive* a, uint64_t offset) noexcept {
    if (offset == a->position) return true;
    a->position = kUnknownPosition;
    if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
    if (!byteStreamSeek(a->context, a->stream, static_cast<int64_t>(offset), 0)) return false;
    a->position = offset;
    return true;
}

uint64_t zipReadAt(ZipArchive* a, uint64_t offset, void* buffer, uint64_t n) noexcept {
    if (!seekTo(a, offset)) return 0;
    uint64_t done = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    while (done < n) {
        uint64_t rest = n - done;
        uint32_t chunk = rest > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(rest);
        uint32_t got = byteStreamRead(a->context, a->stream, out + done, chunk);
        if (got == 0 || got > chunk) break;
        done += got;
    }
    a->position = done == n ? offset + n : kUnknownPosition;
    return done;
}
uint64_t zipWriteAt(ZipArchive* a, uint64_t offset, const void* buffer, uint64_t n) noexcept {
    if (!seekTo(a, offset)) return 0;
    uint64_t done = 0;
    const auto* in = static_cast<const uint8_t*>(buffer);
    while (done < n) {
        uint64_t rest = n - done;
        uint32_t chunk = rest > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(rest);
        uint32_t put = byteStreamWrite(a->context, a->stream, in + done, chunk);
        if (put == 0 || put > chunk) break;
        done += put;
    }
    if (offset + done > a->highWater) a->highWater = offset + done;
    a->position = done == n ? offset + n : kUnknownPosition;
    return done;
}

bool failData(GyRuntimeContext* ctx) noexcept {
    setError(ctx, GY_ERROR_InvalidData);
    return false;
}

// Room for n more bytes of central directory; false past 4 GiB or without memory (the
// directory as it was).
bool reserveDirectory(ZipArchive* a, uint64_t n) noexcept {
    uint64_t need = static_cast<uint64_t>(a->directorySize) + n;
    if (need > kLimit32) return false;
    if (need > a->directoryCapacity) {
        size_t cap = 0;
        if (!grownCapacity(a->directoryCapacity < 1024 ? 1024 : a->directoryCapacity, need, kLimit32, &cap))
            return false;
        void* grown = contextRealloc(a->context, a->directory, cap, 1);
        if (!grown) return false;
        a->directory = static_cast<uint8_t*>(grown);
        a->directoryCapacity = static_cast<uint32_t>(cap);
    }
    return true;
}

// Appends bytes to the central directory being written; false past 4 GiB or without memory.
bool appendDirectory(ZipArchive* a, const void* bytes, uint32_t n) noexcept {
    if (!reserveDirectory(a, n)) return false;
    uint64_t need = static_cast<uint64_t>(a->directorySize) + n;
    std::memcpy(a->directory + a->directorySize, bytes, n);
    a->directorySize = static_cast<uint32_t>(need);
    return true;
}

// Finds the end record in the last 64 KiB + 22 bytes and reads the central directory it names,
// checking every count, offset and size against the bytes there are.
bool readDirectory(ZipArchive* a, bool keepOffsets) noexcept {
    GyRuntimeContext* ctx = a->context;
    uint64_t size = a->archiveSize;
    if (size < kEndRecordSize) return failData(ctx);
    uint64_t tailSize = size < 65535u + kEndRecordSize ? size : 65535u + kEndRecordSize;
    auto* tail = static_cast<uint8_t*>(contextAlloc(ctx, static_cast<size_t>(tailSize), 1));
    if (!tail) return false;
    uint64_t tailStart = size - tailSize;
    if (zipReadAt(a, tailStart, tail, tailSize) != tailSize) {
        contextFree(ctx, tail);
        return failData(ctx);
    }
    int64_t found = -1;
    for (int64_t i = static_cast<int64_t>(tailSize - kEndRecordSize); i >= 0; --i) {
        const uint8_t* p = tail + i;
        if (get32(p) != kEndSignature) continue;
        // The comment must end inside the archive.
        if (static_cast<uint64_t>(i) + kEndRecordSize + get16(p + 20) > tailSize) continue;
        found = i;
        break;
    }
    if (found < 0) {
        contextFree(ctx, tail);
        return failData(ctx);
    }
    const uint8_t* end = tail + found;
    uint32_t disk = get16(end + 4), directoryDisk = get16(end + 6);
    uint32_t onDisk = get16(end + 8), total = get16(end + 10);
    uint32_t dirSize = get32(end + 12), dirOffset = get32(end + 16);
    uint64_t endOffset = tailStart + static_cast<uint64_t>(found);
    contextFree(ctx, tail);
    // 0xFFFF entries is the largest count, not a zip64 mark: the records must all be there.
    if (disk != 0 || directoryDisk != 0 || onDisk != total ||
        dirSize == kLimit32 || dirOffset == kLimit32)
        return failData(ctx);
    if (static_cast<uint64_t>(dirOffset) + dirSize > endOffset) return failData(ctx);
    if (static_cast<uint64_t>(total) * kCentralHeaderSize > dirSize) return failData(ctx);
    if (total == 0) {
        a->entryCount = 0;
        return true;
    }
    auto* dir = static_cast<uint8_t*>(contextAlloc(ctx, dirSize, 1));
    if (!dir) return false;
    auto* offsets = keepOffsets ? allocArray<uint32_t>(ctx, total) : nullptr;
    if (keepOffsets && !offsets) {
        contextFree(ctx, dir);
        return false;
    }
    bool good = zipReadAt(a, dirOffset, dir, dirSize) == dirSize;
    uint32_t at = 0;
    for (uint32_t i = 0; good && i < total; ++i) {
        if (dirSize - at < kCentralHeaderSize) {
            good = false;
            break;
        }
        const uint8_t* r = dir + at;
        uint64_t recordSize = static_cast<uint64_t>(kCentralHeaderSize) + get16(r + 28) +
                              get16(r + 30) + get16(r + 32);
        uint32_t method = get16(r + 10), flags = get16(r + 8);
        uint32_t packed = get32(r + 20), unpacked = get32(r + 24), local = get32(r + 42);
        if (get32(r) != kCentralSignature || recordSize > dirSize - at || get16(r + 34) != 0 ||
            packed == kLimit32 || unpacked == kLimit32 || local == kLimit32 ||
            (method == 0 && (flags & 1) == 0 && packed != unpacked) ||
            static_cast<uint64_t>(local) + kLocalHeaderSize + packed > size) {
            good = false;
            break;
        }
        if (offsets) offsets[i] = at;
        at += static_cast<uint32_t>(recordSize);
    }
    if (!good) {
        contextFree(ctx, dir);
        contextFree(ctx, offsets);
        return failData(ctx);
    }
    a->directory = dir;
    a->directorySize = at;
    a->directoryCapacity = dirSize;
    a->recordOffsets = offsets;
    a->entryCount = total;
    a->archiveSize = dirOffset; // mode 3 writes new entries from here
    return true;
}

const uint8_t* recordOf(ZipArchive* a, uint32_t index) noexcept {
    if (a->mode != kZipModeRead || index >= a->entryCount || !a->recordOffsets) return nullptr;
    return a->directory + a->recordOffsets[index];
}

// Copies the name into `copy` (length + 1 bytes) cut at its length or first NUL, each run of
// backslashes one slash; answers the copy's length.
uint32_t normalizeZipPath(char* copy, const char* name, uint32_t length) noexcept {
    const void* nul = std::memchr(name, 0, length);
    if (nul) length = static_cast<uint32_t>(static_cast<const char*>(nul) - name);
    if (!std::memchr(name, '\\', length)) {
        std::memcpy(copy, name, length);
        copy[length] = 0;
        return length;
    }
    uint32_t n = 0;
    for (uint32_t i = 0; i < length && name[i]; ++i) {
        if (name[i] == '\\') {
            if (n == 0 || copy[n - 1] != '/' || name[i - 1] != '\\') copy[n++] = '/';
            continue;
        }
        copy[n++] = name[i];
    }
    copy[n] = 0;
    return n;
}

// Whether a name written into an archive could leave the directory it is extracted into.
bool escapingName(const char* name, uint32_t length) noexcept {
    if (length == 0 || name[0] == '/') return true;
    if (length >= 2 && name[1] == ':') return true;
    // Most names hold no "..": only those are taken apart.
    const char* end = name + length;
    const char* dot = name;
    while ((dot = static_cast<const char*>(std::memchr(dot, '.', static_cast<size_t>(end - dot)))) &&
           dot + 1 < end && dot[1] != '.')
        ++dot;
    if (!dot || dot + 1 >= end) return false;
    uint32_t start = 0;
    for (uint32_t i = 0; i <= length; ++i) {
        if (i == length || name[i] == '/') {
            if (i - start == 2 && name[start] == '.' && name[start + 1] == '.') return true;
            start = i + 1;
        }
    }
    return false;
}

uint32_t dosToTime(uint32_t time, uint32_t date) noexcept {
    std::tm t{};
    t.tm_isdst = -1;
    t.tm_year = static_cast<int>(((date >> 9) & 127) + 80);
    t.tm_mon = static_cast<int>(((date >> 5) & 15)) - 1;
    t.tm_mday = static_cast<int>(date & 31);
    t.tm_hour = static_cast<int>((time >> 11) & 31);
    t.tm_min = static_cast<int>((time >> 5) & 63);
    t.tm_sec = static_cast<int>((time << 1) & 62);
    return static_cast<uint32_t>(std::mktime(&t));
}

// The DOS time ((hour x 64 + minute) x 32 + second / 2) and date (((year - 80) x 16 + month) x
// 32 + day) of now, local time; 1980-01-01 00:00 when the clock says nothing usable.
void dosStamp(ZipArchive* a, uint32_t* dosTime, uint32_t* dosDate) noexcept {
    std::time_t now = std::time(nullptr);
    if (now != static_cast<std::time_t>(-1) && now == a->stampSecond) {
        *dosTime = a->stampTime;
        *dosDate = a->stampDate;
        return;
    }
    std::tm local{};
    *dosTime = 0;
    *dosDate = (1 << 5) | 1;
    if (localtime_r(&now, &local)) {
        *dosTime = static_cast<uint32_t>((local.tm_hour * 64 + local.tm_min) * 32 + local.tm_sec / 2);
        int year = local.tm_year < 80 ? 80 : local.tm_year;
        *dosDate = static_cast<uint32_t>(((year - 80) * 16 + local.tm_mon + 1) * 32 + local.tm_mday);
    }
    a->stampSecond = now;
    a->stampTime = static_cast<uint16_t>(*dosTime);
    a->stampDate = static_cast<uint16_t>(*dosDate);
}

void endInflater(ZipEntryReadState* s) noexcept {
    if (s->inflaterReady) inflateEnd(&s->inflater);
    s->inflaterReady = false;
}
void endDeflater(ZipEntryWriteState* s) noexcept {
    if (s->deflaterReady) deflateEnd(&s->deflater);
    s->deflaterReady = false;
}

// The entry's end: its size and CRC-32 must be those declared.
void finishEntry(ZipEntryReadState* s) noexcept {
    if (s->status != 1) return;
    if (s->delivered == s->declaredSize && s->crc == s->expectedCrc) {
        s->status = 0;
        return;
    }
    s->status = -1;
    s->ok = 0;
    setError(s->archive->context, GY_ERROR_InvalidData);
}

void failEntry(ZipEntryReadState* s) noexcept {
    s->status = -1;
    s->ok = 0;
    setError(s->archive->context, GY_ERROR_InvalidData);
}

size_t zipStoredRead(void* buffer, size_t, size_t count, void* handle) noexcept {
    auto* s = static_cast<ZipEntryReadState*>(handle);
    if (s->status != 1) return 0;
    uint64_t left = s->dataEnd - s->readPosition;
    uint64_t n = count < left ? count : left;
    uint64_t got = n ? zipReadAt(s->archive, s->readPosition, buffer, n) : 0;
    s->readPosition += got;
    s->delivered += got;
    zipCrc32Update(&s->crc, buffer, static_cast<size_t>(got));
    if (got != n) {
        failEntry(s);
        return static_cast<size_t>(got);
    }
    if (s->readPosition == s->dataEnd) finishEntry(s);
    return static_cast<size_t>(got);
}

size_t zipInflateRead(void* buffer, size_t, size_t count, void* handle) noexcept {
    auto* s = static_cast<ZipEntryReadState*>(handle);
    if (s->status != 1 || count == 0) return 0;
    // Output stops at the declared size: data that would inflate past it is refused, however
    // much more it claims.
    uint64_t room = s->declaredSize - s->delivered;
    uint64_t want = count < room ? count : room;
    auto* out = static_cast<uint8_t*>(buffer);
    uint64_t produced = 0;
    while (true) {
        if (s->inputUnread == 0 && s->readPosition < s->dataEnd) {
            uint64_t left = s->dataEnd - s->readPosition;
            uint32_t n = left < kInputBufferSize ? static_cast<uint32_t>(left) : kInputBufferSize;
            if (zipReadAt(s->archive, s->readPosition, s->input, n) != n) {
                failEntry(s);
                break;
            }
            s->readPosition += n;
            s->inputUnread = n;
            s->inputPosition = 0;
        }
        uint8_t spare;
        bool probing = produced == want; // at the declared size: only the stream's end may follow
        s->inflater.next_in = s->input + s->inputPosition;
        s->inflater.avail_in = s->inputUnread;
        s->inflater.next_out = probing ? &spare : out + produced;
        uint64_t space = want - produced;
        s->inflater.avail_out = probing ? 1u : (space > 0x40000000u ? 0x40000000u : static_cast<uInt>(space));
        uInt before = s->inflater.avail_out;
        int r = inflate(&s->inflater, Z_NO_FLUSH);
        uint32_t taken = s->inputUnread - s->inflater.avail_in;
        s->inputPosition += taken;
        s->inputUnread -= taken;
        uInt made = before - s->inflater.avail_out;
        if (probing && made) {
            failEntry(s); // more data than declared
            break;
        }
        produced += made;
        if (r == Z_STREAM_END) {
            zipCrc32Update(&s->crc, out, static_cast<size_t>(produced));
            s->delivered += produced;
            finishEntry(s);
            return static_cast<size_t>(produced);
        }
        if (r == Z_MEM_ERROR) { // the window is allocated on the first output; the context
            s->status = -1;     // has recorded OutOfMemory
            s->ok = 0;
            break;
        }
        if (r != Z_OK && r != Z_BUF_ERROR) {
            failEntry(s);
            break;
        }
        if (r == Z_BUF_ERROR && s->inputUnread == 0 && s->readPosition >= s->dataEnd) {
            failEntry(s); // the data ends before the stream does
            break;
        }
        if (produced > 0 && produced == want && want == count) break;
    }
    zipCrc32Update(&s->crc, out, static_cast<size_t>(produced));
    s->delivered += produced;
    return static_cast<size_t>(produced);
}

int zipEntryCloseRead(void* handle) noexcept {
    auto* s = static_cast<ZipEntryReadState*>(handle);
    freeZipReadState(s->archive->context, s->archive, s);
    return 0;
}

// The local header (a placeholder, or the final one) and the name, in one write when the name
// is short.
bool writeEntryHead(ZipEntryWriteState* s, const uint8_t* header) noexcept {
    ZipArchive* a = s->archive;
    uint32_t length = s->nameLength;
    bool ok;
    if (length <= kInlineNameSize) {
        uint8_t head[kLocalHeaderSize + kInlineNameSize];
        std::memcpy(head, header, kLocalHeaderSize);
        std::memcpy(head + kLocalHeaderSize, s->name, length);
        ok = zipWriteAt(a, s->localHeaderOffset, head, kLocalHeaderSize + length) == kLocalHeaderSize + length;
    } else {
        ok = zipWriteAt(a, s->localHeaderOffset, header, kLocalHeaderSize) == kLocalHeaderSize &&
             zipWriteAt(a, s->localHeaderOffset + kLocalHeaderSize, s->name, length) == length;
    }
    if (ok) s->headerWritten = 1;
    return ok;
}

// The writer core: stored bytes go straight to the stream, deflated ones through zlib. The
// header's placeholder goes first, when the first bytes are handed on.
int64_t writeZipEntryDataOnce(ZipEntryWriteState* s, const void* bytes, uint32_t n) noexcept {
    ZipArchive* a = s->archive;
    if (n == 0 && !(s->closing && s->method == 8)) return 0;
    if (!bytes && n) return -1;
    if (!s->headerWritten) {
        const uint8_t zeros[kLocalHeaderSize] = {};
        if (!writeEntryHead(s, zeros)) return -1;
    }
    if (s->method == 0) {
        if (zipWriteAt(a, s->position, bytes, n) != n) return -1;
        zipCrc32Update(&s->crc, bytes, n);
        s->position += n;
        s->uncompressedWritten += n;
        return n;
    }
    zipCrc32Update(&s->crc, bytes, n);
    int flush = s->closing ? Z_FINISH : Z_NO_FLUSH;
    s->deflater.next_in = static_cast<Bytef*>(const_cast<void*>(bytes));
    s->deflater.avail_in = n;
    while (true) {
        s->deflater.next_out = s->output;
        s->deflater.avail_out = sizeof s->output;
        int r = deflate(&s->deflater, flush);
        if (r == Z_STREAM_ERROR) return -1;
        uint32_t made = static_cast<uint32_t>(sizeof s->output - s->deflater.avail_out);
        if (made) {
            if (zipWriteAt(a, s->position, s->output, made) != made) return -1;
            s->position += made;
            s->compressedWritten += made;
        }
        if (flush == Z_FINISH ? r == Z_STREAM_END : s->deflater.avail_in == 0 && made < sizeof s->output)
            break;
    }
    s->uncompressedWritten += n;
    return n;
}

// After one failure nothing more is written: the entry's data has a hole, and closing it fails
// rather than record a shorter entry that would shadow an older one of its name.
int64_t writeZipEntryData(ZipEntryWriteState* s, const void* bytes, uint32_t n) noexcept {
    if (s->failed) return -1;
    int64_t written = writeZipEntryDataOnce(s, bytes, n);
    if (written < 0) s->failed = 1;
    return written;
}

size_t zipEntryWrite(const void* buffer, size_t itemSize, size_t count, void* handle) noexcept {
    auto* s = static_cast<ZipEntryWriteState*>(handle);
    if (s->closing) return 0;
    size_t n = 0;
    if (__builtin_mul_overflow(itemSize, count, &n) || n > 0x7FFFFFFFu) return 0;
    if (n == 0) return 0;
    if (!buffer) return 0;
    if (s->buffered + n > s->bufferCapacity && s->buffered) {
        if (writeZipEntryData(s, s->buffer, s->buffered) != s->buffered) return 0;
        s->buffered = 0;
    }
    if (n >= s->bufferCapacity) {
        // The last byte stays buffered, so that a deflated entry always has bytes to finish with.
        const auto* b = static_cast<const uint8_t*>(buffer);
        if (writeZipEntryData(s, b, static_cast<uint32_t>(n - 1)) != static_cast<int64_t>(n - 1))
            return 0;
        s->buffer[0] = b[n - 1];
        s->buffered = 1;
        return n;
    }
    std::memcpy(s->buffer + s->buffered, buffer, n);
    s->buffered += static_cast<uint32_t>(n);
    return n;
}

int zipEntryFlush(void* handle) noexcept {
    auto* s = static_cast<ZipEntryWriteState*>(handle);
    if (s->closing) return -1;
    if (writeZipEntryData(s, s->buffer, s->buffered) != s->buffered) return -1;
    s->buffered = 0;
    return 0;
}

int zipEntryCloseWrite(void* handle) noexcept {
    auto* s = static_cast<ZipEntryWriteState*>(handle);
    ZipArchive* a = s->archive;
    GyRuntimeContext* ctx = a->context;
    int result = -1;
    s->closing = 1;
    // A stored entry none of whose bytes were handed on is written whole here, its final header
    // first: nothing to patch afterwards. Deflate always runs its finish, with or without bytes
    // left, so the stream is complete.
    bool whole = !s->headerWritten && s->method == 0 && !s->failed;
    uint32_t held = s->buffered;
    if (whole) {
        zipCrc32Update(&s->crc, s->buffer, held);
        s->uncompressedWritten = held;
        s->position += held;
    }
    if (whole || writeZipEntryData(s, s->buffer, s->buffered) == s->buffered) {
        s->buffered = 0;
        uint64_t packed = s->method == 8 ? s->compressedWritten : s->uncompressedWritten;
        uint32_t dosTime = 0, dosDate = 0;
        dosStamp(a, &dosTime, &dosDate);
        uint32_t versionNeeded = s->method == 8 ? 20 : 0;
        uint64_t directoryNeed = static_cast<uint64_t>(a->directorySize) + kCentralHeaderSize +
                                 s->nameLength + kEndRecordSize;
        if (packed < kLimit32 && s->uncompressedWritten < kLimit32 && s->position < kLimit32 &&
            s->position + directoryNeed <= kLimit32) {
            uint8_t* h = s->localHeader;
            put32(h, kLocalSignature);
            put16(h + 4, versionNeeded);
            put16(h + 6, 0);
            put16(h + 8, s->method);
            put16(h + 10, dosTime);
            put16(h + 12, dosDate);
            put32(h + 14, s->crc);
            put32(h + 18, static_cast<uint32_t>(packed));
            put32(h + 22, static_cast<uint32_t>(s->uncompressedWritten));
            put16(h + 26, s->nameLength);
            put16(h + 28, 0);
            uint8_t r[kCentralHeaderSize];
            put32(r, kCentralSignature);
            put16(r + 4, versionNeeded);
            put16(r + 6, versionNeeded);
            std::memcpy(r + 8, h + 6, 24); // flags to name length, as in the local header
            put16(r + 30, 0);
            put16(r + 32, 0);
            put16(r + 34, 0);
            put16(r + 36, 0);
            put32(r + 38, 0);
            put32(r + 42, static_cast<uint32_t>(s->localHeaderOffset));
            uint32_t before = a->directorySize;
            bool written;
            if (whole && s->nameLength <= kInlineNameSize) {
                uint8_t* head = s->buffer - kLocalHeaderSize - s->nameLength;
                std::memcpy(head, h, kLocalHeaderSize);
                std::memcpy(head + kLocalHeaderSize, s->name, s->nameLength);
                uint32_t total = kLocalHeaderSize + s->nameLength + held;
                written = zipWriteAt(a, s->localHeaderOffset, head, total) == total;
            } else if (whole) {
                written = writeEntryHead(s, h) &&
                          zipWriteAt(a, s->position - held, s->buffer, held) == held;
            } else {
                written = zipWriteAt(a, s->localHeaderOffset, h, kLocalHeaderSize) == kLocalHeaderSize;
            }
            if (written && appendDirectory(a, r, kCentralHeaderSize)) {
                if (appendDirectory(a, s->name, s->nameLength)) {
                    ++a->entryCount;
                    a->archiveSize = s->position;
                    result = 0;
                } else {
                    a->directorySize = before;
                }
            }
        }
    }
    freeZipWriteState(ctx, a, s);
    return result;
}

void destroyZipArchive(GyRuntimeContext* ctx, void* object) noexcept {
    ZipArchive* a = archiveOf(object);
    contextFree(ctx, a->directory);
    contextFree(ctx, a->recordOffsets);
    contextFree(ctx, a->spareState);
    a->directory = nullptr;
    a->recordOffsets = nullptr;
    a->spareState = nullptr;
    if (a->stream) release(ctx, a->stream);
    a->stream = nullptr;
    sharedObjectDestroy(ctx, object);
}

GyType* zipArchiveGetType(GyRuntimeContext* ctx) noexcept {
    return getType(ctx, GY_TYPEID_ZipArchive);
}

bool zipInitWithArgs(GyRuntimeContext* ctx, void* object, const void* args, uint32_t size) noexcept {
    const auto* block = initArgs<ZipArchiveArgs>(ctx, args, size);
    if (!block) return false;
    GyByteStream* stream = block->stream;
    if (!isHandleStream(ctx, stream) || !static_cast<HandleStream*>(static_cast<void*>(stream))->functions->seek64) {
        setError(ctx, GY_ERROR_InvalidObjectType);
        return false;
    }
    if (!sharedObjectInit(ctx, object)) return false;
    ZipArchive* a = archiveOf(object);
    a->context = ctx;
    a->stream = nullptr;
    a->mode = 0;
    a->archiveSize = 0;
    a->directory = nullptr;
    a->directorySize = 0;
    a->directoryCapacity = 0;
    a->recordOffsets = nullptr;
    a->entryCount = 0;
    a->stampSecond = -1;
    a->highWater = 0;
    a->position = kUnknownPosition;
    a->spareState = nullptr;
    a->stampTime = a->stampDate = 0;
    if (!acquire(ctx, stream)) {
        sharedObjectDestroy(ctx, object);
        return false;
    }
    a->stream = stream;
    uint32_t access = static_cast<HandleStream*>(static_cast<void*>(stream))->access;
    bool reads = access & GY_STREAM_ACCESS_Read, writes = access & GY_STREAM_ACCESS_Write;
    a->mode = !writes ? kZipModeRead : reads ? kZipModeAppend : kZipModeWrite;
    bool good = true;
    if (a->mode != kZipModeWrite) {
        int64_t end = -1;
        if (byteStreamSeek(ctx, stream, 0, 2)) end = static_cast<int64_t>(byteStreamTell(ctx, stream));
        if (end < 0) {
            good = false;
        } else {
            a->archiveSize = static_cast<uint64_t>(end);
            a->highWater = static_cast<uint64_t>(end);
            a->position = static_cast<uint64_t>(end);
            if (a->mode == kZipModeAppend && end == 0) a->mode = kZipModeWrite;
        }
    }
    if (good && a->mode != kZipModeWrite) {
        if (a->archiveSize > kLimit32) good = failData(ctx);
        else good = readDirectory(a, a->mode == kZipModeRead);
    }
    if (!good) {
        destroyZipArchive(ctx, object);
        return false;
    }
    return true;
}

struct ZipArchiveVtable {
    void (*destroy)(GyRuntimeContext*, void*);
    GyType* (*getType)(GyRuntimeContext*);
    decltype(&zipArchiveMode) mode;
    decltype(&zipEntryCount) count;
    decltype(&zipEntryStat) stat;
    decltype(&zipEntryName) name;
    decltype(&zipLocateEntry) locate;
    decltype(&newZipReadState) newReadState;
    decltype(&freeZipReadState) freeReadState;
    decltype(&openZipEntryForReading) openForReading;
    decltype(&copyZipEntry) copyEntry;
    decltype(&addZipEntryFromStream) addFromStream;
    decltype(&newZipWriteState) newWriteState;
    decltype(&beginZipEntryWrite) beginWrite;
    decltype(&freeZipWriteState) freeWriteState;
    decltype(&finalizeZipArchive) finalize;
};

} // namespace

void zipCrc32Init(uint32_t* crc) noexcept { *crc = 0; }
void zipCrc32Update(uint32_t* crc, const void* bytes, size_t length) noexcept {
    const auto* p = static_cast<const Bytef*>(bytes);
    while (length) {
        uInt n = length > 0x40000000u ? 0x40000000u : static_cast<uInt>(length);
        *crc = static_cast<uint32_t>(crc32(*crc, p, n));
        p += n;
        length -= n;
    }
}

ZipArchive* newZipArchive(GyRuntimeContext* ctx, GyByteStream* stream) noexcept {
    GyType* type = getType(ctx, GY_TYPEID_ZipArchive);
    if (!type) return nullptr;
    ZipArchiveArgs args{stream};
    return static_cast<ZipArchive*>(createObjectWithArgs(ctx, type, &args, sizeof args));
}

uint32_t zipArchiveMode(GyRuntimeContext*, ZipArchive* a) noexcept { return a->mode; }

uint32_t zipEntryCount(GyRuntimeContext*, ZipArchive* a) noexcept {
    return a->mode == kZipModeRead ? a->entryCount : 0;
}

namespace {

// Everything of the record but the time, which takes the costly local-time conversion.
void fillEntryInfo(const uint8_t* r, ZipEntryInfo* info) noexcept {
    info->versionMadeBy = get16(r + 4);
    info->versionNeeded = get16(r + 6);
    info->flags = get16(r + 8);
    info->method = get16(r + 10);
    info->modificationTime = 0;
    info->crc32 = get32(r + 16);
    info->compressedSize = get32(r + 20);
    info->uncompressedSize = get32(r + 24);
    info->internalAttributes = get16(r + 36);
    info->externalAttributes = get32(r + 38);
    info->localHeaderOffset = get32(r + 42);
}

} // namespace

bool zipEntryStat(GyRuntimeContext*, ZipArchive* a, uint32_t index, ZipEntryInfo* info) noexcept {
    const uint8_t* r = recordOf(a, index);
    if (!r || !info) return false;
    fillEntryInfo(r, info);
    info->modificationTime = dosToTime(get16(r + 12), get16(r + 14));
    return true;
}

uint32_t zipEntryName(GyRuntimeContext*, ZipArchive* a, uint32_t index, char* buffer,
                      uint32_t size) noexcept {
    const uint8_t* r = recordOf(a, index);
    if (!r) return 0;
    uint32_t length = get16(r + 28);
    if (size && buffer) {
        uint32_t n = length < size - 1 ? length : size - 1;
        std::memcpy(buffer, r + kCentralHeaderSize, n);
        buffer[n] = 0;
    }
    return length;
}

int32_t zipLocateEntry(GyRuntimeContext*, ZipArchive* a, const char* name, uint32_t length) noexcept {
    if (a->mode != kZipModeRead || !name) return -1;
    // The asked name normalised as it is compared, so that a lookup allocates nothing and
    // "absent" never stands for "out of memory".
    uint32_t end = 0, n = 0;
    for (; end < length && name[end]; ++end)
        if (name[end] != '\\' || end == 0 || name[end - 1] != '\\') ++n;
    for (uint32_t i = a->entryCount; i-- > 0;) {
        const uint8_t* r = a->directory + a->recordOffsets[i];
        if (get16(r + 28) != n) continue;
        const uint8_t* stored = r + kCentralHeaderSize;
        uint32_t k = 0;
        bool same = true;
        for (uint32_t j = 0; same && j < end; ++j) {
            if (name[j] == '\\') {
                if (j > 0 && name[j - 1] == '\\') continue;
                same = stored[k++] == '/';
            } else {
                same = stored[k++] == static_cast<uint8_t>(name[j]);
            }
        }
        if (same) return static_cast<int32_t>(i);
    }
    return -1;
}

ZipEntryReadState* newZipReadState(GyRuntimeContext* ctx, ZipArchive* a) noexcept {
    auto* s = allocZeroedArray<ZipEntryReadState>(ctx, 1);
    if (!s) return nullptr;
    s->input = static_cast<uint8_t*>(contextAlloc(ctx, kInputBufferSize, 1));
    if (!s->input || !acquire(ctx, a)) {
        contextFree(ctx, s->input);
        contextFree(ctx, s);
        return nullptr;
    }
    s->archive = a;
    s->inputSize = kInputBufferSize;
    return s;
}

void freeZipReadState(GyRuntimeContext* ctx, ZipArchive*, ZipEntryReadState* s) noexcept {
    if (!s) return;
    endInflater(s);
    contextFree(ctx, s->input);
    ZipArchive* a = s->archive;
    contextFree(ctx, s);
    if (a) release(ctx, a);
}

bool openZipEntryForReading(GyRuntimeContext* ctx, ZipArchive* a, uint32_t index,
                            const ZipEntryInfo* info, ZipEntryReadState* s,
                            const GyStreamFunctions** functions) noexcept {
    ZipEntryInfo fetched;
    if (!info) {
        const uint8_t* r = recordOf(a, index);
        if (!r) return false;
        fillEntryInfo(r, &fetched);
        info = &fetched;
    }
    if (!s || !functions) return false;
    if (info->flags & 0x21) return failData(ctx);
    const GyStreamFunctions* table = info->method == 0   ? &kZipStoredReaderFunctions
                                     : info->method == 8 ? &kZipInflateReaderFunctions
                                                         : nullptr;
    if (!table) return failData(ctx);
    uint8_t h[kLocalHeaderSize];
    if (zipReadAt(a, info->localHeaderOffset, h, kLocalHeaderSize) != kLocalHeaderSize ||
        get32(h) != kLocalSignature)
        return failData(ctx);
    uint64_t start = info->localHeaderOffset + kLocalHeaderSize + get16(h + 26) + get16(h + 28);
    uint64_t end = start + info->compressedSize;
    if (end > a->archiveSize && a->mode == kZipModeRead) return failData(ctx);
    endInflater(s);
    s->dataStart = start;
    s->dataEnd = end;
    s->readPosition = start;
    s->inputUnread = 0;
    s->inputPosition = 0;
    s->declaredSize = info->uncompressedSize;
    s->delivered = 0;
    s->expectedCrc = info->crc32;
    s->crc = 0;
    s->status = 1;
    s->ok = 1;
    if (info->method == 8) {
        std::memset(&s->inflater, 0, sizeof s->inflater);
        s->inflater.zalloc = zipAlloc;
        s->inflater.zfree = zipFree;
        s->inflater.opaque = ctx;
        if (inflateInit2(&s->inflater, -MAX_WBITS) != Z_OK) {
            s->status = -1;
            if (!getError(ctx)) setError(ctx, GY_ERROR_OutOfMemory);
            return false;
        }
        s->inflaterReady = true;
    } else if (s->declaredSize == 0) {
        finishEntry(s);
    }
    *functions = table;
    return true;
}

bool copyZipEntry(GyRuntimeContext* ctx, ZipArchive* a, ZipArchive* source, uint32_t index) noexcept {
    if (a->mode != kZipModeWrite && a->mode != kZipModeAppend) {
        setError(ctx, GY_ERROR_ObjectReadOnly);
        return false;
    }
    const uint8_t* r = source ? recordOf(source, index) : nullptr;
    if (!r || a->entryCount >= kZipMaxEntries) return false;
    uint32_t recordSize = kCentralHeaderSize + get16(r + 28) + get16(r + 30) + get16(r + 32);
    uint64_t local = get32(r + 42), packed = get32(r + 20);
    uint8_t h[kLocalHeaderSize];
    if (zipReadAt(source, local, h, kLocalHeaderSize) != kLocalHeaderSize || get32(h) != kLocalSignature)
        return failData(ctx);
    uint64_t total = kLocalHeaderSize + static_cast<uint64_t>(get16(h + 26)) + get16(h + 28) + packed;
    if (get16(r + 8) & 8) {
        // The data descriptor: 12 bytes, or 16 when it starts with its signature.
        uint8_t d[4];
        if (local + total + 12 > source->archiveSize) return failData(ctx);
        if (zipReadAt(source, local + total, d, 4) != 4) return failData(ctx);
        total += get32(d) == kDescriptorSignature && local + total + 16 <= source->archiveSize ? 16 : 12;
    }
    if (local + total > source->archiveSize) return failData(ctx);
    uint64_t at = a->archiveSize;
    if (at + total + a->directorySize + recordSize + kEndRecordSize > kLimit32) return false;
    auto* block = static_cast<uint8_t*>(contextAlloc(ctx, kCopyBlockSize, 1));
    if (!block) return false;
    bool good = true;
    for (uint64_t done = 0; good && done < total;) {
        uint64_t n = total - done < kCopyBlockSize ? total - done : kCopyBlockSize;
        good = zipReadAt(source, local + done, block, n) == n && zipWriteAt(a, at + done, block, n) == n;
        done += n;
    }
    if (good) {
        std::memcpy(block, r, recordSize);
        put32(block + 42, static_cast<uint32_t>(at));
        good = appendDirectory(a, block, recordSize);
    }
    contextFree(ctx, block);
    if (!good) return false;
    ++a->entryCount;
    a->archiveSize = at + total;
    return true;
}

bool addZipEntryFromStream(GyRuntimeContext* ctx, ZipArchive* a, GyByteStream* source,
                           const char* name, uint16_t method) noexcept {
    if (!name || !source) return false;
    ZipEntryWriteState* s = newZipWriteState(ctx, a);
    if (!s) return false;
    const GyStreamFunctions* table = nullptr;
    if (!beginZipEntryWrite(ctx, a, name, s, method, &table)) {
        freeZipWriteState(ctx, a, s);
        return false;
    }
    auto* block = static_cast<uint8_t*>(contextAlloc(ctx, kZipWriteBufferSize, 1));
    bool good = block != nullptr;
    while (good) {
        uint32_t n = byteStreamRead(ctx, source, block, kZipWriteBufferSize);
        if (n == 0) break;
        if (n > kZipWriteBufferSize) good = false;
        else good = zipEntryWrite(block, 1, n, s) == n;
    }
    contextFree(ctx, block);
    if (!good) {
        // Nothing of the entry is kept: the archive's end stays where it was.
        freeZipWriteState(ctx, a, s);
        return false;
    }
    return zipEntryCloseWrite(s) == 0;
}

ZipEntryWriteState* newZipWriteState(GyRuntimeContext* ctx, ZipArchive* a) noexcept {
    // Entries are mostly written one after another: the last one's state serves the next.
    ZipEntryWriteState* s = a->spareState;
    a->spareState = nullptr;
    if (!s) s = allocArray<ZipEntryWriteState>(ctx, 1);
    if (!s) return nullptr;
    std::memset(static_cast<void*>(s), 0, offsetof(ZipEntryWriteState, staging));
    auto data = reinterpret_cast<uintptr_t>(s->staging + kLocalHeaderSize + kInlineNameSize);
    s->buffer = s->staging + (((data + 63) & ~uintptr_t(63)) - reinterpret_cast<uintptr_t>(s->staging));
    if (!acquire(ctx, a)) {
        contextFree(ctx, s);
        return nullptr;
    }
    s->archive = a;
    s->bufferCapacity = kZipWriteBufferSize;
    return s;
}

bool beginZipEntryWrite(GyRuntimeContext* ctx, ZipArchive* a, const char* name,
                        ZipEntryWriteState* s, uint16_t method,
                        const GyStreamFunctions** functions) noexcept {
    if (!s || !name || !functions || (method != 0 && method != 8)) return false;
    if (a->mode != kZipModeWrite && a->mode != kZipModeAppend) return false;
    size_t measured = textLength(ctx, name);
    // The limit is on the stored, normalised name: runs of backslashes may bring a longer
    // given name within it.
    if (measured > UINT32_MAX - 1) return false;
    // The state's own name is replaced only once the new one is accepted.
    char* copy = measured < kInlineNameSize && s->name != s->inlineName
                     ? s->inlineName
                     : static_cast<char*>(contextAlloc(ctx, measured + 1, 1));
    if (!copy) return false;
    uint32_t length = normalizeZipPath(copy, name, static_cast<uint32_t>(measured));
    auto drop = [&] {
        if (copy != s->inlineName) contextFree(ctx, copy);
    };
    if (length > 0xFFFFu) {
        drop();
        return false;
    }
    if (escapingName(copy, length)) {
        drop();
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    if (a->entryCount >= kZipMaxEntries || a->archiveSize + length + 76 > kLimit32) {
        drop();
        return false;
    }
    // The entry's directory record is made room for now: once its data is in the stream, its
    // close must not fail for memory and leave that data behind in the archive.
    if (!reserveDirectory(a, uint64_t{kCentralHeaderSize} + length)) {
        drop();
        return false;
    }
    endDeflater(s);
    if (s->name != s->inlineName) contextFree(ctx, s->name);
    s->name = copy;
    s->nameLength = length;
    s->method = method;
    s->level = method == 8 ? 4 : 0;
    s->localHeaderOffset = a->archiveSize;
    s->headerWritten = 0;
    if (method == 8) {
        std::memset(&s->deflater, 0, sizeof s->deflater);
        s->deflater.zalloc = zipAlloc;
        s->deflater.zfree = zipFree;
        s->deflater.opaque = ctx;
        if (deflateInit2(&s->deflater, 4, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            if (!getError(ctx)) setError(ctx, GY_ERROR_OutOfMemory);
            return false;
        }
        s->deflaterReady = true;
    }
    s->position = s->localHeaderOffset + kLocalHeaderSize + length;
    s->compressedWritten = 0;
    s->crc = 0;
    s->uncompressedWritten = 0;
    s->buffered = 0;
    s->closing = 0;
    s->failed = 0;
    *functions = &kZipEntryWriterFunctions;
    return true;
}

void freeZipWriteState(GyRuntimeContext* ctx, ZipArchive*, ZipEntryWriteState* s) noexcept {
    if (!s) return;
    endDeflater(s);
    if (s->name != s->inlineName) contextFree(ctx, s->name);
    s->name = nullptr;
    ZipArchive* a = s->archive;
    if (a && !a->spareState) a->spareState = s;
    else contextFree(ctx, s);
    if (a) release(ctx, a);
}

bool finalizeZipArchive(GyRuntimeContext*, ZipArchive* a) noexcept {
    if (a->mode == kZipModeRead) return true;
    uint64_t at = a->archiveSize;
    // Bytes past the last entry (an abandoned entry's, an old directory's comment) would follow
    // the end record and hide it from readers, who look for it from the stream's end: the
    // directory moves up so that the end record ends where they end. The gap before it is
    // never read.
    uint64_t tail = static_cast<uint64_t>(a->directorySize) + kEndRecordSize;
    if (a->highWater > at + tail) at = a->highWater - tail;
    if (a->entryCount > kZipMaxEntries || at + a->directorySize + kEndRecordSize > kLimit32)
        return false;
    if (a->directorySize && zipWriteAt(a, at, a->directory, a->directorySize) != a->directorySize)
        return false;
    uint8_t e[kEndRecordSize] = {};
    put32(e, kEndSignature);
    put16(e + 8, a->entryCount);
    put16(e + 10, a->entryCount);
    put32(e + 12, a->directorySize);
    put32(e + 16, static_cast<uint32_t>(at));
    if (zipWriteAt(a, at + a->directorySize, e, kEndRecordSize) != kEndRecordSize) return false;
    // A stream that cannot flush has nothing held back; one that can must succeed.
    const GyStreamFunctions* table = static_cast<HandleStream*>(static_cast<void*>(a->stream))->functions;
    return !table->flush || byteStreamFlush(a->context, a->stream);
}

GyByteStream* zipArchiveStream(ZipArchive* a) noexcept { return a->stream; }

bool zipEntryReadFailed(const ZipEntryReadState* s) noexcept { return s->status == -1; }

void abandonZipEntry(ZipEntryWriteState* s) noexcept { s->failed = 1; }

uint64_t zipEntryBytesTaken(const ZipEntryWriteState* s) noexcept {
    return s->uncompressedWritten + s->buffered;
}

const GyStreamFunctions kZipStoredReaderFunctions{
    .version = 1, .close = zipEntryCloseRead, .read = zipStoredRead, .write = nullptr,
    .flush = nullptr, .tell64 = nullptr, .seek64 = nullptr};
const GyStreamFunctions kZipInflateReaderFunctions{
    .version = 1, .close = zipEntryCloseRead, .read = zipInflateRead, .write = nullptr,
    .flush = nullptr, .tell64 = nullptr, .seek64 = nullptr};
const GyStreamFunctions kZipEntryWriterFunctions{
    .version = 1, .close = zipEntryCloseWrite, .read = nullptr, .write = zipEntryWrite,
    .flush = zipEntryFlush, .tell64 = nullptr, .seek64 = nullptr};

namespace {

const ZipArchiveVtable kZipArchiveVtable{
    .destroy = destroyZipArchive,
    .getType = zipArchiveGetType,
    .mode = zipArchiveMode,
    .count = zipEntryCount,
    .stat = zipEntryStat,
    .name = zipEntryName,
    .locate = zipLocateEntry,
    .newReadState = newZipReadState,
    .freeReadState = freeZipReadState,
    .openForReading = openZipEntryForReading,
    .copyEntry = copyZipEntry,
    .addFromStream = addZipEntryFromStream,
    .newWriteState = newZipWriteState,
    .beginWrite = beginZipEntryWrite,
    .freeWriteState = freeZipWriteState,
    .finalize = finalizeZipArchive,
};

const GyClassLifecycle kZipArchiveLifecycle{nullptr, nullptr, zipInitWithArgs};
const GyClassInfo kZipArchiveInfo{
    .instanceSize = instanceSize<ZipArchive>,
    .vtable = &kZipArchiveVtable,
    .lifecycle = &kZipArchiveLifecycle,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};

} // namespace

const ZipArchiveMethods kZipArchiveMethods{
    .zipCrc32Init = zipCrc32Init,
    .zipCrc32Update = zipCrc32Update,
};

const GyTypeDescriptorLong kZipArchiveDescriptor = concreteClass(
    {.id = GY_TYPEID_ZipArchive, .base = GY_TYPE_SharedObject, .version = GY_VERSION(1, 0, 0),
     .info = &kZipArchiveInfo, .methods = &kZipArchiveMethods});

} // namespace gy

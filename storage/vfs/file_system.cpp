#include "storage/vfs/file_system.h"

#include <cstring>

#include "platform/native_files.h"
#include "platform/platform.h"
#include "runtime/charset/codec.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "runtime/stream/byte_stream.h"
#include "runtime/text/byte_buffer.h"
#include "runtime/text/string.h"
#include "storage/paths/file_path.h"
#include "storage/vfs/handle_stream.h"
#include "storage/zip/zip_storage.h"

namespace gy {

namespace {

constexpr uint32_t kCopyBufferSize = 16384;
constexpr int32_t kFileSystemViewType = 227;

// A scratch buffer freed with the scope.
struct Scratch {
    GyRuntimeContext* ctx;
    GyByteBuffer buffer{nullptr, 0, 0, 0};
    explicit Scratch(GyRuntimeContext* c) noexcept : ctx(c) {}
    ~Scratch() { freeByteBuffer(ctx, &buffer); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    GyByteBuffer* operator&() noexcept { return &buffer; }
};

uint32_t utf8CodePoints(const char* text, size_t length) noexcept {
    uint32_t n = 0;
    for (size_t i = 0; i < length; ++i)
        if ((static_cast<uint8_t>(text[i]) & 0xC0) != 0x80) ++n;
    return n;
}

// The prefix id of the mount serving the path, or null: *outOfMemory (the code recorded) when
// the path's text could not be made, so that callers never read that as "no mount".
const char* servingMount(GyRuntimeContext* ctx, GyFileSystem* fs, GyFilePath* path,
                         bool* outOfMemory) noexcept {
    uint32_t before = getError(ctx);
    clearError(ctx);
    const char* id = path ? mountForPath(ctx, fs, path) : nullptr;
    *outOfMemory = !id && getError(ctx) == GY_ERROR_OutOfMemory;
    if (!*outOfMemory) setError(ctx, before);
    return id;
}

// The serving entries of a prefix id, from the latest mount to the earliest.
template <typename F> bool forEachServing(GyFileSystem* fs, const char* id, F&& visit) noexcept {
    for (uint32_t i = fs->count; i-- > 0;)
        if (fs->mounts[i].prefix == id && !visit(fs->mounts[i])) return false;
    return true;
}

// The first serving entry whose driver has the function `has` picks, or null.
template <typename P>
const MountEntry* firstServing(GyFileSystem* fs, const char* id, P has) noexcept {
    for (uint32_t i = fs->count; i-- > 0;)
        if (fs->mounts[i].prefix == id && has(fs->mounts[i].driver)) return &fs->mounts[i];
    return nullptr;
}

bool fsMount(GyRuntimeContext* ctx, GyFileSystem* fs, const GyString* prefix, uint32_t style,
             const GyCharsetCodec* codec, void* context,
             const GyFileSystemDriver* driver) noexcept {
    if (!driver) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return false;
    }
    const char* text = "";
    uint32_t length = 0;
    if (prefix && prefix->bytes.length) {
        text = reinterpret_cast<const char*>(prefix->bytes.data);
        length = prefix->bytes.length;
    }
    const auto* tv = static_cast<const GyInternTableVtable*>(fs->prefixes->vtable);
    uint8_t created = 0;
    const char* id = tv->intern(ctx, fs->prefixes, text, text + length, &created);
    if (!id) return false;
    if (fs->count == fs->capacity) {
        auto* grown = static_cast<MountEntry*>(
            contextRealloc(ctx, fs->mounts, size_t(fs->count) + 1, sizeof(MountEntry)));
        if (!grown) return false;
        fs->mounts = grown;
        fs->capacity = fs->count + 1;
    }
    fs->mounts[fs->count++] = MountEntry{id, utf8CodePoints(text, length), style,
                                         codec ? codec : &kUtf8Codec, context, driver};
    return true;
}

bool fsUnmountContext(GyRuntimeContext* ctx, GyFileSystem* fs, void* context) noexcept {
    const GyFileSystemDriver* last = nullptr;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < fs->count; ++i) {
        if (fs->mounts[i].context == context) last = fs->mounts[i].driver;
        else fs->mounts[kept++] = fs->mounts[i];
    }
    if (!last) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    fs->count = kept;
    releaseDriverContext(ctx, last, context);
    return true;
}

bool fsUnmountPrefix(GyRuntimeContext* ctx, GyFileSystem* fs, const GyString* prefix) noexcept {
    const char* text = "";
    uint32_t length = 0;
    if (prefix && prefix->bytes.length) {
        text = reinterpret_cast<const char*>(prefix->bytes.data);
        length = prefix->bytes.length;
    }
    const auto* tv = static_cast<const GyInternTableVtable*>(fs->prefixes->vtable);
    const char* id = tv->find(ctx, fs->prefixes, text, text + length);
    bool found = false;
    for (bool again = id != nullptr; again;) {
        again = false;
        for (uint32_t i = fs->count; i-- > 0;) {
            if (fs->mounts[i].prefix != id) continue;
            found = true;
            again = fsUnmountContext(ctx, fs, fs->mounts[i].context);
            break;
        }
    }
    if (!found) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    return true;
}

GyByteStream* fsOpenFile(GyRuntimeContext* ctx, GyFileSystem* fs, GyFilePath* path,
                         uint32_t access) noexcept {
    bool outOfMemory = false;
    const char* id = servingMount(ctx, fs, path, &outOfMemory);
    if (!id) {
        if (!outOfMemory) setError(ctx, GY_ERROR_InvalidArgument);
        return nullptr;
    }
    GyByteStream* stream = nullptr;
    bool opened = false;
    forEachServing(fs, id, [&](const MountEntry& entry) {
        if (!entry.driver->open) return true;
        Scratch name(ctx);
        const void* n = driverName(ctx, entry, path, &name);
        if (!n) return true;
        void* handle = nullptr;
        const GyStreamFunctions* functions = nullptr;
        if (driverCall(ctx, entry.driver, -1, [&] {
                return entry.driver->open(entry.context, n, access, &handle, &functions);
            }) != 0)
            return true;
        opened = true;
        if (!functions) return false;
        stream = newHandleStream(ctx, path, access, handle, functions);
        if (!stream && functions->close) {
            // An archive entry that no stream took is given up, not added empty.
            abandonZipEntryHandle(functions, handle);
            functions->close(handle);
        }
        return false;
    });
    // A driver that ran out of memory says so; any other failure to open is NotFound.
    if (!opened && getError(ctx) != GY_ERROR_OutOfMemory) setError(ctx, GY_ERROR_NotFound);
    return stream;
}

bool fsFileExists(GyRuntimeContext* ctx, GyFileSystem* fs, GyFilePath* path) noexcept {
    const char* id = path ? mountForPath(ctx, fs, path) : nullptr;
    if (!id) return false;
    const MountEntry* e = firstServing(fs, id, [](const GyFileSystemDriver* d) { return d->exists != nullptr; });
    if (!e) return false;
    Scratch name(ctx);
    const void* n = driverName(ctx, *e, path, &name);
    return n && driverCall(ctx, e->driver, false, [&] { return e->driver->exists(e->context, n); });
}

bool fsCopyFile(GyRuntimeContext* ctx, GyFileSystem* fs, GyFilePath* source,
                GyFilePath* target) noexcept {
    GyByteStream* in = fsOpenFile(ctx, fs, source, GY_STREAM_ACCESS_Read);
    GyByteStream* out = in ? fsOpenFile(ctx, fs, target, GY_STREAM_ACCESS_Write) : nullptr;
    if (!in || !out) {
        if (in) destroyObject(ctx, in);
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    bool ok = false;
    auto* buffer = static_cast<uint8_t*>(contextAlloc(ctx, kCopyBufferSize, 1));
    if (buffer) {
        for (;;) {
            uint32_t n = byteStreamRead(ctx, in, buffer, kCopyBufferSize);
            if (n > kCopyBufferSize) break; // the source cannot be read
            if (n == 0) {
                ok = byteStreamFlush(ctx, out);
                break;
            }
            if (byteStreamWrite(ctx, out, buffer, n) != n) break;
        }
        contextFree(ctx, buffer);
    }
    destroyObject(ctx, in);
    destroyObject(ctx, out);
    return ok;
}

bool fsRenameFile(GyRuntimeContext* ctx, GyFileSystem* fs, GyFilePath* oldPath,
                  GyFilePath* newPath) noexcept {
    if (!oldPath || !newPath) return false;
    const char* id = mountForPath(ctx, fs, oldPath);
    if (!id || id != mountForPath(ctx, fs, newPath)) return false;
    const MountEntry* e = firstServing(fs, id, [](const GyFileSystemDriver* d) { return d->rename != nullptr; });
    if (!e) return false;
    Scratch a(ctx), b(ctx);
    const void* from = driverName(ctx, *e, oldPath, &a);
    const void* to = driverName(ctx, *e, newPath, &b);
    return from && to &&
           driverCall(ctx, e->driver, -1, [&] { return e->driver->rename(e->context, from, to); }) == 0;
}

bool fsRemoveFile(GyRuntimeContext* ctx, GyFileSystem* fs, GyFilePath* path) noexcept {
    const char* id = path ? mountForPath(ctx, fs, path) : nullptr;
    if (!id) return false;
    const MountEntry* e = firstServing(fs, id, [](const GyFileSystemDriver* d) { return d->remove != nullptr; });
    if (!e) return false;
    Scratch name(ctx);
    const void* n = driverName(ctx, *e, path, &name);
    return n && driverCall(ctx, e->driver, -1, [&] { return e->driver->remove(e->context, n); }) == 0;
}

bool fsIsDirectory(GyRuntimeContext* ctx, GyFileSystem* fs, GyFilePath* path) noexcept {
    const char* id = path ? mountForPath(ctx, fs, path) : nullptr;
    if (!id) return false;
    const MountEntry* e = firstServing(fs, id, [](const GyFileSystemDriver* d) { return d->stat != nullptr; });
    if (!e) return false;
    Scratch name(ctx);
    const void* n = driverName(ctx, *e, path, &name);
    GyFileStat st{0, 0, 0};
    return n && driverCall(ctx, e->driver, -1, [&] { return e->driver->stat(e->context, n, &st); }) == 0 &&
           (st.mode & GY_FILE_TYPE_MASK) == GY_FILE_TYPE_Directory;
}

bool sameText(GyRuntimeContext* ctx, GyFilePath* a, GyFilePath* b) noexcept {
    return stringEquals(ctx, &a->string, &b->string);
}

bool fsMakeDirectory(GyRuntimeContext* ctx, GyFileSystem* fs, GyFilePath* path,
                     uint32_t flags) noexcept {
    const char* id = path ? mountForPath(ctx, fs, path) : nullptr;
    if (!id) return false;
    const MountEntry* e = firstServing(fs, id, [](const GyFileSystemDriver* d) { return d->mkdir != nullptr; });
    if (!e) return false;
    if (!(flags & GY_MAKE_DIRECTORY_Parents)) {
        Scratch name(ctx);
        const void* n = driverName(ctx, *e, path, &name);
        return n && driverCall(ctx, e->driver, -1, [&] { return e->driver->mkdir(e->context, n); }) == 0;
    }
    // Climb while the path does not exist; missing[0] is the path itself, the last the topmost.
    GyFilePath** missing = nullptr;
    uint32_t count = 0;
    bool ok = true;
    GyFilePath* current = path;
    while (ok && !fileSystemVtable(fs)->fileExists(ctx, fs, current)) {
        auto* grown = static_cast<GyFilePath**>(
            contextRealloc(ctx, missing, size_t(count) + 1, sizeof(GyFilePath*)));
        if (!grown) {
            ok = false;
            break;
        }
        missing = grown;
        missing[count++] = current;
        Scratch parentText(ctx);
        const char* up = filePathParent(ctx, current, &parentText);
        GyFilePath* parent = up ? newFilePathFromText(ctx, e->style, up, nullptr) : nullptr;
        if (!parent) {
            ok = false;
            break;
        }
        if (sameText(ctx, parent, current)) { // a root that does not exist
            destroyObject(ctx, parent);
            ok = false;
            break;
        }
        current = parent;
    }
    if (ok) {
        for (uint32_t i = count; ok && i-- > 0;) {
            Scratch name(ctx);
            const void* n = driverName(ctx, *e, missing[i], &name);
            ok = n && driverCall(ctx, e->driver, -1, [&] { return e->driver->mkdir(e->context, n); }) == 0;
        }
    }
    // The parents made by the climb: every remembered path but the first, and the last one
    // looked at when it was no remembered path.
    for (uint32_t i = 1; i < count; ++i) destroyObject(ctx, missing[i]);
    if (current != path && (count == 0 || current != missing[count - 1])) destroyObject(ctx, current);
    contextFree(ctx, missing);
    return ok;
}

struct FindState {
    GyFileSystem* fs;
    GyFilePath* name;
    GyFilePath* suffixes;
    GyFilePath* result;
    bool found;
    bool failed;
};

bool trySuffix(GyRuntimeContext* ctx, GyFilePath* suffix, void* user) noexcept {
    auto* st = static_cast<FindState*>(user);
    auto* candidate = static_cast<GyFilePath*>(cloneObject(ctx, st->result));
    if (!candidate) {
        st->failed = true;
        return false;
    }
    bool ok = stringAppendBytes(ctx, &candidate->string, &suffix->string.bytes,
                                suffix->string.codec);
    if (ok && fileSystemVtable(st->fs)->fileExists(ctx, st->fs, candidate)) {
        st->found = assignFilePath(ctx, st->result, candidate);
        st->failed = !st->found;
    }
    destroyObject(ctx, candidate);
    if (!ok) st->failed = true;
    return !st->found && !st->failed;
}

bool tryDirectory(GyRuntimeContext* ctx, GyFilePath* directory, void* user) noexcept {
    auto* st = static_cast<FindState*>(user);
    st->result->string.bytes.length = 0;
    if (!appendPathComponent(ctx, st->result, &directory->string) ||
        !appendPathComponent(ctx, st->result, &st->name->string)) {
        st->failed = true;
        return false;
    }
    if (fileSystemVtable(st->fs)->fileExists(ctx, st->fs, st->result)) {
        st->found = true;
        return false;
    }
    if (st->suffixes) forEachPathListElement(ctx, st->suffixes, trySuffix, st);
    return !st->found && !st->failed;
}

GyFilePath* fsFindInPathList(GyRuntimeContext* ctx, GyFileSystem* fs, GyFilePath* directories,
                             GyFilePath* name, GyFilePath* suffixes) noexcept {
    if (!directories || !name) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return nullptr;
    }
    FindState st{fs, name, suffixes, newFilePath(ctx, name->style), false, false};
    if (!st.result) return nullptr;
    forEachPathListElement(ctx, directories, tryDirectory, &st);
    if (st.found) return st.result;
    destroyObject(ctx, st.result);
    return nullptr;
}

bool fsSetCurrentDirectory(GyRuntimeContext* ctx, GyFileSystem* fs, GyFilePath* path) noexcept {
    if (!path) return false;
    // Only an existing directory becomes current; nothing is created for it.
    if (!fileSystemVtable(fs)->isDirectory(ctx, fs, path)) {
        setError(ctx, GY_ERROR_NotFound);
        return false;
    }
    auto* copy = static_cast<GyFilePath*>(cloneObject(ctx, path));
    if (!copy) return false;
    for (uint32_t i = fs->count; i-- > 0;) {
        const MountEntry& e = fs->mounts[i];
        if (!e.driver->setCurrentDirectory) continue;
        Scratch name(ctx);
        const void* n = filePathText(ctx, path, 0, e.codec, &name);
        if (!n || !driverCall(ctx, e.driver, 0, [&] { return e.driver->setCurrentDirectory(e.context, n); })) {
            destroyObject(ctx, copy);
            return false;
        }
    }
    if (fs->current) destroyObject(ctx, fs->current);
    fs->current = copy;
    return true;
}

GyFilePath* fsCurrentDirectory(GyRuntimeContext*, GyFileSystem* fs) noexcept { return fs->current; }

void fsDestroy(GyRuntimeContext* ctx, void* object) noexcept {
    auto* fs = static_cast<GyFileSystem*>(object);
    for (uint32_t i = fs->count; i-- > 0;)
        releaseDriverContext(ctx, fs->mounts[i].driver, fs->mounts[i].context);
    contextFree(ctx, fs->mounts);
    fs->mounts = nullptr;
    fs->count = fs->capacity = 0;
    if (fs->prefixes) release(ctx, fs->prefixes);
    fs->prefixes = nullptr;
    if (fs->current) destroyObject(ctx, fs->current);
    fs->current = nullptr;
    sharedObjectDestroy(ctx, object);
}

bool fsInit(GyRuntimeContext* ctx, void* object) noexcept {
    if (!sharedObjectInit(ctx, object)) return false;
    auto* fs = static_cast<GyFileSystem*>(object);
    fs->prefixes = nullptr;
    fs->mounts = nullptr;
    fs->count = fs->capacity = 0;
    fs->current = nullptr;
    GyType* tableType = getType(ctx, GY_TYPE_InternTable);
    void* table = tableType ? createObject(ctx, tableType) : nullptr;
    fs->prefixes = static_cast<GyInternTable*>(table ? adopt(ctx, table) : nullptr);
    // The native driver: POSIX names in UTF-8 under the single root "/"; then the zip scheme.
    if (!fs->prefixes ||
        !fsMount(ctx, fs, nullptr, GY_PATH_STYLE_Posix, &kUtf8Codec, ctx,
                 platform::nativeFileDriver()) ||
        !installZipScheme(ctx, fs)) {
        fsDestroy(ctx, object);
        return false;
    }
    return true;
}

GyType* fsType(GyRuntimeContext* ctx) noexcept { return getType(ctx, GY_TYPEID_FileSystem); }

const void* fsQueryInterface(GyRuntimeContext*, int32_t interfaceId) noexcept {
    return interfaceId == GY_INTERFACEID_FileSystemApi ? &kFileSystemApi : nullptr;
}

void* fsNewView(GyRuntimeContext* ctx, GyFileSystem* fs, GyFilePath* path) noexcept {
    GyType* type = getType(ctx, kFileSystemViewType);
    if (!type) return nullptr;
    GyFileSystemViewArgs args{fs, path};
    return createObjectWithArgs(ctx, type, &args, sizeof args);
}

const GyClassLifecycle kFileSystemLifecycle{fsInit, nullptr, nullptr};
const GyClassInfo kFileSystemInfo{
    .instanceSize = instanceSize<GyFileSystem>,
    .vtable = &kFileSystemVtable,
    .lifecycle = &kFileSystemLifecycle,
    .queryInterface = {fsQueryInterface},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};

} // namespace

const char* mountForPath(GyRuntimeContext* ctx, GyFileSystem* fs, GyFilePath* path) noexcept {
    Scratch buffer(ctx);
    const char* text = static_cast<const char*>(filePathText(ctx, path, 0, &kUtf8Codec, &buffer));
    if (!text) return nullptr;
    const MountEntry* kept = nullptr;
    for (uint32_t i = fs->count; i-- > 0;) {
        const MountEntry& e = fs->mounts[i];
        if (std::strncmp(text, e.prefix, std::strlen(e.prefix)) != 0) continue;
        if (!kept || e.prefixLength > kept->prefixLength) kept = &e;
    }
    return kept ? kept->prefix : nullptr;
}

const void* driverName(GyRuntimeContext* ctx, const MountEntry& entry, GyFilePath* path,
                       GyByteBuffer* buffer) noexcept {
    return filePathText(ctx, path, entry.prefixLength, entry.codec, buffer);
}

bool isFileSystem(GyRuntimeContext* ctx, void* object) noexcept {
    GyType* type = getType(ctx, GY_TYPEID_FileSystem);
    return object && type && isInstance(ctx, object, type);
}

GyFileSystem* newFileSystem(GyRuntimeContext* ctx) noexcept {
    GyType* type = getType(ctx, GY_TYPEID_FileSystem);
    if (!type) return nullptr;
    return static_cast<GyFileSystem*>(createObject(ctx, type));
}

namespace {

GyByteStream* openInPlace(GyRuntimeContext* ctx, GyFileSystem* fs, GyFilePath* path,
                          FileReplacement* out) noexcept {
    const GyFileSystemVtable* v = fileSystemVtable(fs);
    uint32_t before = getError(ctx);
    clearError(ctx);
    out->existed = v->fileExists(ctx, fs, path);
    // A probe that ran out of memory cannot tell, and a failed store would then remove a file
    // that was there.
    if (!out->existed && getError(ctx) == GY_ERROR_OutOfMemory) return nullptr;
    setError(ctx, before); // the probe's code is no part of the store
    out->stream = v->openFile(ctx, fs, path, GY_STREAM_ACCESS_Write);
    return out->stream;
}

void closeStream(GyRuntimeContext* ctx, FileReplacement* r, bool* written) noexcept {
    if (!r->stream) return;
    if (*written) *written = byteStreamFlush(ctx, r->stream);
    if (*written && isHandleStream(ctx, r->stream)) *written = closeHandleStream(ctx, r->stream);
    destroyObject(ctx, r->stream);
    r->stream = nullptr;
}

// ---- A client driver's replacement ----

// A driver's name for a path, made once so that moving and removing files later needs no memory.
struct DriverName {
    GyFilePath* path; // owned
    GyByteBuffer buffer;
    const void* name; // in buffer, or in the path's own text
};

} // namespace

// The new file beside the target, the target, and the name the old file steps aside to while
// the new one moves in.
struct ClientReplacement {
    MountEntry mount; // as the store began
    DriverName fresh;
    DriverName target;
    DriverName aside;
};

namespace {

void freeDriverName(GyRuntimeContext* ctx, DriverName* n) noexcept {
    if (n->path) destroyObject(ctx, n->path);
    freeByteBuffer(ctx, &n->buffer);
    *n = DriverName{};
}

void freeClientReplacement(GyRuntimeContext* ctx, ClientReplacement* c) noexcept {
    freeDriverName(ctx, &c->fresh);
    freeDriverName(ctx, &c->target);
    freeDriverName(ctx, &c->aside);
    contextFree(ctx, c);
}

// Takes the path (freed with the name, whatever the result) and makes its name; false with the
// code recorded (NotFound when the path has no name in the mount's codec).
bool makeDriverName(GyRuntimeContext* ctx, const MountEntry& e, GyFilePath* path,
                    DriverName* out) noexcept {
    *out = DriverName{path, GyByteBuffer{nullptr, 0, 0, 0}, nullptr};
    if (!path) return false;
    uint32_t before = getError(ctx);
    clearError(ctx);
    out->name = driverName(ctx, e, path, &out->buffer);
    if (out->name) {
        setError(ctx, before);
        return true;
    }
    if (!getError(ctx)) setError(ctx, GY_ERROR_NotFound);
    return false;
}

// A name beside the target that nothing should hold: the target's text up to its last separator
// after the mount's prefix, then ".gy-", 16 random hex digits and ".tmp". Null with the code
// recorded.
GyFilePath* besideTarget(GyRuntimeContext* ctx, const MountEntry& e, GyFilePath* target) noexcept {
    Scratch text(ctx);
    const auto* whole = static_cast<const char*>(filePathText(ctx, target, 0, &kUtf8Codec, &text));
    if (!whole) return nullptr;
    size_t length = std::strlen(whole);
    size_t prefix = std::strlen(e.prefix); // the text begins with it: it chose the mount
    bool backslash = target->style != GY_PATH_STYLE_Posix && target->style != GY_PATH_STYLE_Url;
    size_t directory = prefix;
    for (size_t i = length; i > prefix; --i) {
        if (whole[i - 1] == '/' || (backslash && whole[i - 1] == '\\')) {
            directory = i;
            break;
        }
    }
    uint8_t random[8];
    if (!platform::randomBytes(random, sizeof random)) {
        // Without the system's source the names only differ; the existence check still refuses
        // one that is taken.
        static uint64_t serial = 0;
        uint64_t word = (__atomic_add_fetch(&serial, 1, __ATOMIC_RELAXED) ^
                         reinterpret_cast<uintptr_t>(target)) * 0x9E3779B97F4A7C15ull;
        std::memcpy(random, &word, sizeof random);
    }
    static const char kDigits[] = "0123456789abcdef";
    char name[] = ".gy-0123456789abcdef.tmp";
    for (size_t i = 0; i < sizeof random; ++i) {
        name[4 + 2 * i] = kDigits[random[i] >> 4];
        name[5 + 2 * i] = kDigits[random[i] & 15];
    }
    GyByteBuffer out{nullptr, 0, 0, 0};
    GyFilePath* made = nullptr;
    if (appendBytes(ctx, &out, whole, static_cast<uint32_t>(directory)) &&
        appendBytes(ctx, &out, name, sizeof name))
        made = newFilePathFromText(ctx, target->style, out.data, nullptr);
    freeByteBuffer(ctx, &out);
    return made;
}

bool driverExists(GyRuntimeContext* ctx, const MountEntry& e, const void* name) noexcept {
    return driverCall(ctx, e.driver, false, [&] { return e.driver->exists(e.context, name); });
}
bool driverRename(GyRuntimeContext* ctx, const MountEntry& e, const void* from,
                  const void* to) noexcept {
    return driverCall(ctx, e.driver, -1, [&] { return e.driver->rename(e.context, from, to); }) == 0;
}
bool driverRemove(GyRuntimeContext* ctx, const MountEntry& e, const void* name) noexcept {
    return driverCall(ctx, e.driver, -1, [&] { return e.driver->remove(e.context, name); }) == 0;
}

// Whether the driver describes the target as something other than a regular file, which is then
// written in place as before: a directory or a device must not be moved aside and replaced.
bool describedAsNoFile(GyRuntimeContext* ctx, const MountEntry& e, const void* name) noexcept {
    if (!e.driver->stat) return false;
    GyFileStat st{0, 0, 0};
    if (driverCall(ctx, e.driver, -1, [&] { return e.driver->stat(e.context, name, &st); }) != 0)
        return false;
    return (st.validBits & GY_FILE_TYPE_MASK) != 0 &&
           (st.mode & GY_FILE_TYPE_MASK) != GY_FILE_TYPE_Regular;
}

// A driver that can write the new file under a name of its own and then move it over the target,
// and remove what a failed store leaves.
bool replacesBeside(const GyFileSystemDriver* d) noexcept {
    return d->open && d->exists && d->rename && d->remove;
}

// The client road of beginReplacement: a new file beside the target, opened for writing. Null
// with *inPlace set and the caller's code kept when the driver will not make one (it refuses a
// new name, or the target is no regular file); else null with the code recorded.
GyByteStream* beginBeside(GyRuntimeContext* ctx, const MountEntry& e, GyFilePath* path,
                          FileReplacement* out, bool* inPlace) noexcept {
    *inPlace = false;
    uint32_t before = getError(ctx);
    clearError(ctx);
    auto faulted = [&] {
        uint32_t code = getError(ctx);
        return code == GY_ERROR_OutOfMemory || code == GY_ERROR_InvalidCallback;
    };
    auto* c = static_cast<ClientReplacement*>(contextAlloc(ctx, 1, sizeof(ClientReplacement)));
    if (!c) return nullptr;
    *c = ClientReplacement{e, DriverName{}, DriverName{}, DriverName{}};
    auto fail = [&](bool writeInPlace) -> GyByteStream* {
        freeClientReplacement(ctx, c);
        if (writeInPlace && !faulted()) {
            *inPlace = true;
            setError(ctx, before);
        } else if (!getError(ctx)) {
            setError(ctx, GY_ERROR_NotFound);
        }
        return nullptr;
    };
    if (!makeDriverName(ctx, e, static_cast<GyFilePath*>(cloneObject(ctx, path)), &c->target))
        return fail(false);
    if (describedAsNoFile(ctx, e, c->target.name)) return fail(true);
    if (faulted()) return fail(false);
    if (!makeDriverName(ctx, e, besideTarget(ctx, e, path), &c->aside)) return fail(false);
    void* handle = nullptr;
    const GyStreamFunctions* functions = nullptr;
    for (int attempt = 0; attempt < 32 && !functions; ++attempt) {
        freeDriverName(ctx, &c->fresh);
        if (!makeDriverName(ctx, e, besideTarget(ctx, e, path), &c->fresh)) return fail(false);
        const void* n = c->fresh.name;
        bool taken = driverExists(ctx, e, n);
        if (faulted()) return fail(false);
        if (taken) continue;
        int rc = driverCall(ctx, e.driver, -1, [&] {
            return e.driver->open(e.context, n, GY_STREAM_ACCESS_Write, &handle, &functions);
        });
        // A driver that makes no new names still writes the target, as it always did.
        if (rc != 0) return fail(true);
        if (!functions) {
            // Opened, yet nothing to write or close it with.
            driverRemove(ctx, e, n);
            return fail(false);
        }
    }
    if (!functions) return fail(false); // every name tried was taken
    out->stream = newHandleStream(ctx, path, GY_STREAM_ACCESS_Write, handle, functions);
    if (!out->stream) {
        uint32_t code = getError(ctx);
        if (functions->close) driverCall(ctx, e.driver, 0, [&] { return functions->close(handle); });
        driverRemove(ctx, e, c->fresh.name);
        setError(ctx, code);
        return fail(false);
    }
    out->client = c;
    setError(ctx, before);
    return out->stream;
}

// Moves the complete new file over the target. Where the driver's rename will not replace, the
// old file first steps aside, and steps back when the new one cannot move in; the new file is
// removed only while the old one holds the target's name. False when the new file did not take
// the target's place.
bool commitBeside(GyRuntimeContext* ctx, const ClientReplacement* c) noexcept {
    const MountEntry& e = c->mount;
    uint32_t before = getError(ctx);
    if (driverRename(ctx, e, c->fresh.name, c->target.name)) {
        setError(ctx, before);
        return true;
    }
    clearError(ctx);
    if (driverExists(ctx, e, c->aside.name) ||
        !driverRename(ctx, e, c->target.name, c->aside.name)) {
        driverRemove(ctx, e, c->fresh.name);
        return false;
    }
    if (driverRename(ctx, e, c->fresh.name, c->target.name)) {
        // The store is done; an old file that cannot be removed stays under its aside name.
        driverRemove(ctx, e, c->aside.name);
        setError(ctx, before);
        return true;
    }
    if (driverRename(ctx, e, c->aside.name, c->target.name)) driverRemove(ctx, e, c->fresh.name);
    // Else neither file can take the name back: both stay, each under its own name.
    return false;
}

// A replacement beside the target; when only writing the target in place is possible, that is
// done when allowed, else null with no code recorded and *inPlaceOnly set.
GyByteStream* beginReplacement(GyRuntimeContext* ctx, GyFileSystem* fs, GyFilePath* path,
                               FileReplacement* out, bool* inPlaceOnly) noexcept {
    *out = FileReplacement{};
    if (inPlaceOnly) *inPlaceOnly = false;
    bool outOfMemory = false;
    const char* id = servingMount(ctx, fs, path, &outOfMemory);
    if (outOfMemory) return nullptr; // no reason to write in place instead
    const MountEntry* e =
        id ? firstServing(fs, id, [](const GyFileSystemDriver* d) { return d->open != nullptr; })
           : nullptr;
    auto inPlace = [&]() -> GyByteStream* {
        if (!inPlaceOnly) return openInPlace(ctx, fs, path, out);
        *inPlaceOnly = true;
        return nullptr;
    };
    // A view maps its paths itself, and an archive's entries are rewritten by the zip driver.
    if (!e || e->driver == zipStorageDriver() || fileSystemVtable(fs) != &kFileSystemVtable)
        return inPlace();
    if (e->driver != platform::nativeFileDriver()) {
        if (inPlaceOnly || !replacesBeside(e->driver)) return inPlace();
        bool writeInPlace = false;
        GyByteStream* stream = beginBeside(ctx, *e, path, out, &writeInPlace);
        return stream || !writeInPlace ? stream : inPlace();
    }
    Scratch name(ctx);
    const auto* n = static_cast<const char*>(driverName(ctx, *e, path, &name));
    if (!n) return nullptr;
    auto* native = static_cast<platform::NativeReplacement*>(
        contextAlloc(ctx, 1, sizeof(platform::NativeReplacement)));
    if (!native) return nullptr;
    void* handle = nullptr;
    const GyStreamFunctions* functions = nullptr;
    int rc = platform::openReplacement(n, native, &handle, &functions);
    if (rc != 0) {
        contextFree(ctx, native);
        if (rc == platform::kReplaceInPlace) return inPlace();
        setError(ctx, GY_ERROR_NotFound);
        return nullptr;
    }
    out->stream = newHandleStream(ctx, path, GY_STREAM_ACCESS_Write, handle, functions);
    if (!out->stream) {
        uint32_t code = getError(ctx);
        functions->close(handle);
        platform::discardReplacement(native);
        contextFree(ctx, native);
        setError(ctx, code);
        return nullptr;
    }
    out->native = native;
    return out->stream;
}

} // namespace

GyByteStream* beginFileReplacement(GyRuntimeContext* ctx, GyFileSystem* fs, GyFilePath* path,
                                   FileReplacement* out) noexcept {
    return beginReplacement(ctx, fs, path, out, nullptr);
}

GyByteStream* beginSiblingReplacement(GyRuntimeContext* ctx, GyFileSystem* fs, GyFilePath* path,
                                      FileReplacement* out, bool* inPlaceOnly) noexcept {
    return beginReplacement(ctx, fs, path, out, inPlaceOnly);
}

bool commitFileReplacement(GyRuntimeContext* ctx, GyFileSystem* fs, GyFilePath* path,
                           FileReplacement* r) noexcept {
    bool written = true;
    closeStream(ctx, r, &written);
    if (written && r->native) written = platform::commitReplacement(r->native) == 0;
    if (written && r->client) {
        bool placed = commitBeside(ctx, r->client);
        freeClientReplacement(ctx, r->client);
        r->client = nullptr;
        if (!placed) return false;
    }
    if (!written) {
        discardFileReplacement(ctx, fs, path, r);
        return false;
    }
    contextFree(ctx, r->native);
    r->native = nullptr;
    return true;
}

void discardFileReplacement(GyRuntimeContext* ctx, GyFileSystem* fs, GyFilePath* path,
                            FileReplacement* r) noexcept {
    uint32_t code = getError(ctx);
    // An archive entry dropped before its close was never added: the archive is as it was, and
    // removing the name would only rewrite the archive to find it absent.
    bool abandoned = r->stream && abandonZipEntryStream(ctx, r->stream);
    bool written = false;
    closeStream(ctx, r, &written);
    if (r->native) {
        platform::discardReplacement(r->native);
        contextFree(ctx, r->native);
        r->native = nullptr;
    } else if (r->client) {
        driverRemove(ctx, r->client->mount, r->client->fresh.name);
        freeClientReplacement(ctx, r->client);
        r->client = nullptr;
    } else if (!r->existed && !abandoned) {
        fileSystemVtable(fs)->removeFile(ctx, fs, path);
    }
    setError(ctx, code);
}

const GyFileSystemVtable kFileSystemVtable{
    .destroy = fsDestroy,
    .getType = fsType,
    .mount = fsMount,
    .unmountPrefix = fsUnmountPrefix,
    .unmountContext = fsUnmountContext,
    .openFile = fsOpenFile,
    .walkFiles = walkFiles,
    .fileExists = fsFileExists,
    .copyFile = fsCopyFile,
    .renameFile = fsRenameFile,
    .removeFile = fsRemoveFile,
    .isDirectory = fsIsDirectory,
    .makeDirectory = fsMakeDirectory,
    .removeDirectory = removeDirectory,
    .findInPathList = fsFindInPathList,
    .setCurrentDirectory = fsSetCurrentDirectory,
    .currentDirectory = fsCurrentDirectory,
};

const GyFileSystemMethods kFileSystemMethods{
    .mountForPath = mountForPath,
    .newFileSystemView = fsNewView,
};

const GyTypeDescriptorLong kFileSystemDescriptor = concreteClass(
    {.id = GY_TYPEID_FileSystem, .base = GY_TYPE_SharedObject, .version = GY_VERSION(1, 0, 0),
     .info = &kFileSystemInfo, .methods = &kFileSystemMethods});

} // namespace gy

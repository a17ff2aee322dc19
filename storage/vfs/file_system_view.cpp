/*
 * Gathers copies, renames and removals as a list of path pairs and carries them out later, when
 * commitFileSystemView is called. The slots viewCopy, viewRename and viewRemove all go through
 * record, which stores clones, so callers keep ownership of the paths they pass. Commit looks up
 * the mount that covers the view's path: under the zip driver the whole list goes to
 * applyEntryChanges, under another driver applyInOrder resolves each name and calls the underlying
 * file system's own slots. The list lives in the view until viewDestroy and isn't emptied by a
 * commit. The object needs a successful viewInitWithArgs before any slot is used.
 */
#include "storage/vfs/file_system_view.h"

#include <cstring>

#include "runtime/charset/codec.h"
#include "runtime/collections/growable_array.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "runtime/text/byte_buffer.h"
#include "runtime/util/init_args.h"
#include "storage/paths/file_path.h"
#include "storage/vfs/file_system.h"
#include "storage/zip/zip_storage.h"

namespace gy {

namespace {

// An unchecked cast. It holds for a GyFileSystem pointer too, because the inherited part is the
// view's first member and so shares its address; callers must already know that the object is a
// view.
GyFileSystemView* viewOf(void* object) noexcept { return static_cast<GyFileSystemView*>(object); }

// Ties a byte buffer to a scope, so that each early return frees it. Text obtained through the
// buffer must not be used after the Scratch is gone; copying is disabled because two owners would
// free the same buffer.
struct Scratch {
    GyRuntimeContext* ctx;
    GyByteBuffer buffer{nullptr, 0, 0, 0};
    explicit Scratch(GyRuntimeContext* c) noexcept : ctx(c) {}
    ~Scratch() { freeByteBuffer(ctx, &buffer); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

// Accepts a half-filled change, which is what record has in hand when the second clone fails.
// Clearing both pointers makes a repeated call harmless.
void destroyChange(GyRuntimeContext* ctx, GyZipEntryChange& change) noexcept {
    if (change.target) destroyObject(ctx, change.target);
    if (change.name) destroyObject(ctx, change.name);
    change.target = change.name = nullptr;
}

// Records {kind, copy of name, copy of target}; nothing is recorded when a copy or the room for
// it cannot be had.
bool record(GyRuntimeContext* ctx, GyFileSystem* fs, uint32_t kind, GyFilePath* name,
            GyFilePath* target) noexcept {
    GyFileSystemView* v = viewOf(fs);
    // A removal has no second path, so a null target is accepted for that kind alone.
    if (!name || (kind != GY_ZIP_CHANGE_Remove && !target)) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return false;
    }
    auto capacity = static_cast<uint32_t>(v->capacity);
    // count is signed, so at 2147483647 the increment below would overflow; the limit is reported
    // as lack of memory.
    if (static_cast<uint32_t>(v->count) == static_cast<uint32_t>(INT32_MAX)) {
        setError(ctx, GY_ERROR_OutOfMemory);
        return false;
    }
    // Room is made before anything is cloned, so once both clones exist the append can't fail. If
    // a clone fails afterwards, the array has merely gained spare room and count is unchanged.
    if (!reserveItems(ctx, v->changes, capacity, static_cast<size_t>(v->count) + 1)) return false;
    // The growth works on an unsigned capacity, which may pass what the signed field holds. A
    // capacity of 3000000000 would be stored as 2147483647, which understates the room but never
    // turns negative.
    v->capacity = capacity > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(capacity);
    GyZipEntryChange change{kind, static_cast<GyFilePath*>(cloneObject(ctx, name)), nullptr};
    bool ok = change.name != nullptr;
    if (ok && target) {
        change.target = static_cast<GyFilePath*>(cloneObject(ctx, target));
        ok = change.target != nullptr;
    }
    if (!ok) {
        destroyChange(ctx, change);
        return false;
    }
    // Ownership of both clones moves to the array here; destroyChange must not be called on the
    // local copy after this.
    v->changes[v->count++] = change;
    return true;
}

// True means that the change was recorded, not that a file was copied. Whether the source exists
// isn't checked here.
bool viewCopy(GyRuntimeContext* ctx, GyFileSystem* fs, GyFilePath* source, GyFilePath* target) noexcept {
    return record(ctx, fs, GY_ZIP_CHANGE_Copy, source, target);
}
bool viewRename(GyRuntimeContext* ctx, GyFileSystem* fs, GyFilePath* from, GyFilePath* to) noexcept {
    return record(ctx, fs, GY_ZIP_CHANGE_Move, from, to);
}
bool viewRemove(GyRuntimeContext* ctx, GyFileSystem* fs, GyFilePath* path) noexcept {
    return record(ctx, fs, GY_ZIP_CHANGE_Remove, path, nullptr);
}

// Asks the underlying file system with the path exactly as given, without joining it to the view's
// path. Recorded changes don't show: after viewRemove of a file the answer is still true until a
// commit has removed it.
bool viewExists(GyRuntimeContext* ctx, GyFileSystem* fs, GyFilePath* path) noexcept {
    GyFileSystem* under = viewOf(fs)->fileSystem;
    return fileSystemVtable(under)->fileExists(ctx, under, path);
}
bool viewIsDirectory(GyRuntimeContext* ctx, GyFileSystem* fs, GyFilePath* path) noexcept {
    GyFileSystem* under = viewOf(fs)->fileSystem;
    return fileSystemVtable(under)->isDirectory(ctx, under, path);
}

// The refusals: a view mounts, opens, walks and creates nothing itself.
bool viewMount(GyRuntimeContext*, GyFileSystem*, const GyString*, uint32_t, const GyCharsetCodec*,
               void*, const GyFileSystemDriver*) noexcept {
    return false;
}
bool viewUnmountPrefix(GyRuntimeContext*, GyFileSystem*, const GyString*) noexcept { return false; }
bool viewUnmountContext(GyRuntimeContext*, GyFileSystem*, void*) noexcept { return false; }
GyByteStream* viewOpen(GyRuntimeContext*, GyFileSystem*, GyFilePath*, uint32_t) noexcept {
    return nullptr;
}
bool viewWalk(GyRuntimeContext*, GyFileSystem*, GyFilePath*, const GyWalkOptions*, GyWalkCallback,
              void*) noexcept {
    return false;
}
bool viewMakeDirectory(GyRuntimeContext*, GyFileSystem*, GyFilePath*, uint32_t) noexcept { return false; }
bool viewRemoveDirectory(GyRuntimeContext*, GyFileSystem*, GyFilePath*, uint32_t) noexcept {
    return false;
}
GyFilePath* viewFindInPathList(GyRuntimeContext*, GyFileSystem*, GyFilePath*, GyFilePath*,
                               GyFilePath*) noexcept {
    return nullptr;
}
bool viewSetCurrentDirectory(GyRuntimeContext*, GyFileSystem*, GyFilePath*) noexcept { return false; }
GyFilePath* viewCurrentDirectory(GyRuntimeContext*, GyFileSystem*) noexcept { return nullptr; }

// Also serves as the clean-up for a failed viewInitWithArgs, hence the null checks and the need
// for all fields to be set before it can run. The changes go before the array that holds them, and
// the shared base goes last because the steps above still use the object.
void viewDestroy(GyRuntimeContext* ctx, void* object) noexcept {
    GyFileSystemView* v = viewOf(object);
    for (int32_t i = 0; i < v->count; ++i) destroyChange(ctx, v->changes[i]);
    contextFree(ctx, v->changes);
    v->changes = nullptr;
    v->count = v->capacity = 0;
    if (v->path) destroyObject(ctx, v->path);
    v->path = nullptr;
    if (v->fileSystem) release(ctx, v->fileSystem);
    v->fileSystem = nullptr;
    sharedObjectDestroy(ctx, object);
}

GyType* viewType(GyRuntimeContext* ctx) noexcept { return getType(ctx, GY_TYPEID_FileSystemView); }

bool viewInitWithArgs(GyRuntimeContext* ctx, void* object, const void* args, uint32_t size) noexcept {
    const auto* a = initArgs<GyFileSystemViewArgs>(ctx, args, size);
    if (!a) return false;
    GyType* pathType = getType(ctx, GY_TYPEID_FilePath);
    // isFileSystem comes first, and the path is tested for null before its type is looked at. Both
    // arguments are verified before anything is allocated, so this exit has nothing to undo.
    if (!isFileSystem(ctx, a->fileSystem) || !a->path || !pathType ||
        !isInstance(ctx, a->path, pathType)) {
        setError(ctx, GY_ERROR_InvalidObjectType);
        return false;
    }
    // The path is cloned before the object is initialised, so a failure up to sharedObjectInit has
    // just this one clone to free and doesn't need viewDestroy.
    auto* copy = static_cast<GyFilePath*>(cloneObject(ctx, a->path));
    if (!copy) return false;
    if (!sharedObjectInit(ctx, object)) {
        destroyObject(ctx, copy);
        return false;
    }
    GyFileSystemView* v = viewOf(object);
    // The inherited mount table stays empty for the view's whole life, since viewMount refuses;
    // viewDestroy therefore has nothing to free in it.
    v->base.prefixes = nullptr;
    v->base.mounts = nullptr;
    v->base.count = v->base.capacity = 0;
    v->base.current = nullptr;
    v->path = copy;
    v->changes = nullptr;
    v->count = v->capacity = 0;
    // Acquired last, when every other field already has a defined value, so that viewDestroy can
    // undo the whole set-up if no reference is obtained. The reference keeps the underlying file
    // system alive as long as the view.
    v->fileSystem = static_cast<GyFileSystem*>(acquire(ctx, a->fileSystem));
    if (!v->fileSystem) {
        viewDestroy(ctx, object);
        return false;
    }
    return true;
}

const void* viewQueryInterface(GyRuntimeContext*, int32_t interfaceId) noexcept {
    return interfaceId == GY_INTERFACEID_FileSystemApi ? &kFileSystemApi : nullptr;
}

// ---- Commit over a mount other than zip ----

bool absoluteText(const char* t) noexcept {
    bool drive = ((t[0] >= 'A' && t[0] <= 'Z') || (t[0] >= 'a' && t[0] <= 'z')) && t[1] == ':';
    return t[0] == '/' || t[0] == '\\' || drive || std::strstr(t, "://") != nullptr;
}

// Looks for a component that is exactly "..", with either slash as separator. In "a/../b" the
// second component starts at index 2 and ends at 4, length 2, so the answer is true; "a..b" and
// "..." give false. The terminator is handled like a separator so that a trailing ".." is found as
// well.
bool hasParentComponent(const char* t) noexcept {
    for (const char* start = t;; ++t) {
        if (*t == 0 || *t == '/' || *t == '\\') {
            if (t - start == 2 && start[0] == '.' && start[1] == '.') return true;
            if (*t == 0) return false;
            start = t + 1;
        }
    }
}

// The path a change's name stands for: a relative name joined with the view's path, an
// absolute one only when it lies inside the view's path. With `anywhere` (the source of a
// copy, which is only read) an absolute name is taken as it is. Null, InvalidArgument recorded,
// for a name that could reach outside the view.
GyFilePath* resolveInView(GyRuntimeContext* ctx, GyFileSystemView* v, GyFilePath* name,
                          bool anywhere) noexcept {
    // Both texts may lie in these buffers, so the buffers have to stay alive until the last
    // comparison below.
    Scratch nameText(ctx), viewText(ctx);
    const char* n = static_cast<const char*>(filePathText(ctx, name, 0, &kUtf8Codec, &nameText.buffer));
    const char* base = static_cast<const char*>(filePathText(ctx, v->path, 0, &kUtf8Codec, &viewText.buffer));
    if (!n || !base) return nullptr;
    if (absoluteText(n)) {
        size_t length = std::strlen(base);
        // A matching prefix isn't enough, it must end at a component border. With the view at
        // "/data/save" (length 10), "/data/save/a" has a slash at index 10 and is inside, while
        // "/data/saved/a" has "d" there and is not. n[length] is read only after the prefix
        // matched, so it is at worst the terminator. The comparison is byte for byte, so case and
        // the kind of slash must agree.
        bool inside = std::strncmp(n, base, length) == 0 && length > 0 &&
                      (base[length - 1] == '/' || base[length - 1] == '\\' || n[length] == '/' ||
                       n[length] == '\\') &&
                      !hasParentComponent(n);
        if (!inside && !anywhere) {
            setError(ctx, GY_ERROR_InvalidArgument);
            return nullptr;
        }
        return static_cast<GyFilePath*>(cloneObject(ctx, name));
    }
    // This applies to relative names even with `anywhere` set: an empty name would mean the view's
    // path itself, and a ".." could climb out of it.
    if (!n[0] || hasParentComponent(n)) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return nullptr;
    }
    // The join works on a clone because appendPathComponent changes the path it is given, and the
    // view's own path must stay as it is for the next change.
    auto* joined = static_cast<GyFilePath*>(cloneObject(ctx, v->path));
    if (joined && !appendPathComponent(ctx, joined, &name->string)) {
        destroyObject(ctx, joined);
        return nullptr;
    }
    return joined;
}

// Stops at the first change that fails and leaves the earlier ones applied. Each existence check
// runs just before its change, so a later change can build on an earlier one: copy a to b, then
// rename b to c finds b.
bool applyInOrder(GyRuntimeContext* ctx, GyFileSystemView* v) noexcept {
    GyFileSystem* fs = v->fileSystem;
    const GyFileSystemVtable* ops = fileSystemVtable(fs);
    for (int32_t i = 0; i < v->count; ++i) {
        const GyZipEntryChange& c = v->changes[i];
        // Turns away kinds above Move before the switch, whose default branch would otherwise
        // treat them as a rename.
        if (c.kind > GY_ZIP_CHANGE_Move) return false;
        GyFilePath* name = resolveInView(ctx, v, c.name, c.kind == GY_ZIP_CHANGE_Copy);
        if (!name) return false;
        bool ok = ops->fileExists(ctx, fs, name);
        if (!ok) setError(ctx, GY_ERROR_NotFound);
        GyFilePath* target = nullptr;
        if (ok && c.kind != GY_ZIP_CHANGE_Remove) {
            // Targets are written, so they must lie inside the view for copies as well; just the
            // source of a copy may be elsewhere.
            target = resolveInView(ctx, v, c.target, false);
            ok = target != nullptr;
        }
        if (ok) {
            switch (c.kind) {
            case GY_ZIP_CHANGE_Copy: ok = ops->copyFile(ctx, fs, name, target); break;
            case GY_ZIP_CHANGE_Remove: ok = ops->removeFile(ctx, fs, name); break;
            default: ok = ops->renameFile(ctx, fs, name, target); break;
            }
        }
        // Both paths are this loop's own clones and are freed on success and failure alike, before
        // the result is looked at.
        destroyObject(ctx, name);
        if (target) destroyObject(ctx, target);
        if (!ok) return false;
    }
    return true;
}

const GyFileSystemVtable kFileSystemViewVtable{
    .destroy = viewDestroy,
    .getType = viewType,
    .mount = viewMount,
    .unmountPrefix = viewUnmountPrefix,
    .unmountContext = viewUnmountContext,
    .openFile = viewOpen,
    .walkFiles = viewWalk,
    .fileExists = viewExists,
    .copyFile = viewCopy,
    .renameFile = viewRename,
    .removeFile = viewRemove,
    .isDirectory = viewIsDirectory,
    .makeDirectory = viewMakeDirectory,
    .removeDirectory = viewRemoveDirectory,
    .findInPathList = viewFindInPathList,
    .setCurrentDirectory = viewSetCurrentDirectory,
    .currentDirectory = viewCurrentDirectory,
};

const GyClassLifecycle kFileSystemViewLifecycle{nullptr, nullptr, viewInitWithArgs};
const GyClassInfo kFileSystemViewInfo{
    .instanceSize = instanceSize<GyFileSystemView>,
    .vtable = &kFileSystemViewVtable,
    .lifecycle = &kFileSystemViewLifecycle,
    .queryInterface = {viewQueryInterface},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};

} // namespace

// The type check has to come before viewOf, since the parameter is a plain GyFileSystem and the
// cast would accept any of them.
bool commitFileSystemView(GyRuntimeContext* ctx, GyFileSystem* fs) noexcept {
    GyType* type = getType(ctx, GY_TYPEID_FileSystemView);
    if (!fs || !type || !isInstance(ctx, fs, type)) {
        setError(ctx, GY_ERROR_InvalidObjectType);
        return false;
    }
    GyFileSystemView* v = viewOf(fs);
    GyFileSystem* under = v->fileSystem;
    const char* id = mountForPath(ctx, under, v->path);
    if (!id) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    const MountEntry* entry = nullptr;
    // mountForPath answers with a prefix pointer, and the entry is found by comparing that
    // pointer, not the text. The scan runs from the last entry down, so when several share the
    // pointer the one with the highest index is used.
    for (uint32_t i = under->count; i-- > 0 && !entry;)
        if (under->mounts[i].prefix == id) entry = &under->mounts[i];
    if (!entry) return true;
    // Only our own zip driver's context is a zip storage context: a client driver that gives
    // the same version word is applied to change by change like any other.
    if (entry->driver == zipStorageDriver()) {
        // The archive's name may be held in this buffer, which therefore has to outlive the
        // applyEntryChanges call.
        Scratch text(ctx);
        const void* archive = driverName(ctx, *entry, v->path, &text.buffer);
        return archive && applyEntryChanges(ctx, entry->context, static_cast<const char*>(archive),
                                            v->changes, v->count);
    }
    return applyInOrder(ctx, v);
}

const GyFileSystemViewMethods kFileSystemViewMethods{
    .commitFileSystemView = commitFileSystemView,
};

// With FileSystem as the base type, a view can be handed to code that expects a file system, which
// is also how commitFileSystemView receives it.
const GyTypeDescriptorLong kFileSystemViewDescriptor = concreteClass(
    {.id = GY_TYPEID_FileSystemView, .base = GY_TYPEID_FileSystem, .version = GY_VERSION(1, 0, 0),
     .info = &kFileSystemViewInfo, .methods = &kFileSystemViewMethods});

} // namespace gy

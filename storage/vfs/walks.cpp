// Directory walks over the drivers' list and listRoots, and tree removal.
#include <cstring>

#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/collections/pointer_array.h"
#include "runtime/object/object.h"
#include "runtime/text/byte_buffer.h"
#include "runtime/text/string.h"
#include "storage/paths/file_path.h"
#include "storage/vfs/file_system.h"

namespace gy {

namespace {

// Lists directories through the mounted drivers and hands each selected entry to a callback; tree
// removal is built on the same walk. A driver's list or listRoots pushes names into entryCallback
// or rootCallback, which decide whether to report and whether to enter, and visit does both,
// calling list again for the next level. One WalkState serves the whole recursion, so entry,
// directory and depth must be set before a driver is called and put back afterwards. A nonzero
// result stops the walk, unless ignoreErrors resets it. removeDirectory collects copies of the
// paths first and deletes only once the walk is over.
struct WalkState {
    GyRuntimeContext* ctx;
    GyWalkOptions options;
    GyWalkCallback callback;
    void* user;
    const MountEntry* entry;
    int32_t depth;
    GyFilePath* directory; // the path of the directory being listed
};

// A type with no case of its own counts as Other, so a typeMask can still select it.
uint32_t typeBit(uint32_t mode) noexcept {
    switch (mode & GY_FILE_TYPE_MASK) {
    case GY_FILE_TYPE_Regular: return GY_WALK_TYPE_Regular;
    case GY_FILE_TYPE_Directory: return GY_WALK_TYPE_Directory;
    case GY_FILE_TYPE_Link: return GY_WALK_TYPE_Link;
    case GY_FILE_TYPE_CharDevice: return GY_WALK_TYPE_CharDevice;
    case GY_FILE_TYPE_BlockDevice: return GY_WALK_TYPE_BlockDevice;
    case GY_FILE_TYPE_Fifo: return GY_WALK_TYPE_Fifo;
    case GY_FILE_TYPE_Socket: return GY_WALK_TYPE_Socket;
    default: return GY_WALK_TYPE_Other;
    }
}

// The first three code points of a driver name (-1 past its end).
void leadingCodePoints(GyRuntimeContext* ctx, const GyCharsetCodec* codec, const void* name,
                       int32_t out[3]) noexcept {
    // -1 is no code point, so a caller can tell a short name from a longer one without knowing its
    // length.
    out[0] = out[1] = out[2] = -1;
    uint32_t unit = codec->unitSize(ctx);
    const auto* p = static_cast<const uint8_t*>(name);
    uint32_t length = 0;
    // Enough units for three code points of any codec here (at most 4 units each).
    for (; length < 12 * unit; length += unit) {
        // Only a unit whose bytes are all zero ends the name. With two-byte units, an 'A' stored
        // as 41 00 holds a zero byte but is not the end.
        bool zero = true;
        for (uint32_t k = 0; k < unit; ++k)
            if (p[length + k]) zero = false;
        if (zero) break;
    }
    GyByteBuffer view = byteBufferView(name, length);
    GyCodecCursor cursor;
    codec->init(ctx, &view, &cursor);
    for (int i = 0; i < 3 && cursor.position < view.length; ++i)
        out[i] = codec->next(ctx, &view, &cursor);
}

// The depth is that of the entry itself, and its contents would be one deeper. With maximumDepth
// 2, a directory at depth 1 is entered (2 <= 2) and one at depth 2 is not.
bool allowedDeeper(const WalkState* st) noexcept {
    return st->options.maximumDepth == -1 || st->depth + 1 <= st->options.maximumDepth;
}

// Declared ahead because visit passes it to list while it calls visit itself: the two recurse
// through the driver.
int entryCallback(const void* directory, const void* name, uint32_t validBits, uint32_t mode,
                  void* user) noexcept;

// Steps from the path on: report before, enter, report after.
int visit(WalkState* st, const void* name, bool report, bool enter) noexcept {
    GyRuntimeContext* ctx = st->ctx;
    if (!report && !enter) return 0;
    // The name is appended to a clone, so st->directory stays as it is for the next sibling. The
    // clone is destroyed on return, so a callback that wants to keep the path must copy it, as
    // collect does.
    auto* path = static_cast<GyFilePath*>(cloneObject(ctx, st->directory));
    if (!path) return -1;
    if (!appendPathText(ctx, path, name, st->entry->codec)) {
        destroyObject(ctx, path);
        return -1;
    }
    int result = 0;
    // With order 0 a directory comes before its contents, and a nonzero answer from the callback
    // keeps it from being entered.
    if (report && st->options.order == 0) result = st->callback(ctx, path, st->user);
    if (enter && result == 0 && st->entry->driver->list) {
        GyByteBuffer buffer{nullptr, 0, 0, 0};
        const void* driverText = driverName(ctx, *st->entry, path, &buffer);
        if (!driverText) {
            result = -1;
        } else {
            // list calls back into this same state, so the path and depth of the new level go in
            // before the call and the old ones return after it, whether it succeeded or not.
            // Otherwise later siblings would be appended to the wrong directory.
            GyFilePath* parent = st->directory;
            st->directory = path;
            ++st->depth;
            const MountEntry* e = st->entry;
            result = driverCall(ctx, e->driver, -1, [&] {
                return e->driver->list(e->context, driverText, entryCallback, st);
            });
            --st->depth;
            st->directory = parent;
        }
        freeByteBuffer(ctx, &buffer);
        if (st->options.ignoreErrors) result = 0;
    }
    // With order 1 a directory follows its contents, and is left out when listing them ended in a
    // result that was not reset.
    if (report && st->options.order == 1 && result == 0)
        result = st->callback(ctx, path, st->user);
    destroyObject(ctx, path);
    return result;
}

int entryCallback(const void*, const void* name, uint32_t validBits, uint32_t mode,
                  void* user) noexcept {
    auto* st = static_cast<WalkState*>(user);
    if (!name) return -1;
    int32_t cps[3];
    leadingCodePoints(st->ctx, st->entry->codec, name, cps);
    // The driver's own hidden flag counts only when it marks that bit as valid; otherwise a
    // leading dot decides.
    bool hidden = (validBits & GY_FILE_VALID_HiddenBits) ? (mode & GY_FILE_MODE_Hidden) != 0
                                                         : cps[0] == '.';
    // "." decodes to '.', -1, -1 and ".." to '.', '.', -1. "..." has a third code point and ".a" a
    // different second one, so both are ordinary names. Entering the dot entries would lead back
    // into the same directory or up out of it.
    bool dot = cps[0] == '.' && (cps[1] == -1 || (cps[1] == '.' && cps[2] == -1));
    bool visible = !hidden || st->options.includeHidden;
    // minimumDepth and typeMask limit only what is reported. A directory they leave out is still
    // entered, so a walk for regular files alone reaches those in subdirectories.
    bool report = !dot && visible && st->depth >= st->options.minimumDepth &&
                  (st->options.typeMask & typeBit(mode));
    // An entry whose mode says link is not entered, whatever it points to. A hidden directory that
    // is not included hides everything below it too.
    bool enter = (mode & GY_FILE_TYPE_MASK) == GY_FILE_TYPE_Directory && !dot && visible &&
                 allowedDeeper(st);
    // A tree deeper than any walk goes is a failure, not a silent cut.
    if (enter && st->depth >= kWalkDepthLimit) {
        setError(st->ctx, GY_ERROR_LimitReached);
        return -1;
    }
    return visit(st, name, report, enter);
}

int rootCallback(const void* root, void* user) noexcept {
    auto* st = static_cast<WalkState*>(user);
    if (!root) return -1;
    // Roots come without a mode, so neither typeMask nor the hidden test applies to them. At the
    // depth limit a root is simply not entered, with no error set.
    return visit(st, root, st->depth >= st->options.minimumDepth,
                 allowedDeeper(st) && st->depth < kWalkDepthLimit);
}

// An empty path in the entry's style and codec with the text of `source` appended.
GyFilePath* pathForEntry(GyRuntimeContext* ctx, const MountEntry& entry, const GyString* source,
                         const void* text) noexcept {
    GyFilePath* path = newFilePath(ctx, entry.style);
    if (!path) return nullptr;
    // The codec is set before any text goes in, so that the append works on a string already in
    // the entry's codec.
    path->string.codec = entry.codec;
    bool ok = source ? stringAppendBytes(ctx, &path->string, &source->bytes, source->codec)
                     : appendPathText(ctx, path, text, nullptr);
    if (!ok) {
        destroyObject(ctx, path);
        return nullptr;
    }
    return path;
}

} // namespace

// With a start path, lists that directory in the mounts serving it, without reporting the start
// itself; without one, goes through the roots of the mounts whose drivers have listRoots. A
// callback that stops the walk with a nonzero result also makes this return false, unless
// ignoreErrors resets it.
bool walkFiles(GyRuntimeContext* ctx, GyFileSystem* fs, GyFilePath* start,
               const GyWalkOptions* options, GyWalkCallback callback, void* user) noexcept {
    if (!options || !callback) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return false;
    }
    WalkState st{ctx, *options, callback, user, nullptr, 1, nullptr};
    int result = 0;
    if (start) {
        const char* id = mountForPath(ctx, fs, start);
        if (!id) return false;
        // The last mount comes first. The index is tested before it is lowered, so an empty list
        // runs no round and the unsigned index is never used after wrapping.
        for (uint32_t i = fs->count; result == 0 && i-- > 0;) {
            const MountEntry& e = fs->mounts[i];
            // The prefixes are compared as pointers, not as text: id must be the very pointer held
            // in the mount entry. Several entries may share it, and each one that can list is
            // walked.
            if (e.prefix != id || !e.driver->list) continue;
            GyFilePath* path = pathForEntry(ctx, e, &start->string, nullptr);
            GyByteBuffer buffer{nullptr, 0, 0, 0};
            const void* name = path ? driverName(ctx, e, path, &buffer) : nullptr;
            // Covers a failed path as well as a failed name. ignoreErrors does not reach this
            // branch, so the walk ends here.
            if (!name) {
                result = -1;
            } else {
                st.entry = &e;
                st.directory = path;
                st.depth = 1;
                result = driverCall(ctx, e.driver, -1,
                                    [&] { return e.driver->list(e.context, name, entryCallback, &st); });
                if (options->ignoreErrors) {
                    clearError(ctx);
                    result = 0;
                }
            }
            freeByteBuffer(ctx, &buffer);
            if (path) destroyObject(ctx, path);
        }
        return result == 0;
    }
    for (uint32_t i = fs->count; result == 0 && i-- > 0;) {
        const MountEntry& e = fs->mounts[i];
        if (!e.driver->listRoots) continue;
        // The base path is the mount's prefix, to which visit appends each root name.
        GyFilePath* path = pathForEntry(ctx, e, nullptr, e.prefix);
        if (!path) {
            result = -1;
            break;
        }
        st.entry = &e;
        st.directory = path;
        st.depth = 1;
        result = driverCall(ctx, e.driver, -1,
                            [&] { return e.driver->listRoots(e.context, rootCallback, &st); });
        if (options->ignoreErrors) result = 0;
        destroyObject(ctx, path);
    }
    return result == 0;
}

namespace {

// The list owns the copies, which removeDirectory destroys at its end.
int collect(GyRuntimeContext* ctx, GyFilePath* path, void* user) noexcept {
    auto* list = static_cast<PointerArray*>(user);
    void* copy = cloneObject(ctx, path);
    if (!copy) return -1;
    if (!reservePointers(ctx, list, list->count + 1)) {
        destroyObject(ctx, copy);
        return -1;
    }
    list->items[list->count++] = copy;
    return 0;
}

// Returns 0 on success. The driver must have a stat function; removeDirectory checks that before
// it gets here.
int statPath(GyRuntimeContext* ctx, const MountEntry& e, GyFilePath* path,
             GyFileStat* st) noexcept {
    GyByteBuffer buffer{nullptr, 0, 0, 0};
    const void* name = driverName(ctx, e, path, &buffer);
    *st = GyFileStat{0, 0, 0};
    int r = name ? driverCall(ctx, e.driver, -1, [&] { return e.driver->stat(e.context, name, st); }) : -1;
    freeByteBuffer(ctx, &buffer);
    return r;
}

// Whether every directory between the top (its code-point length given) and the path is still
// a directory and no link: an entry collected below a directory that was since replaced by a
// link would otherwise be removed through it.
bool stillInsideTree(GyRuntimeContext* ctx, const MountEntry& e, GyFilePath* path,
                     uint32_t topLength) noexcept {
    GyByteBuffer parentText{nullptr, 0, 0, 0};
    GyFilePath* current = static_cast<GyFilePath*>(cloneObject(ctx, path));
    bool ok = current != nullptr;
    // Climbs one parent at a time. For a top "/a" (length 2) and the item "/a/b/c", the parent
    // "/a/b/" has length 5 and is checked, then "/a/" has length 3 <= 2 + 1 and ends the loop. An
    // item directly in the top needs no check.
    while (ok) {
        const char* up = filePathParent(ctx, current, &parentText);
        GyFilePath* parent = up ? newFilePathFromText(ctx, e.style, up, nullptr) : nullptr;
        destroyObject(ctx, current);
        current = parent;
        if (!current) {
            ok = false;
            break;
        }
        // Stop at the top directory (the parent text ends with separators, so compare lengths).
        if (filePathLength(ctx, current) <= topLength + 1) break;
        GyFileStat st;
        ok = statPath(ctx, e, current, &st) == 0 &&
             (st.mode & GY_FILE_TYPE_MASK) == GY_FILE_TYPE_Directory;
    }
    if (current) destroyObject(ctx, current);
    freeByteBuffer(ctx, &parentText);
    return ok;
}

// fn is called without a null test, so the caller must know that the driver has it.
int callDriver(GyRuntimeContext* ctx, const MountEntry& e, GyFilePath* path,
               int (*fn)(void*, const void*)) noexcept {
    GyByteBuffer buffer{nullptr, 0, 0, 0};
    const void* name = driverName(ctx, e, path, &buffer);
    int r = name ? driverCall(ctx, e.driver, -1, [&] { return fn(e.context, name); }) : -1;
    freeByteBuffer(ctx, &buffer);
    return r;
}

} // namespace

bool removeDirectory(GyRuntimeContext* ctx, GyFileSystem* fs, GyFilePath* path,
                     uint32_t flags) noexcept {
    const char* id = path ? mountForPath(ctx, fs, path) : nullptr;
    if (!id) return false;
    const MountEntry* serving = nullptr;
    for (uint32_t i = fs->count; !serving && i-- > 0;)
        if (fs->mounts[i].prefix == id && fs->mounts[i].driver->rmdir) serving = &fs->mounts[i];
    if (!serving) return false;
    const MountEntry e = *serving; // the walk may not move it, but callbacks could unmount

    PointerArray list{nullptr, 0, 0};
    GyWalkOptions options{0, 100, 0xFF, 1, 0, 0, 1};
    // The whole list is gathered before anything is removed, so no directory changes under a
    // running listing. It is needed without the tree flag too, to show that the directory is
    // empty.
    bool walked = fileSystemVtable(fs)->walkFiles(ctx, fs, path, &options, collect, &list);
    bool ok;
    if (!(flags & GY_REMOVE_DIRECTORY_Tree)) {
        ok = walked && list.count == 0 && callDriver(ctx, e, path, e.driver->rmdir) == 0;
    } else if (callDriver(ctx, e, path, e.driver->rmdir) == 0) {
        // The single rmdir already took the directory away, so the collected paths are not used.
        ok = walked;
    } else if (!walked || !e.driver->stat) {
        ok = false;
    } else {
        ok = true;
        uint32_t top = filePathLength(ctx, path);
        // Runs from the last path collected to the first. Where directories were collected before
        // their contents, as in a, a/b, a/b/c, this removes c, then b, then a, so each is empty
        // when its turn comes. The first failure stops the loop, and what was removed by then
        // stays removed.
        for (uint32_t i = list.count; ok && i-- > 0;) {
            auto* item = static_cast<GyFilePath*>(list.items[i]);
            GyFileStat st;
            // Both checks are made anew for each item just before its removal, because the tree
            // may have changed since the walk.
            if (statPath(ctx, e, item, &st) != 0 || !stillInsideTree(ctx, e, item, top)) {
                ok = false;
                break;
            }
            // Links, the ones to directories included, are unlinked, never entered.
            bool directory = (st.mode & GY_FILE_TYPE_MASK) == GY_FILE_TYPE_Directory;
            auto fn = directory ? e.driver->rmdir : e.driver->remove;
            ok = fn && callDriver(ctx, e, item, fn) == 0;
        }
        // The top directory is not in the list and goes last, once everything below it is gone.
        if (ok) ok = callDriver(ctx, e, path, e.driver->rmdir) == 0;
    }
    // Reached on success and failure alike, since the list owns its clones even after a walk that
    // broke off.
    for (uint32_t i = 0; i < list.count; ++i) destroyObject(ctx, list.items[i]);
    contextFree(ctx, list.items);
    return ok;
}

} // namespace gy

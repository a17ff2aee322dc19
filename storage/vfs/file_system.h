// FileSystem (type 200): mounts of drivers under path prefixes, resolved by the longest prefix
// (the latest among equals), and the operations that turn paths into driver calls. Walks and
// tree removal are in walks.cpp.
#pragma once

#include <cstdint>

#include "glyphora/gy_intern_table.h"
#include "glyphora/gy_storage.h"
#include "platform/callback_guard.h"
#include "platform/native_files.h"
#include "runtime/core/context.h"
#include "storage/zip/zip_storage.h"

namespace gy {

struct MountEntry {
    const char* prefix;     // interned UTF-8 copy: equal prefixes share one id
    uint32_t prefixLength;  // code points
    uint32_t style;
    const GyCharsetCodec* codec; // of the names handed to the driver
    void* context;
    const GyFileSystemDriver* driver;
};

} // namespace gy

struct GyFileSystem {
    GySharedObject base;
    GyInternTable* prefixes; // strong reference
    gy::MountEntry* mounts;  // in mount order
    uint32_t count;
    uint32_t capacity;
    GyFilePath* current; // owned, or null
};

namespace gy {

// A new file system with the native driver mounted under the empty prefix, or null.
GyFileSystem* newFileSystem(GyRuntimeContext* ctx) noexcept;

const char* mountForPath(GyRuntimeContext* ctx, GyFileSystem* fs, GyFilePath* path) noexcept;
// The driver's name for the path: its text after the prefix in the entry's codec, in buffer (or
// pointing into the path). Null when it cannot be written.
const void* driverName(GyRuntimeContext* ctx, const MountEntry& entry, GyFilePath* path,
                       GyByteBuffer* buffer) noexcept;
// Whether the object is a FileSystem or derived from it (false for null).
bool isFileSystem(GyRuntimeContext* ctx, void* object) noexcept;

inline const GyFileSystemVtable* fileSystemVtable(GyFileSystem* fs) noexcept {
    return static_cast<const GyFileSystemVtable*>(fs->base.vtable);
}

// Calls into a driver. A client's driver (any but the native and the zip one) runs under the
// callback guard: a throw or a fault inside it answers `failure` with InvalidCallback.
template <typename R, typename F>
R driverCall(GyRuntimeContext* ctx, const GyFileSystemDriver* driver, R failure, F&& call) {
    if (driver == platform::nativeFileDriver() || driver == zipStorageDriver()) return call();
    R result = failure;
    if (!platform::guardedCall([&] { result = call(); })) {
        setError(ctx, GY_ERROR_InvalidCallback);
        return failure;
    }
    return result;
}
// The driver's release of a context, guarded like every other call.
inline void releaseDriverContext(GyRuntimeContext* ctx, const GyFileSystemDriver* driver,
                                 void* context) {
    if (driver->release)
        driverCall(ctx, driver, false, [&] {
            driver->release(context);
            return true;
        });
}

// A file being stored. On the native driver, and on a client's driver that can open a new name,
// rename and remove, it is a new file written beside the target and moved over it once
// complete, so that a store that fails leaves the old file whole; elsewhere (drivers without
// those, file-system views, targets that are no regular file) the target itself is written,
// and a failure removes it only when the store made it.
struct ClientReplacement; // file_system.cpp
struct FileReplacement {
    GyByteStream* stream;                // opened for writing
    platform::NativeReplacement* native; // owned; null when writing in place
    bool existed;                        // in place: whether the target was there before
    ClientReplacement* client;           // owned; a client driver's new file, else null
};
// Opens the stream to write; null with the code recorded (NotFound when it cannot be opened).
GyByteStream* beginFileReplacement(GyRuntimeContext* ctx, GyFileSystem* fs, GyFilePath* path,
                                   FileReplacement* out) noexcept;
// Like beginFileReplacement, but never writes the target in place: where only that is possible,
// null with *inPlaceOnly set and no code recorded, so that a caller still reading the target can
// take another road. A client's driver always answers *inPlaceOnly here: the archive rewrite
// that calls this moves the file aside on such drivers itself.
GyByteStream* beginSiblingReplacement(GyRuntimeContext* ctx, GyFileSystem* fs, GyFilePath* path,
                                      FileReplacement* out, bool* inPlaceOnly) noexcept;
// Closes the stream and puts the new file in place: false when its data could not all be written
// out or it could not take the target's place, the replacement then discarded.
bool commitFileReplacement(GyRuntimeContext* ctx, GyFileSystem* fs, GyFilePath* path,
                           FileReplacement* replacement) noexcept;
// Closes the stream and leaves the target as it was before the store (the error code kept).
void discardFileReplacement(GyRuntimeContext* ctx, GyFileSystem* fs, GyFilePath* path,
                            FileReplacement* replacement) noexcept;

// walks.cpp
bool walkFiles(GyRuntimeContext* ctx, GyFileSystem* fs, GyFilePath* start,
               const GyWalkOptions* options, GyWalkCallback callback, void* user) noexcept;
bool removeDirectory(GyRuntimeContext* ctx, GyFileSystem* fs, GyFilePath* path,
                     uint32_t flags) noexcept;

// Walks go no deeper than this many levels below their start, whatever the options say: each
// level holds an open directory and a stack frame.
inline constexpr int32_t kWalkDepthLimit = 256;

extern const GyFileSystemVtable kFileSystemVtable;
extern const GyFileSystemMethods kFileSystemMethods;
extern const GyFileSystemApi kFileSystemApi;
extern const GyTypeDescriptorLong kFileSystemDescriptor;
extern const GyTypeDescriptorLong kFileSystemApiDescriptor;

} // namespace gy

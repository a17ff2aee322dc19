// FileSystem (type 200): mounts of drivers under path prefixes, resolved by the longest prefix
// (the latest among equals), and the operations that turn paths into driver calls. Walks and
// tree removal are in walks.cpp.
#pragma once

#include <cstdint>

#include "glyphora/gy_intern_table.h"
#include "glyphora/gy_storage.h"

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

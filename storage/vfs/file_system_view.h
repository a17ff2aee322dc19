// FileSystemView (type 227, a FileSystem): copies, moves and removals recorded against one
// place of a file system and committed in one step. A view over a zip mount hands its whole
// list to the archive's rewrite (all or nothing); over any other mount the changes are applied
// in order. Until then the view answers existence and directory questions from its file
// system and refuses everything else, without an error code.
#pragma once

#include <cstdint>

#include "glyphora/gy_storage.h"
#include "storage/vfs/file_system.h"

struct GyFileSystemView {
    GyFileSystem base;      // the inherited part stays empty: a view mounts nothing
    GyFileSystem* fileSystem; // strong reference
    GyFilePath* path;         // owned copy
    GyZipEntryChange* changes; // owned, with the paths in them
    int32_t count;
    int32_t capacity;
};

namespace gy {

// Commits the recorded changes (which stay recorded: a second commit applies them again).
bool commitFileSystemView(GyRuntimeContext* ctx, GyFileSystem* view) noexcept;

extern const GyFileSystemViewMethods kFileSystemViewMethods;
extern const GyTypeDescriptorLong kFileSystemViewDescriptor;

} // namespace gy

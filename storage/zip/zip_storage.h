// ZipStorage (internal interface 226): the zip:// scheme. Every file system mounts its driver
// under "zip://", so that "zip://<archive>!/<entry>" opens, lists, tests, renames and removes
// archive entries, the archive itself being found through the same file system. Writing an
// entry appends it in place; renames, removals and change lists rewrite the archive into a new
// file made exclusively beside it and moved over it (keeping its permission bits, and a link to
// it), or, where the file system cannot do that, from an exclusive backup that is removed after
// success and put back after a failure.
#pragma once

#include "glyphora/gy_storage.h"

namespace gy {

struct ZipStorageContext;

// Mounts the zip driver on the file system under "zip://" (style 3, UTF-8 names).
bool installZipScheme(GyRuntimeContext* ctx, GyFileSystem* fs) noexcept;

// Rewrites the archive named by `archive` (the text after "zip://"; what follows its first "!"
// is not used) once with the changes, in order: the written entries first, then the kept ones.
// Names are entry names; a copy may also read an absolute path of the file system. False when
// any change fails, the archive then left byte for byte as it was.
bool applyEntryChanges(GyRuntimeContext* ctx, void* storage, const char* archive,
                       const GyZipEntryChange* changes, int32_t count) noexcept;

// When the stream writes an entry through the scheme: gives the entry up, so that closing the
// stream finishes the archive without it, and answers true. False for any other stream.
bool abandonZipEntryStream(GyRuntimeContext* ctx, GyByteStream* stream) noexcept;
// The same for a driver handle and its functions, before any stream holds them.
bool abandonZipEntryHandle(const GyStreamFunctions* functions, void* handle) noexcept;

// The driver table every zip mount uses; views tell zip mounts by it.
const GyFileSystemDriver* zipStorageDriver() noexcept;

extern const GyZipStorageApi kZipStorageApi;
extern const GyTypeDescriptorLong kZipStorageDescriptor;

} // namespace gy

// The native file-system driver and the C runtime's stream functions, over POSIX. Names are
// UTF-8 POSIX paths with the single root "/". Links are never followed: listing and stat report
// a link as a link.
#pragma once

#include "glyphora/gy_storage.h"

namespace gy::platform {

// {1, -, open, listRoots, list, stat, exists, rename, remove, mkdir, rmdir, -, -}.
const GyFileSystemDriver* nativeFileDriver() noexcept;
// {1, fclose, fread, fwrite, fflush, ftello, fseeko} over a FILE pointer.
const GyStreamFunctions* crtStreamFunctions() noexcept;

} // namespace gy::platform

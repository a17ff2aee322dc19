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

// A file written beside the one it is to replace, so that the old file stays whole until the new
// one is complete. Names hold at most kNativeNameLimit bytes with the terminating NUL.
inline constexpr unsigned kNativeNameLimit = 4096;
struct NativeReplacement {
    char temporary[kNativeNameLimit]; // the new file, made by openReplacement
    char target[kNativeNameLimit];    // what it replaces: the name given, or what a link names
};
// Answered by openReplacement when the target is no regular file (a device, a pipe, a link to
// nothing) or its directory takes no new file: it can only be written in place.
inline constexpr int kReplaceInPlace = -2;
// Creates the temporary exclusively (never through an existing name or a link, under a name
// that cannot be guessed) in the target's directory, with the target's permission bits when it
// exists, and opens it for writing. 0, kReplaceInPlace or an errno code.
int openReplacement(const char* target, NativeReplacement* out, void** handle,
                    const GyStreamFunctions** functions) noexcept;
// Moves the closed temporary over the target; on failure the temporary is removed. 0 or an
// errno code.
int commitReplacement(const NativeReplacement* replacement) noexcept;
// Removes the temporary.
void discardReplacement(const NativeReplacement* replacement) noexcept;

} // namespace gy::platform

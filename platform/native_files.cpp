#include "platform/native_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace gy::platform {

namespace {

constexpr uint32_t kListedBits = 0xFF1C0; // type, owner permissions, hidden bits
constexpr uint32_t kStatBits = 0xFFFF;

int crtClose(void* handle) { return fclose(static_cast<FILE*>(handle)); }
size_t crtRead(void* buffer, size_t size, size_t count, void* handle) {
    return fread(buffer, size, count, static_cast<FILE*>(handle));
}
size_t crtWrite(const void* buffer, size_t size, size_t count, void* handle) {
    return fwrite(buffer, size, count, static_cast<FILE*>(handle));
}
int crtFlush(void* handle) { return fflush(static_cast<FILE*>(handle)); }
int64_t crtTell(void* handle) { return ftello(static_cast<FILE*>(handle)); }
int crtSeek(void* handle, int64_t offset, int whence) {
    return fseeko(static_cast<FILE*>(handle), offset, whence);
}

const GyStreamFunctions kCrtFunctions{
    .version = 1,
    .close = crtClose,
    .read = crtRead,
    .write = crtWrite,
    .flush = crtFlush,
    .tell64 = crtTell,
    .seek64 = crtSeek,
};

// A replacement's close also waits for its data to reach the disk: the rename that follows must
// never put an empty or partial file in the old one's place after a crash.
int replacementClose(void* handle) {
    FILE* file = static_cast<FILE*>(handle);
    int flushed = fflush(file);
    int synced = flushed == 0 ? fsync(fileno(file)) : -1;
    int closed = fclose(file);
    return flushed == 0 && synced == 0 && closed == 0 ? 0 : -1;
}

const GyStreamFunctions kReplacementFunctions{
    .version = 1,
    .close = replacementClose,
    .read = crtRead,
    .write = crtWrite,
    .flush = crtFlush,
    .tell64 = crtTell,
    .seek64 = crtSeek,
};

const char* nameOf(const void* name) { return static_cast<const char*>(name); }

int nativeOpen(void*, const void* name, uint32_t access, void** handle,
               const GyStreamFunctions** functions) noexcept {
    bool read = access & GY_STREAM_ACCESS_Read;
    bool write = access & GY_STREAM_ACCESS_Write;
    if (!read && !write) return EINVAL;
    if (!name) return EINVAL;
    // "e": the descriptor is not inherited by programs the process starts.
    const char* mode = read && write ? ((access & GY_STREAM_ACCESS_Create) ? "w+be" : "r+be")
                                     : (read ? "rbe" : "wbe");
    FILE* file = fopen(nameOf(name), mode);
    if (!file && read && write && !(access & GY_STREAM_ACCESS_Create) && errno == ENOENT)
        file = fopen(nameOf(name), "w+be");
    if (!file) return errno ? errno : EIO;
    // A directory opens for reading on this platform; it is no file.
    struct stat st;
    int rc = fstat(fileno(file), &st);
    if (rc != 0 || S_ISDIR(st.st_mode)) {
        int code = rc != 0 ? errno : EISDIR;
        fclose(file);
        return code;
    }
    *handle = file;
    *functions = &kCrtFunctions;
    return 0;
}

int nativeListRoots(void*, GyRootCallback callback, void* user) noexcept {
    if (!callback) return -1;
    return callback("/", user);
}

uint32_t listedMode(const struct stat& st, const char* name) noexcept {
    uint32_t mode = static_cast<uint32_t>(st.st_mode) & (GY_FILE_TYPE_MASK | 0x1C0u);
    if (name[0] == '.') mode |= GY_FILE_MODE_Hidden;
    return mode;
}

int nativeList(void*, const void* directory, GyDirectoryEntryCallback callback,
               void* user) noexcept {
    // An empty name names no directory here (the mount prefix is all of the path).
    if (!directory || !callback || !nameOf(directory)[0]) return -1;
    DIR* dir = opendir(nameOf(directory));
    if (!dir) return -1;
    int fd = dirfd(dir);
    int result = 0;
    while (result == 0) {
        errno = 0;
        struct dirent* entry = readdir(dir);
        if (!entry) {
            if (errno) result = -1;
            break;
        }
        struct stat st;
        // An entry that vanished between the two calls is not reported.
        if (fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        result = callback(directory, entry->d_name, kListedBits, listedMode(st, entry->d_name),
                          user);
    }
    closedir(dir);
    return result;
}

int nativeStat(void*, const void* name, GyFileStat* out) noexcept {
    struct stat st;
    if (!name || !out || lstat(nameOf(name), &st) != 0) return -1;
    out->mode = static_cast<uint32_t>(st.st_mode) & kStatBits;
    out->validBits = kStatBits;
    out->size = static_cast<int64_t>(st.st_size);
    return 0;
}

bool nativeExists(void*, const void* name) noexcept {
    struct stat st;
    return name && lstat(nameOf(name), &st) == 0;
}

// Copies a regular file to a target that must not exist yet; the partial target is removed on
// failure.
int copyRegularFile(const char* from, const char* to) noexcept {
    int in = open(from, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) return -1;
    struct stat st;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        return -1;
    }
    int out = open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        close(in);
        return -1;
    }
    char buffer[16384];
    bool ok = true;
    for (;;) {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) ok = false;
            else done += w;
        }
        if (!ok) break;
    }
    close(in);
    if (close(out) != 0) ok = false;
    if (!ok) {
        unlink(to);
        return -1;
    }
    return 0;
}

int nativeRename(void*, const void* oldName, const void* newName) noexcept {
    if (!oldName || !newName) return -1;
    const char* from = nameOf(oldName);
    const char* to = nameOf(newName);
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    int code = errno;
    if (code == EXDEV) {
        // Another file system: copy, then unlink the original (regular files only).
        if (copyRegularFile(from, to) != 0) return -1;
        if (unlink(from) != 0) {
            unlink(to);
            return -1;
        }
        return 0;
    }
    if (code != EINVAL && code != ENOSYS) return -1;
    // The file system cannot refuse a replacement itself: a hard link refuses an existing
    // target.
    if (link(from, to) != 0) {
        if (errno == EXDEV) return copyRegularFile(from, to) == 0 && unlink(from) == 0 ? 0 : -1;
        return -1;
    }
    if (unlink(from) != 0) {
        unlink(to);
        return -1;
    }
    return 0;
}

int nativeRemove(void*, const void* name) noexcept {
    return name && unlink(nameOf(name)) == 0 ? 0 : -1;
}
int nativeMkdir(void*, const void* name) noexcept {
    return name && mkdir(nameOf(name), 0777) == 0 ? 0 : -1;
}
int nativeRmdir(void*, const void* name) noexcept {
    return name && rmdir(nameOf(name)) == 0 ? 0 : -1;
}

bool copyName(char* out, const char* name) noexcept {
    size_t n = std::strlen(name);
    if (n >= kNativeNameLimit) return false;
    std::memcpy(out, name, n + 1);
    return true;
}

uint64_t randomWord() noexcept {
    uint64_t word = 0;
    if (getrandom(&word, sizeof word, GRND_NONBLOCK) == sizeof word) return word;
    // No entropy yet (early boot): the exclusive create still refuses any name that exists.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    static uint64_t counter = 0;
    uint64_t serial = __atomic_add_fetch(&counter, 1, __ATOMIC_RELAXED);
    return (uint64_t(now.tv_nsec) ^ (uint64_t(now.tv_sec) << 30) ^ (uint64_t(getpid()) << 48)) *
               0x9E3779B97F4A7C15ull +
           serial;
}

} // namespace

int openReplacement(const char* target, NativeReplacement* out, void** handle,
                    const GyStreamFunctions** functions) noexcept {
    if (!target || !out || !handle || !functions || !target[0]) return EINVAL;
    // A link keeps pointing where it did: the file it names is the one replaced.
    struct stat st;
    bool exists = lstat(target, &st) == 0;
    if (!exists && errno != ENOENT) return errno;
    if (exists && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (!realpath(target, resolved) || stat(resolved, &st) != 0) return kReplaceInPlace;
        if (!copyName(out->target, resolved)) return ENAMETOOLONG;
    } else if (!copyName(out->target, target)) {
        return ENAMETOOLONG;
    }
    if (exists && !S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : kReplaceInPlace;
    const char* slash = std::strrchr(out->target, '/');
    size_t directory = slash ? size_t(slash - out->target) + 1 : 0;
    static const char kDigits[] = "0123456789abcdef";
    constexpr size_t kSuffix = sizeof ".gy-0123456789abcdef.tmp"; // with the NUL
    if (directory + kSuffix > kNativeNameLimit) return ENAMETOOLONG;
    std::memcpy(out->temporary, out->target, directory);
    // Until it is complete the new file is the owner's alone.
    mode_t mode = exists ? 0600 : 0666;
    int fd = -1;
    for (int attempt = 0; attempt < 32 && fd < 0; ++attempt) {
        char* p = out->temporary + directory;
        std::memcpy(p, ".gy-", 4);
        p += 4;
        uint64_t word = randomWord();
        for (int i = 0; i < 16; ++i, word >>= 4) *p++ = kDigits[word & 15];
        std::memcpy(p, ".tmp", 5);
        fd = open(out->temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        // A file that may be written in a directory that may not: it is still written, in place.
        if (fd < 0 && exists && (errno == EACCES || errno == EPERM || errno == EROFS))
            return kReplaceInPlace;
        if (fd < 0 && errno != EEXIST) return errno;
    }
    if (fd < 0) return EEXIST;
    if (exists) {
        // The owner and group are kept where the process may set them; the permission bits
        // always (without set-id bits, which new content does not inherit).
        if (fchown(fd, st.st_uid, st.st_gid) != 0) {}
        if (fchmod(fd, st.st_mode & 0777) != 0) {
            int code = errno;
            close(fd);
            unlink(out->temporary);
            return code;
        }
    }
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        int code = errno;
        close(fd);
        unlink(out->temporary);
        return code;
    }
    *handle = file;
    *functions = &kReplacementFunctions;
    return 0;
}

int commitReplacement(const NativeReplacement* replacement) noexcept {
    if (!replacement) return EINVAL;
    if (rename(replacement->temporary, replacement->target) == 0) return 0;
    int code = errno;
    unlink(replacement->temporary);
    return code;
}

void discardReplacement(const NativeReplacement* replacement) noexcept {
    if (replacement) unlink(replacement->temporary);
}

namespace {

const GyFileSystemDriver kNativeDriver{
    .version = 1,
    .release = nullptr,
    .open = nativeOpen,
    .listRoots = nativeListRoots,
    .list = nativeList,
    .stat = nativeStat,
    .exists = nativeExists,
    .rename = nativeRename,
    .remove = nativeRemove,
    .mkdir = nativeMkdir,
    .rmdir = nativeRmdir,
    .setCurrentDirectory = nullptr,
    .getCurrentDirectory = nullptr,
};

static_assert(sizeof(GyFileSystemDriver) == 13 * sizeof(void*));
static_assert(sizeof(GyFileStat) == 16);
static_assert(S_IFDIR == GY_FILE_TYPE_Directory && S_IFREG == GY_FILE_TYPE_Regular &&
              S_IFLNK == GY_FILE_TYPE_Link && S_IFCHR == GY_FILE_TYPE_CharDevice &&
              S_IFBLK == GY_FILE_TYPE_BlockDevice && S_IFIFO == GY_FILE_TYPE_Fifo &&
              S_IFSOCK == GY_FILE_TYPE_Socket && S_IRUSR == GY_FILE_MODE_OwnerRead &&
              S_IWUSR == GY_FILE_MODE_OwnerWrite && S_IXUSR == GY_FILE_MODE_OwnerExecute);

} // namespace

const GyFileSystemDriver* nativeFileDriver() noexcept { return &kNativeDriver; }
const GyStreamFunctions* crtStreamFunctions() noexcept { return &kCrtFunctions; }

} // namespace gy::platform

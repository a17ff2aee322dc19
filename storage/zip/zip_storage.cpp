#include "storage/zip/zip_storage.h"

#include <cstring>
#include <initializer_list>

#include "runtime/charset/codec.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "runtime/stream/byte_stream.h"
#include "runtime/text/byte_buffer.h"
#include "runtime/text/string.h"
#include "storage/paths/file_path.h"
#include "storage/vfs/file_system.h"
#include "storage/vfs/handle_stream.h"
#include "storage/zip/zip_archive.h"

namespace gy {

struct ZipStorageContext {
    GyRuntimeContext* context;
    GyFileSystem* fileSystem; // not owned: the file system owns the mount and with it this
    char* currentDirectory;   // UTF-8, owned, or null
};

namespace {

constexpr uint32_t kListedBits = GY_FILE_TYPE_MASK;
constexpr uint32_t kDirectoryAttribute = 0x10;
constexpr uint64_t kStoredAtMost = 256;
constexpr char kScheme[] = "zip://";
constexpr size_t kSchemeLength = sizeof kScheme - 1;

// A growable zero-terminated UTF-8 text from the context, freed with the scope.
class Text {
public:
    explicit Text(GyRuntimeContext* ctx) noexcept : ctx_(ctx) {}
    ~Text() { contextFree(ctx_, data_); }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;

    bool append(const char* bytes, size_t n) noexcept {
        size_t need = 0;
        if (__builtin_add_overflow(length_, n, &need) || __builtin_add_overflow(need, 1, &need)) {
            setError(ctx_, GY_ERROR_OutOfMemory);
            return false;
        }
        if (need > capacity_) {
            void* grown = contextRealloc(ctx_, data_, need, 1);
            if (!grown) return false;
            data_ = static_cast<char*>(grown);
            capacity_ = need;
        }
        if (n) std::memcpy(data_ + length_, bytes, n);
        length_ += n;
        data_[length_] = 0;
        return true;
    }
    bool append(const char* s) noexcept { return append(s, std::strlen(s)); }
    const char* get() const noexcept { return data_ ? data_ : ""; }
    size_t size() const noexcept { return length_; }

private:
    GyRuntimeContext* ctx_;
    char* data_ = nullptr;
    size_t length_ = 0;
    size_t capacity_ = 0;
};

// A byte buffer freed with the scope.
struct Scratch {
    GyRuntimeContext* ctx;
    GyByteBuffer buffer{nullptr, 0, 0, 0};
    explicit Scratch(GyRuntimeContext* c) noexcept : ctx(c) {}
    ~Scratch() { freeByteBuffer(ctx, &buffer); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

// A path destroyed with the scope.
struct OwnedPath {
    GyRuntimeContext* ctx;
    GyFilePath* path = nullptr;
    ~OwnedPath() {
        if (path) destroyObject(ctx, path);
    }
};

ZipStorageContext* storageOf(void* context) noexcept {
    return static_cast<ZipStorageContext*>(context);
}
const GyFileSystemVtable* opsOf(ZipStorageContext* zs) noexcept {
    return fileSystemVtable(zs->fileSystem);
}

// The entry name after the text's first "!": what follows it without its first character (the
// separator), empty when nothing follows.
const char* entryAfter(const char* bang) noexcept { return bang[1] ? bang + 2 : bang + 1; }

uint32_t byteLength(const char* s) noexcept {
    size_t n = std::strlen(s);
    return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

// A style-3 path of the first n bytes of a UTF-8 text, or null.
GyFilePath* urlPath(GyRuntimeContext* ctx, const char* text, size_t n) noexcept {
    Text t(ctx);
    if (!t.append(text, n)) return nullptr;
    return newFilePathFromText(ctx, GY_PATH_STYLE_Url, t.get(), &kUtf8Codec);
}

// Opens the file through the file system and holds a new archive on it (a strong reference),
// or null.
ZipArchive* openArchive(ZipStorageContext* zs, GyFilePath* path, uint32_t access) noexcept {
    GyRuntimeContext* ctx = zs->context;
    GyByteStream* stream = opsOf(zs)->openFile(ctx, zs->fileSystem, path, access);
    if (!stream || !adopt(ctx, stream)) return nullptr;
    auto* archive = static_cast<ZipArchive*>(adopt(ctx, newZipArchive(ctx, stream)));
    release(ctx, stream);
    return archive;
}

// Finalises a written archive (when asked) and closes its stream, answering whether both
// worked; the archive is released either way.
bool finishArchive(GyRuntimeContext* ctx, ZipArchive* archive, bool finalise) noexcept {
    bool ok = !finalise || finalizeZipArchive(ctx, archive);
    if (!closeHandleStream(ctx, zipArchiveStream(archive))) ok = false;
    release(ctx, archive);
    return ok;
}

// A stream over one entry of a reading archive; the stream owns the read state, which the
// caller may ask whether reading failed until it destroys the stream.
GyByteStream* entryStream(GyRuntimeContext* ctx, ZipArchive* archive, uint32_t index,
                          ZipEntryReadState** state) noexcept {
    ZipEntryReadState* st = newZipReadState(ctx, archive);
    const GyStreamFunctions* functions = nullptr;
    if (!st || !openZipEntryForReading(ctx, archive, index, nullptr, st, &functions)) {
        freeZipReadState(ctx, archive, st);
        return nullptr;
    }
    GyByteStream* stream = newHandleStream(ctx, nullptr, GY_STREAM_ACCESS_Read, st, functions);
    if (!stream) {
        freeZipReadState(ctx, archive, st);
        return nullptr;
    }
    *state = st;
    return stream;
}

// Writes the stream's bytes as a new entry; false when reading or writing failed.
bool addEntry(GyRuntimeContext* ctx, ZipArchive* archive, GyByteStream* data,
              const ZipEntryReadState* state, const char* name, uint16_t method) noexcept {
    bool ok = addZipEntryFromStream(ctx, archive, data, name, method);
    if (ok && state && zipEntryReadFailed(state)) ok = false;
    return ok;
}

// The backup's path: the current directory (when one is set) resolved with the last component
// of `last`, else the archive's own path; then "~".
GyFilePath* backupPath(ZipStorageContext* zs, GyFilePath* archive, GyFilePath* last) noexcept {
    GyRuntimeContext* ctx = zs->context;
    GyFilePath* backup = newFilePath(ctx, GY_PATH_STYLE_Url);
    if (!backup) return nullptr;
    bool ok = false;
    Scratch name(ctx);
    const char* component = zs->currentDirectory ? filePathName(ctx, last, &name.buffer) : nullptr;
    if (component && component[0])
        ok = resolveFilePathTexts(ctx, backup, zs->currentDirectory, component, nullptr, &kUtf8Codec);
    else
        ok = assignFilePath(ctx, backup, archive);
    if (ok) ok = stringAppendCodePoint(ctx, &backup->string, '~');
    if (!ok) {
        destroyObject(ctx, backup);
        return nullptr;
    }
    return backup;
}

// One rewrite of an archive. Where the archive's file system can, the new archive is written
// beside the file (through a link: beside the file it names) with its permission bits, created
// exclusively, and moved over it once complete; until then the archive itself is the backup,
// read in place. Elsewhere the archive is moved aside to a backup (the move never replaces an
// existing file, so the backup is made exclusively), read from there and written anew. Either it
// commits (the new archive complete, the backup or the archive it replaced gone) or it rolls back
// (the new archive removed and the backup, if any, moved back: byte for byte the archive it was).
class Rewrite {
public:
    explicit Rewrite(ZipStorageContext* zs) noexcept : zs_(zs), ctx_(zs->context) {}
    ~Rewrite() {
        rollBack();
        if (archive) destroyObject(ctx_, archive);
        if (backup) destroyObject(ctx_, backup);
    }
    Rewrite(const Rewrite&) = delete;
    Rewrite& operator=(const Rewrite&) = delete;

    // Opens an existing archive in place as the source; without an archive there is no source
    // unless one is required. Nothing is changed yet.
    bool begin(bool required) noexcept {
        if (!opsOf(zs_)->fileExists(ctx_, zs_->fileSystem, archive)) {
            if (required) setError(ctx_, GY_ERROR_NotFound);
            return !required;
        }
        source = openArchive(zs_, archive, GY_STREAM_ACCESS_Read);
        return source != nullptr;
    }
    // The new, empty archive. `last` names the backup when the archive has to be moved aside
    // to it (see backupPath).
    bool openDestination(GyFilePath* last) noexcept {
        bool inPlaceOnly = false;
        GyByteStream* stream =
            beginSiblingReplacement(ctx_, zs_->fileSystem, archive, &replacement_, &inPlaceOnly);
        if (stream) {
            replacing_ = true;
            // The replacement owns the stream; this reference keeps it past the archive.
            if (!acquire(ctx_, stream)) return false;
            destination = static_cast<ZipArchive*>(adopt(ctx_, newZipArchive(ctx_, stream)));
            return destination != nullptr;
        }
        if (!inPlaceOnly) return false;
        backup = backupPath(zs_, archive, last);
        if (!backup) return false;
        const GyFileSystemVtable* ops = opsOf(zs_);
        if (source) {
            release(ctx_, source);
            source = nullptr;
            if (!ops->renameFile(ctx_, zs_->fileSystem, archive, backup)) return false;
            movedAside_ = true;
            // The same file under its new name: entry indices stay what they were.
            source = openArchive(zs_, backup, GY_STREAM_ACCESS_Read);
            if (!source) return false;
        }
        created_ = true;
        destination = openArchive(zs_, archive, GY_STREAM_ACCESS_Write);
        return destination != nullptr;
    }
    uint32_t sourceCount() const noexcept { return source ? zipEntryCount(ctx_, source) : 0; }
    int32_t locate(const char* name) const noexcept {
        return source ? zipLocateEntry(ctx_, source, name, byteLength(name)) : -1;
    }
    // Finishes the new archive and puts it in place; a failure to finish rolls back.
    bool commit() noexcept {
        if (!destination) {
            rollBack();
            return false;
        }
        if (replacing_) {
            replacing_ = false;
            bool finished = finalizeZipArchive(ctx_, destination);
            releaseArchives();
            withdrawStrongRef(ctx_, replacement_.stream);
            if (!finished) {
                discardFileReplacement(ctx_, zs_->fileSystem, archive, &replacement_);
                return false;
            }
            // A failed close or move discards the new file itself.
            return commitFileReplacement(ctx_, zs_->fileSystem, archive, &replacement_);
        }
        bool ok = finishArchive(ctx_, destination, true);
        destination = nullptr;
        releaseArchives();
        if (!ok) {
            rollBack();
            return false;
        }
        if (movedAside_) opsOf(zs_)->removeFile(ctx_, zs_->fileSystem, backup);
        movedAside_ = created_ = false;
        return true;
    }
    // Puts the archive back as it was; the failure's code survives the clean-up.
    void rollBack() noexcept {
        if (!source && !destination && !created_ && !movedAside_ && !replacing_) return;
        uint32_t code = getError(ctx_);
        releaseArchives();
        if (replacing_) discardReplacement();
        replacing_ = false;
        const GyFileSystemVtable* ops = opsOf(zs_);
        if (created_) ops->removeFile(ctx_, zs_->fileSystem, archive);
        if (movedAside_) ops->renameFile(ctx_, zs_->fileSystem, backup, archive);
        created_ = movedAside_ = false;
        if (code) setError(ctx_, code);
        else clearError(ctx_);
    }

    GyFilePath* archive = nullptr; // owned
    GyFilePath* backup = nullptr;  // owned, when the archive is moved aside
    ZipArchive* source = nullptr;
    ZipArchive* destination = nullptr;

private:
    void releaseArchives() noexcept {
        if (destination) release(ctx_, destination);
        if (source) release(ctx_, source);
        destination = source = nullptr;
    }
    // Drops the reference taken on the replacement's stream and removes the new file; the
    // discard closes and destroys the stream.
    void discardReplacement() noexcept {
        withdrawStrongRef(ctx_, replacement_.stream);
        discardFileReplacement(ctx_, zs_->fileSystem, archive, &replacement_);
    }

    ZipStorageContext* zs_;
    GyRuntimeContext* ctx_;
    FileReplacement replacement_{};
    bool replacing_ = false;
    bool movedAside_ = false;
    bool created_ = false;
};

// ---- Entry streams opened through the scheme ----

struct ZipEntryHandle {
    ZipStorageContext* storage;
    uint32_t kind; // 0 read, 1 write
    ZipArchive* archive; // strong reference
    ZipEntryReadState* readState;
    ZipEntryWriteState* writeState;
    const GyStreamFunctions* functions; // the archive's, for the entry
};

ZipEntryHandle* handleOf(void* handle) noexcept { return static_cast<ZipEntryHandle*>(handle); }

int driverCloseRead(void* handle) noexcept {
    ZipEntryHandle* h = handleOf(handle);
    GyRuntimeContext* ctx = h->storage->context;
    int result = h->functions->close ? h->functions->close(h->readState) : 0;
    finishArchive(ctx, h->archive, false);
    contextFree(ctx, h);
    return result;
}

size_t driverRead(void* buffer, size_t itemSize, size_t count, void* handle) noexcept {
    ZipEntryHandle* h = handleOf(handle);
    if (!h->functions->read) return static_cast<size_t>(-1);
    return h->functions->read(buffer, itemSize, count, h->readState);
}

// The entry is closed and the archive finalised and closed: any of the three failing fails the
// close, so that a store through the scheme never reports a lost entry as written.
int driverCloseWrite(void* handle) noexcept {
    ZipEntryHandle* h = handleOf(handle);
    GyRuntimeContext* ctx = h->storage->context;
    int closed = h->functions->close ? h->functions->close(h->writeState) : -1;
    bool finished = finishArchive(ctx, h->archive, true);
    contextFree(ctx, h);
    return closed == 0 && finished ? 0 : -1;
}

size_t driverWrite(const void* buffer, size_t itemSize, size_t count, void* handle) noexcept {
    ZipEntryHandle* h = handleOf(handle);
    if (!h->functions->write) return static_cast<size_t>(-1);
    return h->functions->write(buffer, itemSize, count, h->writeState);
}

// The entry writer buffers until close; a flush has nothing it could hand on.
int driverFlush(void*) noexcept { return 0; }

// A writer tells how many bytes it has taken, which writers of sized chunks count with; it
// still cannot seek. Readers tell nothing.
int64_t driverTellWritten(void* handle) noexcept {
    return static_cast<int64_t>(zipEntryBytesTaken(handleOf(handle)->writeState));
}

const GyStreamFunctions kZipDriverReaderFunctions{
    .version = 1, .close = driverCloseRead, .read = driverRead, .write = nullptr,
    .flush = nullptr, .tell64 = nullptr, .seek64 = nullptr};
const GyStreamFunctions kZipDriverWriterFunctions{
    .version = 1, .close = driverCloseWrite, .read = nullptr, .write = driverWrite,
    .flush = driverFlush, .tell64 = driverTellWritten, .seek64 = nullptr};

// ---- The driver ----

void zipRelease(void* context) noexcept {
    ZipStorageContext* zs = storageOf(context);
    GyRuntimeContext* ctx = zs->context;
    contextFree(ctx, zs->currentDirectory);
    contextFree(ctx, zs);
}

int zipOpen(void* context, const void* name, uint32_t access, void** handle,
            const GyStreamFunctions** functions) noexcept {
    ZipStorageContext* zs = storageOf(context);
    GyRuntimeContext* ctx = zs->context;
    bool reading = access & GY_STREAM_ACCESS_Read, writing = access & GY_STREAM_ACCESS_Write;
    if (reading == writing) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return -1;
    }
    if (!name || !handle || !functions) return -1;
    const char* text = static_cast<const char*>(name);
    const char* bang = std::strchr(text, '!');
    if (!bang) return -1;
    const char* entry = entryAfter(bang);
    ZipArchive* archive = nullptr;
    {
        OwnedPath path{ctx, urlPath(ctx, text, static_cast<size_t>(bang - text))};
        if (!path.path) return -1;
        // A write opens the archive for update: appended to in place, or begun when it is new
        // or empty (or emptied by the create-anew bit).
        archive = openArchive(zs, path.path, access | GY_STREAM_ACCESS_Read);
    }
    if (!archive) return -1;
    auto* h = allocZeroedArray<ZipEntryHandle>(ctx, 1);
    bool ok = h != nullptr;
    if (ok) {
        h->storage = zs;
        h->kind = writing ? 1 : 0;
        h->archive = archive;
    }
    if (ok && reading) {
        int32_t index = zipLocateEntry(ctx, archive, entry, byteLength(entry));
        ZipEntryInfo info;
        ok = index >= 0 && (h->readState = newZipReadState(ctx, archive)) != nullptr &&
             zipEntryStat(ctx, archive, static_cast<uint32_t>(index), &info) &&
             openZipEntryForReading(ctx, archive, static_cast<uint32_t>(index), &info,
                                    h->readState, &h->functions);
    } else if (ok) {
        ok = (h->writeState = newZipWriteState(ctx, archive)) != nullptr &&
             beginZipEntryWrite(ctx, archive, entry, h->writeState, 8, &h->functions);
    }
    if (!ok) {
        if (h) {
            freeZipReadState(ctx, archive, h->readState);
            freeZipWriteState(ctx, archive, h->writeState);
            contextFree(ctx, h);
        }
        // A failed write set-up writes the unchanged directory again where it was.
        finishArchive(ctx, archive, writing);
        return -1;
    }
    *handle = h;
    *functions = reading ? &kZipDriverReaderFunctions : &kZipDriverWriterFunctions;
    return 0;
}

int zipListRoots(void*, GyRootCallback, void*) noexcept { return 0; }

// Lists an archive as a whole ("<archive>!", optionally with one separator after it): its
// files, each name once (the last entry of a name), without directory entries.
int zipList(void* context, const void* directory, GyDirectoryEntryCallback callback,
            void* user) noexcept {
    ZipStorageContext* zs = storageOf(context);
    GyRuntimeContext* ctx = zs->context;
    if (!directory || !callback) return -1;
    const char* text = static_cast<const char*>(directory);
    const char* bang = std::strchr(text, '!');
    if (!bang) return -1;
    const char* rest = bang + 1;
    if (rest[0] && !((rest[0] == '/' || rest[0] == '\\') && !rest[1])) return -1;
    Text archiveText(ctx);
    if (!archiveText.append(text, static_cast<size_t>(bang - text))) return -1;
    ZipArchive* archive = nullptr;
    {
        OwnedPath path{ctx, newFilePathFromText(ctx, GY_PATH_STYLE_Url, archiveText.get(), &kUtf8Codec)};
        if (!path.path) return -1;
        archive = openArchive(zs, path.path, GY_STREAM_ACCESS_Read);
    }
    if (!archive) return -1;
    // Names are at most 65,535 bytes.
    auto* name = static_cast<char*>(contextAlloc(ctx, 65536, 1));
    int result = name ? 0 : -1;
    uint32_t count = name ? zipEntryCount(ctx, archive) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        ZipEntryInfo info;
        if (!zipEntryStat(ctx, archive, i, &info)) continue;
        uint32_t length = zipEntryName(ctx, archive, i, name, 65536);
        if (zipLocateEntry(ctx, archive, name, length) != static_cast<int32_t>(i)) continue;
        if (info.internalAttributes == 0 && (info.externalAttributes & kDirectoryAttribute)) continue;
        if (length && name[length - 1] == '/') continue;
        callback(archiveText.get(), name, kListedBits, GY_FILE_TYPE_Regular, user);
    }
    contextFree(ctx, name);
    finishArchive(ctx, archive, false);
    return result;
}

int zipStat(void*, const void*, GyFileStat*) noexcept { return -1; }

bool zipExists(void* context, const void* name) noexcept {
    ZipStorageContext* zs = storageOf(context);
    GyRuntimeContext* ctx = zs->context;
    if (!name) return false;
    const char* text = static_cast<const char*>(name);
    const char* bang = std::strchr(text, '!');
    if (!bang) return false;
    uint32_t code = getError(ctx);
    ZipArchive* archive = nullptr;
    {
        OwnedPath path{ctx, urlPath(ctx, text, static_cast<size_t>(bang - text))};
        if (path.path) archive = openArchive(zs, path.path, GY_STREAM_ACCESS_Read);
    }
    const char* entry = entryAfter(bang);
    bool found = archive && zipLocateEntry(ctx, archive, entry, byteLength(entry)) >= 0;
    if (archive) finishArchive(ctx, archive, false);
    // An answer, not a failure: a missing archive leaves no code behind. Running out of memory
    // is no answer, and stays recorded for the caller to tell from "absent".
    if (!found && getError(ctx) == GY_ERROR_OutOfMemory) return false;
    if (code) setError(ctx, code);
    else clearError(ctx);
    return found;
}

// Renames an entry inside its archive (to the entry name of newText), or removes it (newText
// null): the archive is rewritten without the entry and, for a rename, the entry is added last
// under its new name.
int rewriteEntry(ZipStorageContext* zs, const char* oldText, const char* newText) noexcept {
    GyRuntimeContext* ctx = zs->context;
    if (!oldText) return -1;
    const char* bang = std::strchr(oldText, '!');
    if (!bang) return -1;
    const char* entry = entryAfter(bang);
    const char* newEntry = nullptr;
    if (newText) {
        const char* newBang = std::strchr(newText, '!');
        if (!newBang) return -1;
        newEntry = entryAfter(newBang);
    }
    Rewrite rw(zs);
    rw.archive = urlPath(ctx, oldText, static_cast<size_t>(bang - oldText));
    OwnedPath entryPath{ctx, newFilePathFromText(ctx, GY_PATH_STYLE_Url, entry, &kUtf8Codec)};
    if (!rw.archive || !entryPath.path || !rw.begin(true)) return -1;
    // An entry that is not there fails before anything is written.
    int32_t index = rw.sourceCount() ? rw.locate(entry) : -1;
    if (index < 0 || !rw.openDestination(entryPath.path)) return -1;
    bool ok = true;
    uint32_t count = rw.sourceCount();
    for (uint32_t i = 0; ok && i < count; ++i)
        if (i != static_cast<uint32_t>(index)) ok = copyZipEntry(ctx, rw.destination, rw.source, i);
    if (ok && newEntry) {
        ZipEntryReadState* state = nullptr;
        GyByteStream* data = entryStream(ctx, rw.source, static_cast<uint32_t>(index), &state);
        ok = data && addEntry(ctx, rw.destination, data, state, newEntry, 8);
        if (data) destroyObject(ctx, data);
    }
    return ok && rw.commit() ? 0 : -1;
}

int zipRename(void* context, const void* oldName, const void* newName) noexcept {
    if (!newName) return -1;
    return rewriteEntry(storageOf(context), static_cast<const char*>(oldName),
                        static_cast<const char*>(newName));
}

int zipRemove(void* context, const void* name) noexcept {
    return rewriteEntry(storageOf(context), static_cast<const char*>(name), nullptr);
}

// Replaces the context's current-directory text by a copy of the name.
bool setStorageDirectory(ZipStorageContext* zs, const char* text) noexcept {
    size_t n = std::strlen(text);
    auto* copy = static_cast<char*>(contextAlloc(zs->context, n + 1, 1));
    if (!copy) return false;
    std::memcpy(copy, text, n + 1);
    contextFree(zs->context, zs->currentDirectory);
    zs->currentDirectory = copy;
    return true;
}

int zipSetCurrentDirectory(void* context, const void* name) noexcept {
    return name && setStorageDirectory(storageOf(context), static_cast<const char*>(name)) ? 1 : 0;
}

const void* zipGetCurrentDirectory(void* context) noexcept {
    return storageOf(context)->currentDirectory;
}

const GyFileSystemDriver kZipDriver{
    .version = GY_ZIP_DRIVER_VERSION,
    .release = zipRelease,
    .open = zipOpen,
    .listRoots = zipListRoots,
    .list = zipList,
    .stat = zipStat,
    .exists = zipExists,
    .rename = zipRename,
    .remove = zipRemove,
    .mkdir = nullptr,
    .rmdir = nullptr,
    .setCurrentDirectory = zipSetCurrentDirectory,
    .getCurrentDirectory = zipGetCurrentDirectory,
};

// ---- Change lists ----

// The entry name a change's text stands for: the text itself when it is relative, or what
// follows "zip://<this archive>!" and its separator. Null for any other path of the file
// system (absolute, or in another scheme or archive).
const char* entryNameOf(const char* text, const char* archive, size_t archiveLength) noexcept {
    if (std::strncmp(text, kScheme, kSchemeLength) == 0) {
        const char* rest = text + kSchemeLength;
        if (std::strncmp(rest, archive, archiveLength) != 0 || rest[archiveLength] != '!')
            return nullptr;
        return entryAfter(rest + archiveLength);
    }
    if (text[0] == '/' || text[0] == '\\' || std::strstr(text, "://")) return nullptr;
    return text;
}

// The extension of the name's last component, without its full stop ("" for none).
const char* extensionOf(const char* name) noexcept {
    const char* found = "";
    size_t sinceSeparator = 0;
    for (const char* p = name; *p; ++p) {
        if (*p == '/' || *p == '\\') {
            sinceSeparator = 0;
            found = "";
            continue;
        }
        if (*p == '.' && sinceSeparator > 0) found = p + 1;
        ++sinceSeparator;
    }
    return found;
}

// Stored (0) or deflated (8) for a written entry; -1 when the data's size cannot be measured.
// Objects other than documents are kept as they are (they are mostly packed already); other
// data is deflated unless it is small, or of unknown size.
int methodFor(GyRuntimeContext* ctx, const char* target, GyByteStream* data) noexcept {
    if (std::strncmp(target, "objects/", 8) == 0) {
        const char* extension = extensionOf(target);
        bool document = false;
        for (const char* d : {"xml", "jink", "json", "XML", "JINK", "JSON"})
            if (std::strcmp(extension, d) == 0) document = true;
        if (extension[0] && !document) return 0;
    }
    auto here = static_cast<int64_t>(byteStreamTell(ctx, data));
    if (here < 0) return 8;
    if (!byteStreamSeek(ctx, data, 0, 2)) return -1;
    auto end = static_cast<int64_t>(byteStreamTell(ctx, data));
    if (end < 0 || !byteStreamSeek(ctx, data, here, 0)) return -1;
    return static_cast<uint64_t>(end) <= kStoredAtMost ? 0 : 8;
}

bool fail(GyRuntimeContext* ctx, uint32_t code) noexcept {
    setError(ctx, code);
    return false;
}

// One change against the rewrite: marks the source entries it drops and writes its target.
bool applyChange(ZipStorageContext* zs, Rewrite& rw, const GyZipEntryChange& change,
                 const Text& archiveText, uint8_t* dropped) noexcept {
    GyRuntimeContext* ctx = zs->context;
    if (!change.name || change.kind > GY_ZIP_CHANGE_Move) return fail(ctx, GY_ERROR_InvalidArgument);
    Scratch nameBuffer(ctx);
    const char* nameText =
        static_cast<const char*>(filePathText(ctx, change.name, 0, &kUtf8Codec, &nameBuffer.buffer));
    if (!nameText) return false;
    const char* entry = entryNameOf(nameText, archiveText.get(), archiveText.size());
    int32_t found = entry ? rw.locate(entry) : -1;
    if (found >= 0 && change.kind != GY_ZIP_CHANGE_Copy) dropped[found] = 1;
    // Only entries are removed: a name the archive lacks is never looked for elsewhere.
    if (change.kind == GY_ZIP_CHANGE_Remove && found < 0)
        return fail(ctx, entry ? GY_ERROR_NotFound : GY_ERROR_InvalidArgument);
    if (!change.target) return true;
    Scratch targetBuffer(ctx);
    const char* targetText = static_cast<const char*>(
        filePathText(ctx, change.target, 0, &kUtf8Codec, &targetBuffer.buffer));
    if (!targetText) return false;
    const char* target = entryNameOf(targetText, archiveText.get(), archiveText.size());
    if (!target) return fail(ctx, GY_ERROR_InvalidArgument);
    // A target entry is replaced; a removal's target goes with it and nothing is written.
    int32_t replaced = rw.locate(target);
    if (replaced >= 0) dropped[replaced] = 1;
    if (change.kind == GY_ZIP_CHANGE_Remove) return true;
    // The data: an entry of the backup; or, for a copy only, a file named by an absolute
    // path. A relative name that is no entry is not taken as a file: it would be resolved
    // against whatever the process's directory happens to be.
    GyByteStream* data = nullptr;
    ZipEntryReadState* state = nullptr;
    if (found >= 0) {
        data = entryStream(ctx, rw.source, static_cast<uint32_t>(found), &state);
    } else if (!entry && change.kind == GY_ZIP_CHANGE_Copy) {
        data = opsOf(zs)->openFile(ctx, zs->fileSystem, change.name, GY_STREAM_ACCESS_Read);
    } else {
        return fail(ctx, entry ? GY_ERROR_NotFound : GY_ERROR_InvalidArgument);
    }
    if (!data) return false;
    int method = methodFor(ctx, target, data);
    bool ok = method >= 0 && addEntry(ctx, rw.destination, data, state, target,
                                      static_cast<uint16_t>(method));
    destroyObject(ctx, data);
    return ok;
}

} // namespace

bool installZipScheme(GyRuntimeContext* ctx, GyFileSystem* fs) noexcept {
    if (!fs) return false;
    auto* zs = allocZeroedArray<ZipStorageContext>(ctx, 1);
    if (!zs) return false;
    zs->context = ctx;
    zs->fileSystem = fs;
    GyFilePath* prefix = newFilePathFromText(ctx, GY_PATH_STYLE_Url, kScheme, &kUtf8Codec);
    bool ok = prefix && fileSystemVtable(fs)->mount(ctx, fs, &prefix->string, GY_PATH_STYLE_Url,
                                                     &kUtf8Codec, zs, &kZipDriver);
    if (prefix) destroyObject(ctx, prefix);
    if (!ok) contextFree(ctx, zs);
    return ok;
}

bool applyEntryChanges(GyRuntimeContext* ctx, void* storage, const char* archive,
                       const GyZipEntryChange* changes, int32_t count) noexcept {
    ZipStorageContext* zs = storageOf(storage);
    if (!zs || !archive || count < 0 || (count > 0 && !changes)) return fail(ctx, GY_ERROR_InvalidArgument);
    const char* bang = std::strchr(archive, '!');
    if (!bang) return false;
    Text archiveText(ctx);
    if (!archiveText.append(archive, static_cast<size_t>(bang - archive))) return false;
    if (!zs->currentDirectory) {
        GyFilePath* current = opsOf(zs)->currentDirectory(ctx, zs->fileSystem);
        Scratch text(ctx);
        const char* t = current ? static_cast<const char*>(
                                      filePathText(ctx, current, 0, &kUtf8Codec, &text.buffer))
                                : nullptr;
        if (t && !setStorageDirectory(zs, t)) return false;
    }
    Rewrite rw(zs);
    rw.archive = newFilePathFromText(ctx, GY_PATH_STYLE_Url, archiveText.get(), &kUtf8Codec);
    if (!rw.archive) return false;
    if (!rw.begin(false) || !rw.openDestination(rw.archive)) return false;
    uint32_t sourceCount = rw.sourceCount();
    auto* dropped = allocZeroedArray<uint8_t>(ctx, sourceCount ? sourceCount : 1);
    bool ok = dropped != nullptr;
    for (int32_t i = 0; ok && i < count; ++i) ok = applyChange(zs, rw, changes[i], archiveText, dropped);
    for (uint32_t i = 0; ok && i < sourceCount; ++i)
        if (!dropped[i]) ok = copyZipEntry(ctx, rw.destination, rw.source, i);
    contextFree(ctx, dropped);
    return ok && rw.commit();
}

bool abandonZipEntryHandle(const GyStreamFunctions* functions, void* handle) noexcept {
    if (functions != &kZipDriverWriterFunctions || !handle) return false;
    abandonZipEntry(handleOf(handle)->writeState);
    return true;
}

bool abandonZipEntryStream(GyRuntimeContext* ctx, GyByteStream* stream) noexcept {
    if (!isHandleStream(ctx, stream)) return false;
    const auto* s = static_cast<HandleStream*>(static_cast<void*>(stream));
    return abandonZipEntryHandle(s->functions, s->handle);
}

const GyFileSystemDriver* zipStorageDriver() noexcept { return &kZipDriver; }

const GyZipStorageApi kZipStorageApi{
    .installZipScheme = installZipScheme,
    .applyEntryChanges = applyEntryChanges,
};

const GyTypeDescriptorLong kZipStorageDescriptor = internalInterface({
    .id = GY_TYPEID_ZipStorage,
    .functions = &kZipStorageApi,
});

} // namespace gy

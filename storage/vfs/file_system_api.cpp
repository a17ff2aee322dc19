// FileSystemApi (public interface 210): each entry enters the engine, pins the file system for
// the call (a view derived from it is accepted), turns client texts into temporary automatic-
// style paths and calls the file system's operation.
#include "engine/charset/charset.h"
#include "engine/charset/client_text.h"
#include "engine/export_frame.h"
#include "platform/callback_guard.h"
#include "runtime/charset/charset_registry.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/handle_table.h"
#include "runtime/text/byte_buffer.h"
#include "storage/paths/file_path.h"
#include "storage/vfs/file_system.h"

namespace gy {

namespace {

// A temporary path of the automatic style from a client text (null record: empty), destroyed
// with the scope.
class TempPath {
public:
    // On failure path_ stays null and the constructor itself reports nothing, so each caller has
    // to test get() before using the path.
    TempPath(GyRuntimeContext* ctx, const GyClientText* text, gyHandle charset) noexcept
        : ctx_(ctx) {
        GyType* type = getType(ctx, GY_TYPEID_FilePath);
        GyFilePathClientTextArgs args{GY_PATH_STYLE_Automatic, text, charset};
        path_ = type ? static_cast<GyFilePath*>(createObjectWithArgs(ctx, type, &args, sizeof args))
                     : nullptr;
    }
    // TempPath objects are declared after the frame and the pin of GY_FS_ENTER, so C++ destroys
    // them first: the path goes while the context and the file system are still held.
    ~TempPath() {
        if (path_) destroyObject(ctx_, path_);
    }
    // A copy would hold the same path_ and destroy it a second time.
    TempPath(const TempPath&) = delete;
    TempPath& operator=(const TempPath&) = delete;
    GyFilePath* get() const noexcept { return path_; }

private:
    GyRuntimeContext* ctx_;
    GyFilePath* path_;
};

// The result is borrowed from the pin and is valid only while held lives. An empty pin gives null
// with no code set here; an object of another type gives null with NotImplemented.
GyFileSystem* apiFileSystem(GyRuntimeContext* ctx, const PinnedObject& held) noexcept {
    if (!held.get()) return nullptr;
    if (!isFileSystem(ctx, held.get())) {
        setError(ctx, GY_ERROR_NotImplemented);
        return nullptr;
    }
    return static_cast<GyFileSystem*>(held.get());
}

// The common steps: the context, the file system and one or two paths.
#define GY_FS_ENTER(failure)                                                                   \
    ExportFrame frame(engine);                                                                 \
    GyRuntimeContext* ctx = frame.context();                                                   \
    if (!ctx) return failure;                                                                  \
    PinnedObject held(ctx, fileSystem);                                                        \
    GyFileSystem* fs = apiFileSystem(ctx, held);                                               \
    if (!fs) return failure;                                                                   \
    const GyFileSystemVtable* ops = fileSystemVtable(fs)

bool fsApiMount(gyHandle engine, gyHandle fileSystem, const GyClientText* prefix,
                gyHandle prefixCharset, void* driverContext, const GyFileSystemDriver* driver,
                uint32_t style, gyHandle namesCharset) noexcept {
    // The macro declares frame, ctx, held, fs and ops in this scope and returns its argument when
    // the context or the file system cannot be had. As plain locals they last to the end of the
    // function, and the pin is released before the frame is left.
    GY_FS_ENTER(false);
    // The range test relies on the style constants being consecutive from Windows to Url; a style
    // added outside those two bounds would be refused here.
    if (style < GY_PATH_STYLE_Windows || style > GY_PATH_STYLE_Url) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    if (!driver) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return false;
    }
    CharsetRef names(ctx, handleValue(namesCharset));
    if (!names.get()) return false;
    // A mount needs a codec to write the names handed to the driver, so a charset that has none is
    // refused before the mounts are touched.
    if (!names.get()->codec) {
        setError(ctx, GY_ERROR_InvalidObjectType);
        return false;
    }
    TempPath p(ctx, prefix, prefixCharset);
    if (!p.get()) return false;
    // Only the string inside the temporary path is passed, and it is destroyed on return, so the
    // operation may not keep this pointer.
    return ops->mount(ctx, fs, &p.get()->string, style, names.get()->codec, driverContext,
                      driver);
}

bool fsApiUnmountPrefix(gyHandle engine, gyHandle fileSystem, const GyClientText* prefix,
                        gyHandle charset) noexcept {
    GY_FS_ENTER(false);
    // The prefix passes through the same automatic-style path as in fsApiMount, so a client text
    // given to both calls is converted in the same way before it is compared.
    TempPath p(ctx, prefix, charset);
    if (!p.get()) return false;
    return ops->unmountPrefix(ctx, fs, &p.get()->string);
}

bool fsApiUnmountContext(gyHandle engine, gyHandle fileSystem, void* driverContext) noexcept {
    GY_FS_ENTER(false);
    return ops->unmountContext(ctx, fs, driverContext);
}

gyHandle fsApiOpen(gyHandle engine, gyHandle fileSystem, const GyClientText* path,
                   gyHandle charset, uint32_t access) noexcept {
    GY_FS_ENTER(nullptr);
    TempPath p(ctx, path, charset);
    if (!p.get()) return nullptr;
    GyByteStream* stream = ops->openFile(ctx, fs, p.get(), access);
    if (!stream) return nullptr;
    // Until a handle exists the stream belongs to this function, so a failure to make one must
    // destroy it or the file would stay open with nobody able to close it.
    GyHandleValue handle = makeHandle(ctx, stream, GY_HANDLE_Public);
    if (!handle) {
        destroyObject(ctx, stream); // closes the file
        return nullptr;
    }
    return publicHandle(handle);
}

bool fsApiExists(gyHandle engine, gyHandle fileSystem, const GyClientText* path,
                 gyHandle charset) noexcept {
    GY_FS_ENTER(false);
    TempPath p(ctx, path, charset);
    // False stands both for a missing file and for a path that could not be built.
    return p.get() && ops->fileExists(ctx, fs, p.get());
}

// Carries the client's callback through the walk's single user pointer. It lives on the stack of
// fsApiList and owns nothing.
struct ListState {
    GyFilePath* scratch;
    GyFileListCallback callback;
    void* user;
};

// Turns one walked path into UTF-8 for the client. The client's own result goes back to the walk
// unchanged, and -1 is returned when the path cannot be copied or converted or the callback fails.
int listEntry(GyRuntimeContext* ctx, GyFilePath* path, void* user) noexcept {
    auto* st = static_cast<ListState*>(user);
    // The text is made from the scratch copy, not from the path the walk passed in; one scratch
    // object serves every entry and is overwritten each time.
    if (!assignFilePath(ctx, st->scratch, path)) return -1;
    GyByteBuffer buffer{nullptr, 0, 0, 0};
    const auto* text = static_cast<const char*>(
        filePathText(ctx, st->scratch, 0, codecById(ctx, GY_CODEC_Utf8), &buffer));
    // Starting at -1 covers a null text: the condition below stops at once, the client is not
    // called and -1 is returned. If the client returns 0, the lambda stores 0 and that is the
    // answer.
    int result = -1;
    if (text && !platform::guardedCall([&] { result = st->callback(text, st->user); })) {
        setError(ctx, GY_ERROR_InvalidCallback); // the client threw or faulted
        result = -1;
    }
    // The text may lie in this buffer, so it is freed only after the callback; a client that wants
    // to keep the name must copy it.
    freeByteBuffer(ctx, &buffer);
    return result;
}

bool fsApiList(gyHandle engine, gyHandle fileSystem, const GyClientText* path, gyHandle charset,
               const GyWalkOptions* options, GyFileListCallback callback, void* user) noexcept {
    GY_FS_ENTER(false);
    if (!options || !callback) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return false;
    }
    TempPath p(ctx, path, charset);
    // Built from the start path only to obtain a second path object; listEntry replaces its
    // content before reading it.
    TempPath scratch(ctx, path, charset);
    if (!p.get() || !scratch.get()) return false;
    ListState st{scratch.get(), callback, user};
    // st and both paths are locals, so the walk has to finish with them before it returns.
    return ops->walkFiles(ctx, fs, p.get(), options, listEntry, &st);
}

bool fsApiCopy(gyHandle engine, gyHandle fileSystem, const GyClientText* source,
               const GyClientText* target, gyHandle charset) noexcept {
    GY_FS_ENTER(false);
    TempPath a(ctx, source, charset);
    if (!a.get()) return false;
    // The second path is built only once the first exists, and one charset applies to both texts.
    TempPath b(ctx, target, charset);
    return b.get() && ops->copyFile(ctx, fs, a.get(), b.get());
}

bool fsApiRename(gyHandle engine, gyHandle fileSystem, const GyClientText* oldPath,
                 const GyClientText* newPath, gyHandle charset) noexcept {
    GY_FS_ENTER(false);
    TempPath a(ctx, oldPath, charset);
    if (!a.get()) return false;
    TempPath b(ctx, newPath, charset);
    return b.get() && ops->renameFile(ctx, fs, a.get(), b.get());
}

bool fsApiRemove(gyHandle engine, gyHandle fileSystem, const GyClientText* path,
                 gyHandle charset) noexcept {
    GY_FS_ENTER(false);
    TempPath p(ctx, path, charset);
    return p.get() && ops->removeFile(ctx, fs, p.get());
}

bool fsApiIsDirectory(gyHandle engine, gyHandle fileSystem, const GyClientText* path,
                      gyHandle charset) noexcept {
    GY_FS_ENTER(false);
    TempPath p(ctx, path, charset);
    return p.get() && ops->isDirectory(ctx, fs, p.get());
}

bool fsApiMakeDirectory(gyHandle engine, gyHandle fileSystem, const GyClientText* path,
                        gyHandle charset, uint32_t flags) noexcept {
    GY_FS_ENTER(false);
    TempPath p(ctx, path, charset);
    return p.get() && ops->makeDirectory(ctx, fs, p.get(), flags);
}

bool fsApiRemoveDirectory(gyHandle engine, gyHandle fileSystem, const GyClientText* path,
                          gyHandle charset, uint32_t flags) noexcept {
    GY_FS_ENTER(false);
    TempPath p(ctx, path, charset);
    return p.get() && ops->removeDirectory(ctx, fs, p.get(), flags);
}

bool fsApiSetCurrentDirectory(gyHandle engine, gyHandle fileSystem, const GyClientText* path,
                              gyHandle charset) noexcept {
    GY_FS_ENTER(false);
    TempPath p(ctx, path, charset);
    // The temporary path is destroyed on return, so the operation must not hold on to it as the
    // current directory.
    return p.get() && ops->setCurrentDirectory(ctx, fs, p.get());
}

bool fsApiGetCurrentDirectory(gyHandle engine, gyHandle fileSystem, GyClientText* path,
                              gyHandle charset) noexcept {
    GY_FS_ENTER(false);
    // The file system owns this path, so it is not destroyed here, unlike the temporary ones.
    GyFilePath* current = ops->currentDirectory(ctx, fs);
    if (!current) return false;
    // Here path is the output: the directory is written to the client's record in the requested
    // charset.
    return stringToClientText(ctx, &current->string, handleValue(charset), path);
}

#undef GY_FS_ENTER

} // namespace

// The functions above have internal linkage and are reached through this table. Designated
// initializers must follow the member order of GyFileSystemApi, so a new entry goes at its
// declared place.
const GyFileSystemApi kFileSystemApi{
    .mount = fsApiMount,
    .unmountPrefix = fsApiUnmountPrefix,
    .unmountContext = fsApiUnmountContext,
    .open = fsApiOpen,
    .exists = fsApiExists,
    .list = fsApiList,
    .copy = fsApiCopy,
    .rename = fsApiRename,
    .remove = fsApiRemove,
    .isDirectory = fsApiIsDirectory,
    .makeDirectory = fsApiMakeDirectory,
    .removeDirectory = fsApiRemoveDirectory,
    .setCurrentDirectory = fsApiSetCurrentDirectory,
    .getCurrentDirectory = fsApiGetCurrentDirectory,
};

// Keeps the address of the table, which has static lifetime. The extern declarations in
// file_system.h give both constants external linkage, which a const at namespace scope would
// otherwise lack.
const GyTypeDescriptorLong kFileSystemApiDescriptor = publicInterface(
    {.id = GY_INTERFACEID_FileSystemApi, .version = GY_VERSION(1, 0, 0),
     .functions = &kFileSystemApi});

} // namespace gy

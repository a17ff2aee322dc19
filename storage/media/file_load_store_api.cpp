// Exports that load and store one object as a file through the context's media-handler registry.
#include "engine/charset/client_text.h"
#include "engine/export_frame.h"
#include "runtime/charset/codec.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/shared_object.h"
#include "runtime/text/byte_buffer.h"
#include "storage/media/media_handler.h"

namespace gy {

namespace {

// The path and the optional media type of one call, freed with the scope.
class FileArguments {
public:
    // `path_` is assigned last, after every conversion has succeeded, so callers need to test only
    // `path()` to learn whether both arguments are usable. An absent media type is not a failure.
    FileArguments(GyRuntimeContext* ctx, gyHandle charset, const GyClientText* path,
                  const GyClientText* mediaType) noexcept
        : ctx_(ctx) {
        if (!path) {
            setError(ctx, GY_ERROR_InvalidPointer);
            return;
        }
        GyType* type = getType(ctx, GY_TYPEID_FilePath);
        GyFilePathClientTextArgs args{GY_PATH_STYLE_Automatic, path, charset};
        void* made = type ? createObjectWithArgs(ctx, type, &args, sizeof args) : nullptr;
        if (!made) return;
        if (mediaType) {
            GyHandleValue codecHandle = handleValue(charset);
            // The roads take the media type as a C string, so a terminating NUL is appended to the
            // converted UTF-8 bytes.
            if (!clientTextToBytes(ctx, codecHandle, mediaType, &media_, &kUtf8Codec, 0) ||
                !appendBytes(ctx, &media_, "", 1)) {
                // `path_` is still null here, so the destructor would not destroy `made`. The
                // destructor does free whatever `media_` already holds.
                destroyObject(ctx, made);
                return;
            }
        }
        path_ = static_cast<GyFilePath*>(made);
    }
    ~FileArguments() {
        if (path_) destroyObject(ctx_, path_);
        freeByteBuffer(ctx_, &media_);
    }
    // A copy would destroy the same path and free the same buffer a second time.
    FileArguments(const FileArguments&) = delete;
    FileArguments& operator=(const FileArguments&) = delete;

    GyFilePath* path() const noexcept { return path_; }
    // Null tells the roads that no media type was given, and they then look for a handler by the
    // path. The pointer is valid only as long as this object lives.
    const char* mediaType() const noexcept {
        return media_.data ? reinterpret_cast<const char*>(media_.data) : nullptr;
    }

private:
    GyRuntimeContext* ctx_;
    GyFilePath* path_ = nullptr;
    GyByteBuffer media_{nullptr, 0, 0, 0};
};

} // namespace

} // namespace gy

using gy::ExportFrame;
using gy::PinnedObject;

extern "C" {

// Converts the arguments, runs the load road and turns the resulting object into a handle. Any
// failed step returns null, and the path and media type are freed on every way out.
gyHandle gyLoadObjectFromFile(gyHandle engine, gyHandle charset, const GyClientText* path,
                              const GyClientText* mediaType) {
    ExportFrame frame(engine);
    GyRuntimeContext* ctx = frame.context();
    if (!ctx) return nullptr;
    gy::FileArguments args(ctx, charset, path, mediaType);
    if (!args.path()) return nullptr;
    GyMediaHandlerRegistry* registry = gy::getMediaRegistry(ctx);
    if (!registry) return nullptr;
    bool isShared = false;
    void* object =
        gy::loadObjectFromFile(ctx, registry, args.path(), args.mediaType(), &isShared, nullptr);
    if (!object) return nullptr;
    // An unshared object has no other holder, so it is handed out directly. A shared one needs the
    // separate handle and release steps below.
    if (!isShared) return gy::handOut(ctx, object);
    // The loader's reference passes to us: the handle takes over, or its release destroys.
    GyHandleValue handle = gy::makeHandle(ctx, object, GY_HANDLE_Public);
    gy::release(ctx, object);
    return handle ? gy::publicHandle(handle) : nullptr;
}

// The object is pinned before the arguments are converted, and the pin stays in scope until the
// store road has returned.
bool gyStoreObjectToFile(gyHandle engine, gyHandle object, gyHandle charset,
                         const GyClientText* path, const GyClientText* mediaType) {
    ExportFrame frame(engine);
    GyRuntimeContext* ctx = frame.context();
    if (!ctx) return false;
    PinnedObject pinned(ctx, object);
    if (!pinned.get()) return false;
    gy::FileArguments args(ctx, charset, path, mediaType);
    if (!args.path()) return false;
    GyMediaHandlerRegistry* registry = gy::getMediaRegistry(ctx);
    if (!registry) return false;
    // The null printer means the road's messages are not printed; the caller gets only the result
    // and the error code.
    return gy::storeObjectToFile(ctx, registry, pinned.get(), args.path(), args.mediaType(),
                                 nullptr);
}

} // extern "C"

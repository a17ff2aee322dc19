// The load and store roads: choose a handler, open the file, build what the handler's first
// present operation takes, call it, and report in words and codes.
#include <cstring>

#include "runtime/charset/codec.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/print/text_printer.h"
#include "runtime/stream/byte_stream.h"
#include "runtime/stream/object_reader_writer.h"
#include "runtime/stream/text_reader.h"
#include "runtime/stream/text_writer.h"
#include "runtime/text/byte_buffer.h"
#include "storage/media/media_handler.h"
#include "storage/paths/file_path.h"
#include "storage/vfs/file_system.h"
#include "storage/vfs/handle_stream.h"

namespace gy {

namespace {

// Prints a message with one "%s"; false when memory ran out printing it (the code recorded):
// the road then ends with OutOfMemory rather than the code that goes with the message.
bool tell(GyRuntimeContext* ctx, GyTextPrinter* printer, const char* format,
          const char* text) noexcept {
    if (!printer) return true;
    StepCode step(ctx);
    printerPrintf(ctx, printer, format, text);
    return !step.outOfMemory();
}

// As tell, with the path's text in UTF-8, made only when there is a printer; a path whose text
// cannot be made is left empty.
bool tellAboutPath(GyRuntimeContext* ctx, GyTextPrinter* printer, GyFilePath* path,
                   const char* format) noexcept {
    if (!printer) return true;
    StepCode step(ctx);
    GyByteBuffer buffer{nullptr, 0, 0, 0};
    const auto* text = static_cast<const char*>(filePathText(ctx, path, 0, &kUtf8Codec, &buffer));
    bool told = tell(ctx, printer, format, text ? text : "");
    freeByteBuffer(ctx, &buffer);
    return told && !step.outOfMemory();
}

const GyCharsetCodec* handlerCodec(GyRuntimeContext* ctx, GyMediaHandler* h) noexcept {
    const GyMediaHandlerVtable* v = handlerVtable(h);
    const GyCharsetCodec* codec = v->getCharset ? v->getCharset(ctx, h) : nullptr;
    return codec ? codec : &kUtf8Codec;
}

GyByteStream* openPath(GyRuntimeContext* ctx, GyMediaHandlerRegistry* r, GyFilePath* path,
                       uint32_t access) noexcept {
    return fileSystemVtable(r->fileSystem)->openFile(ctx, r->fileSystem, path, access);
}

// The one handler whose signature the file's first bytes match, or null; *failed when the file
// could not be read or was too short (the code recorded). The stream is left open at offset 0
// when it can seek.
GyMediaHandler* sniff(GyRuntimeContext* ctx, GyMediaHandlerRegistry* r, GyFilePath* path,
                      GyByteStream** stream, GyTextPrinter* printer, bool* failed) noexcept {
    *stream = openPath(ctx, r, path, GY_STREAM_ACCESS_Read);
    if (!*stream) {
        *failed = true;
        return nullptr;
    }
    if (!isHandleStream(ctx, *stream)) return nullptr;
    if (!static_cast<HandleStream*>(static_cast<void*>(*stream))->functions->seek64) return nullptr;
    uint8_t first[kSniffBytes];
    uint32_t want = r->longestSignature;
    if (byteStreamRead(ctx, *stream, first, want) != want ||
        !byteStreamSeek(ctx, *stream, 0, GY_BYTE_STREAM_SEEK_SET)) {
        bool told = tellAboutPath(ctx, printer, path, "error: failed to read from \"%s\"\n");
        setError(ctx, told ? GY_ERROR_InvalidData : GY_ERROR_OutOfMemory);
        *failed = true;
        return nullptr;
    }
    for (uint32_t i = 0; i < r->handlers.count; ++i) {
        auto* h = static_cast<GyMediaHandler*>(r->handlers.items[i]);
        const GyMediaHandlerInfo* info = handlerVtable(h)->getInfo(ctx, h);
        for (const GyMagicSignature* s = info->signatures; s; s = s->next)
            if (std::memcmp(s->bytes, first, s->length) == 0) return h;
    }
    return nullptr;
}

void* callLoad(GyRuntimeContext* ctx, GyMediaHandlerRegistry* r, GyMediaHandler* h,
               GyFilePath* path, GyByteStream** stream, bool* isShared,
               GyTextPrinter* printer) noexcept {
    const GyMediaHandlerVtable* v = handlerVtable(h);
    if (v->loadPath) {
        if (*stream) destroyObject(ctx, *stream);
        *stream = nullptr;
        return v->loadPath(ctx, h, path, r, printer, isShared);
    }
    if (!*stream) *stream = openPath(ctx, r, path, GY_STREAM_ACCESS_Read);
    if (!*stream) {
        tellAboutPath(ctx, printer, path, "error: no such file \"%s\"\n");
        return nullptr;
    }
    GyInputStream* input = byteStreamInput(*stream);
    if (v->loadByteStream) return v->loadByteStream(ctx, h, *stream, printer, isShared);
    if (v->loadInputStream) return v->loadInputStream(ctx, h, input, printer, isShared);
    if (v->loadObjectReader) {
        GyObjectReader* reader = createObjectReader(ctx, input);
        if (!reader) return nullptr;
        void* object = v->loadObjectReader(ctx, h, reader, printer, isShared);
        destroyObject(ctx, reader);
        return object;
    }
    GyTextReader reader;
    if (!initTextReader(ctx, &reader, input, handlerCodec(ctx, h), 0)) return nullptr;
    void* object = v->loadTextReader(ctx, h, &reader, printer, isShared);
    destroyTextReaderInPlace(ctx, &reader);
    return object;
}

bool callStore(GyRuntimeContext* ctx, GyMediaHandlerRegistry* r, GyMediaHandler* h, void* object,
               GyFilePath* path, GyTextPrinter* printer) noexcept {
    const GyMediaHandlerVtable* v = handlerVtable(h);
    if (v->storePath) return v->storePath(ctx, h, object, path, r, printer);
    FileReplacement file;
    GyByteStream* stream = beginFileReplacement(ctx, r->fileSystem, path, &file);
    if (!stream) {
        tellAboutPath(ctx, printer, path, "error: no such file \"%s\"\n");
        return false;
    }
    GyOutputStream* output = byteStreamOutput(stream);
    bool stored = false;
    if (v->storeByteStream) {
        stored = v->storeByteStream(ctx, h, object, stream, printer);
    } else if (v->storeOutputStream) {
        stored = v->storeOutputStream(ctx, h, object, output, printer);
    } else if (v->storeObjectWriter) {
        if (GyObjectWriter* writer = createObjectWriter(ctx, output, 0)) {
            stored = v->storeObjectWriter(ctx, h, object, writer, printer);
            destroyObject(ctx, writer);
        }
    } else if (v->storeTextWriter) {
        GyTextWriter writer;
        if (initTextWriter(ctx, &writer, output, handlerCodec(ctx, h), 0)) {
            stored = v->storeTextWriter(ctx, h, object, &writer, printer);
            destroyTextWriterInPlace(ctx, &writer);
        }
    } else {
        GyType* type = getType(ctx, GY_TYPEID_TextPrinter);
        GyTextPrinterSinkArgs args{
            GY_PRINTER_SINK_ByteStream, stream, handlerCodec(ctx, h), 0, 0, 0};
        void* out = type ? createObjectWithArgs(ctx, type, &args, sizeof args) : nullptr;
        if (out) {
            auto* text = static_cast<GyTextPrinter*>(out);
            stored = v->storeTextPrinter(ctx, h, object, text, printer);
            // A printer stops at its first failed write and keeps going quietly: a handler
            // that does not ask it would report a cut-short file as stored.
            printerFlush(ctx, text);
            stored = stored && printerIsOk(ctx, text);
            destroyObject(ctx, out);
        }
    }
    // Data the file cannot take at its close is a failed store; a failed store leaves the
    // target as it was.
    if (stored) return commitFileReplacement(ctx, r->fileSystem, path, &file);
    discardFileReplacement(ctx, r->fileSystem, path, &file);
    return false;
}

// Whether the handler would store the object; false with *failed when memory ran out while
// asking (its object type initialised on first use, or its own `accepts`).
bool qualifies(GyRuntimeContext* ctx, GyMediaHandler* h, void* object, bool* failed) noexcept {
    const GyMediaHandlerVtable* v = handlerVtable(h);
    StepCode step(ctx);
    GyType* type = getType(ctx, v->getObjectType(ctx, h));
    bool taken =
        type && isInstance(ctx, object, type) && (!v->accepts || v->accepts(ctx, h, object));
    *failed = !taken && step.outOfMemory();
    return taken && handlerCanStore(h);
}

} // namespace

void* loadObjectFromFile(GyRuntimeContext* ctx, GyMediaHandlerRegistry* r, GyFilePath* path,
                         const char* mediaType, bool* isShared, GyTextPrinter* printer) noexcept {
    if (!r || !path || !isShared) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return nullptr;
    }
    {
        StepCode step(ctx);
        if (!fileSystemVtable(r->fileSystem)->fileExists(ctx, r->fileSystem, path)) {
            if (!step.outOfMemory()) setError(ctx, GY_ERROR_NotFound);
            return nullptr;
        }
    }
    // A lookup that fails ends the road: its "none" would send it on to sniffing.
    const GyHandlerNode* candidates = nullptr;
    if (mediaType) candidates = findHandlerForMediaType(ctx, r, mediaType);
    else if (!findChainForFile(ctx, r, path, &candidates)) return nullptr;
    GyByteStream* stream = nullptr;
    GyHandlerNode sniffed{nullptr, nullptr};
    if (!candidates && r->longestSignature > 0) {
        bool failed = false;
        sniffed.handler = sniff(ctx, r, path, &stream, printer, &failed);
        if (failed) {
            if (stream) destroyObject(ctx, stream);
            return nullptr;
        }
        if (sniffed.handler) candidates = &sniffed;
    }
    bool called = false;
    void* object = nullptr;
    for (const GyHandlerNode* n = candidates; n; n = n->next) {
        if (!handlerCanLoad(n->handler)) continue;
        called = true;
        object = callLoad(ctx, r, n->handler, path, &stream, isShared, printer);
        break;
    }
    if (stream) destroyObject(ctx, stream);
    if (object) return object;
    if (!called) {
        bool told = true;
        if (mediaType) {
            told = tell(ctx, printer,
                        "no media handler is currently registered for loading \"%s\"\n", mediaType);
        } else {
            told =
                tellAboutPath(ctx, printer, path,
                              "no media handler that could load \"%s\" is currently registered\n");
        }
        setError(ctx, told ? GY_ERROR_NoSuchType : GY_ERROR_OutOfMemory);
    } else if (!getError(ctx)) {
        setError(ctx, GY_ERROR_InvalidData);
    }
    return nullptr;
}

bool storeObjectToFile(GyRuntimeContext* ctx, GyMediaHandlerRegistry* r, void* object,
                       GyFilePath* path, const char* mediaType, GyTextPrinter* printer) noexcept {
    if (!r || !object || !path) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return false;
    }
    // A lookup that fails ends the road: its "none" would send it on to the class walk.
    const GyHandlerNode* candidates = nullptr;
    if (mediaType) candidates = findHandlerForMediaType(ctx, r, mediaType);
    else if (!findChainForFile(ctx, r, path, &candidates)) return false;
    if (!candidates) {
        // The object's class and then its bases: the first with handlers ends the walk.
        int guard = 0;
        for (GyType* t = classOf(ctx, object); t && !candidates && guard < GY_TYPE_ID_LIMIT;
             t = baseType(ctx, t), ++guard) {
            const GyTypeDescriptor* d = typeDescriptor(ctx, t);
            if (d) candidates = findHandlersForType(ctx, r, d->typeId);
        }
    }
    GyMediaHandler* chosen = nullptr;
    for (const GyHandlerNode* n = candidates; n; n = n->next) {
        bool failed = false;
        if (!qualifies(ctx, n->handler, object, &failed)) {
            if (failed) return false;
            continue;
        }
        if (!handlerVtable(n->handler)->isStoreFallback(ctx, n->handler)) {
            chosen = n->handler;
            break;
        }
        if (!chosen) chosen = n->handler;
    }
    if (!chosen) {
        bool told = true;
        if (mediaType) {
            told =
                tell(ctx, printer,
                     "no media handler is currently registered for media type \"%s\"\n", mediaType);
        } else {
            told = tellAboutPath(
                ctx, printer, path,
                "no media handler that could handle \"%s\" is currently registered\n");
        }
        setError(ctx, told ? GY_ERROR_NotSerializable : GY_ERROR_OutOfMemory);
        return false;
    }
    if (callStore(ctx, r, chosen, object, path, printer)) return true;
    if (!getError(ctx)) setError(ctx, GY_ERROR_InvalidData);
    return false;
}

} // namespace gy

/* Storage: file paths (FilePath, type 220), handle streams (HandleStream, type 201, and
 * StreamApi 211), file-system drivers, the virtual file system (FileSystem, type 200), its walks
 * and its public table FileSystemApi (210), zip storage (226) and file-system views (227).
 *
 * Argument blocks that carry pointers are told apart by their size: pass sizeof of the record.
 * Where two forms would have the same size on this build, one of them is padded (noted at the
 * record). */
#ifndef GLYPHORA_GY_STORAGE_H
#define GLYPHORA_GY_STORAGE_H

#include <stdbool.h>
#include <stdint.h>

#include "glyphora.h"
#include "gy_chunks.h"
#include "gy_codecs.h"
#include "gy_printer.h"
#include "gy_runtime.h"
#include "gy_streams.h"
#include "gy_string.h"
#include "gy_text_io.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GY_TYPEID_FileSystem 200
#define GY_TYPEID_HandleStream 201
#define GY_INTERFACEID_FileSystemApi 210
#define GY_INTERFACEID_StreamApi 211
#define GY_TYPEID_FilePath 220
#define GY_TYPEID_ZipArchive 225
#define GY_TYPEID_ZipStorage 226
#define GY_TYPEID_FileSystemView 227

/* ---- FilePath ---- */

/* Path styles: which separator is written, which are recognised, the list separator and when a
 * path is absolute. */
#define GY_PATH_STYLE_Automatic 0u /* writes "/", reads "/" and "\", lists with ";" */
#define GY_PATH_STYLE_Windows 1u   /* writes "\", reads "/" and "\", lists with ";" */
#define GY_PATH_STYLE_Posix 2u     /* "/" only, lists with ":" */
#define GY_PATH_STYLE_Url 3u       /* "/" only, lists with ";", always absolute */

typedef struct GyFilePath {
    GyString string;
    uint32_t style;
} GyFilePath;

/* Initialiser forms. Client text: converted with the Charset (0: the engine's default); a null
 * record leaves the path empty, an empty text is refused. */
typedef struct GyFilePathClientTextArgs {
    uint32_t style;
    const GyClientText *text;
    gyHandle charset;
} GyFilePathClientTextArgs;

/* A String's text: taken over (the source is left empty) when take is non-zero, else copied. A
 * null source leaves the path empty. */
typedef struct GyFilePathStringArgs {
    uint32_t style;
    uint8_t take;
    GyString *source;
} GyFilePathStringArgs;

/* A zero-terminated text in a codec (null: UTF-8). Padded so that its size differs from the
 * client-text form. */
typedef struct GyFilePathTextArgs {
    uint32_t style;
    const void *text;
    const GyCharsetCodec *codec;
    void *reserved;
} GyFilePathTextArgs;

typedef bool (*GyPathListCallback)(GyRuntimeContext *ctx, GyFilePath *element, void *user);

/* Class methods of FilePath, in slot order. Derived texts come back zero-terminated: either
 * built in the caller's buffer (emptied first, freed by the caller) or pointing into the path or
 * to a constant text. */
typedef struct GyFilePathMethods {
    bool (*isAbsolutePath)(GyRuntimeContext *ctx, const GyFilePath *path);
    bool (*assignFilePath)(GyRuntimeContext *ctx, GyFilePath *destination,
                           const GyFilePath *source);
    bool (*appendPathComponent)(GyRuntimeContext *ctx, GyFilePath *path,
                                const GyString *component);
    bool (*appendPathText)(GyRuntimeContext *ctx, GyFilePath *path, const void *text,
                           const GyCharsetCodec *codec);
    bool (*resolveFilePath)(GyRuntimeContext *ctx, GyFilePath *destination,
                            const GyFilePath *base, const GyFilePath *relative,
                            const GyFilePath *extension);
    bool (*resolveFilePathTexts)(GyRuntimeContext *ctx, GyFilePath *destination,
                                 const void *base, const void *relative, const void *extension,
                                 const GyCharsetCodec *codec);
    const void *(*filePathText)(GyRuntimeContext *ctx, GyFilePath *path, uint32_t skip,
                                const GyCharsetCodec *codec, GyByteBuffer *buffer);
    const char *(*filePathExtension)(GyRuntimeContext *ctx, const GyFilePath *path,
                                     GyByteBuffer *buffer);
    const char *(*filePathParent)(GyRuntimeContext *ctx, GyFilePath *path,
                                  GyByteBuffer *buffer);
    const char *(*filePathName)(GyRuntimeContext *ctx, const GyFilePath *path,
                                GyByteBuffer *buffer);
    const char *(*filePathRoot)(GyRuntimeContext *ctx, const GyFilePath *path,
                                GyByteBuffer *buffer);
    bool (*forEachPathListElement)(GyRuntimeContext *ctx, const GyFilePath *path,
                                   GyPathListCallback callback, void *user);
} GyFilePathMethods;

/* ---- Handle streams ---- */

/* Stdio-like functions over an opaque handle; every entry may be null. */
typedef struct GyStreamFunctions {
    uintptr_t version; /* 1 in every table of this library; never read */
    int (*close)(void *handle);
    size_t (*read)(void *buffer, size_t itemSize, size_t count, void *handle);
    size_t (*write)(const void *buffer, size_t itemSize, size_t count, void *handle);
    int (*flush)(void *handle);
    int64_t (*tell64)(void *handle);
    int (*seek64)(void *handle, int64_t offset, int whence);
} GyStreamFunctions;

#define GY_STREAM_ACCESS_Read 1u
#define GY_STREAM_ACCESS_Write 2u
#define GY_STREAM_ACCESS_Create 4u

/* The one initialiser form of HandleStream. The stream clones `object` (the opened path) and owns
 * the handle from then on, closing it once when destroyed. */
typedef struct GyHandleStreamArgs {
    void *object;
    uint32_t access;
    void *handle;
    const GyStreamFunctions *functions;
} GyHandleStreamArgs;

/* Property 0 of type 201: the access flags (u32, read-only). */
#define GY_PROPERTY_StreamAccessFlags 0xC90000u

/* StreamApi (211). read and write answer 0 on failure (a stream whose table lacks the function
 * answers -1 cast to u32); seek takes whence 0, 1 or 2 only. */
typedef struct GyStreamApi {
    uint32_t (*read)(gyHandle engine, gyHandle stream, void *buffer, uint32_t size);
    uint32_t (*write)(gyHandle engine, gyHandle stream, const void *buffer, uint32_t size);
    bool (*flush)(gyHandle engine, gyHandle stream);
    int64_t (*tell)(gyHandle engine, gyHandle stream);
    bool (*seek)(gyHandle engine, gyHandle stream, int64_t offset, uint32_t whence);
} GyStreamApi;

/* ---- File-system drivers ---- */

/* Exactly 16 bytes. */
typedef struct GyFileStat {
    uint32_t mode;
    uint32_t validBits; /* which mode bits the driver filled */
    int64_t size;
} GyFileStat;

#define GY_FILE_TYPE_MASK 0xF000u
#define GY_FILE_TYPE_Regular 0x8000u
#define GY_FILE_TYPE_Directory 0x4000u
#define GY_FILE_TYPE_Link 0xA000u
#define GY_FILE_TYPE_CharDevice 0x2000u
#define GY_FILE_TYPE_BlockDevice 0x6000u
#define GY_FILE_TYPE_Fifo 0x1000u
#define GY_FILE_TYPE_Socket 0xC000u
#define GY_FILE_MODE_OwnerRead 0x100u
#define GY_FILE_MODE_OwnerWrite 0x80u
#define GY_FILE_MODE_OwnerExecute 0x40u
#define GY_FILE_MODE_Hidden 0x10000u
#define GY_FILE_VALID_HiddenBits 0xF0000u

typedef int (*GyRootCallback)(const void *root, void *user);
typedef int (*GyDirectoryEntryCallback)(const void *directory, const void *entry,
                                        uint32_t validBits, uint32_t mode, void *user);

/* Thirteen pointer-sized words; every function word may be null. Names are zero-terminated in
 * the mount's codec. Drivers report failure only through their results. */
typedef struct GyFileSystemDriver {
    uintptr_t version; /* 1 for the native driver */
    void (*release)(void *context);
    int (*open)(void *context, const void *name, uint32_t access, void **handle,
                const GyStreamFunctions **functions);
    int (*listRoots)(void *context, GyRootCallback callback, void *user);
    int (*list)(void *context, const void *directory, GyDirectoryEntryCallback callback,
                void *user);
    int (*stat)(void *context, const void *name, GyFileStat *stat);
    bool (*exists)(void *context, const void *name);
    int (*rename)(void *context, const void *oldName, const void *newName);
    int (*remove)(void *context, const void *name);
    int (*mkdir)(void *context, const void *name);
    int (*rmdir)(void *context, const void *name);
    int (*setCurrentDirectory)(void *context, const void *name); /* non-zero on success */
    const void *(*getCurrentDirectory)(void *context);
} GyFileSystemDriver;

/* ---- Walks ---- */

/* 16 bytes, public. */
typedef struct GyWalkOptions {
    int32_t minimumDepth; /* entries directly inside the start have depth 1 */
    int32_t maximumDepth; /* -1: no limit; a directory of depth d is entered when d + 1 <= this */
    uint32_t typeMask;    /* GY_WALK_TYPE_* */
    uint8_t includeHidden;
    uint8_t reserved;
    uint8_t order;        /* 0: report before entering; 1: after; other values report nothing */
    uint8_t ignoreErrors;
} GyWalkOptions;

#define GY_WALK_TYPE_Regular 0x01u
#define GY_WALK_TYPE_Directory 0x02u
#define GY_WALK_TYPE_Link 0x04u
#define GY_WALK_TYPE_CharDevice 0x08u
#define GY_WALK_TYPE_BlockDevice 0x10u
#define GY_WALK_TYPE_Fifo 0x20u
#define GY_WALK_TYPE_Socket 0x40u
#define GY_WALK_TYPE_Other 0x80u

typedef struct GyFileSystem GyFileSystem;
typedef int (*GyWalkCallback)(GyRuntimeContext *ctx, GyFilePath *path, void *user);

/* ---- FileSystem (type 200) ---- */

#define GY_MAKE_DIRECTORY_Parents 1u
#define GY_REMOVE_DIRECTORY_Tree 1u

/* Virtual operations, in slot order. */
typedef struct GyFileSystemVtable {
    void (*destroy)(GyRuntimeContext *ctx, void *object);
    GyType *(*getType)(GyRuntimeContext *ctx);
    bool (*mount)(GyRuntimeContext *ctx, GyFileSystem *fs, const GyString *prefix,
                  uint32_t style, const GyCharsetCodec *codec, void *context,
                  const GyFileSystemDriver *driver);
    bool (*unmountPrefix)(GyRuntimeContext *ctx, GyFileSystem *fs, const GyString *prefix);
    bool (*unmountContext)(GyRuntimeContext *ctx, GyFileSystem *fs, void *context);
    GyByteStream *(*openFile)(GyRuntimeContext *ctx, GyFileSystem *fs, GyFilePath *path,
                              uint32_t access);
    bool (*walkFiles)(GyRuntimeContext *ctx, GyFileSystem *fs, GyFilePath *start,
                      const GyWalkOptions *options, GyWalkCallback callback, void *user);
    bool (*fileExists)(GyRuntimeContext *ctx, GyFileSystem *fs, GyFilePath *path);
    bool (*copyFile)(GyRuntimeContext *ctx, GyFileSystem *fs, GyFilePath *source,
                     GyFilePath *target);
    bool (*renameFile)(GyRuntimeContext *ctx, GyFileSystem *fs, GyFilePath *oldPath,
                       GyFilePath *newPath);
    bool (*removeFile)(GyRuntimeContext *ctx, GyFileSystem *fs, GyFilePath *path);
    bool (*isDirectory)(GyRuntimeContext *ctx, GyFileSystem *fs, GyFilePath *path);
    bool (*makeDirectory)(GyRuntimeContext *ctx, GyFileSystem *fs, GyFilePath *path,
                          uint32_t flags);
    bool (*removeDirectory)(GyRuntimeContext *ctx, GyFileSystem *fs, GyFilePath *path,
                            uint32_t flags);
    GyFilePath *(*findInPathList)(GyRuntimeContext *ctx, GyFileSystem *fs,
                                  GyFilePath *directories, GyFilePath *name,
                                  GyFilePath *suffixes);
    bool (*setCurrentDirectory)(GyRuntimeContext *ctx, GyFileSystem *fs, GyFilePath *path);
    GyFilePath *(*currentDirectory)(GyRuntimeContext *ctx, GyFileSystem *fs);
} GyFileSystemVtable;

/* Class methods of FileSystem, in slot order. */
typedef struct GyFileSystemMethods {
    /* The prefix id (interned UTF-8 prefix) of the mount serving the path, or null. */
    const char *(*mountForPath)(GyRuntimeContext *ctx, GyFileSystem *fs, GyFilePath *path);
    /* A new file-system view (type 227) over the path; null while that type is not registered. */
    void *(*newFileSystemView)(GyRuntimeContext *ctx, GyFileSystem *fs, GyFilePath *path);
} GyFileSystemMethods;

/* Argument block of the file-system view's initialiser. The view holds a strong reference to the
 * file system and its own copy of the path. Not a client form: gyCreateObjectEx refuses it. */
typedef struct GyFileSystemViewArgs {
    GyFileSystem *fileSystem;
    GyFilePath *path;
} GyFileSystemViewArgs;

/* ---- Zip storage (ZipStorage, internal interface 226) and file-system views (type 227) ---- */

/* The version word of the zip:// driver's table. */
#define GY_ZIP_DRIVER_VERSION 0x100u

#define GY_ZIP_CHANGE_Copy 0u
#define GY_ZIP_CHANGE_Remove 1u
#define GY_ZIP_CHANGE_Move 2u

/* One recorded change: name to target (copy, move) or name alone (remove). Names are entry
 * names relative to the archive's root; a copy may also read an absolute path of the file
 * system. */
typedef struct GyZipEntryChange {
    uint32_t kind; /* GY_ZIP_CHANGE_* */
    GyFilePath *name;
    GyFilePath *target; /* null for removals */
} GyZipEntryChange;

/* The functions of ZipStorage, in table order. installZipScheme mounts the zip:// driver on a
 * file system; applyEntryChanges rewrites one archive (the text after "zip://", up to its "!")
 * with a change list, all or nothing: on failure the archive is left as it was. `storage` is the
 * driver context of a zip mount. */
typedef struct GyZipStorageApi {
    bool (*installZipScheme)(GyRuntimeContext *ctx, GyFileSystem *fs);
    bool (*applyEntryChanges)(GyRuntimeContext *ctx, void *storage, const char *archive,
                              const GyZipEntryChange *changes, int32_t count);
} GyZipStorageApi;

/* Class methods of FileSystemView, in slot order. `view` must be a FileSystemView. */
typedef struct GyFileSystemViewMethods {
    bool (*commitFileSystemView)(GyRuntimeContext *ctx, GyFileSystem *view);
} GyFileSystemViewMethods;

/* ---- FileSystemApi (210) ---- */

typedef int (*GyFileListCallback)(const char *path, void *user);

typedef struct GyFileSystemApi {
    bool (*mount)(gyHandle engine, gyHandle fs, const GyClientText *prefix, gyHandle prefixCharset,
                  void *driverContext, const GyFileSystemDriver *driver, uint32_t style,
                  gyHandle namesCharset);
    bool (*unmountPrefix)(gyHandle engine, gyHandle fs, const GyClientText *prefix,
                          gyHandle charset);
    bool (*unmountContext)(gyHandle engine, gyHandle fs, void *driverContext);
    gyHandle (*open)(gyHandle engine, gyHandle fs, const GyClientText *path, gyHandle charset,
                     uint32_t access);
    bool (*exists)(gyHandle engine, gyHandle fs, const GyClientText *path, gyHandle charset);
    bool (*list)(gyHandle engine, gyHandle fs, const GyClientText *path, gyHandle charset,
                 const GyWalkOptions *options, GyFileListCallback callback, void *user);
    bool (*copy)(gyHandle engine, gyHandle fs, const GyClientText *source,
                 const GyClientText *target, gyHandle charset);
    bool (*rename)(gyHandle engine, gyHandle fs, const GyClientText *oldPath,
                   const GyClientText *newPath, gyHandle charset);
    bool (*remove)(gyHandle engine, gyHandle fs, const GyClientText *path, gyHandle charset);
    bool (*isDirectory)(gyHandle engine, gyHandle fs, const GyClientText *path,
                        gyHandle charset);
    bool (*makeDirectory)(gyHandle engine, gyHandle fs, const GyClientText *path,
                          gyHandle charset, uint32_t flags);
    bool (*removeDirectory)(gyHandle engine, gyHandle fs, const GyClientText *path,
                            gyHandle charset, uint32_t flags);
    bool (*setCurrentDirectory)(gyHandle engine, gyHandle fs, const GyClientText *path,
                                gyHandle charset);
    bool (*getCurrentDirectory)(gyHandle engine, gyHandle fs, GyClientText *path,
                                gyHandle charset);
} GyFileSystemApi;


/* ---- Media handlers (MediaHandler, type 203) and their registry (type 202) ---- */

#define GY_TYPEID_MediaHandlerRegistry 202
#define GY_TYPEID_MediaHandler 203
#define GY_TYPEID_ResourceMediaHandler 223
#define GY_INTERFACEID_MediaHandlerApi 213
#define GY_INTERFACEID_MediaHandlerRegistryApi 212

/* MediaHandlerRegistryApi (212). The lookups answer a new ListIterator handle whose items are
 * new handles to handlers (usable with MediaHandlerApi), or 0; a null media type gives an
 * iterator at its end at once. The load and store functions take an optional TextPrinter handle
 * for diagnostics (GY_ERROR_InvalidObjectType for another object). Texts are in the Charset
 * (0: the engine's default). */
typedef struct GyMediaHandlerRegistryApi {
    gyHandle (*handlersForType)(gyHandle engine, gyHandle registry, int32_t typeId);
    gyHandle (*handlersForMediaType)(gyHandle engine, gyHandle registry,
                                     const GyClientText *mediaType, gyHandle charset);
    gyHandle (*handlersForFile)(gyHandle engine, gyHandle registry, const GyClientText *path,
                                gyHandle charset);
    gyHandle (*loadFromFile)(gyHandle engine, gyHandle registry, const GyClientText *path,
                             const GyClientText *mediaType, gyHandle charset, gyHandle printer);
    bool (*storeToFile)(gyHandle engine, gyHandle registry, gyHandle object,
                        const GyClientText *path, const GyClientText *mediaType,
                        gyHandle charset, gyHandle printer);
} GyMediaHandlerRegistryApi;

/* Type property 0 of type 202: a new public handle to the context's registry, created on first
 * use (read-only; handle-sized: pass sizeof(gyHandle)). */
#define GY_PROPERTY_MediaHandlerRegistry 0u

/* MediaHandlerApi (213): a handler's static data. The texts are converted into the Charset (0: the
 * engine's default) and written into the caller's record; the int functions answer -1 on
 * failure; an object that is no MediaHandler is GY_ERROR_NotImplemented. A handler without
 * extensions delivers an empty text. */
typedef struct GyMediaHandlerApi {
    bool (*getName)(gyHandle engine, gyHandle handler, GyClientText *text, gyHandle charset);
    bool (*getMediaType)(gyHandle engine, gyHandle handler, GyClientText *text, gyHandle charset);
    bool (*getExtensions)(gyHandle engine, gyHandle handler, GyClientText *text,
                          gyHandle charset);
    int32_t (*isStoreFallback)(gyHandle engine, gyHandle handler);
    int32_t (*getObjectType)(gyHandle engine, gyHandle handler);
    int32_t (*canLoad)(gyHandle engine, gyHandle handler);
    int32_t (*canStore)(gyHandle engine, gyHandle handler);
} GyMediaHandlerApi;

/* A file matches when its first `length` bytes equal `bytes`; at most 12 bytes. */
typedef struct GyMagicSignature {
    const uint8_t *bytes;
    uint32_t length;
    const struct GyMagicSignature *next;
} GyMagicSignature;

/* Static data of a handler class, never freed. `extensions`: each with its full stop, separated
 * by commas (blanks after a comma are skipped); null for none. */
typedef struct GyMediaHandlerInfo {
    const char *name;
    const char *mediaType;
    const char *extensions;
    const GyMagicSignature *signatures;
} GyMediaHandlerInfo;

typedef struct GyMediaHandler {
    GySharedObject base;
} GyMediaHandler;

typedef struct GyMediaHandlerRegistry GyMediaHandlerRegistry;

/* Virtual operations of MediaHandler, in slot order. Entries from accepts on may be null: an
 * absent operation is not one that fails. Every load sets *isShared when it answers an object:
 * true when the object carries a strong reference that passes to the caller. */
typedef struct GyMediaHandlerVtable {
    void (*destroy)(GyRuntimeContext *ctx, void *object);
    GyType *(*getType)(GyRuntimeContext *ctx);
    const GyMediaHandlerInfo *(*getInfo)(GyRuntimeContext *ctx, GyMediaHandler *handler);
    bool (*isStoreFallback)(GyRuntimeContext *ctx, GyMediaHandler *handler);
    int32_t (*getObjectType)(GyRuntimeContext *ctx, GyMediaHandler *handler);
    bool (*accepts)(GyRuntimeContext *ctx, GyMediaHandler *handler, void *object);
    const GyCharsetCodec *(*getCharset)(GyRuntimeContext *ctx, GyMediaHandler *handler);
    void *(*loadPath)(GyRuntimeContext *ctx, GyMediaHandler *handler, GyFilePath *path,
                      GyMediaHandlerRegistry *registry, GyTextPrinter *printer, bool *isShared);
    void *(*loadByteStream)(GyRuntimeContext *ctx, GyMediaHandler *handler, GyByteStream *stream,
                            GyTextPrinter *printer, bool *isShared);
    void *(*loadInputStream)(GyRuntimeContext *ctx, GyMediaHandler *handler,
                             GyInputStream *input, GyTextPrinter *printer, bool *isShared);
    void *(*loadObjectReader)(GyRuntimeContext *ctx, GyMediaHandler *handler,
                              GyObjectReader *reader, GyTextPrinter *printer, bool *isShared);
    void *(*loadTextReader)(GyRuntimeContext *ctx, GyMediaHandler *handler, GyTextReader *reader,
                            GyTextPrinter *printer, bool *isShared);
    bool (*storePath)(GyRuntimeContext *ctx, GyMediaHandler *handler, void *object,
                      GyFilePath *path, GyMediaHandlerRegistry *registry, GyTextPrinter *printer);
    bool (*storeByteStream)(GyRuntimeContext *ctx, GyMediaHandler *handler, void *object,
                            GyByteStream *stream, GyTextPrinter *printer);
    bool (*storeOutputStream)(GyRuntimeContext *ctx, GyMediaHandler *handler, void *object,
                              GyOutputStream *output, GyTextPrinter *printer);
    bool (*storeObjectWriter)(GyRuntimeContext *ctx, GyMediaHandler *handler, void *object,
                              GyObjectWriter *writer, GyTextPrinter *printer);
    bool (*storeTextWriter)(GyRuntimeContext *ctx, GyMediaHandler *handler, void *object,
                            GyTextWriter *writer, GyTextPrinter *printer);
    bool (*storeTextPrinter)(GyRuntimeContext *ctx, GyMediaHandler *handler, void *object,
                             GyTextPrinter *output, GyTextPrinter *printer);
} GyMediaHandlerVtable;

/* A node of a handler chain, in registration order. */
typedef struct GyHandlerNode {
    GyMediaHandler *handler;
    struct GyHandlerNode *next;
} GyHandlerNode;

/* Initialiser forms of the registry, told apart by size. The handle form checks that the handle
 * names a FileSystem and registers every handler class; the object form takes the file system
 * as it is. */
typedef struct GyMediaHandlerRegistryHandleArgs {
    gyHandle fileSystem;
} GyMediaHandlerRegistryHandleArgs;
typedef struct GyMediaHandlerRegistryObjectArgs {
    GyFileSystem *fileSystem;
    uint8_t autoRegister;
} GyMediaHandlerRegistryObjectArgs;

/* Class methods of MediaHandlerRegistry, in slot order. Lookups by name ignore ASCII case. */
typedef struct GyMediaHandlerRegistryMethods {
    GyMediaHandlerRegistry *(*getRegistry)(GyRuntimeContext *ctx);
    GyFileSystem *(*registryFileSystem)(GyRuntimeContext *ctx, GyMediaHandlerRegistry *registry);
    bool (*registerHandler)(GyRuntimeContext *ctx, GyMediaHandlerRegistry *registry,
                            GyMediaHandler *handler);
    /* -1: every handler. Base types are not consulted. */
    const GyHandlerNode *(*findHandlersForType)(GyRuntimeContext *ctx,
                                                GyMediaHandlerRegistry *registry, int32_t type);
    const GyHandlerNode *(*findHandlerForMediaType)(GyRuntimeContext *ctx,
                                                    GyMediaHandlerRegistry *registry,
                                                    const char *mediaType);
    const GyHandlerNode *(*findHandlerForFile)(GyRuntimeContext *ctx,
                                               GyMediaHandlerRegistry *registry,
                                               const GyFilePath *path);
    void *(*loadObjectFromFile)(GyRuntimeContext *ctx, GyMediaHandlerRegistry *registry,
                                GyFilePath *path, const char *mediaType, bool *isShared,
                                GyTextPrinter *printer);
    bool (*storeObjectToFile)(GyRuntimeContext *ctx, GyMediaHandlerRegistry *registry,
                              void *object, GyFilePath *path, const char *mediaType,
                              GyTextPrinter *printer);
} GyMediaHandlerRegistryMethods;

#ifdef __cplusplus
}
#endif

#endif

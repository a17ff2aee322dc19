// FilePath (type 220): a String with a path style. Every scan works on code points; derived
// texts are UTF-8.
#pragma once

#include <cstdint>

#include "glyphora/gy_storage.h"

namespace gy {

bool isAbsolutePath(GyRuntimeContext* ctx, const GyFilePath* path) noexcept;
bool assignFilePath(GyRuntimeContext* ctx, GyFilePath* destination,
                    const GyFilePath* source) noexcept;
bool appendPathComponent(GyRuntimeContext* ctx, GyFilePath* path,
                         const GyString* component) noexcept;
bool appendPathText(GyRuntimeContext* ctx, GyFilePath* path, const void* text,
                    const GyCharsetCodec* codec) noexcept;
bool resolveFilePath(GyRuntimeContext* ctx, GyFilePath* destination, const GyFilePath* base,
                     const GyFilePath* relative, const GyFilePath* extension) noexcept;
bool resolveFilePathTexts(GyRuntimeContext* ctx, GyFilePath* destination, const void* base,
                          const void* relative, const void* extension,
                          const GyCharsetCodec* codec) noexcept;
const void* filePathText(GyRuntimeContext* ctx, GyFilePath* path, uint32_t skip,
                         const GyCharsetCodec* codec, GyByteBuffer* buffer) noexcept;
const char* filePathExtension(GyRuntimeContext* ctx, const GyFilePath* path,
                              GyByteBuffer* buffer) noexcept;
const char* filePathParent(GyRuntimeContext* ctx, GyFilePath* path, GyByteBuffer* buffer) noexcept;
const char* filePathName(GyRuntimeContext* ctx, const GyFilePath* path,
                         GyByteBuffer* buffer) noexcept;
const char* filePathRoot(GyRuntimeContext* ctx, const GyFilePath* path,
                         GyByteBuffer* buffer) noexcept;
bool forEachPathListElement(GyRuntimeContext* ctx, const GyFilePath* path,
                            GyPathListCallback callback, void* user) noexcept;

// New paths through the registry (destroy with destroyObject); null with the code recorded.
GyFilePath* newFilePath(GyRuntimeContext* ctx, uint32_t style) noexcept;
// A zero-terminated text in codec (null: UTF-8).
GyFilePath* newFilePathFromText(GyRuntimeContext* ctx, uint32_t style, const void* text,
                                const GyCharsetCodec* codec) noexcept;
// Code points of the whole path text.
uint32_t filePathLength(GyRuntimeContext* ctx, const GyFilePath* path) noexcept;
// The separator each style writes.
int32_t writtenSeparator(uint32_t style) noexcept;

extern const GyFilePathMethods kFilePathMethods;
extern const GyTypeDescriptorLong kFilePathDescriptor;

} // namespace gy

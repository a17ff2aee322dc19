// ZipArchive (type 225): a zip archive held in a seekable HandleStream, read (mode 1), written
// from offset 0 (mode 2) or appended to over its old central directory (mode 3). The container
// is written here; deflate, inflate and CRC-32 come from zlib. No zip64: at most 65,535 entries
// and every offset and size below 4 GiB.
#pragma once

#include <cstdint>

#include "glyphora/gy_storage.h"

namespace gy {

inline constexpr uint32_t kZipModeRead = 1;
inline constexpr uint32_t kZipModeWrite = 2;
inline constexpr uint32_t kZipModeAppend = 3;
inline constexpr uint32_t kZipMaxEntries = 65535;
inline constexpr uint32_t kZipWriteBufferSize = 4096;

struct ZipEntryInfo {
    uint16_t versionMadeBy;
    uint16_t versionNeeded;
    uint16_t flags;
    uint16_t method;
    uint32_t crc32;
    uint32_t modificationTime; // seconds since 1970, local time, low 32 bits
    uint64_t compressedSize;
    uint64_t uncompressedSize;
    uint16_t internalAttributes;
    uint32_t externalAttributes;
    uint64_t localHeaderOffset;
};

struct ZipArchive;
struct ZipEntryReadState;
struct ZipEntryWriteState;

// The initialiser's argument block.
struct ZipArchiveArgs {
    GyByteStream* stream;
};

// A new archive over the stream (a strong reference is taken), or null with the code recorded.
ZipArchive* newZipArchive(GyRuntimeContext* ctx, GyByteStream* stream) noexcept;

void zipCrc32Init(uint32_t* crc) noexcept;
void zipCrc32Update(uint32_t* crc, const void* bytes, size_t length) noexcept;

// Class methods of ZipArchive, in slot order: the zip format's CRC-32.
struct ZipArchiveMethods {
    void (*zipCrc32Init)(uint32_t* crc);
    void (*zipCrc32Update)(uint32_t* crc, const void* bytes, size_t length);
};
extern const ZipArchiveMethods kZipArchiveMethods;

uint32_t zipArchiveMode(GyRuntimeContext* ctx, ZipArchive* archive) noexcept;
uint32_t zipEntryCount(GyRuntimeContext* ctx, ZipArchive* archive) noexcept;
bool zipEntryStat(GyRuntimeContext* ctx, ZipArchive* archive, uint32_t index,
                  ZipEntryInfo* info) noexcept;
uint32_t zipEntryName(GyRuntimeContext* ctx, ZipArchive* archive, uint32_t index, char* buffer,
                      uint32_t size) noexcept;
int32_t zipLocateEntry(GyRuntimeContext* ctx, ZipArchive* archive, const char* name,
                       uint32_t length) noexcept;
ZipEntryReadState* newZipReadState(GyRuntimeContext* ctx, ZipArchive* archive) noexcept;
void freeZipReadState(GyRuntimeContext* ctx, ZipArchive* archive, ZipEntryReadState* state) noexcept;
// The entry's CRC-32 is checked once it has been read whole: a mismatch, or data that inflates
// past or short of its declared size, ends the entry with InvalidData recorded.
bool openZipEntryForReading(GyRuntimeContext* ctx, ZipArchive* archive, uint32_t index,
                            const ZipEntryInfo* info, ZipEntryReadState* state,
                            const GyStreamFunctions** functions) noexcept;
// Whether reading the entry ended in failure (InvalidData or a short read): a read of 0 bytes
// is the end either way.
bool zipEntryReadFailed(const ZipEntryReadState* state) noexcept;
bool copyZipEntry(GyRuntimeContext* ctx, ZipArchive* archive, ZipArchive* source,
                  uint32_t index) noexcept;
bool addZipEntryFromStream(GyRuntimeContext* ctx, ZipArchive* archive, GyByteStream* source,
                           const char* name, uint16_t method) noexcept;
ZipEntryWriteState* newZipWriteState(GyRuntimeContext* ctx, ZipArchive* archive) noexcept;
// Names with a ".." component, a leading "/" or a drive are refused with InvalidArgument.
bool beginZipEntryWrite(GyRuntimeContext* ctx, ZipArchive* archive, const char* name,
                        ZipEntryWriteState* state, uint16_t method,
                        const GyStreamFunctions** functions) noexcept;
void freeZipWriteState(GyRuntimeContext* ctx, ZipArchive* archive,
                       ZipEntryWriteState* state) noexcept;
bool finalizeZipArchive(GyRuntimeContext* ctx, ZipArchive* archive) noexcept;
// Gives the entry up: nothing more of it is written, and its close fails without adding it.
void abandonZipEntry(ZipEntryWriteState* state) noexcept;
// The bytes an entry writer has taken so far (written on or buffered).
uint64_t zipEntryBytesTaken(const ZipEntryWriteState* state) noexcept;
// The stream the archive holds (for closing it with its result before the archive goes).
GyByteStream* zipArchiveStream(ZipArchive* archive) noexcept;

extern const GyStreamFunctions kZipStoredReaderFunctions;
extern const GyStreamFunctions kZipInflateReaderFunctions;
extern const GyStreamFunctions kZipEntryWriterFunctions;
extern const GyTypeDescriptorLong kZipArchiveDescriptor;

} // namespace gy

// ObjectArchive (type 53): stored inputs kept one after another as entry chunks in a seekable
// byte stream, followed by their count and an index of their offsets, so that any entry is read
// back by number alone. Removing only retags an entry; a lost index is rebuilt on request by
// walking the entries.
//
// Layout from the archive's start (little-endian): header chunk {0xFE80, format version, size
// 0}, u64 dataLength, the entry area, u64 count, count u64 offsets of the live entries from the
// start of the entry area. Entry chunks: 0xFE81 live, 0xFE82 removed, 0xFEBB counted and
// indexed but refused by get.
#pragma once

#include <cstdint>

#include "glyphora/gy_archive.h"

namespace gy {

struct ObjectArchiveObject {
    GySharedObject shared;
    GyByteStream* stream; // held by a strong reference
    uint64_t base;        // where the archive starts in the stream
    uint16_t tag;         // of the header chunk
    uint16_t version;     // archive format version, 0 until opened
    uint64_t count;       // live (and refused) entries
    uint64_t dataStart;
    uint64_t dataLength;
    uint64_t indexPosition; // kIndexOutOfDate until the index on the stream is current
};

extern const GyObjectArchiveMethods kObjectArchiveMethods;
extern const GyTypeDescriptorLong kObjectArchiveDescriptor;

} // namespace gy

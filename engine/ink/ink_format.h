// The stored form of ink inputs: the payload of the object chunks of the flat (104-106) and
// structured (108-110) inputs, written in format GY_INK_FORMAT_VERSION and read from
// GY_INK_FORMAT_OLDEST on. Every field is one stream element of its own width in the chunk's
// byte order (text bytes are never reordered), with no padding:
//
//   flat:        u16 flags (0), u16 marker (0x101), store, geometry
//   structured:  u16 flags (bit 0 unit mode set, bit 1 unit open), [u32 mode when bit 0 and
//                version >= 0x101], u16 marker (0x101 with units, else 0), u32 unit count,
//                per unit {u32 kind, u32 0, store}, geometry
//   store:       u32 flags (bit 0 box, bit 1 lines), [4 T box], [u32 line count, 5 T lines],
//                u32 item count, items: u32 kind, then stroke {u32 n, n x, n y},
//                label {u32 length, bytes}, candidates {u32 n, n x {u32 length, bytes,
//                f32 weight}, 4 T box}, other kinds nothing. A stroke's tag is not stored.
//   geometry:    f64 firstX, firstY (version >= 0x102 only), minX, maxX, minY, maxY,
//                resolution, quantum
//
// Readers fill a freshly initialised (empty) store, list or geometry. Every count is checked
// against the bytes left in the chunk before anything is allocated, and every item, unit and
// candidate entry is initialised before it is filled, so a failed read leaves an object that
// destroys cleanly. Failures: the stream's code (EndOfData, ...), else InvalidData; OutOfMemory;
// LimitReached for more than GY_INK_MAX_ITEMS items or units. Writers answer false with the
// stream's code. Templates are instantiated for float, int32_t and int16_t.
#pragma once

#include <cstdint>

#include "engine/ink/stroke_store.h"
#include "engine/ink/unit_records.h"
#include "glyphora/gy_streams.h"

namespace gy {

bool writeInputGeometry(GyRuntimeContext* ctx, GyOutputStream* out,
                        const GyInputGeometry* g) noexcept;
// Sets scale 1 and offsets 0; before version 0x102 the first point keeps its value.
bool readInputGeometry(GyRuntimeContext* ctx, GyInputStream* in, uint16_t version,
                       GyInputGeometry* g) noexcept;

template <typename T>
bool writeStrokeStore(GyRuntimeContext* ctx, GyOutputStream* out,
                      const StrokeStore<T>* store) noexcept;
template <typename T>
bool readStrokeStore(GyRuntimeContext* ctx, GyInputStream* in, StrokeStore<T>* store) noexcept;

template <typename T>
bool writeFlatInkPayload(GyRuntimeContext* ctx, GyOutputStream* out, const StrokeStore<T>* store,
                         const GyInputGeometry* g) noexcept;
// InvalidData for a version outside GY_INK_FORMAT_OLDEST..GY_INK_FORMAT_VERSION.
template <typename T>
bool readFlatInkPayload(GyRuntimeContext* ctx, GyInputStream* in, uint16_t version,
                        StrokeStore<T>* store, GyInputGeometry* g) noexcept;

template <typename T>
bool writeStructuredInkPayload(GyRuntimeContext* ctx, GyOutputStream* out, const UnitState* state,
                               const UnitList<T>* units, const GyInputGeometry* g) noexcept;
// As readFlatInkPayload. A stored "unit open" is kept only when the last record is a unit:
// with no records, or a group marker last, later content would otherwise go into a record that
// does not exist or is not a unit.
template <typename T>
bool readStructuredInkPayload(GyRuntimeContext* ctx, GyInputStream* in, uint16_t version,
                              UnitState* state, UnitList<T>* units, GyInputGeometry* g) noexcept;

} // namespace gy

/*
 * Supplies the abstract output stream class: a descriptor for the type registry and an init and
 * destroy that simply forward to Object's, for concrete streams to chain to. Its table has just
 * destroy and getType, so a concrete stream brings a table of its own, and the inline helpers in
 * the header call through that one without testing a slot for null.
 */
#include "runtime/stream/output_stream.h"

#include <cstddef>

#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"

namespace gy {

// Code that knows just GyObjectVtable can destroy a stream or ask its type only while these two
// slots sit at the same offsets in both tables.
static_assert(offsetof(GyOutputStreamVtable, destroy) == offsetof(GyObjectVtable, destroy) &&
              offsetof(GyOutputStreamVtable, getType) == offsetof(GyObjectVtable, getType));

bool outputStreamInit(GyRuntimeContext* ctx, void* object) noexcept { return objectInit(ctx, object); }
void outputStreamDestroy(GyRuntimeContext* ctx, void* object) noexcept {
    objectDestroy(ctx, object);
}
// The abstract slots stay null: every concrete class fills its own.
const GyOutputStreamVtable kOutputStreamVtable{
    .destroy = outputStreamDestroy,
    .getType = typeOf<GY_TYPE_OutputStream>,
    .parent = nullptr,
    .writeByte = nullptr,
    .write = nullptr,
    .paddingTo = nullptr,
    .fill = nullptr,
    .flush = nullptr,
    .bytesWritten = nullptr,
};

namespace {
const GyClassLifecycle kOutputStreamLifecycle{
    .init = outputStreamInit, .copyInit = nullptr, .initWithArgs = nullptr};
const GyClassInfo kOutputStreamInfo{
    .instanceSize = instanceSize<GyOutputStream>,
    .vtable = &kOutputStreamVtable,
    .lifecycle = &kOutputStreamLifecycle,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};
} // namespace

const GyTypeDescriptorLong kOutputStreamDescriptor = abstractClass(
    {.id = GY_TYPE_OutputStream, .base = GY_TYPE_Object, .version = GY_VERSION(1, 1, 0),
     .info = &kOutputStreamInfo});

} // namespace gy

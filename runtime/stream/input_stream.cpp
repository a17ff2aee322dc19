/*
 * Defines the abstract base of the input streams: an initialiser and destroy that forward to the
 * plain object's, and a descriptor that registers the class. Concrete streams chain to both
 * functions and supply their own table.
 */
#include "runtime/stream/input_stream.h"

#include <cstddef>

#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"

namespace gy {

// The registry destroys and types every object through GyObjectVtable's first two slots.
static_assert(offsetof(GyInputStreamVtable, destroy) == offsetof(GyObjectVtable, destroy) &&
              offsetof(GyInputStreamVtable, getType) == offsetof(GyObjectVtable, getType));

bool inputStreamInit(GyRuntimeContext* ctx, void* object) noexcept { return objectInit(ctx, object); }
// A subclass releases its own resources before calling this, as the chunk reader does with its
// swapper.
void inputStreamDestroy(GyRuntimeContext* ctx, void* object) noexcept {
    objectDestroy(ctx, object);
}
// The abstract slots stay null: every concrete class fills its own.
const GyInputStreamVtable kInputStreamVtable{
    .destroy = inputStreamDestroy,
    .getType = typeOf<GY_TYPE_InputStream>,
    .parent = nullptr,
    .readByte = nullptr,
    .read = nullptr,
    .paddingTo = nullptr,
    .skip = nullptr,
    .map = nullptr,
};

namespace {
const GyClassLifecycle kInputStreamLifecycle{
    .init = inputStreamInit, .copyInit = nullptr, .initWithArgs = nullptr};
// The instance size covers only the base part, so each concrete class gives its own.
const GyClassInfo kInputStreamInfo{
    .instanceSize = instanceSize<GyInputStream>,
    .vtable = &kInputStreamVtable,
    .lifecycle = &kInputStreamLifecycle,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};
} // namespace

// Registered as abstract because the table's reading slots are null and calling through them would
// crash.
const GyTypeDescriptorLong kInputStreamDescriptor = abstractClass(
    {.id = GY_TYPE_InputStream, .base = GY_TYPE_Object, .version = GY_VERSION(1, 1, 0),
     .info = &kInputStreamInfo});

} // namespace gy

#include "runtime/stream/output_stream.h"

#include <cstddef>

#include "runtime/object/object.h"
#include "runtime/core/type_registry.h"

namespace gy {

static_assert(offsetof(GyOutputStreamVtable, destroy) == offsetof(GyObjectVtable, destroy) &&
              offsetof(GyOutputStreamVtable, getType) == offsetof(GyObjectVtable, getType));

bool outputStreamInit(GyRuntimeContext* ctx, void* object) noexcept { return objectInit(ctx, object); }
void outputStreamDestroy(GyRuntimeContext* ctx, void* object) noexcept { objectDestroy(ctx, object); }
GyType* outputStreamType(GyRuntimeContext* ctx) noexcept { return getType(ctx, GY_TYPE_OutputStream); }

// The abstract slots stay null: every concrete class fills its own.
const GyOutputStreamVtable kOutputStreamVtable{
    .destroy = outputStreamDestroy,
    .getType = outputStreamType,
    .parent = nullptr,
    .writeByte = nullptr,
    .write = nullptr,
    .paddingTo = nullptr,
    .fill = nullptr,
    .flush = nullptr,
    .bytesWritten = nullptr,
};

namespace {
uint32_t outputStreamSize(GyRuntimeContext*) noexcept { return sizeof(GyOutputStream); }
const GyClassLifecycle kOutputStreamLifecycle{outputStreamInit, nullptr, nullptr};
const GyClassInfo kOutputStreamInfo{outputStreamSize, &kOutputStreamVtable,
                                    &kOutputStreamLifecycle, {nullptr}, nullptr, nullptr};
} // namespace

const GyTypeDescriptorLong kOutputStreamDescriptor{
    {GY_DESCRIPTOR_HEADER_TAG, 0},
    {GY_CATEGORY_AbstractClass, GY_TYPE_OutputStream, GY_TYPE_Object, -1, &kOutputStreamInfo,
     nullptr, nullptr, GY_VERSION(1, 1, 0), nullptr}};

} // namespace gy

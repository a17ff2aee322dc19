#include "runtime/stream/text_writer.h"

#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/stream/memory_streams.h"
#include "runtime/util/init_args.h"

namespace gy {

// LP64 layouts (docs/abi.md).
static_assert(sizeof(void*) != 8 || sizeof(GyTextWriterArgs) == 24);
static_assert(sizeof(void*) != 8 || sizeof(GyTextWriter) == 32);

namespace {

const GyObjectVtable kTextWriterVtable{
    .destroy = objectDestroy,
    .getType = typeOf<GY_TYPE_TextWriter>,
};

// The fixed MemoryOutputStream under a writer that is still storing, or null.
MemoryOutputStream* storingMemoryOutput(GyOutputStream* output) noexcept {
    if (output->vtable != &kMemoryOutputStreamVtable) return nullptr;
    auto* s = reinterpret_cast<MemoryOutputStream*>(output);
    return s->capacity == GY_MEMORY_STREAM_UNBOUNDED ? nullptr : s;
}

} // namespace

bool textWriterInitWithArgs(GyRuntimeContext* ctx, void* object, const void* args,
                            uint32_t size) noexcept {
    const auto* a = initArgs<GyTextWriterArgs>(ctx, args, size);
    if (!a) return false;
    if (!a->output || !a->codec) {
        setError(ctx, GY_ERROR_InvalidInitArguments);
        return false;
    }
    if (!objectInit(ctx, object)) return false;
    auto* w = static_cast<GyTextWriter*>(object);
    w->output = a->output;
    w->codec = a->codec;
    w->state.state = 0;
    w->state.replacement = a->replacement ? int32_t(a->replacement) : GY_DEFAULT_REPLACEMENT;
    return true;
}

bool initTextWriter(GyRuntimeContext* ctx, GyTextWriter* writer, GyOutputStream* output,
                    const GyCharsetCodec* codec, uint32_t replacement) noexcept {
    writer->vtable = &kTextWriterVtable;
    GyTextWriterArgs args{output, codec, replacement};
    return textWriterInitWithArgs(ctx, writer, &args, sizeof args);
}

void destroyTextWriterInPlace(GyRuntimeContext* ctx, GyTextWriter* writer) noexcept {
    static_cast<const GyObjectVtable*>(writer->vtable)->destroy(ctx, writer);
}

bool textWriteChar(GyRuntimeContext* ctx, GyTextWriter* writer, int32_t codePoint) noexcept {
    MemoryOutputStream* fixed = storingMemoryOutput(writer->output);
    uint32_t position = fixed ? fixed->position : 0;
    GyCodecStreamState state = writer->state;
    if (writer->codec->writeChar(ctx, writer->output, &writer->state, codePoint)) return true;
    if (!fixed || getError(ctx) != GY_ERROR_EndOfData) return false;
    // The buffer is full. Count the character again from where it began, with the state it
    // began with: a codec may have stored part of it (a byte-order mark) or settled its state
    // before the write that failed, and the count must cover exactly the whole text.
    clearError(ctx);
    fixed->position = position;
    writer->state = state;
    switchToCountOnly(fixed);
    return writer->codec->writeChar(ctx, writer->output, &writer->state, codePoint);
}

const GyTextWriterMethods kTextWriterMethods{
    .writeChar = textWriteChar,
};

namespace {
const GyClassLifecycle kTextWriterLifecycle{
    .init = nullptr,
    .copyInit = nullptr,
    .initWithArgs = textWriterInitWithArgs,
};
const GyClassInfo kTextWriterInfo{
    .instanceSize = instanceSize<GyTextWriter>,
    .vtable = &kTextWriterVtable,
    .lifecycle = &kTextWriterLifecycle,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};
} // namespace

const GyTypeDescriptorLong kTextWriterDescriptor = concreteClass(
    {.id = GY_TYPE_TextWriter, .base = GY_TYPE_Object, .version = GY_VERSION(2, 0, 0),
     .info = &kTextWriterInfo, .methods = &kTextWriterMethods});

} // namespace gy

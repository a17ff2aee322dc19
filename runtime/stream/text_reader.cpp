/*
 * Reads code points one at a time by handing the input stream, and a codec state kept in the
 * reader, to the codec. A reader is set up through the class's initialiser or in place by
 * initTextReader, and both run the same argument checks. Input and codec are borrowed and must
 * outlive the reader. Over memory of unknown length the first zero ends the text, and atEnd then
 * stops later calls from reading further.
 */
#include "runtime/stream/text_reader.h"

#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/stream/memory_streams.h"
#include "runtime/util/init_args.h"

namespace gy {

// LP64 layouts (docs/abi.md).
static_assert(sizeof(void*) != 8 || sizeof(GyTextReaderArgs) == 24);
static_assert(sizeof(void*) != 8 || sizeof(GyTextReader) == 40);

namespace {

// A text of unknown length: an unbounded MemoryInputStream, whose end is its first zero.
bool isUnboundedMemoryInput(const GyInputStream* input) noexcept {
    return input->vtable == &kMemoryInputStreamVtable &&
           reinterpret_cast<const MemoryInputStream*>(input)->size == GY_MEMORY_STREAM_UNBOUNDED;
}

const GyObjectVtable kTextReaderVtable{
    .destroy = objectDestroy,
    .getType = typeOf<GY_TYPE_TextReader>,
};

} // namespace

bool textReaderInitWithArgs(GyRuntimeContext* ctx, void* object, const void* args,
                            uint32_t size) noexcept {
    const auto* a = initArgs<GyTextReaderArgs>(ctx, args, size);
    if (!a) return false;
    if (!a->input || !a->codec) {
        setError(ctx, GY_ERROR_InvalidInitArguments);
        return false;
    }
    if (!objectInit(ctx, object)) return false;
    auto* r = static_cast<GyTextReader*>(object);
    r->input = a->input;
    // Settled once, at initialisation. For any other input a zero is an ordinary character and is
    // handed to the caller.
    r->endsAtNul = isUnboundedMemoryInput(a->input) ? 1 : 0;
    r->atEnd = 0;
    r->codec = a->codec;
    r->state.state = 0;
    r->state.replacement = a->replacement ? int32_t(a->replacement) : GY_DEFAULT_REPLACEMENT;
    return true;
}

bool initTextReader(GyRuntimeContext* ctx, GyTextReader* reader, GyInputStream* input,
                    const GyCharsetCodec* codec, uint32_t replacement) noexcept {
    // The initialiser called below does not set the table, so it is set here;
    // destroyTextReaderInPlace calls through it.
    reader->vtable = &kTextReaderVtable;
    GyTextReaderArgs args{input, codec, replacement};
    return textReaderInitWithArgs(ctx, reader, &args, sizeof args);
}

void destroyTextReaderInPlace(GyRuntimeContext* ctx, GyTextReader* reader) noexcept {
    static_cast<const GyObjectVtable*>(reader->vtable)->destroy(ctx, reader);
}

bool textReadChar(GyRuntimeContext* ctx, GyTextReader* reader, int32_t* codePoint) noexcept {
    // Past the zero that ends the text lie bytes that are not the caller's text.
    if (reader->atEnd) {
        setError(ctx, GY_ERROR_EndOfData);
        return false;
    }
    // Decoding goes to a local, so *codePoint keeps its old value when the read fails or meets the
    // closing zero.
    int32_t cp;
    if (!reader->codec->readChar(ctx, reader->input, &reader->state, &cp)) return false;
    // For the unbounded text 'A', 0 the first call gives 0x41, the second consumes the zero and
    // reports EndOfData, and a third reports EndOfData without touching the stream.
    if (cp == 0 && reader->endsAtNul) {
        reader->atEnd = 1;
        setError(ctx, GY_ERROR_EndOfData);
        return false;
    }
    *codePoint = cp;
    return true;
}

const GyTextReaderMethods kTextReaderMethods{
    .readChar = textReadChar,
};

namespace {
// Only the initialiser with arguments exists, since a reader cannot work without an input and a
// codec.
const GyClassLifecycle kTextReaderLifecycle{
    .init = nullptr,
    .copyInit = nullptr,
    .initWithArgs = textReaderInitWithArgs,
};
const GyClassInfo kTextReaderInfo{
    .instanceSize = instanceSize<GyTextReader>,
    .vtable = &kTextReaderVtable,
    .lifecycle = &kTextReaderLifecycle,
    .queryInterface = {nullptr},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};
} // namespace

const GyTypeDescriptorLong kTextReaderDescriptor = concreteClass(
    {.id = GY_TYPE_TextReader, .base = GY_TYPE_Object, .version = GY_VERSION(2, 0, 0),
     .info = &kTextReaderInfo, .methods = &kTextReaderMethods});

} // namespace gy

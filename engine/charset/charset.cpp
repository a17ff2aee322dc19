/*
 * Implements the charset object, a codec paired with a replacement character, and the context's
 * default charset. A charset is created for a named codec, or for UTF-8 when no name is given; its
 * codec isn't changed here afterwards, while the replacement character can be, through atomic
 * access. The default lives in the type's static data behind a lock, which charsetTypeInit sets up
 * and charsetTypeFini destroys. defaultCharset hands out a reference of its own, which the caller
 * gives back with releaseCharset. The method table at the end joins these functions with the
 * client text conversions.
 */
#include "engine/charset/charset.h"

#include "engine/charset/client_text.h"
#include "runtime/charset/charset_registry.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/handle_table.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "runtime/text/byte_buffer.h"
#include "runtime/util/atomic.h"
#include "runtime/util/lock_guard.h"

namespace gy {

// LP64 layouts (docs/abi.md).
static_assert(sizeof(void*) != 8 || sizeof(GyCharset) == 32);
static_assert(sizeof(void*) != 8 || sizeof(GyCharsetMethods) == 72);
static_assert(sizeof(void*) != 8 || sizeof(GyCharsetApi) == 40);

namespace {

// Type-static data: the context's default Charset, held by a strong reference. The lock makes
// reading the pointer and taking a reference on it one step, so that a concurrent replacement
// cannot drop the last reference in between.
struct CharsetStatic {
    const void* table;
    GyCharset* defaultCharset;
    GyLock lock;
};
static_assert(sizeof(void*) != 8 || sizeof(CharsetStatic) == 56);

// Asks for the descriptor first, so a context without the Charset type gets null before getType is
// tried. Callers have to handle null.
CharsetStatic* charsetStatic(GyRuntimeContext* ctx) noexcept {
    if (!descriptorOf(ctx, GY_TYPEID_Charset)) return nullptr;
    GyType* type = getType(ctx, GY_TYPEID_Charset);
    return type ? typeStatic<CharsetStatic>(type) : nullptr;
}

bool initCharsetFields(GyRuntimeContext* ctx, GyCharset* charset,
                       const GyCharsetCodec* codec) noexcept {
    if (!sharedObjectInit(ctx, charset)) return false;
    charset->replacement = GY_DEFAULT_REPLACEMENT;
    charset->codec = codec;
    return true;
}

// Used both for creation without arguments and for a null name. A missing UTF-8 codec is reported
// as a wrong state, not as a bad argument.
bool charsetInit(GyRuntimeContext* ctx, void* object) noexcept {
    const GyCharsetCodec* codec = codecById(ctx, GY_CODEC_Utf8);
    if (!codec) {
        setError(ctx, GY_ERROR_InvalidState);
        return false;
    }
    return initCharsetFields(ctx, static_cast<GyCharset*>(object), codec);
}

// The argument pointer is the name text itself; its size is that of a name pointer.
bool charsetInitWithArgs(GyRuntimeContext* ctx, void* object, const void* args,
                         uint32_t size) noexcept {
    // The size is a fixed value that marks the argument as a name; it doesn't grow with the length
    // of the text.
    if (size != GY_CHARSET_NAME_SIZE) {
        setError(ctx, GY_ERROR_InvalidValueSize);
        return false;
    }
    const auto* name = static_cast<const char*>(args);
    if (!name) return charsetInit(ctx, object);
    if (!isReadable(ctx, name, 1)) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return false;
    }
    const GyCharsetCodec* codec = codecByName(ctx, name);
    if (!codec) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    return initCharsetFields(ctx, static_cast<GyCharset*>(object), codec);
}

const void* charsetQueryInterface(GyRuntimeContext*, int32_t interfaceId) noexcept {
    return interfaceId == GY_INTERFACEID_CharsetApi ? &kCharsetMethods : nullptr;
}

// Leaves the default empty; it exists only after setDefaultCharset or installNewDefaultCharset has
// been called.
bool charsetTypeInit(GyRuntimeContext* ctx, GyType* type) noexcept {
    CharsetStatic* st = typeStatic<CharsetStatic>(type);
    st->defaultCharset = nullptr;
    if (!threads(ctx)->initLock(&st->lock)) {
        setError(ctx, GY_ERROR_OutOfMemory);
        return false;
    }
    return true;
}

// At context teardown: every handle is closed by now, so nothing else can reach the default.
void charsetTypeFini(GyRuntimeContext* ctx, GyType* type) noexcept {
    CharsetStatic* st = typeStatic<CharsetStatic>(type);
    GyCharset* old = st->defaultCharset;
    st->defaultCharset = nullptr;
    // Dropped before the lock is destroyed and after the field is cleared, so a destructor that
    // runs here finds no default any more.
    if (old) dropStrongRef(ctx, old);
    threads(ctx)->destroyLock(&st->lock);
}

// The shared object's own destroy is enough, as a charset only points to its codec and doesn't
// free it.
const GyObjectVtable kCharsetVtable{
    .destroy = sharedObjectDestroy,
    .getType = typeOf<GY_TYPEID_Charset>,
};
const GyClassLifecycle kCharsetLifecycle{
    .init = charsetInit,
    .copyInit = nullptr,
    .initWithArgs = charsetInitWithArgs,
};
const GyClassInfo kCharsetInfo{
    .instanceSize = instanceSize<GyCharset>,
    .vtable = &kCharsetVtable,
    .lifecycle = &kCharsetLifecycle,
    .queryInterface = {charsetQueryInterface},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};
// dataSize reserves room for CharsetStatic in the type, which init then fills and fini clears.
const GyTypeHooks kCharsetHooks{
    .dataSize = typeDataSize<CharsetStatic>,
    .init = charsetTypeInit,
    .fini = charsetTypeFini,
    .findTypeProperty = nullptr,
    .allocator = nullptr,
};

} // namespace

bool isCharset(GyRuntimeContext* ctx, const void* object) noexcept {
    if (!object) return false;
    GyType* type = typeOf<GY_TYPEID_Charset>(ctx);
    return type && isInstance(ctx, const_cast<void*>(object), type);
}

bool hasCharsetType(GyRuntimeContext* ctx) noexcept {
    return descriptorOf(ctx, GY_TYPEID_Charset) != nullptr;
}

// Loaded atomically because setReplacementCharacter may store a new value from another thread at
// the same time.
uint32_t charsetReplacement(const GyCharset* charset) noexcept {
    return atomicLoad(&charset->replacement);
}

uint32_t getReplacementCharacter(GyRuntimeContext*, const GyCharset* charset) noexcept {
    return charsetReplacement(charset);
}

bool setReplacementCharacter(GyRuntimeContext* ctx, GyCharset* charset,
                             uint32_t codePoint) noexcept {
    uint32_t current = charsetReplacement(charset);
    // More than a shortcut: the test below recognises a substituted character by its differing
    // from the candidate, which works only if the current replacement isn't the candidate itself.
    if (codePoint == current) return true;
    // Write the candidate into a small scratch buffer and read it back: a value the codec
    // cannot hold comes back as something else. Every codec fits one character, with its
    // byte-order mark, in far fewer than 20 bytes.
    uint8_t scratch[20];
    GyByteBuffer buffer = byteBufferFixed(scratch, sizeof scratch);
    const GyCharsetCodec* codec = charset->codec;
    GyCodecCursor cursor;
    codec->init(ctx, &buffer, &cursor);
    // Gives the codec the current replacement to fall back on. If that is 0x3F and the codec can't
    // hold 0x20AC, the buffer receives 0x3F, which decodes to something other than the candidate,
    // and the change is refused.
    cursor.replacement = int32_t(current);
    int32_t candidate = int32_t(codePoint);
    // The same cursor serves as start and end, so the replaced range is empty and the call inserts
    // one character.
    if (!codec->replace(ctx, &buffer, &cursor, &cursor, &candidate, 1)) return false;
    // Decode with the byte order the write chose, skipping the mark UTF-16 and UTF-32 put
    // before the first character of an empty buffer.
    GyCodecCursor read = cursor;
    // Only the position goes back to the start; the rest of the cursor keeps the state the write
    // left in it.
    read.position = 0;
    int32_t decoded = buffer.length > 0 ? codec->next(ctx, &buffer, &read) : -1;
    // A mark is skipped only if more bytes follow it. When 0xFEFF is itself the candidate and the
    // codec wrote no mark, it is the last character and stays as the decoded value.
    if (decoded == 0xFEFF && read.position < buffer.length)
        decoded = codec->next(ctx, &buffer, &read);
    if (decoded != candidate) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    atomicStore(&charset->replacement, codePoint);
    return true;
}

// Returns the default with an added reference, or null. With required set, a missing default is an
// InvalidHandle error; without it, null is an ordinary answer.
GyCharset* defaultCharset(GyRuntimeContext* ctx, bool required) noexcept {
    CharsetStatic* st = charsetStatic(ctx);
    GyCharset* found = nullptr;
    bool limited = false;
    if (st) {
        LockGuard lock(ctx, &st->lock);
        found = st->defaultCharset;
        if (found && !addStrongRef(ctx, found)) {
            found = nullptr;
            // Records that a default exists but couldn't be referenced, so that failure isn't
            // reported as a missing default.
            limited = true;
        }
    }
    if (!found && required && !limited) setError(ctx, GY_ERROR_InvalidHandle);
    return found;
}

bool setDefaultCharset(GyRuntimeContext* ctx, GyCharset* charset) noexcept {
    CharsetStatic* st = charsetStatic(ctx);
    if (!st) {
        if (!charset) return true; // no Charset type: there is no default to clear
        if (!getError(ctx)) setError(ctx, GY_ERROR_NoSuchType);
        return false;
    }
    // Taken before the lock and before the old default is dropped. A failure leaves the old
    // default in place, and setting the same charset again can't free it in between.
    if (charset && !addStrongRef(ctx, charset)) return false;
    GyCharset* old;
    {
        LockGuard lock(ctx, &st->lock);
        old = st->defaultCharset;
        st->defaultCharset = charset;
    }
    // Outside the lock: the last reference runs the destructor.
    if (old) dropStrongRef(ctx, old);
    return true;
}

bool installNewDefaultCharset(GyRuntimeContext* ctx) noexcept {
    GyType* type = typeOf<GY_TYPEID_Charset>(ctx);
    if (!type) {
        if (!getError(ctx)) setError(ctx, GY_ERROR_NoSuchType);
        return false;
    }
    auto* charset = static_cast<GyCharset*>(createObject(ctx, type));
    if (!charset) return false;
    if (!setDefaultCharset(ctx, charset)) {
        // The new charset never became the default and nobody else has seen it, so it is destroyed
        // directly.
        destroyObject(ctx, charset);
        return false;
    }
    return true;
}

// A zero handle stands for the default charset, and it is an error if there is none. Any other
// handle must name a charset.
GyCharset* resolveCharset(GyRuntimeContext* ctx, GyHandleValue handle) noexcept {
    if (!handle) return defaultCharset(ctx, true);
    void* object = pinHandleObject(ctx, handle);
    if (!object) return nullptr;
    if (!isCharset(ctx, object)) {
        // The caller gets null and couldn't undo the pin, so it is released here.
        unpinObject(ctx, object);
        setError(ctx, GY_ERROR_InvalidObjectType);
        return nullptr;
    }
    return static_cast<GyCharset*>(object);
}

// Accepts null, so the result of a failed lookup can be passed in without a test.
void releaseCharset(GyRuntimeContext* ctx, const GyCharset* charset) noexcept {
    if (charset) dropStrongRef(ctx, const_cast<GyCharset*>(charset));
}

const GyCharsetMethods kCharsetMethods{
    .getReplacementCharacter = getReplacementCharacter,
    .setReplacementCharacter = setReplacementCharacter,
    .transcode = transcodeClientText,
    .defaultCharset = defaultCharset,
    .setDefaultCharset = setDefaultCharset,
    .newStringFromClientText = newStringFromClientText,
    .stringToClientText = stringToClientText,
    .clientTextToBytes = clientTextToBytes,
    .bytesToClientText = bytesToClientText,
};

const GyTypeDescriptorLong kCharsetDescriptor = concreteClass(
    {.id = GY_TYPEID_Charset, .base = GY_TYPE_SharedObject, .version = GY_VERSION(2, 0, 0),
     .info = &kCharsetInfo, .methods = &kCharsetMethods, .hooks = &kCharsetHooks});

const GyTypeDescriptorLong kCharsetApiDescriptor = publicInterface(
    {.id = GY_INTERFACEID_CharsetApi, .version = GY_VERSION(2, 0, 0), .functions = &kCharsetApi});

} // namespace gy

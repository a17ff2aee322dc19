/*
 * Holds the fixed list of built-in type descriptors and puts it to use in two ways. One path
 * writes operation tables straight from the static descriptors into the context's service slots,
 * needing no registered type. The other walks the list in its written order and hands each entry
 * to a callback, stopping at the first refusal. Nothing here is stored between calls or undone
 * after a refusal, so a caller that registers types must itself unregister those already accepted.
 */
#include "runtime/core/core_types.h"

#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/object/handle_table.h"
#include "runtime/object/iterator.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "runtime/stream/byte_stream.h"
#include "runtime/stream/callback_streams.h"
#include "runtime/stream/chunk_streams.h"
#include "runtime/stream/counting_stream.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/memory_byte_stream.h"
#include "runtime/stream/memory_streams.h"
#include "runtime/stream/object_reader_writer.h"
#include "runtime/stream/output_stream.h"
#include "runtime/stream/swapping_streams.h"
#include "runtime/stream/text_reader.h"
#include "runtime/stream/text_writer.h"
#include "runtime/charset/charset_registry.h"
#include "runtime/text/string.h"
#include "runtime/services/clock_service.h"
#include "runtime/services/crypto_service.h"
#include "runtime/services/hash_service.h"
#include "runtime/services/math_service.h"
#include "runtime/services/text_service.h"
#include "runtime/services/thread_service.h"
#include "runtime/alphabet/alphabet.h"
#include "runtime/filter/character_filter.h"
#include "runtime/collections/hash_map.h"
#include "runtime/collections/packed_int_array.h"
#include "runtime/collections/string_map.h"
#include "runtime/collections/ternary_tree_map.h"
#include "runtime/core/thread_slot_table.h"
#include "runtime/core/type_registry.h"

namespace gy {

namespace {

// In registration order; the list grows as the runtime's types are built.
const void* const kCoreTypes[] = {
    &kContextServicesDescriptor,
    &kTypeRegistryDescriptor,
    &kObjectDescriptor,
    &kSharedObjectDescriptor,
    &kHandleTableDescriptor,
    &kInputStreamDescriptor,
    &kOutputStreamDescriptor,
    &kObjectReaderDescriptor,
    &kObjectWriterDescriptor,
    &kSerializableDescriptor,
    &kCallbackInputStreamDescriptor,
    &kCallbackOutputStreamDescriptor,
    &kMemoryInputStreamDescriptor,
    &kMemoryOutputStreamDescriptor,
    &kSwappingInputStreamDescriptor,
    &kSwappingOutputStreamDescriptor,
    &kChunkReaderDescriptor,
    &kChunkWriterDescriptor,
    &kTextReaderDescriptor,
    &kTextWriterDescriptor,
    &kByteStreamDescriptor,
    &kMemoryByteStreamDescriptor,
    &kCountingOutputStreamDescriptor,
    &kThreadServiceDescriptor,
    &kClockServiceDescriptor,
    &kStringDescriptor,
    &kCharsetRegistryDescriptor,
    &kStringMapDescriptor,
    &kTernaryTreeMapDescriptor,
    &kHashMapDescriptor,
    &kAlphabetDescriptor,
    &kEditableAlphabetDescriptor,
    &kCompactAlphabetDescriptor,
    &kCharacterFilterDescriptor,
    &kEditableCharacterFilterDescriptor,
    &kCompactCharacterFilterDescriptor,
    &kIteratorDescriptor,
    &kCryptoServiceDescriptor,
    &kMathServiceDescriptor,
    &kThreadSlotTableDescriptor,
    &kTextServiceDescriptor,
    &kPackedIntArrayDescriptor,
    &kHashServiceDescriptor,
    &kMarkerInterfaceDescriptor,
};

// Types whose table fills a service slot, in slot order (null: not built yet).
const void* const kServiceSlotTypes[GY_SERVICE_SLOT_COUNT] = {
    &kContextServicesDescriptor, // 0
    &kTypeRegistryDescriptor,    // 1
    &kObjectDescriptor,          // 3
    &kHandleTableDescriptor,     // 5
    &kSharedObjectDescriptor,    // 4
    &kThreadServiceDescriptor,   // 56
    &kClockServiceDescriptor,    // 57
    &kMathServiceDescriptor,     // 12
    &kTextServiceDescriptor,     // 55
};

} // namespace

// Works from the descriptors' static tables alone, without a registry lookup or type
// initialisation, so it can run before the types are registered. It overwrites each slot, whatever
// was there before.
void fillServiceSlots(GyRuntimeContext* ctx) noexcept {
    for (int i = 0; i < GY_SERVICE_SLOT_COUNT; ++i) {
        const void* table = nullptr;
        // A null entry, which an initialiser shorter than the slot count also yields, leaves its
        // slot null instead of keeping an old value.
        if (kServiceSlotTypes[i]) {
            // Entries are untyped and may be long-form, so the core has to be located behind the
            // header before its category can be read.
            const GyTypeDescriptor* core = descriptorCore(kServiceSlotTypes[i]);
            // An interface's function table, a class's method table.
            table = (core->category & GY_CATEGORY_CLASS_BIT) ? core->b : core->a;
        }
        ctx->services[i] = table;
    }
}

// The visitor gets the bare core, from which it cannot get back to the header or tell whether
// there is one.
bool forEachCoreType(GyRuntimeContext* ctx, CoreTypeVisit visit) noexcept {
    for (const void* d : kCoreTypes)
        if (!visit(ctx, descriptorCore(d))) return false;
    return true;
}

// Passes the descriptor as listed, header included, unlike forEachCoreType. registerType looks for
// the header tag in the first word: given only the core it would record a short-form type, and the
// type's dependencies would then be ignored.
bool registerCoreTypes(GyRuntimeContext* ctx, RegisterTypeFn callback, void* argument) noexcept {
    // The argument is handed through untouched.
    for (const void* d : kCoreTypes)
        if (!callback(ctx, d, argument)) return false;
    return true;
}

} // namespace gy

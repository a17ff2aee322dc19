#include "engine/registration_lists.h"

#include "engine/archive/object_archive.h"
#include "engine/charset/charset.h"
#include "engine/engine.h"
#include "engine/history/history_group.h"
#include "engine/layer_type_lists.h"
#include "engine/history/undo_history.h"
#include "engine/ink/flat_ink.h"
#include "engine/ink/ink_api.h"
#include "engine/ink/input.h"
#include "engine/ink/input_consumer.h"
#include "engine/ink/stored_input.h"
#include "engine/ink/structured_input.h"
#include "engine/ink/weighted_character_list.h"
#include "engine/iterator/iterator_api.h"
#include "engine/print/printer_api.h"
#include "engine/task/task_interfaces.h"
#include "engine/user/user_object.h"
#include "runtime/collections/intern_table.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/list_iterator.h"
#include "runtime/print/text_printer.h"
#include "runtime/value/value_converter.h"

namespace gy {

namespace {

// Each list ends with a null entry; ids in the comments give the order each list is to have.

// Public engine types: 29, 31, 101-111, 150-153, 164, 165, 52, 53, 154, 159-162, 155-158,
// 163, 30, 166, 112, 113, 167-169, 61-63.
const void* const kPublicEngineTypes[] = {
    &kEngineTypeDescriptor,
    &kInputConsumerDescriptor, // 31
    &kCharsetDescriptor,
    &kInputDescriptor,                    // 102
    &kInkDescriptor,                      // 103
    &kFloatInkDescriptor,                 // 104
    &kIntInkDescriptor,                   // 105
    &kShortInkDescriptor,                 // 106
    &kStructuredInputDescriptor,          // 107
    &kFloatStructuredInputDescriptor,     // 108
    &kIntStructuredInputDescriptor,       // 109
    &kShortStructuredInputDescriptor,     // 110
    &kWeightedCharacterListDescriptor,    // 111
    &kIteratorApiDescriptor,              // 150
    &kCharsetApiDescriptor,               // 151
    &kObjectListApiDescriptor,            // 152
    &kRunnableApiDescriptor,              // 153
    &kTaskApiDescriptor,                  // 164
    &kStoredInputApiDescriptor,           // 165
    &kStoredInputDescriptor,              // 52
    &kObjectArchiveDescriptor,            // 53
    &kInputApiDescriptor,                 // 154
    &kStructuredInputApiDescriptor,       // 159
    &kFloatStructuredInputApiDescriptor,  // 160
    &kIntStructuredInputApiDescriptor,    // 161
    &kShortStructuredInputApiDescriptor,  // 162
    &kInkApiDescriptor,                   // 155
    &kFloatInkApiDescriptor,              // 156
    &kIntInkApiDescriptor,                // 157
    &kShortInkApiDescriptor,              // 158
    &kInputConsumerApiDescriptor,         // 163
    &kInputContentSinkDescriptor,         // 30
    &kWeightedCharacterListApiDescriptor, // 166
    &kUndoHistoryDescriptor,         // 112
    &kUserObjectDescriptor,          // 113
    &kUndoHistoryApiDescriptor,      // 167
    &kHistoryProviderApiDescriptor,  // 168
    &kUserObjectApiDescriptor,       // 169
    &kHistoryGroupDescriptor,        // 61
    &kInternTableDescriptor,         // 62
    &kHistoryObserverDescriptor,     // 63
    nullptr,
};
// Storage, printing and media-handler types: 200-206, 210-216, 220-228 (the storage layer's
// list gives 200, 201, 210, 211 and 220, the parsing slot 221 and 222).
const void* const kStorageTypes[] = {
    &kListIteratorDescriptor,      // 204
    &kTextPrinterDescriptor,       // 205
    &kStringPrinterDescriptor,     // 206
    &kListIteratorApiDescriptor,   // 214
    &kTextPrinterApiDescriptor,    // 215
    &kStringPrinterApiDescriptor,  // 216
    &kPrintableDescriptor,         // 224
    &kValueConverterDescriptor,    // 228
    nullptr,
};
// JSON types 3000-3009, the XML, document-model and query types 3020-3022, 3030-3034,
// 3040-3052, 3054, 3055, 3053, and the configuration types 256, 257, 260, 261, 264-266 come
// from their layers' slots.

// One piece of the registration order: an engine list, or a higher layer's slot.
struct ListPiece {
    const void* const* list;
    LayerTypeList slot;
};
constexpr LayerTypeList kNoSlot = LayerTypeList::Count;

const ListPiece kTypeLists[] = {
    {kPublicEngineTypes, kNoSlot},
    {kStorageTypes, kNoSlot},
    {kStorageLayerTypes, kNoSlot},
    {nullptr, LayerTypeList::Parsing},
    {nullptr, LayerTypeList::Json},
    {nullptr, LayerTypeList::Documents},
    {nullptr, LayerTypeList::Configuration},
};

constinit const void* const* gLayerLists[static_cast<uint32_t>(LayerTypeList::Count)] = {};

bool registerList(GyRuntimeContext* ctx, const void* const* list, GyRegisterTypeCallback callback,
                  void* argument) noexcept {
    for (; *list; ++list)
        if (!callback(ctx, *list, argument)) return false;
    return true;
}

} // namespace

bool registerTypeCallback(GyRuntimeContext* ctx, const void* descriptor, void*) noexcept {
    if (!descriptor) return false;
    if (descriptorCore(descriptor)->typeId == GY_TYPE_Engine) return true;
    return registerType(ctx, descriptor);
}

bool unregisterTypeCallback(GyRuntimeContext* ctx, const void* descriptor, void*) noexcept {
    if (descriptor && descriptorCore(descriptor)->typeId != GY_TYPE_Engine)
        unregisterType(ctx, descriptor);
    return true;
}

bool registerPublicTypes(GyRuntimeContext* ctx, GyRegisterTypeCallback callback,
                         void* argument) noexcept {
    if (!ctx || !callback) return false;
    return registerList(ctx, kPublicEngineTypes, callback, argument);
}

bool registerEngineTypeLists(GyRuntimeContext* ctx, GyRegisterTypeCallback callback,
                             void* argument) noexcept {
    for (const ListPiece& piece : kTypeLists) {
        const void* const* list = piece.slot == kNoSlot ? piece.list : layerTypeList(piece.slot);
        if (list && !registerList(ctx, list, callback, argument)) return false;
    }
    return true;
}

const void* const* installLayerTypeList(LayerTypeList slot, const void* const* list) noexcept {
    if (slot < LayerTypeList::Count) gLayerLists[static_cast<uint32_t>(slot)] = list;
    return list;
}

const void* const* layerTypeList(LayerTypeList slot) noexcept {
    return slot < LayerTypeList::Count ? gLayerLists[static_cast<uint32_t>(slot)] : nullptr;
}

} // namespace gy

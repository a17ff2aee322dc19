// The registry keeps every chain node in `nodes` as well as in its chain, so that destroying the
// registry frees them without walking the maps, and a failed registration undoes exactly the
// nodes it made (the last ones).
#include <cstring>

#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/handle_table.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "runtime/services/text_service.h"
#include "runtime/text/byte_buffer.h"
#include "storage/media/media_handler.h"
#include "storage/paths/file_path.h"
#include "storage/vfs/file_system.h"

namespace gy {

namespace {

// Data kept with the registry's type, sized by registryDataSize and reached through typeStatic.
// The type's init hook clears `registry` and leaves `table` alone.
struct RegistryStatic {
    const void* table;
    GyMediaHandlerRegistry* registry; // the context's registry, published once
};

GyMediaHandlerRegistry* registryOf(void* object) noexcept {
    return static_cast<GyMediaHandlerRegistry*>(object);
}

// Compares handler addresses, so two objects of one class count as two handlers.
bool chainHolds(const GyHandlerNode* node, const GyMediaHandler* handler) noexcept {
    for (; node; node = node->next)
        if (node->handler == handler) return true;
    return false;
}

// Appends the handler to the chain under key unless it is there already.
bool fileUnder(GyRuntimeContext* ctx, GyMediaHandlerRegistry* r, HashMap* map, const void* key,
               uint32_t length, GyMediaHandler* handler) noexcept {
    const auto* bytes = static_cast<const uint8_t*>(key);
    bool created = false;
    // `created` tells a new key from one that was there before, which the failure path below
    // needs.
    HashMapEntry* entry = hashMapInsertBytes(ctx, map, bytes, length, &created);
    if (!entry) return false;
    auto* head = static_cast<GyHandlerNode*>(entry->value);
    // A repeat is a success without a new node. A handler listing ".jpg,.JPG" is filed once, as
    // both become the same lower-case name, and one whose object type is -1 is filed once under
    // -1.
    if (chainHolds(head, handler)) return true;
    GyHandlerNode* node = nullptr;
    // Room in `nodes` is made before the node is allocated, so that storing the node further down
    // cannot fail and leave it without an owner.
    if (reservePointers(ctx, &r->nodes, r->nodes.count + 1))
        node = static_cast<GyHandlerNode*>(contextAlloc(ctx, 1, sizeof(GyHandlerNode)));
    if (!node) {
        setError(ctx, GY_ERROR_OutOfMemory);
        // A key made by this call would stay behind with an empty chain. An older key is left
        // alone, since its chain belongs to other handlers.
        if (created) hashMapRemoveBytes(ctx, map, bytes, length);
        return false;
    }
    node->handler = handler;
    node->next = nullptr;
    r->nodes.items[r->nodes.count++] = node;
    if (!head) {
        entry->value = node;
        return true;
    }
    while (head->next) head = head->next;
    // New nodes go to the end, so a chain keeps registration order and its first node is the
    // handler registered earliest under that key.
    head->next = node;
    return true;
}

// Takes node out of whichever chain of map holds it, dropping a key left empty.
void unlinkFrom(GyRuntimeContext* ctx, HashMap* map, const void* key, uint32_t length,
                const GyHandlerNode* node) noexcept {
    const auto* bytes = static_cast<const uint8_t*>(key);
    HashMapEntry* entry = hashMapFindBytes(map, bytes, length);
    if (!entry) return;
    // The link starts at the entry's value and moves on to each node's next, so taking out the
    // first node needs no case of its own.
    auto** link = reinterpret_cast<GyHandlerNode**>(&entry->value);
    while (*link && *link != node) link = &(*link)->next;
    // The node is not in this chain. undoFiling counts on that being harmless, because it tries
    // each node under every key.
    if (!*link) return;
    *link = node->next;
    if (!entry->value) hashMapRemoveBytes(ctx, map, bytes, length);
}

// The keys a registration files under, in filing order: object type, -1, media type, extensions.
struct Filing {
    GyRuntimeContext* ctx;
    GyMediaHandlerRegistry* r;
    GyMediaHandler* handler;
    // The count of `nodes` before filing began; nodes at this index and above belong to this
    // registration.
    uint32_t firstNode;
    bool ok = true;
};

const GyInternTableVtable* internOf(GyMediaHandlerRegistry* r) noexcept {
    return static_cast<const GyInternTableVtable*>(r->names->vtable);
}

// The interned lower-case copy of a name, made when `add`; null when the name is too long, or
// absent and not to be added.
const char* internedName(GyRuntimeContext* ctx, GyMediaHandlerRegistry* r, const char* begin,
                         size_t length, bool add) noexcept {
    char lower[kMediaNameLimit];
    // One byte of the buffer is kept back, so the longest name accepted has kMediaNameLimit - 1
    // bytes.
    if (length >= kMediaNameLimit) return nullptr;
    if (asciiToLower(ctx, begin, begin + length, lower, sizeof lower) < 0) return nullptr;
    // A lookup must not intern: otherwise each unknown media type or extension asked about would
    // stay in the table.
    if (!add) return internOf(r)->find(ctx, r->names, lower, lower + length);
    uint8_t created = 0;
    return internOf(r)->intern(ctx, r->names, lower, lower + length, &created);
}

// Chains are filed under the interned copy's address: equal names share one copy.
bool fileName(Filing& f, const char* begin, size_t length) noexcept {
    const char* name = internedName(f.ctx, f.r, begin, length, true);
    // The key is the pointer's own bytes, not the characters. That works because lookups go
    // through internedName too and get the same address for the same lower-case name.
    return name && fileUnder(f.ctx, f.r, f.r->nameMap, &name, sizeof name, f.handler);
}

bool isBlank(char c) noexcept { return c == ' ' || (c >= 9 && c <= 13); }

// Splits a comma-separated list, dropping blanks before a name but not after it. ".jpg, .jpeg"
// files ".jpg" and ".jpeg", while ".jpg ,.jpeg" files ".jpg " with its blank. Names keep their
// full stop, which findChainForFile needs, as filePathExtension returns it too.
bool fileExtensions(Filing& f, const char* list) noexcept {
    if (!list) return true;
    const char* p = list;
    for (;;) {
        while (isBlank(*p)) ++p;
        const char* end = p;
        while (*end && *end != ',') ++end;
        // Empty entries, as in ".a,,.b", are passed over. The first name that cannot be filed ends
        // the walk, and registerMediaHandler then undoes the earlier ones.
        if (end > p && !fileName(f, p, static_cast<size_t>(end - p))) return false;
        if (!*end) return true;
        p = end + 1;
    }
}

// Undoes the nodes made since firstNode, newest first, in every map.
void undoFiling(Filing& f, const GyMediaHandlerInfo* info, int32_t objectType) noexcept {
    GyMediaHandlerRegistry* r = f.r;
    // Each node sits in exactly one chain, but which one is not recorded, so every key this
    // registration could have used is tried. Handlers filed before keep their nodes, as those lie
    // below firstNode.
    while (r->nodes.count > f.firstNode) {
        auto* node = static_cast<GyHandlerNode*>(r->nodes.items[--r->nodes.count]);
        const int32_t types[] = {objectType, -1};
        for (int32_t t : types) unlinkFrom(f.ctx, r->typeMap, &t, sizeof t, node);
        // The name chains: the media type and every extension.
        auto unlinkName = [&](const char* begin, size_t length) {
            // Looked up without adding, so undoing never grows the intern table. A name that
            // filing did not reach may be absent and is skipped.
            const char* name = internedName(f.ctx, r, begin, length, false);
            if (name) unlinkFrom(f.ctx, r->nameMap, &name, sizeof name, node);
        };
        unlinkName(info->mediaType, std::strlen(info->mediaType));
        // Splits the list the same way as fileExtensions; if the two came to differ, a freed node
        // could stay linked in a chain.
        for (const char* p = info->extensions; p && *p;) {
            while (isBlank(*p)) ++p;
            const char* end = p;
            while (*end && *end != ',') ++end;
            if (end > p) unlinkName(p, static_cast<size_t>(end - p));
            p = *end ? end + 1 : end;
        }
        // Freed only after it has been taken out of its chain.
        contextFree(f.ctx, node);
    }
}

// Answers false, ending the walk, only when memory ran out.
bool autoRegister(GyRuntimeContext* ctx, GyType* type, void* argument) noexcept {
    auto* r = static_cast<GyMediaHandlerRegistry*>(argument);
    const GyClassLifecycle* lifecycle = typeLifecycle(ctx, type);
    // A class without a plain init cannot be made without arguments, so it is passed over and the
    // walk goes on.
    if (!lifecycle || !lifecycle->init) return true;
    // One class that cannot be made or filed is left out; the code stays recorded and the
    // other classes still register. Running out of memory is no fault of the class: a registry
    // made then would lack handlers for the rest of the context's life, so it is not made.
    StepCode step(ctx);
    // Held while it registers, so that a failed registration's release does not end it early;
    // afterwards the registry keeps the only reference, or our release ends it.
    void* handler = adopt(ctx, createObject(ctx, type));
    if (!handler) return !step.outOfMemory();
    bool filed = registerMediaHandler(ctx, r, static_cast<GyMediaHandler*>(handler));
    release(ctx, handler);
    return filed || !step.outOfMemory();
}

// Also cleans up after a failed registryInitWithArgs, so each member that may be null is tested
// first.
void registryDestroy(GyRuntimeContext* ctx, void* object) noexcept {
    GyMediaHandlerRegistry* r = registryOf(object);
    if (r->fileSystem) release(ctx, r->fileSystem);
    r->fileSystem = nullptr;
    // Gives back the one reference per entry that registerMediaHandler took, newest first. A
    // handler registered twice has two entries and is released twice.
    for (uint32_t i = r->handlers.count; i-- > 0;) release(ctx, r->handlers.items[i]);
    contextFree(ctx, r->handlers.items);
    r->handlers = {};
    // Chains are not followed here: `nodes` lists every node of both maps once.
    for (uint32_t i = 0; i < r->nodes.count; ++i) contextFree(ctx, r->nodes.items[i]);
    contextFree(ctx, r->nodes.items);
    r->nodes = {};
    if (r->typeMap) destroyObject(ctx, r->typeMap);
    if (r->nameMap) destroyObject(ctx, r->nameMap);
    r->typeMap = r->nameMap = nullptr;
    // The intern table goes after nameMap, whose keys are addresses of the table's copies.
    if (r->names) release(ctx, r->names);
    r->names = nullptr;
    // Comes last because the members above are read from the object itself.
    sharedObjectDestroy(ctx, object);
}

HashMap* newMap(GyRuntimeContext* ctx) noexcept {
    GyType* type = getType(ctx, GY_TYPE_HashMap);
    return type ? static_cast<HashMap*>(createObject(ctx, type)) : nullptr;
}

// Takes two argument structures and tells them apart by size alone, so their sizes must stay
// different. The form with a handle always registers the handler classes; the form with an object
// lets the caller choose.
bool registryInitWithArgs(GyRuntimeContext* ctx, void* object, const void* args,
                          uint32_t size) noexcept {
    GyFileSystem* fs = nullptr;
    bool automatic = true;
    if (args && size == sizeof(GyMediaHandlerRegistryHandleArgs)) {
        const auto* a = static_cast<const GyMediaHandlerRegistryHandleArgs*>(args);
        void* named = handleObject(ctx, reinterpret_cast<GyHandleValue>(a->fileSystem));
        if (!named) return false;
        // A handle can name any kind of object, so the class is checked before the cast.
        if (!isFileSystem(ctx, named)) {
            setError(ctx, GY_ERROR_InvalidObjectType);
            return false;
        }
        fs = static_cast<GyFileSystem*>(named);
    } else if (args && size == sizeof(GyMediaHandlerRegistryObjectArgs)) {
        const auto* a = static_cast<const GyMediaHandlerRegistryObjectArgs*>(args);
        fs = a->fileSystem;
        automatic = a->autoRegister != 0;
    } else {
        setError(ctx, GY_ERROR_InvalidInitArguments);
        return false;
    }
    if (!fs) {
        setError(ctx, GY_ERROR_InvalidInitArguments);
        return false;
    }
    // The arguments are settled before this step, so the failures above leave nothing to clean up.
    if (!sharedObjectInit(ctx, object)) return false;
    GyMediaHandlerRegistry* r = registryOf(object);
    // The registry takes its own reference, which is why getMediaRegistry can release its own
    // after creation.
    r->fileSystem = static_cast<GyFileSystem*>(acquire(ctx, fs));
    r->handlers = {};
    r->nodes = {};
    r->names = nullptr;
    GyType* tableType = getType(ctx, GY_TYPE_InternTable);
    void* table = tableType ? createObject(ctx, tableType) : nullptr;
    r->names = static_cast<GyInternTable*>(table ? adopt(ctx, table) : nullptr);
    r->typeMap = newMap(ctx);
    r->nameMap = newMap(ctx);
    r->longestSignature = 0;
    // One test covers all the parts at once, since registryDestroy copes with whichever are
    // missing.
    if (!r->fileSystem || !r->names || !r->typeMap || !r->nameMap) {
        registryDestroy(ctx, object);
        return false;
    }
    // Runs last, because registering needs the maps and the intern table in place.
    if (automatic) {
        StepCode step(ctx);
        // The walk also stops at a handler class whose type cannot be initialised; the
        // classes before it stay registered unless memory ran out.
        if (!enumerateSubtypes(ctx, GY_TYPEID_MediaHandler, autoRegister, r) &&
            step.outOfMemory()) {
            // The handlers registered so far are released with the registry, so a caller gets no
            // registry instead of one with gaps.
            registryDestroy(ctx, object);
            return false;
        }
    }
    return true;
}

GyType* registryType(GyRuntimeContext* ctx) noexcept {
    return getType(ctx, GY_TYPEID_MediaHandlerRegistry);
}

uint32_t registryDataSize(GyRuntimeContext*) noexcept { return sizeof(RegistryStatic); }
bool registryTypeInit(GyRuntimeContext*, GyType* type) noexcept {
    // getMediaRegistry takes a null word to mean that no registry has been made yet.
    typeStatic<RegistryStatic>(type)->registry = nullptr;
    return true;
}
void registryTypeFini(GyRuntimeContext* ctx, GyType* type) noexcept {
    GyMediaHandlerRegistry* r = typeStatic<RegistryStatic>(type)->registry;
    // Cleared before the release, so that the word never points at a registry being destroyed.
    typeStatic<RegistryStatic>(type)->registry = nullptr;
    if (r) release(ctx, r);
}

GyFileSystem* registryFileSystem(GyRuntimeContext*, GyMediaHandlerRegistry* r) noexcept {
    return r->fileSystem;
}

// Any other id gets null, with no error set here.
const void* registryQueryInterface(GyRuntimeContext*, int32_t interfaceId) noexcept {
    return interfaceId == GY_INTERFACEID_MediaHandlerRegistryApi ? &kMediaHandlerRegistryApi
                                                                 : nullptr;
}

const GyObjectVtable kRegistryVtable{registryDestroy, registryType};
// There is no plain init and no copy, so a registry can only be made with arguments that name its
// file system.
const GyClassLifecycle kRegistryLifecycle{nullptr, nullptr, registryInitWithArgs};
const GyClassInfo kRegistryInfo{
    .instanceSize = instanceSize<GyMediaHandlerRegistry>,
    .vtable = &kRegistryVtable,
    .lifecycle = &kRegistryLifecycle,
    .queryInterface = {registryQueryInterface},
    .findProperty = nullptr,
    .instanceTypeId = nullptr,
};
// Type property 0: a new public handle to the context's registry (handle-sized).
bool getRegistryHandle(GyRuntimeContext* ctx, void*, void* value) noexcept {
    GyMediaHandlerRegistry* r = getMediaRegistry(ctx);
    GyHandleValue handle = r ? makeHandle(ctx, r, GY_HANDLE_Public) : 0;
    if (!handle) return false;
    // Copied as bytes, so the client's memory needs no particular alignment.
    std::memcpy(value, &handle, sizeof handle);
    return true;
}
const GyPropertyRecord kRegistryTypeProperties[] = {
    {0, sizeof(GyHandleValue), getRegistryHandle, nullptr, 1},
};
const GyPropertyRecord* registryTypeProperty(GyRuntimeContext*, GyType*, uint32_t id) noexcept {
    return findPropertyRecord(kRegistryTypeProperties, 1, id);
}

const GyTypeHooks kRegistryHooks{registryDataSize, registryTypeInit, registryTypeFini,
                                 registryTypeProperty, nullptr};

const GyMediaHandlerRegistryMethods kRegistryMethods{
    .getRegistry = getMediaRegistry,
    .registryFileSystem = registryFileSystem,
    .registerHandler = registerMediaHandler,
    .findHandlersForType = findHandlersForType,
    .findHandlerForMediaType = findHandlerForMediaType,
    .findHandlerForFile = findHandlerForFile,
    .loadObjectFromFile = loadObjectFromFile,
    .storeObjectToFile = storeObjectToFile,
};

} // namespace

// False for a null object as well, without an error set here.
bool isMediaRegistry(GyRuntimeContext* ctx, void* object) noexcept {
    GyType* type = getType(ctx, GY_TYPEID_MediaHandlerRegistry);
    return object && type && isInstance(ctx, object, type);
}

// Makes the registry on first use and returns the same one afterwards. The result is borrowed: the
// type's static word holds the reference until registryTypeFini, so callers must not release it.
GyMediaHandlerRegistry* getMediaRegistry(GyRuntimeContext* ctx) noexcept {
    GyType* type = getType(ctx, GY_TYPEID_MediaHandlerRegistry);
    if (!type) return nullptr;
    GyMediaHandlerRegistry** word = &typeStatic<RegistryStatic>(type)->registry;
    // The acquire load pairs with the exchange below, so a thread that sees the pointer also sees
    // the finished registry behind it.
    if (GyMediaHandlerRegistry* r = __atomic_load_n(word, __ATOMIC_ACQUIRE)) return r;
    GyFileSystem* fs = newFileSystem(ctx);
    if (!fs) return nullptr;
    adopt(ctx, fs);
    // The 1 asks for automatic registration, so the context's registry starts with the handler
    // classes that could be made and filed.
    GyMediaHandlerRegistryObjectArgs args{fs, 1};
    void* made = createObjectWithArgs(ctx, type, &args, sizeof args);
    release(ctx, fs);
    if (!made) return nullptr;
    auto* fresh = static_cast<GyMediaHandlerRegistry*>(adopt(ctx, made));
    GyMediaHandlerRegistry* expected = nullptr;
    // Threads may build registries side by side without a lock, and the first to exchange the null
    // word wins.
    if (!__atomic_compare_exchange_n(word, &expected, fresh, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_ACQUIRE)) {
        release(ctx, fresh);
        // The failed exchange has put the winner's pointer in `expected`, so every thread returns
        // the same registry.
        return expected;
    }
    return fresh;
}

// Files a handler under its type and names, all or nothing: a failure after filing began leaves
// the chains as they were. Everything that can be refused is checked before the registry is
// changed. Registering a handler again succeeds, adding a reference but no second node for a key.
bool registerMediaHandler(GyRuntimeContext* ctx, GyMediaHandlerRegistry* r,
                          GyMediaHandler* handler) noexcept {
    if (!r || !handler) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    const GyMediaHandlerVtable* v = handlerVtable(handler);
    const GyMediaHandlerInfo* info = v->getInfo ? v->getInfo(ctx, handler) : nullptr;
    // The extensions may be null, as fileExtensions takes that for an empty list; the media type
    // may not, as strlen is called on it.
    if (!info || !info->mediaType || !v->getObjectType) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    // No signature may be longer than kSniffBytes, which also bounds longestSignature. One of
    // length zero may have null bytes.
    for (const GyMagicSignature* s = info->signatures; s; s = s->next)
        if (s->length > kSniffBytes || (s->length && !s->bytes)) {
            setError(ctx, GY_ERROR_InvalidArgument);
            return false;
        }
    int32_t objectType = v->getObjectType(ctx, handler);
    // Taken before the handler is stored, so each entry of `handlers` owns a reference.
    if (!acquire(ctx, handler)) return false;
    if (!reservePointers(ctx, &r->handlers, r->handlers.count + 1)) {
        release(ctx, handler);
        return false;
    }
    r->handlers.items[r->handlers.count++] = handler;
    // nodes.count is read before the first filing and marks where undoFiling has to stop.
    Filing f{ctx, r, handler, r->nodes.count};
    // Every handler is also filed under -1, so findHandlersForType(-1) gives them all in
    // registration order.
    const int32_t all = -1;
    bool filed = fileUnder(ctx, r, r->typeMap, &objectType, sizeof objectType, handler) &&
                 fileUnder(ctx, r, r->typeMap, &all, sizeof all, handler) &&
                 fileName(f, info->mediaType, std::strlen(info->mediaType)) &&
                 fileExtensions(f, info->extensions);
    if (!filed) {
        undoFiling(f, info, objectType);
        // The handler was appended last, so lowering the count removes exactly this entry.
        --r->handlers.count;
        release(ctx, handler);
        return false;
    }
    // Raised only once filing has succeeded, so a refused handler does not lengthen it.
    for (const GyMagicSignature* s = info->signatures; s; s = s->next)
        if (s->length > r->longestSignature) r->longestSignature = s->length;
    return true;
}

// Null means that nothing is filed under the type and is not an error. The nodes belong to the
// registry, so a caller must not free them.
const GyHandlerNode* findHandlersForType(GyRuntimeContext*, GyMediaHandlerRegistry* r,
                                         int32_t type) noexcept {
    HashMapEntry* e =
        hashMapFindBytes(r->typeMap, reinterpret_cast<const uint8_t*>(&type), sizeof type);
    return e ? static_cast<const GyHandlerNode*>(e->value) : nullptr;
}

// Extensions share the map with media types, so ".png" with its full stop is as good a key as
// "image/png", in any mix of ASCII case.
const GyHandlerNode* findHandlerForMediaType(GyRuntimeContext* ctx, GyMediaHandlerRegistry* r,
                                             const char* mediaType) noexcept {
    if (!mediaType) return nullptr;
    // Looked up without adding: a name never filed has no interned copy.
    const char* name = internedName(ctx, r, mediaType, std::strlen(mediaType), false);
    if (!name) return nullptr;
    HashMapEntry* e =
        hashMapFindBytes(r->nameMap, reinterpret_cast<const uint8_t*>(&name), sizeof name);
    return e ? static_cast<const GyHandlerNode*>(e->value) : nullptr;
}

// Keeps failure apart from finding nothing: false means the extension could not be read, while
// true with a null chain means that the path has no extension or no handler has it.
bool findChainForFile(GyRuntimeContext* ctx, GyMediaHandlerRegistry* r, const GyFilePath* path,
                      const GyHandlerNode** chain) noexcept {
    *chain = nullptr;
    GyByteBuffer buffer{nullptr, 0, 0, 0};
    const char* extension = filePathExtension(ctx, path, &buffer);
    if (extension && *extension) *chain = findHandlerForMediaType(ctx, r, extension);
    // The extension may lie in this buffer, so it is freed only after the lookup.
    freeByteBuffer(ctx, &buffer);
    return extension != nullptr;
}

// For callers that need no reason: null stands for a failure as well as for no handler.
const GyHandlerNode* findHandlerForFile(GyRuntimeContext* ctx, GyMediaHandlerRegistry* r,
                                        const GyFilePath* path) noexcept {
    const GyHandlerNode* chain = nullptr;
    return findChainForFile(ctx, r, path, &chain) ? chain : nullptr;
}

namespace {

const GyTypeDependency kRegistryNeedsInternTable{
    .typeId = GY_TYPE_InternTable, .version = GY_VERSION(1, 0, 0), .next = nullptr};
// The two dependencies form a list through `next`: the file system first, then the intern table.
const GyTypeDependency kRegistryDependencies{
    .typeId = GY_TYPEID_FileSystem, .version = GY_VERSION(1, 0, 0), .next = &kRegistryNeedsInternTable};

} // namespace

const GyTypeDescriptorLong kMediaHandlerRegistryDescriptor =
    concreteClass({.id = GY_TYPEID_MediaHandlerRegistry,
                   .base = GY_TYPE_SharedObject,
                   .info = &kRegistryInfo,
                   .methods = &kRegistryMethods,
                   .hooks = &kRegistryHooks,
                   .dependencies = &kRegistryDependencies});

} // namespace gy

#include "engine/component_loader.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>

#include "engine/engine_descriptor.h"
#include "engine/registration_lists.h"
#include "engine/root_context.h"
#include "platform/platform.h"
#include "runtime/collections/growable_array.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"

namespace gy {

static_assert(offsetof(GyComponentDescriptor, magic) == offsetof(GyEngineDescriptor, magic));
static_assert(offsetof(GyComponentDescriptor, name) == offsetof(GyEngineDescriptor, name));
static_assert(offsetof(GyComponentDescriptor, version) == offsetof(GyEngineDescriptor, version));
static_assert(offsetof(GyComponentDescriptor, compatibleVersion) ==
              offsetof(GyEngineDescriptor, compatibleVersion));
static_assert(offsetof(GyComponentDescriptor, registerTypes) ==
              offsetof(GyEngineDescriptor, registerPublicTypes));

namespace {

constexpr char kFilePrefix[] = "libGlyphora";
constexpr char kFileSuffix[] = ".so";
constexpr char kSymbolPrefix[] = "Glyphora";
constexpr size_t kPathCapacity = 4096;
// A dependency list longer than this is taken for a cycle.
constexpr unsigned kMaxDependencies = 1024;

// One loaded library. Nodes are published at the head with release order and never change or
// go away before process detach, so readers walk the list without the lock.
struct ComponentNode {
    void* module;
    const GyComponentDescriptor* descriptor; // null when the library exports none
    char name[GY_COMPONENT_NAME_MAX + 1];
    ComponentNode* next;
};

std::atomic<ComponentNode*> gComponents{nullptr};
std::atomic<unsigned> gOpenAttempts{0};

// The engine library's directory, resolved once under the loader lock.
enum DirectoryState { kUnresolved, kKnown, kUnknown };
DirectoryState gDirectoryState = kUnresolved;
char gDirectory[kPathCapacity];

// Caller holds the loader lock.
const char* engineDirectory() noexcept {
    if (gDirectoryState == kUnresolved) {
        bool known = platform::moduleDirectoryOf(gDirectory, gDirectory, sizeof gDirectory);
        gDirectoryState = known ? kKnown : kUnknown;
    }
    return gDirectoryState == kKnown ? gDirectory : nullptr;
}

// Nodes outlive every context, so they come from the C runtime's functions directly, as the
// root context's own block does.
ComponentNode* newNode() noexcept {
    return static_cast<ComponentNode*>(defaultMemoryFunctions()->calloc_fn(1, sizeof(ComponentNode)));
}
void freeNode(ComponentNode* node) noexcept { defaultMemoryFunctions()->free_fn(node); }

ComponentNode* findNode(const char* name, size_t length) noexcept {
    for (ComponentNode* n = gComponents.load(std::memory_order_acquire); n; n = n->next)
        if (std::strlen(n->name) == length && std::memcmp(n->name, name, length) == 0) return n;
    return nullptr;
}

// Appends text to buffer at *used; false when it does not fit with the final NUL.
bool append(char* buffer, size_t capacity, size_t* used, const char* text, size_t length) noexcept {
    if (length >= capacity - *used) return false;
    std::memcpy(buffer + *used, text, length);
    *used += length;
    buffer[*used] = '\0';
    return true;
}

enum class Opened { Listed, Missing, Failed };

// The node of a valid name, loading the library when it is not listed yet. Missing: no
// directory, no such file or not loadable. Failed: no memory for the node (code in root).
Opened openComponent(const char* name, size_t length, ComponentNode** out) noexcept {
    *out = nullptr;
    GyRuntimeContext* root = ensureRootContext();
    if (!root) return Opened::Failed;
    Opened result = Opened::Missing;
    LockGuard lock = holdLoaderLock();
    if (ComponentNode* listed = findNode(name, length)) {
        *out = listed;
        result = Opened::Listed;
    } else if (const char* directory = engineDirectory()) {
        char path[kPathCapacity];
        size_t used = 0;
        path[0] = '\0';
        bool fits = append(path, sizeof path, &used, directory, std::strlen(directory)) &&
                    append(path, sizeof path, &used, "/", 1) &&
                    append(path, sizeof path, &used, kFilePrefix, sizeof kFilePrefix - 1) &&
                    append(path, sizeof path, &used, name, length) &&
                    append(path, sizeof path, &used, kFileSuffix, sizeof kFileSuffix - 1);
        void* module = nullptr;
        if (fits) {
            gOpenAttempts.fetch_add(1, std::memory_order_relaxed);
            module = platform::moduleOpen(path);
        }
        if (module) {
            ComponentNode* node = newNode();
            if (!node) {
                platform::moduleClose(module);
                setError(root, GY_ERROR_OutOfMemory);
                result = Opened::Failed;
            } else {
                char symbol[sizeof kSymbolPrefix + GY_COMPONENT_NAME_MAX];
                std::memcpy(symbol, kSymbolPrefix, sizeof kSymbolPrefix - 1);
                std::memcpy(symbol + sizeof kSymbolPrefix - 1, name, length);
                symbol[sizeof kSymbolPrefix - 1 + length] = '\0';
                node->module = module;
                node->descriptor = static_cast<const GyComponentDescriptor*>(
                    platform::moduleSymbol(module, symbol));
                std::memcpy(node->name, name, length);
                node->name[length] = '\0';
                node->next = gComponents.load(std::memory_order_relaxed);
                gComponents.store(node, std::memory_order_release);
                *out = node;
                result = Opened::Listed;
            }
        }
    }
    return result;
}

// The dependency on the engine, when stated, names this engine's version.
bool dependsOnThisEngine(const GyComponentDescriptor* d, bool* malformed) noexcept {
    *malformed = false;
    unsigned seen = 0;
    for (const GyComponentDependency* dep = d->dependencies; dep; dep = dep->next) {
        if (++seen > kMaxDependencies) {
            *malformed = true;
            return false;
        }
        if (dep->name && std::strcmp(dep->name, GY_COMPONENT_ENGINE_DEPENDENCY) == 0 &&
            dep->version != GY_ENGINE_VERSION)
            return false;
    }
    return true;
}

// The descriptors this component's registration added to the context, so that a rollback
// releases exactly those: a descriptor whose id was already registered (by the engine or by
// another component) was not counted by the registry and must not be released.
struct Registration {
    GyRuntimeContext* ctx;
    const void** added;
    size_t count;
    size_t capacity;
};

bool registerTracked(GyRuntimeContext*, const void* descriptor, void* argument) noexcept {
    auto* r = static_cast<Registration*>(argument);
    if (!descriptor) return false;
    int32_t id = descriptorCore(descriptor)->typeId;
    if (id == GY_TYPE_Engine || descriptorOf(r->ctx, id))
        return registerTypeCallback(r->ctx, descriptor, nullptr); // no new registration
    if (r->count == r->capacity && !reserveItems(r->ctx, r->added, r->capacity, r->count + 8))
        return false;
    if (!registerTypeCallback(r->ctx, descriptor, nullptr)) return false;
    r->added[r->count++] = descriptor;
    return true;
}

// Runs the component's registration; on failure releases what it added, newest first.
bool registerComponentTypes(GyRuntimeContext* ctx, const GyComponentDescriptor* d) noexcept {
    if (!d->registerTypes) return true;
    Registration r{ctx, nullptr, 0, 0};
    clearError(ctx);
    bool ok = d->registerTypes(ctx, registerTracked, &r);
    if (!ok) {
        uint32_t code = getError(ctx);
        while (r.count > 0) unregisterTypeCallback(ctx, r.added[--r.count], nullptr);
        // A component that answers false by itself, or hands over a null descriptor, leaves
        // no code of its own.
        setError(ctx, code ? code : GY_ERROR_InvalidArgument);
    }
    contextFree(ctx, r.added);
    return ok;
}

struct Matcher {
    const GyTypeDescriptor* wanted;
    bool found;
};

// Answers false at the wanted descriptor, which stops the component's walk.
bool matchDescriptor(GyRuntimeContext*, const void* descriptor, void* argument) noexcept {
    auto* m = static_cast<Matcher*>(argument);
    if (descriptor && descriptorCore(descriptor) == m->wanted) {
        m->found = true;
        return false;
    }
    return true;
}

struct ScanState {
    GyRuntimeContext* ctx;
    ComponentNames* out;
    size_t capacity;
    bool failed;
};

void visitEntry(const char* entry, void* argument) noexcept {
    auto* s = static_cast<ScanState*>(argument);
    if (s->failed) return;
    size_t total = std::strlen(entry);
    constexpr size_t prefix = sizeof kFilePrefix - 1, suffix = sizeof kFileSuffix - 1;
    if (total <= prefix + suffix || std::memcmp(entry, kFilePrefix, prefix) != 0 ||
        std::memcmp(entry + total - suffix, kFileSuffix, suffix) != 0)
        return;
    const char* name = entry + prefix;
    size_t length = total - prefix - suffix;
    if (!isValidComponentName(name, length) || name[0] == '_') return;
    if (length == 6 && std::memcmp(name, "Engine", 6) == 0) return;
    ComponentNames* out = s->out;
    if (out->count == s->capacity &&
        !reserveItems(s->ctx, out->names, s->capacity, out->count + 8)) {
        s->failed = true;
        return;
    }
    std::memcpy(out->names[out->count].text, name, length);
    out->names[out->count].text[length] = '\0';
    ++out->count;
}

} // namespace

bool isValidComponentName(const char* name, size_t length) noexcept {
    if (!name || length == 0 || length > GY_COMPONENT_NAME_MAX) return false;
    for (size_t i = 0; i < length; ++i) {
        char c = name[i];
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '_';
        if (!ok) return false;
    }
    return true;
}

const GyComponentDescriptor* loadComponent(const char* name, size_t length) noexcept {
    if (!isValidComponentName(name, length)) {
        if (GyRuntimeContext* root = ensureRootContext()) setError(root, GY_ERROR_InvalidArgument);
        return nullptr;
    }
    ComponentNode* node;
    openComponent(name, length, &node);
    return node ? node->descriptor : nullptr;
}

int loadComponentForEngine(GyRuntimeContext* engineContext, const char* name, size_t length,
                           gyHandle engine) noexcept {
    GyRuntimeContext* root = ensureRootContext();
    if (!root) return kComponentFailed;
    if (!isValidComponentName(name, length)) {
        setError(root, GY_ERROR_InvalidArgument);
        return kComponentFailed;
    }
    ComponentNode* node;
    Opened opened = openComponent(name, length, &node);
    if (opened == Opened::Failed) return kComponentFailed;
    if (opened == Opened::Missing || !node->descriptor) return kComponentSkipped;
    const GyComponentDescriptor* d = node->descriptor;
    if (d->magic != GY_COMPONENT_DESCRIPTOR_MAGIC) return kComponentDone; // not a component
    bool malformed;
    if (!dependsOnThisEngine(d, &malformed)) {
        setError(root, malformed ? GY_ERROR_InvalidData : GY_ERROR_UnsupportedVersion);
        return kComponentFailed;
    }
    if (d->attach) {
        clearError(engineContext);
        if (!d->attach(&kEngineDescriptor, engine)) {
            if (!getError(engineContext) && !getError(root))
                setError(engineContext, GY_ERROR_Unsupported);
            return kComponentFailed;
        }
    }
    return registerComponentTypes(engineContext, d) ? kComponentDone : kComponentFailed;
}

const GyComponentDescriptor* componentDeclaringType(GyRuntimeContext* engineContext,
                                                    int32_t typeId) noexcept {
    const GyTypeDescriptor* inForce = descriptorOf(engineContext, typeId);
    if (!inForce) return nullptr;
    for (ComponentNode* n = gComponents.load(std::memory_order_acquire); n; n = n->next) {
        const GyComponentDescriptor* d = n->descriptor;
        if (!d || d->magic != GY_COMPONENT_DESCRIPTOR_MAGIC || !d->registerTypes) continue;
        // The walk registers nothing: the matcher only looks. Its answer is not trusted, as a
        // component whose own list fails also answers false.
        Matcher m{inForce, false};
        d->registerTypes(engineContext, matchDescriptor, &m);
        if (m.found) return d;
    }
    return nullptr;
}

bool listDirectoryComponents(GyRuntimeContext* ctx, ComponentNames* out) noexcept {
    *out = ComponentNames{};
    ScanState state{ctx, out, 0, false};
    {
        LockGuard lock = holdLoaderLock();
        if (const char* directory = engineDirectory())
            platform::listDirectory(directory, visitEntry, &state);
    }
    if (state.failed) {
        freeComponentNames(ctx, out);
        return false;
    }
    std::sort(out->names, out->names + out->count,
              [](const ComponentName& a, const ComponentName& b) {
                  return std::strcmp(a.text, b.text) < 0;
              });
    return true;
}

void freeComponentNames(GyRuntimeContext* ctx, ComponentNames* names) noexcept {
    contextFree(ctx, names->names);
    *names = ComponentNames{};
}

void releaseComponents() noexcept {
    LockGuard lock = holdLoaderLock();
    ComponentNode* n = gComponents.exchange(nullptr, std::memory_order_acq_rel);
    while (n) {
        ComponentNode* next = n->next;
        platform::moduleClose(n->module);
        freeNode(n);
        n = next;
    }
}

void setComponentDirectory(const char* directory) noexcept {
    LockGuard lock = holdLoaderLock();
    size_t length = directory ? std::strlen(directory) : 0;
    if (directory && length < sizeof gDirectory) {
        std::memcpy(gDirectory, directory, length + 1);
        gDirectoryState = kKnown;
    } else {
        gDirectoryState = kUnknown;
    }
}

unsigned componentOpenAttempts() noexcept { return gOpenAttempts.load(std::memory_order_relaxed); }

} // namespace gy

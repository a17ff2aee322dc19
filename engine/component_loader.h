// The loader of sibling component libraries: libGlyphora<Name>.so in the engine library's own
// directory, loaded once per process under the loader lock and kept until the library is
// unloaded, checked and attached per engine, and registering its types into each engine.
#pragma once

#include <cstddef>

#include "glyphora/glyphora.h"
#include "glyphora/gy_component.h"
#include "glyphora/gy_runtime.h"

namespace gy {

// Whether name[0, length) is 1 to 32 bytes of [A-Za-z0-9_].
bool isValidComponentName(const char* name, size_t length) noexcept;

// The descriptor the library exports, or null. A bad name records InvalidArgument in the root
// context and reaches no file; a library that cannot be found or loaded, an unknown engine
// directory or a missing descriptor symbol answer null without a code. A library that loaded
// stays listed in either case; no library is opened twice.
const GyComponentDescriptor* loadComponent(const char* name, size_t length) noexcept;

enum ComponentOutcome : int { kComponentFailed = -1, kComponentSkipped = 0, kComponentDone = 1 };

// Loads the component for a new engine: dependency check, attach, registration of its types
// into engineContext. Skipped (0) when there is no such library or descriptor symbol; done (1)
// when the descriptor lacks the magic (ignored) or everything succeeded; failed (-1) with a code:
// InvalidArgument (bad name) or UnsupportedVersion (built for another engine) in the root
// context, OutOfMemory, Unsupported (attach refused without a code of the component's own) or
// the registry's code in the engine context. A failed registration leaves none of this
// component's types behind, and never touches a type someone else registered first.
int loadComponentForEngine(GyRuntimeContext* engineContext, const char* name, size_t length,
                           gyHandle engine) noexcept;

// The listed component whose descriptor is in force in the context for the type id; null when
// no component registered it there (the engine's own type, or no such type).
const GyComponentDescriptor* componentDeclaringType(GyRuntimeContext* engineContext,
                                                    int32_t typeId) noexcept;

// Names found by the directory scan, each NUL-terminated, sorted bytewise; storage in ctx.
struct ComponentName {
    char text[GY_COMPONENT_NAME_MAX + 1];
};
struct ComponentNames {
    ComponentName* names = nullptr;
    size_t count = 0;
};
// Every libGlyphora<Name>.so in the engine's directory with a valid name, other than the
// engine itself and private names (leading underscore). None when the directory is unknown or
// unreadable. False with OutOfMemory in ctx; nothing is left allocated then.
bool listDirectoryComponents(GyRuntimeContext* ctx, ComponentNames* out) noexcept;
void freeComponentNames(GyRuntimeContext* ctx, ComponentNames* names) noexcept;

// Process detach, after the root context is gone: closes every listed library, newest first.
void releaseComponents() noexcept;

// For tests: replaces the directory found from the library's own file (null: unknown), and
// counts the libraries the loader tried to open.
void setComponentDirectory(const char* directory) noexcept;
unsigned componentOpenAttempts() noexcept;

} // namespace gy

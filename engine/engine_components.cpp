#include "engine/engine_components.h"

#include <cstdlib>
#include <cstring>

#include "engine/component_loader.h"

namespace gy {

namespace {

constexpr char kComponentsVariable[] = "GLYPHORA_COMPONENTS";

bool loadListed(gyHandle engine, GyRuntimeContext* ctx, const char* list) noexcept {
    for (const char* item = list;;) {
        const char* comma = std::strchr(item, ',');
        size_t length = comma ? static_cast<size_t>(comma - item) : std::strlen(item);
        if (length > 0 && loadComponentForEngine(ctx, item, length, engine) == kComponentFailed)
            return false;
        if (!comma) return true;
        item = comma + 1;
    }
}

bool loadScanned(gyHandle engine, GyRuntimeContext* ctx) noexcept {
    ComponentNames names;
    if (!listDirectoryComponents(ctx, &names)) return false;
    bool ok = true;
    for (size_t i = 0; ok && i < names.count; ++i)
        ok = loadComponentForEngine(ctx, names.names[i].text, std::strlen(names.names[i].text),
                                    engine) != kComponentFailed;
    freeComponentNames(ctx, &names);
    return ok;
}

} // namespace

bool loadEngineComponents(gyHandle engine, GyRuntimeContext* engineContext) noexcept {
    // Read at each creation, so that a process may change it between engines; it is not to be
    // changed while another thread creates an engine.
    if (const char* list = std::getenv(kComponentsVariable))
        return loadListed(engine, engineContext, list);
    return loadScanned(engine, engineContext);
}

} // namespace gy

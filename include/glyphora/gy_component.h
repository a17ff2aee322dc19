/* The component library protocol.
 *
 * A component is a shared library libGlyphora<Name>.so installed in the engine library's own
 * directory. It exports its descriptor, the record itself, under the data symbol
 * Glyphora<Name>. Names are 1 to 32 bytes of [A-Za-z0-9_], compared exactly. A name that
 * begins with an underscore is private: it is loaded only when named in GLYPHORA_COMPONENTS,
 * never by the scan of the directory.
 *
 * The engine loads a component once per process and keeps it loaded until the engine
 * library itself is unloaded. For each new engine it checks the dependency on "Engine",
 * calls attach and then registerTypes with the engine's runtime context. */
#ifndef GLYPHORA_GY_COMPONENT_H
#define GLYPHORA_GY_COMPONENT_H

#include "glyphora.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GY_COMPONENT_DESCRIPTOR_MAGIC 0xB3C762DEu
#define GY_COMPONENT_NAME_MAX 32 /* bytes, without the terminating NUL */
/* The dependency name through which a component states the engine version it was built
 * for; that version must equal GY_ENGINE_VERSION. */
#define GY_COMPONENT_ENGINE_DEPENDENCY "Engine"

typedef struct GyComponentDependency {
    const char *name; /* NUL-terminated */
    uint32_t version;
    const struct GyComponentDependency *next;
} GyComponentDependency;

/* Shares its first five fields with GyEngineDescriptor. */
typedef struct GyComponentDescriptor {
    uint32_t magic;             /* GY_COMPONENT_DESCRIPTOR_MAGIC; anything else: ignored */
    const char *name;           /* what gyTypeToServiceName answers for its types */
    uint32_t version;           /* not read by the engine */
    uint32_t compatibleVersion; /* not read by the engine */
    /* Calls callback(ctx, descriptor, argument) for each of the component's type
     * descriptors in its own order; stops at the first false and answers false. Null: the
     * component registers nothing. */
    bool (*registerTypes)(struct GyRuntimeContext *ctx, GyRegisterTypeCallback callback,
                          void *argument);
    const GyComponentDependency *dependencies; /* null: none */
    /* Accepts (true) or refuses (false) to serve a new engine. A refusing component may
     * leave its own code through engine->setEngineError(handle, code). Null: accepts. */
    bool (*attach)(const GyEngineDescriptor *engine, gyHandle handle);
} GyComponentDescriptor;

#ifdef __cplusplus
}
#endif

#endif

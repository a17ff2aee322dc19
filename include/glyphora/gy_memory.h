/* The memory-function record a client may hand to engine creation. */
#ifndef GLYPHORA_GY_MEMORY_H
#define GLYPHORA_GY_MEMORY_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GY_MEMORY_FUNCTIONS_VERSION 1u

typedef struct GyMemoryFunctions {
    uint32_t version; /* must be GY_MEMORY_FUNCTIONS_VERSION */
    void *(*calloc_fn)(size_t count, size_t elementSize);
    void (*free_fn)(void *block);
    void *(*malloc_fn)(size_t size);
    void *(*realloc_fn)(void *block, size_t size);
    size_t (*msize_fn)(void *block); /* usable size of a block; may be null */
} GyMemoryFunctions;

#ifdef __cplusplus
}
#endif

#endif

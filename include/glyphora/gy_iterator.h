/* Iterator (type 8), ListIterator (type 204) and the public interfaces IteratorApi (150) and
 * ListIteratorApi (214).
 *
 * An iterator walks a sequence one item at a time, forward only; there is no reset. Clients
 * receive iterators as handles from the objects that own the sequences and release them with
 * gyReleaseObject. Any Iterator works through IteratorApi; a ListIterator also through
 * ListIteratorApi, which hands out the current object.
 *
 * A ListIterator walks a chain of nodes that its owner keeps: it holds a strong reference on
 * the owner, which keeps the owner and its nodes alive until the iterator is destroyed. Its
 * initialiser record carries raw pointers, so clients cannot create one: gyCreateObjectEx
 * refuses GY_TYPEID_ListIterator with GY_ERROR_InvalidInitArguments whatever the block. */
#ifndef GLYPHORA_GY_ITERATOR_H
#define GLYPHORA_GY_ITERATOR_H

#include <stdbool.h>
#include <stdint.h>

#include "glyphora.h"
#include "gy_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GY_TYPEID_Iterator 8
#define GY_TYPEID_ListIterator 204
#define GY_INTERFACEID_IteratorApi 150
#define GY_INTERFACEID_ListIteratorApi 214

/* ---- IteratorApi (150) and ListIteratorApi (214) ----
 * Every entry takes the engine handle first and fails, in this order, with
 * GY_ERROR_InvalidEngine (a bad engine handle, 0 included; recorded for gyGetError(0)),
 * GY_ERROR_InvalidHandle (an iterator handle that names nothing) and GY_ERROR_NotImplemented
 * (an object that is not an Iterator, or for 214 not a ListIterator). */

typedef struct GyIteratorApi {
    /* 1: 1 at the end, 0 before it, -1 on failure. */
    int32_t (*isAtEnd)(gyHandle engine, gyHandle iterator);
    /* 2: moves to the next item; at the end GY_ERROR_NoSuchItem and false, nothing changed. */
    bool (*next)(gyHandle engine, gyHandle iterator);
} GyIteratorApi;

typedef struct GyListIteratorApi {
    /* 1, 2: as IteratorApi's. */
    int32_t (*isAtEnd)(gyHandle engine, gyHandle iterator);
    bool (*next)(gyHandle engine, gyHandle iterator);
    /* 3: a new handle on the current object (each call makes another; release each with
     * gyReleaseObject), or 0: at the end with GY_ERROR_NoSuchItem, for a node that holds no
     * object with no error, or with the code of the handle that could not be made. */
    gyHandle (*current)(gyHandle engine, gyHandle iterator);
} GyListIteratorApi;

/* ---- Component ABI ---- */

/* Class table of Iterator; slots 1 and 2 are those of GyObjectVtable. Iterator itself leaves
 * slots 3 and 4 null: each subclass fills them. */
typedef struct GyIteratorVtable {
    void (*destroy)(GyRuntimeContext *ctx, void *iterator);
    GyType *(*getType)(GyRuntimeContext *ctx);
    /* 3: whether the iterator has passed its last item. */
    bool (*isAtEnd)(GyRuntimeContext *ctx, void *iterator);
    /* 4: moves to the next item. Callers test isAtEnd first; at the end the answer is the
     * subclass's. */
    bool (*next)(GyRuntimeContext *ctx, void *iterator);
} GyIteratorVtable;

/* Class methods of Iterator (the registry's methodsOf for 8, and the interface query's answer
 * for 150): slots 3 and 4 of any iterator's own class table. A class that leaves a slot null
 * fails with GY_ERROR_NotImplemented (isAtEnd then answers true). */
typedef struct GyIteratorMethods {
    bool (*isAtEnd)(GyRuntimeContext *ctx, void *iterator);
    bool (*next)(GyRuntimeContext *ctx, void *iterator);
} GyIteratorMethods;

/* One node of a chain that a ListIterator walks. The nodes belong to the owner of the list;
 * the owner must leave them unchanged while any iterator over them lives. */
typedef struct GyListNode {
    void *object;                  /* a SharedObject to hand out, or null */
    const struct GyListNode *next; /* null after the last node */
} GyListNode;

/* The initialiser record of a ListIterator (through the registry's createObjectWithArgs). A
 * null first node makes an empty iteration that holds no reference; otherwise the owner must
 * be the SharedObject that keeps the nodes (GY_ERROR_InvalidArgument for a null owner,
 * GY_ERROR_InvalidObjectType for one that is not shared), and the iterator takes a strong
 * reference on it (GY_ERROR_LimitReached when none can be added). */
typedef struct GyListIteratorArgs {
    void *owner;
    const GyListNode *first;
} GyListIteratorArgs;

/* A ListIterator instance. Used by one thread at a time; change it only through its table. */
typedef struct GyListIterator {
    GySharedObject base;
    void *owner;               /* held by a strong reference; null for an empty iteration */
    const GyListNode *current; /* null at the end */
} GyListIterator;

/* Class table of ListIterator: Iterator's four slots, then its own. */
typedef struct GyListIteratorVtable {
    /* 1: releases the owner, then Iterator's destroy. */
    void (*destroy)(GyRuntimeContext *ctx, void *iterator);
    GyType *(*getType)(GyRuntimeContext *ctx);
    /* 3: current is null. */
    bool (*isAtEnd)(GyRuntimeContext *ctx, void *iterator);
    /* 4: current becomes its next node; GY_ERROR_NoSuchItem and false at the end. */
    bool (*next)(GyRuntimeContext *ctx, void *iterator);
    /* 5: the current node's object (no new reference), null at the end. */
    void *(*current)(GyRuntimeContext *ctx, void *iterator);
} GyListIteratorVtable;

#ifdef __cplusplus
}
#endif

#endif

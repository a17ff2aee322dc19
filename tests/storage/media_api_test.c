/* Black-box test of MediaHandlerRegistryApi and MediaHandlerApi: linked only against the shared
 * engine library. Files live in a temporary directory of the test's own. */
#define _POSIX_C_SOURCE 200809L /* mkdtemp, rmdir */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "glyphora/glyphora.h"
#include "glyphora/gy_iterator.h"
#include "glyphora/gy_printer.h"
#include "glyphora/gy_storage.h"

/* Both counters change only through CHECK. main prints them at the end and returns 1 if gFailed is
   not zero. */
static int gPassed, gFailed;

/* Evaluates cond exactly once, so calls with effects such as storeToFile or fclose can stand
   inside it. A failure is counted and printed and the test runs on. The do/while (0) makes the
   macro one statement after an if. */
#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (cond) {                                                                  \
            ++gPassed;                                                               \
        } else {                                                                     \
            ++gFailed;                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
        }                                                                            \
    } while (0)

/* Borrows the pointer, so buffers such as one and res must outlive the record. No length is
   counted; -1 is passed for these null-terminated strings. */
static GyClientText text(const char *s) {
    GyClientText t;
    t.data = s;
    t.length = -1;
    return t;
}

/* How many handlers the iterator yields (releasing it); each must be the resource handler. */
static int countResource(gyHandle e, gyHandle it) {
    const GyListIteratorApi *list =
        (const GyListIteratorApi *)gyGetInterface(e, GY_INTERFACEID_ListIteratorApi);
    const GyMediaHandlerApi *handlers =
        (const GyMediaHandlerApi *)gyGetInterface(e, GY_INTERFACEID_MediaHandlerApi);
    int n = 0;
    /* -1 keeps a lookup that gave no iterator apart from one that yielded nothing, which counts 0. */
    if (!it) return -1;
    while (list->isAtEnd(e, it) == 0) {
        gyHandle h = list->current(e, it);
        char buffer[64];
        GyClientText out;
        /* length goes in as the buffer's capacity and comes back as the text's length, so it is
           set afresh for each handler. "Glyphora Resource File" is 8+1+8+1+4 = 22 characters; a
           handler of another name is walked past uncounted. */
        out.data = buffer;
        out.length = sizeof buffer;
        if (handlers->getName(e, h, &out, 0) && out.length == 22 &&
            memcmp(buffer, "Glyphora Resource File", 22) == 0)
            ++n;
        gyReleaseObject(e, h);
        list->next(e, it);
    }
    gyReleaseObject(e, it);
    return n;
}

int main(void) {
    gyHandle e = gyCreateEngine(GY_INTERFACE_VERSION, NULL, NULL);
    gyHandle registry = 0, printer, ink;
    const GyMediaHandlerRegistryApi *api;
    const GyStringPrinterApi *strings;
    /* An array and not a pointer to a literal, because mkdtemp overwrites the six X's in place. */
    char dir[] = "/tmp/gy-media-api-XXXXXX";
    char one[96], res[96];
    GyClientText path, media;
    FILE *f;
    CHECK(e != NULL);
    CHECK(mkdtemp(dir) != NULL);
    api = (const GyMediaHandlerRegistryApi *)gyGetInterface(e,
                                                            GY_INTERFACEID_MediaHandlerRegistryApi);
    strings = (const GyStringPrinterApi *)gyGetInterface(e, GY_INTERFACEID_StringPrinterApi);
    CHECK(api != NULL && strings != NULL);
    CHECK(gyGetTypeProperty(e, GY_TYPEID_MediaHandlerRegistry, GY_PROPERTY_MediaHandlerRegistry,
                            &registry, sizeof registry));

    /* Lookups: -1 is every handler, names ignore case, base types are not consulted. */
    CHECK(countResource(e, api->handlersForType(e, registry, -1)) == 1);
    CHECK(countResource(e, api->handlersForType(e, registry, GY_TYPEID_FileSystem)) == 0);
    media = text("Application/VND.glyphora.RESOURCE");
    CHECK(countResource(e, api->handlersForMediaType(e, registry, &media, 0)) == 1);
    CHECK(countResource(e, api->handlersForMediaType(e, registry, NULL, 0)) == 0);
    /* No such file exists: the lookup works from the name alone. */
    path = text("C:/data/INK.RES");
    CHECK(countResource(e, api->handlersForFile(e, registry, &path, 0)) == 1);
    path = text("notes.txt");
    CHECK(countResource(e, api->handlersForFile(e, registry, &path, 0)) == 0);
    /* The printer is made inside the argument list and passed where a registry belongs. It is
       kept, since the later checks print to it. */
    CHECK(api->handlersForType(e, printer = gyCreateObject(e, GY_TYPEID_StringPrinter), -1) == 0);
    CHECK(gyGetError(e) == GY_ERROR_NotImplemented);

    /* Diagnostics go to the caller's printer. */
    snprintf(one, sizeof one, "%s/x.bin", dir);
    f = fopen(one, "wb");
    /* One byte is shorter than the two-byte signature, so the load fails as InvalidData. */
    CHECK(f != NULL && fputc(0x90, f) == 0x90 && fclose(f) == 0);
    path = text(one);
    CHECK(api->loadFromFile(e, registry, &path, NULL, 0, printer) == 0);
    CHECK(gyGetError(e) == GY_ERROR_InvalidData);
    CHECK(strstr((const char *)strings->getString(e, printer), "error: failed to read from \"") !=
          NULL);
    /* Here the registry stands in the printer's place, which is refused by its type. */
    CHECK(api->loadFromFile(e, registry, &path, NULL, 0, registry) == 0);
    CHECK(gyGetError(e) == GY_ERROR_InvalidObjectType);

    /* A store and a load through the registry, and an object no handler takes. */
    snprintf(res, sizeof res, "%s/ink.res", dir);
    path = text(res);
    ink = gyCreateObject(e, 104 /* FloatInk */);
    CHECK(api->storeToFile(e, registry, ink, &path, NULL, 0, printer));
    {
        gyHandle back = api->loadFromFile(e, registry, &path, NULL, 0, 0);
        CHECK(back != NULL && gyGetType(e, back) == 104);
        gyReleaseObject(e, back);
    }
    /* Empties the printer so that the match below can only come from the store that follows. */
    CHECK(strings->reset(e, printer));
    /* The path still names the stored ink.res, and the final remove(res) needs that file to
       outlast this refused store. */
    CHECK(!api->storeToFile(e, registry, printer, &path, NULL, 0, printer));
    CHECK(gyGetError(e) == GY_ERROR_NotSerializable);
    CHECK(strstr((const char *)strings->getString(e, printer),
                 "no media handler that could handle \"") != NULL);

    gyReleaseObject(e, ink);
    gyReleaseObject(e, printer);
    gyReleaseObject(e, registry);
    /* rmdir takes only an empty directory, so this also shows that no temporary file was left. */
    CHECK(remove(one) == 0 && remove(res) == 0 && rmdir(dir) == 0);
    CHECK(gyDestroyEngine(e));
    printf("%d passed, %d failed\n", gPassed, gFailed);
    return gFailed == 0 ? 0 : 1;
}

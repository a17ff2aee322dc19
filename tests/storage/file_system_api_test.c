/* Black-box test of FileSystemApi and StreamApi: linked only against the shared engine library.
 * The export frame's error order first, then each function over a temporary directory and a
 * client driver. */
#define _DEFAULT_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "glyphora/glyphora.h"
#include "glyphora/gy_charset.h"
#include "glyphora/gy_runtime.h"
#include "glyphora/gy_storage.h"

/* Drives the exported C function tables and counts passed and failed checks, which main turns into
   the exit code. main creates the engine with a counting allocator and a temporary directory in
   gRoot, then hands the engine, the table and a file system handle to each group of checks in
   turn. Most groups share that one file system and directory, so what one leaves behind is seen by
   the next and has to be gone before main removes the directory. Once the engine is destroyed, the
   allocator's live count must be back at zero. */
static int gPassed, gFailed;

/* A failed check is counted and the function goes on, so code that would use a null result needs
   its own guard. The condition is evaluated once, which lets calls with side effects, such as a
   release, stand inside it. The do/while form makes the macro a single statement. */
#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (cond) {                                                                  \
            ++gPassed;                                                               \
        } else {                                                                     \
            ++gFailed;                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
        }                                                                            \
    } while (0)

/* Reads the engine's current error code, so it belongs directly after the call it is about. */
#define CHECK_CODE(engine, code) CHECK(gyGetError(engine) == (uint32_t)(code))

/* Blocks allocated and not yet freed. The updates are atomic so that the count holds even if
   several threads allocate; relaxed order is enough because nothing but the total matters. */
static long gLiveBlocks;
static void *countingCalloc(size_t n, size_t s) {
    void *p = calloc(n, s);
    if (p) __atomic_add_fetch(&gLiveBlocks, 1, __ATOMIC_RELAXED);
    return p;
}
static void *countingMalloc(size_t s) {
    void *p = malloc(s);
    if (p) __atomic_add_fetch(&gLiveBlocks, 1, __ATOMIC_RELAXED);
    return p;
}
/* Counts only when b is null, where realloc acts as malloc. Resizing a block keeps the number of
   live blocks, and a failed resize leaves the old block live, so neither changes the count. */
static void *countingRealloc(void *b, size_t s) {
    void *p = realloc(b, s);
    if (p && !b) __atomic_add_fetch(&gLiveBlocks, 1, __ATOMIC_RELAXED);
    return p;
}
static void countingFree(void *b) {
    /* Freeing null does nothing, so it must not lower the count. */
    if (b) __atomic_sub_fetch(&gLiveBlocks, 1, __ATOMIC_RELAXED);
    free(b);
}
static const GyMemoryFunctions kCounting = {GY_MEMORY_FUNCTIONS_VERSION, countingCalloc,
                                            countingFree, countingMalloc, countingRealloc, NULL};

/* Filled by main before any test runs; at and zipPath build on it. mkdtemp replaces the trailing X
   characters in place. */
static char gRoot[256];

/* Borrows the pointer, so the characters must outlive the result. The length -1 marks text that
   runs to its terminating zero. */
static GyClientText text(const char *t) {
    GyClientText c;
    c.data = t;
    c.length = -1;
    return c;
}

/* path under the temporary root, in a static buffer per slot */
static const char *at(int slot, const char *rel) {
    /* A GyClientText made from a slot points into it, so writing another path to that slot changes
       the text too. Paths needed at the same time take different slots, from 0 to 3. */
    static char buffers[4][512];
    snprintf(buffers[slot], sizeof buffers[slot], "%s/%s", gRoot, rel);
    return buffers[slot];
}

/* ---- A client driver: one file "f" under its prefix ---- */

static int gReleases;
/* Only counts: the context is a local variable of testMounts, so there is nothing to free. */
static void clientRelease(void *context) {
    (void)context;
    ++gReleases;
}
static bool clientExists(void *context, const void *name) {
    (void)context;
    return strcmp((const char *)name, "f") == 0;
}
/* The checks use this mount only for exists and for unmounting, so the other functions stay NULL. */
static const GyFileSystemDriver kClientDriver = {1,    clientRelease, NULL, NULL, NULL,
                                                 NULL, clientExists,  NULL, NULL, NULL,
                                                 NULL, NULL,          NULL};

/* ---- List callback ---- */

typedef struct Listed {
    int count;
    int utf8;
} Listed;

/* Returning 0 lets the walk go on. The flag is set by the one entry whose name is not ASCII and is
   not cleared by later ones. */
static int onEntry(const char *path, void *user) {
    Listed *l = (Listed *)user;
    ++l->count;
    if (strstr(path, "/\xc3\xa9.txt") != NULL) l->utf8 = 1;
    return 0;
}

/* The handles get less wrong step by step: no engine, then an unknown handle, then a live object
   whose type lacks these functions. The path is valid throughout, so the error can only come from
   the handle under test. */
static void testErrorOrder(gyHandle e, const GyFileSystemApi *api, gyHandle fsys) {
    gyHandle bogus = (gyHandle)(uintptr_t)0xDEADBEE0u;
    gyHandle cs = gyCreateObject(e, GY_TYPEID_Charset);
    GyClientText p = text(at(0, "x"));
    CHECK(!api->exists(NULL, fsys, &p, NULL));
    CHECK_CODE(NULL, GY_ERROR_InvalidEngine);
    CHECK(!api->exists(e, bogus, &p, NULL));
    CHECK_CODE(e, GY_ERROR_InvalidHandle);
    CHECK(!api->exists(e, cs, &p, NULL));
    CHECK_CODE(e, GY_ERROR_NotImplemented);
    /* A function that returns a handle reports the same error through NULL. */
    CHECK(api->open(e, cs, &p, NULL, 1) == NULL);
    CHECK_CODE(e, GY_ERROR_NotImplemented);
    CHECK(gyReleaseObject(e, cs));
}

static void testMounts(gyHandle e, const GyFileSystemApi *api, gyHandle fsys) {
    int context = 0;
    GyClientText prefix = text("mem://"), f = text("mem://f"), g = text("mem://g");
    gyHandle cs = gyCreateObject(e, GY_TYPEID_Charset);
    /* The 0 here is refused, where 3 is accepted below. The exists call that follows shows that
       the refused mount left nothing behind. */
    CHECK(!api->mount(e, fsys, &prefix, NULL, &context, &kClientDriver, 0, NULL));
    CHECK_CODE(e, GY_ERROR_InvalidArgument);
    CHECK(!api->exists(e, fsys, &f, NULL)); /* no such mount: the native driver answers */
    /* The last handle must be a Charset; a live object of another type gives InvalidObjectType. */
    CHECK(!api->mount(e, fsys, &prefix, NULL, &context, &kClientDriver, 3, fsys));
    CHECK_CODE(e, GY_ERROR_InvalidObjectType);
    CHECK(api->mount(e, fsys, &prefix, NULL, &context, &kClientDriver, 3, cs));
    CHECK(api->exists(e, fsys, &f, NULL));
    CHECK(!api->exists(e, fsys, &g, NULL));
    CHECK(api->unmountPrefix(e, fsys, &prefix, NULL));
    /* Exactly one release: had either refused mount called it as well, the count would be higher. */
    CHECK(gReleases == 1);
    /* The context went with its prefix, so looking it up now finds no mount. */
    CHECK(!api->unmountContext(e, fsys, &context));
    CHECK_CODE(e, GY_ERROR_InvalidArgument);
    CHECK(gyReleaseObject(e, cs));
}

/* Leaves "file" in the temporary directory; main unlinks it. */
static void testStreams(gyHandle e, const GyFileSystemApi *api, gyHandle fsys) {
    const GyStreamApi *streams = (const GyStreamApi *)gyGetInterface(e, GY_INTERFACEID_StreamApi);
    GyClientText missing = text(at(0, "missing")), file = text(at(1, "file"));
    gyHandle s;
    char buf[8] = {0};
    CHECK(streams != NULL);
    /* A failed CHECK does not stop the function, and the calls below go through this pointer. */
    if (!streams) return;
    CHECK(api->open(e, fsys, &missing, NULL, 1) == NULL);
    CHECK_CODE(e, GY_ERROR_NotFound);
    /* Access 3 creates the file that is not there yet and allows both writing and reading, while
       access 1 above needs an existing file. */
    s = api->open(e, fsys, &file, NULL, 3);
    CHECK(s != NULL);
    CHECK(streams->write(e, s, "abcdef", 6) == 6);
    CHECK(streams->flush(e, s));
    CHECK(streams->tell(e, s) == 6);
    /* 3 is no valid origin; the tell below shows that the refused seek left the position at 6. */
    CHECK(!streams->seek(e, s, 0, 3));
    CHECK_CODE(e, GY_ERROR_InvalidArgument);
    CHECK(streams->tell(e, s) == 6);
    CHECK(streams->seek(e, s, 2, 0));
    /* From position 2 of 6 bytes only 4 remain, so asking for 8 gives a short count and not a
       failure. */
    CHECK(streams->read(e, s, buf, 8) == 4);
    CHECK(memcmp(buf, "cdef", 4) == 0);
    CHECK(streams->read(e, fsys, buf, 1) == 0);
    CHECK_CODE(e, GY_ERROR_NotImplemented);
    CHECK(gyReleaseObject(e, s));
}

static void testFiles(gyHandle e, const GyFileSystemApi *api, gyHandle fsys) {
    /* These texts occupy all four slots. The later at calls in this function write the same path
       into the same slot, which keeps the texts valid. */
    GyClientText dir = text(at(0, "a/b")), top = text(at(1, "a"));
    GyClientText file = text(at(2, "a/b/\xc3\xa9.txt")), copy = text(at(3, "a/copy.txt"));
    GyWalkOptions all = {1, -1, 0xFF, 0, 0, 0, 0};
    Listed listed = {0, 0};
    gyHandle utf16 = gyCreateObjectEx(e, GY_TYPEID_Charset, "UTF-16LE", GY_CHARSET_NAME_SIZE);
    /* gRoot holds at most 255 characters and "/a" adds two, so 257 units fit. */
    uint16_t wide[300];
    GyClientText wideTop;
    const char *topText = at(1, "a");
    size_t i, n = strlen(topText);
    gyHandle s;
    char out[512];
    GyClientText current;

    /* "a" does not exist yet either, so the Parents flag is needed. */
    CHECK(api->makeDirectory(e, fsys, &dir, NULL, GY_MAKE_DIRECTORY_Parents));
    CHECK(api->isDirectory(e, fsys, &dir, NULL));
    s = api->open(e, fsys, &file, NULL, 2);
    CHECK(s != NULL);
    CHECK(gyReleaseObject(e, s));
    CHECK(api->copy(e, fsys, &file, &copy, NULL));
    CHECK(!api->rename(e, fsys, &file, &copy, NULL)); /* never replaces */
    /* The path in UTF-16LE; the callback still gets UTF-8. */
    for (i = 0; i < n; ++i) wide[i] = (uint16_t)(unsigned char)topText[i];
    wideTop.data = wide;
    /* The length counts bytes, not units, and must be given because wide has no terminator.
       Widening byte by byte is correct only while the temporary path is ASCII. */
    wideTop.length = (int32_t)(n * 2);
    CHECK(utf16 != NULL);
    CHECK(api->list(e, fsys, &wideTop, utf16, &all, onEntry, &listed));
    /* The three entries are a/b, the file in it and a/copy.txt; the listed directory itself is not
       among them. */
    CHECK(listed.count == 3 && listed.utf8 == 1);
    /* Current directory: none yet, the record untouched; then the one set. */
    current.data = out;
    /* A marker value: having no current directory returns false with error code 0 and must not
       write to the record. */
    current.length = 7;
    CHECK(!api->getCurrentDirectory(e, fsys, &current, NULL));
    CHECK_CODE(e, 0);
    CHECK(current.length == 7);
    CHECK(api->setCurrentDirectory(e, fsys, &dir, NULL));
    /* The length goes in as the buffer's capacity and comes back as the number of bytes written. */
    current.length = (int32_t)sizeof out;
    CHECK(api->getCurrentDirectory(e, fsys, &current, NULL));
    CHECK(current.length == (int32_t)strlen(at(0, "a/b")) &&
          memcmp(out, at(0, "a/b"), (size_t)current.length) == 0);
    CHECK(api->remove(e, fsys, &copy, NULL));
    /* Without the Tree flag this fails, because "a" still holds "b". */
    CHECK(!api->removeDirectory(e, fsys, &top, NULL, 0));
    CHECK(api->removeDirectory(e, fsys, &top, NULL, GY_REMOVE_DIRECTORY_Tree));
    CHECK(!api->isDirectory(e, fsys, &top, NULL));
    CHECK(gyReleaseObject(e, utf16));
}

/* ---- zip:// paths through the same table ---- */

typedef struct Names {
    int count;
    /* Keeps just the latest entry, so it identifies the result only when count is 1. */
    char last[64];
} Names;

static int onZipEntry(const char *path, void *user) {
    Names *n = (Names *)user;
    const char *bang = strchr(path, '!');
    ++n->count;
    snprintf(n->last, sizeof n->last, "%s", bang ? bang + 1 : path);
    return 0;
}

/* An empty entry gives the path that ends in "!/", the top of the archive, which is what gets
   listed. */
static void zipPath(char *out, size_t size, const char *entry) {
    snprintf(out, size, "zip://%s/z.zip!/%s", gRoot, entry);
}

static void testZip(gyHandle e, const GyFileSystemApi *api, gyHandle fsys) {
    const GyStreamApi *streams = (const GyStreamApi *)gyGetInterface(e, GY_INTERFACEID_StreamApi);
    char a[400], b[400], all[400], archive[300];
    GyClientText ta, tb, tall, tarchive;
    /* Only regular files are asked for, so "dir" does not add to the count. */
    GyWalkOptions files = {1, 1, GY_WALK_TYPE_Regular, 1, 0, 0, 0};
    Names names = {0, ""};
    char buf[32] = {0};
    gyHandle s;
    /* No check is counted here, as testStreams already reports a missing stream table. */
    if (!streams) return;
    zipPath(a, sizeof a, "dir/a.txt");
    zipPath(b, sizeof b, "b.txt");
    zipPath(all, sizeof all, "");
    snprintf(archive, sizeof archive, "%s/z.zip", gRoot);
    ta = text(a);
    tb = text(b);
    tall = text(all);
    tarchive = text(archive);

    /* Written through a stream handle; the entry exists once the stream is released. */
    s = api->open(e, fsys, &ta, NULL, GY_STREAM_ACCESS_Write);
    CHECK(s != NULL);
    CHECK(streams->write(e, s, "zipped", 6) == 6);
    CHECK(streams->tell(e, s) == 6); /* a writer tells what it has taken, and cannot seek */
    CHECK(!streams->seek(e, s, 0, 0));
    CHECK(streams->flush(e, s));
    /* A successful flush is not enough to make the entry visible. */
    CHECK(!api->exists(e, fsys, &ta, NULL));
    CHECK(gyReleaseObject(e, s));
    CHECK(api->exists(e, fsys, &ta, NULL));
    /* Writing the entry also created the archive, seen here as an ordinary file. */
    CHECK(api->exists(e, fsys, &tarchive, NULL));
    CHECK(!api->isDirectory(e, fsys, &ta, NULL));
    s = api->open(e, fsys, &ta, NULL, GY_STREAM_ACCESS_Read);
    CHECK(s != NULL);
    CHECK(streams->read(e, s, buf, sizeof buf) == 6 && memcmp(buf, "zipped", 6) == 0);
    CHECK(streams->tell(e, s) == -1); /* a reader tells nothing */
    CHECK(gyReleaseObject(e, s));
    CHECK(api->open(e, fsys, &tb, NULL, GY_STREAM_ACCESS_Read) == NULL);
    CHECK_CODE(e, GY_ERROR_NotFound);

    /* Listed as files of the archive; renamed and removed inside it. */
    CHECK(api->list(e, fsys, &tall, NULL, &files, onZipEntry, &names));
    CHECK(names.count == 1 && strcmp(names.last, "/dir/a.txt") == 0);
    CHECK(api->rename(e, fsys, &ta, &tb, NULL));
    CHECK(!api->exists(e, fsys, &ta, NULL) && api->exists(e, fsys, &tb, NULL));
    CHECK(!api->remove(e, fsys, &ta, NULL));
    CHECK(api->remove(e, fsys, &tb, NULL));
    CHECK(!api->exists(e, fsys, &tb, NULL));
    /* The callback only adds, so the count from the first listing has to be reset. */
    names.count = 0;
    /* An archive without entries still lists successfully, with no callback made. */
    CHECK(api->list(e, fsys, &tall, NULL, &files, onZipEntry, &names));
    CHECK(names.count == 0);
    /* The archive outlives its last entry, and main's rmdir would fail if it stayed. */
    CHECK(api->remove(e, fsys, &tarchive, NULL));
}

/* Views and archives are made from object pointers: no client block can make one. */
static void testInternalForms(gyHandle e, gyHandle fsys) {
    GyFileSystemViewArgs view;
    void *stream = fsys;
    view.fileSystem = (GyFileSystem *)fsys;
    view.path = NULL;
    /* The block has the exact size of its struct, so the refusal does not come from a size
       mismatch. */
    CHECK(gyCreateObjectEx(e, GY_TYPEID_FileSystemView, &view, sizeof view) == NULL);
    CHECK_CODE(e, GY_ERROR_InvalidInitArguments);
    CHECK(gyCreateObjectEx(e, GY_TYPEID_ZipArchive, &stream, sizeof stream) == NULL);
    CHECK_CODE(e, GY_ERROR_InvalidInitArguments);
}

int main(void) {
    /* The allocator is handed over at creation, so the count covers the engine's whole life. */
    gyHandle e = gyCreateEngine(GY_INTERFACE_VERSION, NULL, &kCounting), fsys;
    const GyFileSystemApi *api;
    char path[300];
    snprintf(gRoot, sizeof gRoot, "%s/gy-fsapi-XXXXXX", getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
    if (!e || !mkdtemp(gRoot)) return 1;
    api = (const GyFileSystemApi *)gyGetInterface(e, GY_INTERFACEID_FileSystemApi);
    fsys = gyCreateObject(e, GY_TYPEID_FileSystem);
    CHECK(api != NULL && fsys != NULL);
    /* The tests call through api without checking it, so they are skipped when it is missing; the
       check above has counted that failure. */
    if (api && fsys) {
        CHECK(gyImplements(e, GY_TYPEID_FileSystem, GY_INTERFACEID_FileSystemApi) == 1);
        testErrorOrder(e, api, fsys);
        testMounts(e, api, fsys);
        testStreams(e, api, fsys);
        testFiles(e, api, fsys);
        testInternalForms(e, fsys);
        /* A file system of its own: the one above has a current directory that is gone, and
         * the backups of zip rewrites are made there. */
        {
            gyHandle fresh = gyCreateObject(e, GY_TYPEID_FileSystem);
            CHECK(fresh != NULL);
            if (fresh) testZip(e, api, fresh);
            CHECK(gyReleaseObject(e, fresh));
        }
        CHECK(gyReleaseObject(e, fsys));
    }
    snprintf(path, sizeof path, "%s/file", gRoot);
    unlink(path);
    /* rmdir works only on an empty directory, so this also checks that the tests removed what they
       made. */
    CHECK(rmdir(gRoot) == 0);
    CHECK(gyDestroyEngine(e));
    /* Read after the engine is gone, as it may hold blocks of its own until then. */
    CHECK(__atomic_load_n(&gLiveBlocks, __ATOMIC_RELAXED) == 0);
    printf("%d passed, %d failed\n", gPassed, gFailed);
    return gFailed == 0 ? 0 : 1;
}

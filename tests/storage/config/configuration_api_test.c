/* Black-box test of ConfigurationManagerApi and ConfigurationSessionApi: linked only against
 * the shared engine library, with the test component _Recognizers loaded into the engine (the
 * test runs with GLYPHORA_COMPONENTS=_Recognizers). Bundles live in a temporary directory. */
#define _POSIX_C_SOURCE 200809L /* mkdtemp, mkdir, rmdir */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "glyphora/glyphora.h"
#include "glyphora/gy_charset.h"
#include "glyphora/gy_configuration.h"
#include "glyphora/gy_string.h"
#include "glyphora/gy_tasks.h"
#include "recognizers_component.h"

/* Exercises the configuration manager and session interfaces against a running engine and counts
   how many expectations hold. main writes the bundle files, fetches the interface tables into
   globals that the test functions read, and hands them one manager holding two directories. The
   files must exist before the listings, and the manager's directories are cleared after the last
   session. Outcomes are judged by return value, error code and a probe interface that tells what
   scripts did to a target. Finally the allocator count must be zero, the temporary tree is removed
   and the exit status follows the failure count. */
static int gPassed, gFailed;

/* A failed check is counted and printed, but the test goes on, so later lines still run and may
   depend on what failed. The condition is evaluated once, which lets calls with side effects stand
   inside it. The do/while wrapper makes the macro a single statement, as the unbraced if in main's
   removal loop needs. */
#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (cond) {                                                                  \
            ++gPassed;                                                               \
        } else {                                                                     \
            ++gFailed;                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
        }                                                                            \
    } while (0)
/* Reads the code left by the call just before it, so it has to follow that call with no other
   engine call in between. */
#define CHECK_CODE(engine, code) CHECK(gyGetError(engine) == (uint32_t)(code))

/* ---- A counting client allocator: every block must come back when the engine goes ---- */

static long gLiveBlocks;
/* Atomic, so the count stays right if the engine allocates on more than one thread. Relaxed order
   is enough because just the total matters, and main reads it after the engine is destroyed. */
static void countAdd(long n) { __atomic_add_fetch(&gLiveBlocks, n, __ATOMIC_RELAXED); }
static void *countingCalloc(size_t n, size_t s) {
    void *p = calloc(n, s);
    if (p) countAdd(1);
    return p;
}
static void *countingMalloc(size_t s) {
    void *p = malloc(s);
    if (p) countAdd(1);
    return p;
}
/* Growing or moving a block leaves the number of live blocks as it was, so just a call with a null
   b, which acts as malloc, adds one. When realloc fails on an existing block, that block is still
   live and the count rightly stays. */
static void *countingRealloc(void *b, size_t s) {
    void *p = realloc(b, s);
    if (p && !b) countAdd(1);
    return p;
}
/* Freeing null is allowed and gives back nothing, so it must not lower the count. */
static void countingFree(void *b) {
    if (b) countAdd(-1);
    free(b);
}
/* Initialized by position: the version, then calloc, free, malloc and realloc. The order has to
   match the structure, since swapping malloc and free would not read as a mistake here. */
static const GyMemoryFunctions kCounting = {GY_MEMORY_FUNCTIONS_VERSION,
                                            countingCalloc,
                                            countingFree,
                                            countingMalloc,
                                            countingRealloc,
                                            NULL};

/* ---- Helpers ---- */

static GyClientText text(const char *s) {
    /* Length -1 says that the text ends at its NUL. The record just points at s, so s has to
       outlive each use of it. */
    GyClientText t;
    t.data = s;
    t.length = -1;
    return t;
}

/* A writable array and not a string literal, because mkdtemp replaces the six X's in place. Paths
   built before that call would name the wrong directory. */
static char gDir[] = "/tmp/gy-config-api-XXXXXX";
/* One slot for each path to remove. The run fills 9 of the 16: three directories, five bundle
   files and the stored resource. inDir does not test the bound, so a test that adds files must
   keep within it. */
static char gPaths[16][160];
static int gPathCount;

/* dir/relative, remembered for removal (directories after their files). */
static const char *inDir(const char *relative) {
    /* The slot belongs to this path until the end, so the returned pointer stays good across later
       calls, unlike that of pathOf. */
    char *p = gPaths[gPathCount++];
    snprintf(p, sizeof gPaths[0], "%s/%s", gDir, relative);
    return p;
}
/* dir/relative, not remembered. */
static const char *pathOf(const char *relative) {
    /* One static buffer serves each call, so a path must be used before the next one is asked for.
       main therefore adds directory a before it builds the path of b. */
    static char p[160];
    snprintf(p, sizeof p, "%s/%s", gDir, relative);
    return p;
}
static void writeFile(const char *relative, const char *bytes) {
    FILE *f = fopen(inDir(relative), "wb");
    /* The chain stops at the first failure, so a null f is never written to. fclose belongs to the
       check because buffered bytes may fail to reach the disk until then. */
    CHECK(f != NULL && fputs(bytes, f) >= 0 && fclose(f) == 0);
}

/* Names handed to a callback, joined by '|'; the walk stops after `stopAfter` names (0: never). */
typedef struct Names {
    /* Kept apart from joined for UTF-16 names: their zero bytes end a C string early, so joined
       cannot be compared for them. */
    char first[32]; /* the first name's bytes as delivered */
    int32_t firstLength;
    char joined[256];
    int count;
    int stopAfter;
    /* The Charset handle that the walk is expected to pass on, null when the caller gave none.
       Zeroing the whole record before a walk sets this, the counters and the empty joined text at
       once. */
    gyHandle charset;
} Names;
/* The name arrives as bytes with a length and is not taken to end in a NUL, hence memcpy
   throughout. A name too long for first or joined is left out there but still counted, so count
   stays exact. */
static bool collect(gyHandle engine, gyHandle charset, const GyClientText *name, void *user) {
    Names *n = (Names *)user;
    size_t used = strlen(n->joined);
    (void)engine;
    CHECK(charset == n->charset);
    if (n->count == 0 && name->length <= (int32_t)sizeof n->first) {
        memcpy(n->first, name->data, (size_t)name->length);
        n->firstLength = name->length;
    }
    /* The 2 leaves room for the separator and the closing NUL. */
    if (used + (size_t)name->length + 2 < sizeof n->joined) {
        if (used) n->joined[used++] = '|';
        memcpy(n->joined + used, name->data, (size_t)name->length);
        n->joined[used + (size_t)name->length] = '\0';
    }
    ++n->count;
    /* With stopAfter 1 the first name raises count to 1, 1 < 1 is false and the walk ends after
       one call. */
    return n->stopAfter == 0 || n->count < n->stopAfter;
}
/* Matches any substring, so a name that is part of another would be found too; the fixed names
   used here do not overlap that way. */
static bool contains(const char *joined, const char *name) { return strstr(joined, name) != NULL; }

static const GyConfigurationManagerApi *gManagerApi;
static const GyConfigurationSessionApi *gSessionApi;
/* The test component's own interface. It reports what a script did to a recognizer, such as how
   many properties were set and with which values. */
static const RecognizerProbeApi *gProbe;
static const GyObjectListApi *gList;

/* ---- The manager's entries ---- */

static void listings(gyHandle e, gyHandle manager) {
    Names names;
    GyClientText bundle = text("text"), nullData = {NULL, 0};
    memset(&names, 0, sizeof names);
    /* ".lang" and ".conf" in every directory, hidden names too; "x.CONF" is not a bundle. */
    CHECK(gManagerApi->configurationManagerApiListBundles(e, manager, 0, collect, &names));
    /* Directory a gives text, shapes and .hidden, and b gives text again: 3 + 1 = 4. A name found
       in two directories is thus reported twice. The names come from the files, since .hidden.conf
       calls itself "hidden" inside. */
    CHECK(names.count == 4);
    CHECK(contains(names.joined, "text") && contains(names.joined, "shapes") &&
          contains(names.joined, ".hidden") && !contains(names.joined, "UPPER"));
    memset(&names, 0, sizeof names);
    names.stopAfter = 1;
    /* A callback that ends the walk makes the listing answer false without an error code. A caller
       tells this from a failure by the code alone. */
    CHECK(!gManagerApi->configurationManagerApiListBundles(e, manager, 0, collect, &names));
    CHECK(names.count == 1);
    CHECK_CODE(e, 0);
    /* A missing callback is refused with its own code, where an early stop leaves none. */
    CHECK(!gManagerApi->configurationManagerApiListBundles(e, manager, 0, NULL, NULL));
    CHECK_CODE(e, GY_ERROR_InvalidCallback);

    /* The ".lang" file of the first directory wins over the ".conf" of the second. */
    memset(&names, 0, sizeof names);
    CHECK(gManagerApi->configurationManagerApiListConfigurations(e, manager, 0, &bundle, collect,
                                                                 &names));
    /* Sections come in file order. The section "other" of b/text.conf is missing because the
       search ends at the first match and does not merge bundles of the same name. */
    CHECK(strcmp(names.joined, "plain|upper") == 0);
    /* A null record and a record whose data is null are told apart: the first gives
       InvalidArgument, the second InvalidPointer. Other entries pair these codes differently, so
       each is pinned separately. */
    CHECK(!gManagerApi->configurationManagerApiListConfigurations(e, manager, 0, NULL, collect,
                                                                  &names));
    CHECK_CODE(e, GY_ERROR_InvalidArgument);
    CHECK(!gManagerApi->configurationManagerApiListConfigurations(e, manager, 0, &nullData, collect,
                                                                  &names));
    CHECK_CODE(e, GY_ERROR_InvalidPointer);

    /* Names in the caller's Charset. */
    {
        /* The Charset is created from its name; the size constant tells the engine which form of
           argument it gets. */
        gyHandle utf16 = gyCreateObjectEx(e, GY_TYPEID_Charset, "UTF-16LE", GY_CHARSET_NAME_SIZE);
        GyClientText wide;
        static const char kTextUtf16[] = {'t', 0, 'e', 0, 'x', 0, 't', 0};
        CHECK(utf16 != NULL);
        memset(&names, 0, sizeof names);
        names.charset = utf16;
        wide.data = kTextUtf16;
        /* The length is given in bytes, 8 for four characters. -1 would not do, because the text
           holds zero bytes. */
        wide.length = (int32_t)sizeof kTextUtf16;
        CHECK(gManagerApi->configurationManagerApiListConfigurations(e, manager, utf16, &wide,
                                                                     collect, &names));
        /* "plain" has 5 characters of 2 bytes each, so 10 bytes are delivered. This also shows
           that the length handed to a callback counts bytes and not characters. */
        CHECK(names.count == 2 && names.firstLength == 10 &&
              memcmp(names.first, "p\0l\0a\0i\0n\0", 10) == 0);
        gyReleaseObject(e, utf16);
    }
}

static void typesAndScripts(gyHandle e, gyHandle manager) {
    GyClientText textBundle = text("text"), shapes = text("shapes"), plain = text("plain"),
                 basic = text("basic"), unknown = text("unknown"), nullData = {NULL, 0};
    char buffer[128];
    GyClientText out;
    /* A language file's section without Type is for text recognizers. */
    CHECK(gManagerApi->configurationManagerApiConfigurationType(e, manager, 0, &textBundle,
                                                                &plain) == 1);
    /* A section that names its Type answers that kind, here from a ".conf" bundle. */
    CHECK(gManagerApi->configurationManagerApiConfigurationType(e, manager, 0, &shapes, &basic) ==
          GY_CONFIGURATION_KIND_ShapeRecognizer);
    /* -1 stands for failure and the code gives the reason, while 0 is a proper answer that means
       no Type. */
    CHECK(gManagerApi->configurationManagerApiConfigurationType(e, manager, 0, &unknown, &basic) ==
          -1);
    CHECK_CODE(e, GY_ERROR_InvalidArgument);
    CHECK(gManagerApi->configurationManagerApiConfigurationType(e, manager, 0, &shapes, NULL) ==
          -1);
    CHECK_CODE(e, GY_ERROR_InvalidPointer);
    /* Here a record {NULL, 0} is an empty name like any other: no such section, so no Type. */
    CHECK(gManagerApi->configurationManagerApiConfigurationType(e, manager, 0, &shapes,
                                                                &nullData) == 0);
    CHECK_CODE(e, 0);
    /* The text default of a language file holds even for a section that does not exist, where the
       ".conf" bundle above answers 0. */
    CHECK(gManagerApi->configurationManagerApiConfigurationType(e, manager, 0, &textBundle,
                                                                &nullData) == 1);
    /* As the bundle, an empty name is refused, since a bundle has to be found before its sections
       can be asked. */
    CHECK(gManagerApi->configurationManagerApiConfigurationType(e, manager, 0, &nullData, &basic) ==
          -1);
    CHECK_CODE(e, GY_ERROR_InvalidArgument);

    out.data = buffer;
    /* Goes in as the capacity of buffer and comes back as the number of bytes written, so it has
       to be set again before each call. */
    out.length = sizeof buffer;
    CHECK(gManagerApi->configurationManagerApiGetConfigurationScript(e, manager, 0, &textBundle,
                                                                     &plain, &out));
    /* The main section's script comes first, then the configuration's, joined by a newline: 13 + 1
       + 17 = 31 bytes. No closing NUL is counted. */
    CHECK(out.length == 31 && memcmp(buffer, "AddResDir res\nSetCharListSize 4", 31) == 0);
    out.length = sizeof buffer;
    CHECK(gManagerApi->configurationManagerApiGetConfigurationScript(e, manager, 0, &textBundle,
                                                                     NULL, &out));
    /* Without a name the main section stands in as the configuration too, so its script appears
       twice: 13 + 1 + 13 = 27. */
    CHECK(out.length == 27 && memcmp(buffer, "AddResDir res\nAddResDir res", 27) == 0);
    /* No main-section script: false, and no code. */
    out.length = sizeof buffer;
    CHECK(!gManagerApi->configurationManagerApiGetConfigurationScript(e, manager, 0, &shapes,
                                                                      &basic, &out));
    CHECK_CODE(e, 0);
}

static void configure(gyHandle e, gyHandle manager) {
    GyClientText textBundle = text("text"), shapes = text("shapes"), plain = text("plain"),
                 basic = text("basic"), unknown = text("unknown"), empty = text("");
    gyHandle target = gyCreateObject(e, GY_TYPEID_TextRecognizer);
    gyHandle variant = gyCreateObject(e, kTextRecognizerVariantType);
    uint32_t id = 0, bits = 0;
    CHECK(target != NULL && variant != NULL);
    CHECK(
        gManagerApi->configurationManagerApiConfigure(e, manager, 0, &textBundle, &plain, target));
    CHECK(gProbe->setCount(e, target) == 1);
    /* The main script adds just a directory, so the single recorded property is the one from
       plain's SetCharListSize 4. */
    CHECK(gProbe->setAt(e, target, 0, &id, &bits) && id == GY_PROPERTY_CharListSize && bits == 4);

    CHECK(!gManagerApi->configurationManagerApiConfigure(e, manager, 0, &unknown, &plain, target));
    CHECK_CODE(e, GY_ERROR_InvalidArgument);
    /* The bundle and the section exist, but the section is for shape recognizers; a mismatch of
       kind gives InvalidState and not InvalidArgument. */
    CHECK(!gManagerApi->configurationManagerApiConfigure(e, manager, 0, &shapes, &basic, target));
    CHECK_CODE(e, GY_ERROR_InvalidState);
    /* The same configuration that target took is refused for the variant type, so being close to a
       text recognizer is not enough. */
    CHECK(!gManagerApi->configurationManagerApiConfigure(e, manager, 0, &textBundle, &plain,
                                                         variant));
    CHECK_CODE(e, GY_ERROR_InvalidArgument);
    CHECK(!gManagerApi->configurationManagerApiConfigure(e, manager, 0, NULL, &plain, target));
    CHECK_CODE(e, GY_ERROR_InvalidPointer);
    CHECK(
        !gManagerApi->configurationManagerApiConfigure(e, manager, 0, &textBundle, &empty, target));
    CHECK_CODE(e, GY_ERROR_InvalidArgument);
    /* Still the one property from the first run: the refused calls above changed nothing on
       target. */
    CHECK(gProbe->setCount(e, target) == 1);
    gyReleaseObject(e, variant);
    gyReleaseObject(e, target);
}

/* ---- Sessions ---- */

/* One session on a shape recognizer: the directory that a script adds serves a later
 * configuration, and the session keeps its target when the client lets go of it. */
static void session(gyHandle e, gyHandle manager) {
    char line[200];
    GyClientText shapes = text("shapes"), basic = text("basic"), script;
    gyHandle target = gyCreateObject(e, GY_TYPEID_ShapeRecognizer);
    gyHandle s = gManagerApi->configurationManagerApiNewSession(e, manager, target), h;
    CHECK(s != NULL);
    /* The directory is given in full, because this script does not come from a bundle file that a
       relative path could start from. */
    snprintf(line, sizeof line, "AddResDir %s/lib", gDir);
    script = text(line);
    CHECK(gSessionApi->configurationSessionApiRunScript(e, s, 0, &script));
    CHECK(gSessionApi->configurationSessionApiRunConfiguration(e, s, 0, &shapes, &basic));
    /* knowledge.res lies in lib and not beside shapes.conf, so the one added object proves that
       the earlier script's directory was still in force. */
    CHECK(gList->objectListCount(e, target) == 1);
    script = text("SetModelDetectionSensitivity circle 0.5");
    CHECK(gSessionApi->configurationSessionApiRunScript(e, s, 0, &script));
    CHECK(gProbe->sensitivityCount(e, target) == 1);

    h = gSessionApi->configurationSessionApiManager(e, s);
    /* The session answers a handle of its own that the caller releases. gyIsSame compares the
       objects behind the handles, as the handle values need not be equal. */
    CHECK(h != NULL && gyIsSame(e, h, manager) == 1);
    gyReleaseObject(e, h);
    /* From here the session alone keeps the recognizer alive, and the next script must still reach
       it. */
    gyReleaseObject(e, target);
    script = text("SetRejectDetectionSensitivity 1");
    CHECK(gSessionApi->configurationSessionApiRunScript(e, s, 0, &script));
    h = gSessionApi->configurationSessionApiTarget(e, s);
    CHECK(h != NULL && gyGetType(e, h) == GY_TYPEID_ShapeRecognizer);
    /* The reject sensitivity is the first property recorded. The model sensitivity set earlier
       shows up in sensitivityCount and not here. */
    CHECK(gProbe->setCount(e, h) == 1);
    gyReleaseObject(e, h);

    /* A failing line leaves the codes of the interpreter: none for an unknown word. */
    script = text("Nothing here");
    CHECK(!gSessionApi->configurationSessionApiRunScript(e, s, 0, &script));
    CHECK_CODE(e, 0);
    gyReleaseObject(e, s);
}

static void sessionRefusals(gyHandle e, gyHandle manager) {
    gyHandle variant = gyCreateObject(e, kTextRecognizerVariantType);
    gyHandle target = gyCreateObject(e, GY_TYPEID_TextRecognizer);
    GyConfigurationSessionArgs args;
    GyClientText script = text("SetCharListSize 2"), empty = text("");
    gyHandle s;
    CHECK(gManagerApi->configurationManagerApiNewSession(e, manager, variant) == NULL);
    CHECK_CODE(e, GY_ERROR_InvalidArgument);
    /* The raw-pointer block is for the engine and components only. */
    memset(&args, 0, sizeof args);
    /* The size is right, so the refusal does not come from a wrong length. Clients get sessions
       through the manager's NewSession entry. */
    CHECK(gyCreateObjectEx(e, GY_TYPEID_ConfigurationSession, &args, sizeof args) == NULL);
    CHECK_CODE(e, GY_ERROR_InvalidInitArguments);
    CHECK(gyCreateObject(e, GY_TYPEID_ConfigurationSession) == NULL);

    s = gManagerApi->configurationManagerApiNewSession(e, manager, target);
    CHECK(s != NULL);
    /* The export frame's order: engine, object, class, then the entry's own checks. */
    CHECK(!gSessionApi->configurationSessionApiRunScript(NULL, s, 0, &script));
    /* With no engine to ask, the code is read through a null engine as well. */
    CHECK_CODE(NULL, GY_ERROR_InvalidEngine);
    /* The address of a local variable stands for a value that was never a handle. */
    CHECK(!gSessionApi->configurationSessionApiRunScript(e, (gyHandle)&args, 0, &script));
    CHECK_CODE(e, GY_ERROR_InvalidHandle);
    /* The manager is a valid handle of the wrong class, and the line after the next tries the
       reverse with a session. Both give NotImplemented. */
    CHECK(!gSessionApi->configurationSessionApiRunScript(e, manager, 0, &script));
    CHECK_CODE(e, GY_ERROR_NotImplemented);
    CHECK(!gManagerApi->configurationManagerApiClearResourceDirs(e, s));
    CHECK_CODE(e, GY_ERROR_NotImplemented);
    /* A recognizer in the place of the Charset is a valid handle too, but of a type that this
       argument does not take. */
    CHECK(!gSessionApi->configurationSessionApiRunScript(e, s, target, &script));
    CHECK_CODE(e, GY_ERROR_InvalidObjectType);
    CHECK(!gSessionApi->configurationSessionApiRunScript(e, s, 0, NULL));
    CHECK_CODE(e, GY_ERROR_InvalidPointer);
    CHECK(!gSessionApi->configurationSessionApiRunScript(e, s, 0, &empty));
    CHECK_CODE(e, GY_ERROR_InvalidArgument);
    CHECK(!gManagerApi->configurationManagerApiAddResourceDir(e, manager, 0, NULL));
    CHECK_CODE(e, GY_ERROR_InvalidPointer);
    CHECK(gSessionApi->configurationSessionApiRunScript(e, s, 0, &script));
    /* Exactly one property shows both that the session still works after the refusals and that
       none of the refused scripts ran. */
    CHECK(gProbe->setCount(e, target) == 1);
    gyReleaseObject(e, s);
    gyReleaseObject(e, target);
    gyReleaseObject(e, variant);
}

int main(void) {
    gyHandle e = gyCreateEngine(GY_INTERFACE_VERSION, NULL, &kCounting);
    gyHandle manager, knowledge;
    GyClientText path;
    GyMemoryStatistics before, after;
    CHECK(e != NULL);
    CHECK(mkdtemp(gDir) != NULL);
    gManagerApi = (const GyConfigurationManagerApi *)gyGetInterface(
        e, GY_INTERFACEID_ConfigurationManagerApi);
    gSessionApi = (const GyConfigurationSessionApi *)gyGetInterface(
        e, GY_INTERFACEID_ConfigurationSessionApi);
    gProbe = (const RecognizerProbeApi *)gyGetInterface(e, kRecognizerProbeApiId);
    gList = (const GyObjectListApi *)gyGetInterface(e, GY_TYPEID_ObjectListApi);
    CHECK(gManagerApi && gSessionApi && gProbe && gList);
    /* The tests call through these tables without looking again, so a missing one ends the run
       here. */
    if (!gManagerApi || !gSessionApi || !gProbe || !gList) return 1;

    CHECK(mkdir(inDir("a"), 0700) == 0 && mkdir(inDir("b"), 0700) == 0 &&
          mkdir(inDir("lib"), 0700) == 0);
    /* Blank lines part the sections: a main one with a script, then plain and upper. upper has no
       script and no Type. */
    writeFile("a/text.lang", "Language-Name: text\n"
                             "Configuration-Script: AddResDir res\n"
                             "\n"
                             "Name: plain\n"
                             "Configuration-Script: SetCharListSize 4\n"
                             "\n"
                             "Name: upper\n");
    writeFile("a/shapes.conf", "Bundle-Name: shapes\n"
                               "\n"
                               "Name: basic\n"
                               "Type: ShapeRecognizer\n"
                               "Configuration-Script: AddResource knowledge.res\n");
    writeFile("a/UPPER.CONF", "Bundle-Name: upper\n");
    writeFile("a/.hidden.conf", "Bundle-Name: hidden\n");
    /* Shares its name with a/text.lang, which lets listings show both the double entry and the
       precedence of the first directory. */
    writeFile("b/text.conf", "Bundle-Name: text\n\nName: other\n");
    knowledge = gyCreateObject(e, GY_TYPEID_ShapeKnowledge);
    /* The path goes through inDir so that the file written by the engine is removed at the end
       like the others. */
    path = text(inDir("lib/knowledge.res"));
    CHECK(gyStoreObjectToFile(e, knowledge, 0, &path, NULL));
    gyReleaseObject(e, knowledge);

    manager = gyCreateObject(e, GY_TYPEID_ConfigurationManager);
    CHECK(manager != NULL);
    path = text(pathOf("a"));
    CHECK(gManagerApi->configurationManagerApiAddResourceDir(e, manager, 0, &path));
    path = text(pathOf("b"));
    CHECK(gManagerApi->configurationManagerApiAddResourceDir(e, manager, 0, &path));

    listings(e, manager);
    typesAndScripts(e, manager);
    configure(e, manager);
    sessionRefusals(e, manager);
    /* A second session round leaves the engine's memory as the first did. */
    session(e, manager);
    /* Taken after a whole round, so anything the engine sets up once and keeps is already part of
       the first reading. */
    CHECK(gyGetTypeProperty(e, 0, GY_ENGINE_PROPERTY_MemoryStatistics, &before, sizeof before));
    session(e, manager);
    CHECK(gyGetTypeProperty(e, 0, GY_ENGINE_PROPERTY_MemoryStatistics, &after, sizeof after));
    CHECK(after.liveBlocks == before.liveBlocks && after.bytesInUse == before.bytesInUse);

    CHECK(gManagerApi->configurationManagerApiClearResourceDirs(e, manager));
    {
        Names names;
        memset(&names, 0, sizeof names);
        /* A manager without directories lists nothing and still succeeds. */
        CHECK(gManagerApi->configurationManagerApiListBundles(e, manager, 0, collect, &names));
        CHECK(names.count == 0);
    }
    gyReleaseObject(e, manager);
    CHECK(gyDestroyEngine(e));
    /* Read after the engine is gone, so memory it held for its whole life has to be back as well. */
    CHECK(__atomic_load_n(&gLiveBlocks, __ATOMIC_RELAXED) == 0);

    /* Walks backwards through the paths: directories were recorded before the files in them, and
       rmdir needs them empty. A path that was never created is skipped. */
    while (gPathCount > 0) {
        const char *p = gPaths[--gPathCount];
        struct stat st;
        if (stat(p, &st) == 0) CHECK((S_ISDIR(st.st_mode) ? rmdir(p) : remove(p)) == 0);
    }
    CHECK(rmdir(gDir) == 0);
    printf("%d passed, %d failed\n", gPassed, gFailed);
    return gFailed == 0 ? 0 : 1;
}

// Configuration documents (the manifest and properties readers, the handlers and the typed
// getters) and the configuration manager (bundle search, listing, runs and their checks).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "documents/json/json_object.h"
#include "documents/json/json_value.h"
#include "glyphora/glyphora.h"
#include "glyphora/gy_storage.h"
#include "glyphora/gy_string.h"
#include "runtime/collections/intern_table.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/handle_table.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "runtime/print/text_printer.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/memory_streams.h"
#include "runtime/text/byte_buffer.h"
#include "storage/config/configuration_document.h"
#include "storage/config/configuration_manager.h"
#include "storage/media/media_handler.h"
#include "storage/paths/file_path.h"
#include "storage/vfs/file_system.h"
#include "tests/storage/storage_fixture.h"
#include "tests/support/test_allocator.h"

namespace {

namespace fs = std::filesystem;
using gy::ConfigurationDocument;
using gy::ConfigurationManager;
using gytest::TestAllocator;

// Throwaway target classes: a text recognizer (303), a subclass of it, and an analyzer (2000).
constexpr int32_t kSubRecognizerType = 0x3303;
// One table for each type number. getType answers Id, which is how objects of the throwaway
// classes are told apart although they share layout and destruction.
template <int32_t Id>
const GyObjectVtable kTargetVtable{.destroy = gy::sharedObjectDestroy, .getType = gy::typeOf<Id>};
// Only the shared object's own set-up runs; these classes add no fields and so have nothing
// further to build or take down.
const GyClassLifecycle kTargetLifecycle{gy::sharedObjectInit, nullptr, nullptr};
template <int32_t Id>
const GyClassInfo kTargetInfo{gy::instanceSize<GySharedObject>,
                              &kTargetVtable<Id>,
                              &kTargetLifecycle,
                              {nullptr},
                              nullptr,
                              nullptr};
const GyTypeDescriptorLong kTextTargetDescriptor =
    gy::concreteClass({.id = 303, .base = GY_TYPE_SharedObject, .info = &kTargetInfo<303>});
// Based on 303 and not on the shared object, so it is a true subclass. Tests use it to show that a
// target's exact class counts.
const GyTypeDescriptorLong kSubTargetDescriptor = gy::concreteClass(
    {.id = kSubRecognizerType, .base = 303, .info = &kTargetInfo<kSubRecognizerType>});
const GyTypeDescriptorLong kAnalyzerTargetDescriptor =
    gy::concreteClass({.id = 2000, .base = GY_TYPE_SharedObject, .info = &kTargetInfo<2000>});
// The base 303 stands before the subclass that names it, and SetUp registers them in this order.
const GyTypeDescriptorLong* const kTargetDescriptors[] = {
    &kTextTargetDescriptor, &kSubTargetDescriptor, &kAnalyzerTargetDescriptor};

// An engine per test whose context must be back to its counters at the end. The registry and
// the throwaway classes exist before the counters are taken.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestAllocator::reset();
        engine = gyCreateEngine(GY_INTERFACE_VERSION, nullptr, TestAllocator::functions());
        ASSERT_NE(engine, nullptr);
        // Tests call the internal functions with this context, while the exported ones take the
        // engine.
        ctx = GlyphoraEngine->enterEngine(engine, false);
        ASSERT_NE(ctx, nullptr);
        registry = gy::getMediaRegistry(ctx);
        ASSERT_NE(registry, nullptr);
        for (auto* d : kTargetDescriptors) ASSERT_TRUE(gy::registerType(ctx, d));
        // Looking up each class here makes sure that its one-time allocations happen before the
        // counters are read.
        for (int32_t id : {303, kSubRecognizerType, 2000}) ASSERT_NE(gy::getType(ctx, id), nullptr);
        // The handle table's first pages stay for the engine's life.
        GyHandleValue h =
            gy::makeHandle(ctx, gy::createObject(ctx, gy::getType(ctx, 303)), GY_HANDLE_Public);
        ASSERT_NE(h, GyHandleValue{});
        gy::closeHandle(ctx, h);
        dir = gytest::uniqueTempDirectory("gy-config");
        fs::create_directories(dir);
        // Must stay the last step: whatever is allocated after it and not given back counts as a
        // leak in TearDown.
        base_ = gy::memoryCounters(ctx);
    }
    void TearDown() override {
        std::error_code ignored;
        // The overload with an error code does not throw, so trouble with removing the directory
        // cannot hide the leak checks that follow.
        fs::remove_all(dir, ignored);
        if (!engine) return;
        auto now = gy::memoryCounters(ctx);
        // Compared while the engine is still alive. The later check on the client allocator would
        // miss objects that engine destruction sweeps up.
        EXPECT_EQ(now.liveBlocks, base_.liveBlocks) << "blocks leaked in the context";
        EXPECT_EQ(now.bytesInUse, base_.bytesInUse) << "bytes leaked in the context";
        TestAllocator::reset();
        EXPECT_TRUE(gyDestroyEngine(engine));
        EXPECT_EQ(TestAllocator::liveBlocks(), 0) << "client allocator blocks leaked";
    }

    uint32_t error() { return gy::getError(ctx); }
    // Turns an error constant into a uint32_t, so that EXPECT_EQ compares two values of the same
    // type.
    static uint32_t code(uint32_t c) { return c; }

    // A file under the test directory; answers its full path.
    std::string write(const std::string& name, const std::string& bytes) {
        fs::path p = dir / name;
        // Lets a name hold directories, such as "two/sub/z.conf", without preparing them first.
        fs::create_directories(p.parent_path());
        // Binary mode keeps "\r\n" and NUL bytes as given. The stream is a temporary, so the file
        // is closed and complete when this statement ends.
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }

    // Reads the text through one of the readers, over a memory stream.
    gy::JsonObject* parse(const std::string& text, bool manifest) {
        gy::MemoryInputStream in;
        EXPECT_TRUE(
            gy::initMemoryInputStream(ctx, &in, text.data(), static_cast<uint32_t>(text.size())));
        gy::JsonObject* o = manifest ? gy::parseManifest(ctx, &in) : gy::parseProperties(ctx, &in);
        gy::destroyStreamInPlace(ctx, &in.base);
        return o;
    }

    // "{k=v;...}" for a flat table; "name{k=v;...}..." for a manifest's sections.
    static std::string dumpFlat(gy::JsonObject* o) {
        std::string s = "{";
        for (gy::JsonMember* m = o->first; m; m = m->next) {
            auto* scalar = reinterpret_cast<gy::JsonScalar*>(m->value);
            s += std::string(m->key) + "=" + scalar->value.text;
            if (m->next) s += ";";
        }
        return s + "}";
    }
    // Expects each member of root to be a table itself. Two sections come out as
    // "#global{a=1}s{b=2}", so empty sections and their order show up too.
    static std::string dumpSections(gy::JsonObject* root) {
        std::string s;
        for (gy::JsonMember* m = root->first; m; m = m->next)
            s += m->key + dumpFlat(reinterpret_cast<gy::JsonObject*>(m->value));
        return s;
    }

    // Takes the registry's road, where the file decides the handler. The path is destroyed
    // straight after the load, so a document must not depend on it. The result is null or a
    // reference that the test ends with gy::release.
    ConfigurationDocument* load(const std::string& file, GyTextPrinter* printer = nullptr) {
        GyFilePath* p =
            gy::newFilePathFromText(ctx, GY_PATH_STYLE_Automatic, file.c_str(), nullptr);
        // Starts as true so that a handler has to clear it: a freshly loaded document belongs to
        // the caller alone.
        bool shared = true;
        void* o = gy::loadObjectFromFile(ctx, registry, p, nullptr, &shared, printer);
        gy::destroyObject(ctx, p);
        EXPECT_FALSE(o && shared);
        EXPECT_TRUE(!o || gy::isConfigurationDocument(ctx, o));
        return static_cast<ConfigurationDocument*>(gy::adopt(ctx, o));
    }

    std::string pathText(GyFilePath* p) {
        // The returned text may lie in this buffer, so it is copied into the string before the
        // buffer is freed.
        GyByteBuffer b{};
        const char* t = static_cast<const char*>(gy::filePathText(ctx, p, 0, nullptr, &b));
        std::string s = t ? t : "<null>";
        gy::freeByteBuffer(ctx, &b);
        return s;
    }

    // Null when creation fails, which the allocation test relies on. Otherwise the caller holds
    // one reference.
    ConfigurationManager* newManager() {
        return static_cast<ConfigurationManager*>(gy::adopt(
            ctx, gy::createObject(ctx, gy::getType(ctx, gy::kConfigurationManagerTypeId))));
    }
    void* newTarget(int32_t id) {
        return gy::adopt(ctx, gy::createObject(ctx, gy::getType(ctx, id)));
    }

    // The directories that scripts added to this context, in the order they were added; the
    // manager's own list is not part of it.
    static std::vector<std::string> dirs(const gy::ScriptContext& sc) {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < sc.localResourceDirs.count; ++i)
            out.push_back(sc.localResourceDirs.items[i]);
        return out;
    }

    gyHandle engine = nullptr;
    GyRuntimeContext* ctx = nullptr;
    GyMediaHandlerRegistry* registry = nullptr;
    fs::path dir;

private:
    // Readings from the end of SetUp, compared in TearDown.
    gy::MemoryCounters base_{};
};

// What a printer received, and the printer ended.
struct Printed {
    GyRuntimeContext* ctx;
    // The initializer uses ctx, so ctx has to be declared first. The destructor ends the printer
    // when the test's scope closes, which is before TearDown counts blocks.
    GyTextPrinter* p = gy::createStringPrinter(ctx);
    ~Printed() { gy::destroyObject(ctx, p); }
    std::string text() { return static_cast<const char*>(gy::stringPrinterGetString(ctx, p)); }
};

// ---- The readers ----

struct SyntaxCase {
    const char* name;
    std::string text;
    const char* expected; // null: the parse fails with InvalidData
};

TEST_F(ConfigTest, ManifestRules) {
    // A blank line ends a section, and the next key must then be Name. Repeats replace and do not
    // merge: section s with x, later given again with y, ends as s{y=2} in its old place.
    // Continuation lines join with a newline, but an empty value takes the first one without, so
    // "k:" followed by "one" and "two" gives "one\ntwo".
    const SyntaxCase cases[] = {
        {"first-line Name is an ordinary key", "Name: x\nk: v\n", "#global{Name=x;k=v}"},
        {"non-Name key after a blank line", "a: 1\n\nb: 2\n", nullptr},
        {"Name after a blank line opens a section", "a: 1\n\nName: s\nb: 2\n",
         "#global{a=1}s{b=2}"},
        {"continuations of an empty value", "k:\n  one\n\t two\n", "#global{k=one\ntwo}"},
        {"continuation of a value", "k: a\n b\n", "#global{k=a\nb}"},
        {"a lone colon", ":\n", "#global{=}"},
        {"leading empty lines are skipped", "\n\r\nk: v\n", "#global{k=v}"},
        {"a blank-only first line counts as blank", "  \nk: v\n", nullptr},
        {"a blank-only first line then Name", "  \nName: s\nk: v\n", "#global{}s{k=v}"},
        {"comments neither break continuations nor end sections",
         "# c\na: 1\n  # indented\n  more\n! bang\n\n# c\nName: s\n", "#global{a=1\nmore}s{}"},
        {"a key line without a colon", "abc\n", nullptr},
        {"a continuation with nothing to continue", "a: 1\n\n  x\n", nullptr},
        {"an indented first line", " x: 1\n", nullptr},
        {"the key keeps its blanks", "a b : v\n", "#global{a b =v}"},
        {"every line end, and none at the end", "a: 1\r\nb: 2\rc: 3", "#global{a=1;b=2;c=3}"},
        {"blank lines at the end", "a: 1\n\n\n", "#global{a=1}"},
        {"empty sections", "a: 1\n\nName: s\n\nName: t\nk: v\n", "#global{a=1}s{}t{k=v}"},
        {"a repeated key keeps its place", "a: 1\nb: 2\na: 3\n", "#global{a=3;b=2}"},
        {"a repeated section replaces the first at its place",
         "a: 0\n\nName: s\nx: 1\n\nName: t\n\nName: s\ny: 2\n", "#global{a=0}s{y=2}t{}"},
        {"a #global section replaces the main one", "a: 1\n\nName: #global\nb: 2\n",
         "#global{b=2}"},
        {"whitespace trimmed at both ends", "a:  \t v \t\n", "#global{a=v}"},
        {"Name elsewhere is ordinary", "k: v\nName: n\n", "#global{k=v;Name=n}"},
        {"an empty text", "", "#global{}"},
    };
    for (const SyntaxCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this a code left by an earlier failing case could satisfy the check of a later
        // one.
        gy::clearError(ctx);
        gy::JsonObject* o = parse(c.text, true);
        if (!c.expected) {
            // A refused text gives no partial tree, so there is nothing to destroy on this road.
            EXPECT_EQ(o, nullptr);
            EXPECT_EQ(error(), code(GY_ERROR_InvalidData));
            continue;
        }
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(dumpSections(o), c.expected);
        gy::destroyObject(ctx, o);
    }
}

TEST_F(ConfigTest, PropertiesRules) {
    // The key runs to the first blank, '=' or ':', that one separator is dropped with the blanks
    // after it, and the rest is the value. In "k = v" the blank is the separator, so the value is
    // "= v" and the dump reads "k== v". In "k:=v" the colon goes and "=v" stays.
    const SyntaxCase cases[] = {
        {"a blank ends the key, the value keeps the equals sign", "k = v\n", "{k== v}"},
        {"each separator", "a=1\nb:2\nc 3\nd\t4\ne\f5\n", "{a=1;b=2;c=3;d=4;e=5}"},
        {"comments and blank lines", "  # c\n! c\n\n \t\f\n", "{}"},
        {"trailing blanks stay in the value", "k=v  \n", "{k=v  }"},
        {"one separator goes, blanks after it too", "k:=v\nm \t x\n", "{k==v;m=x}"},
        {"a key without a separator", "key\n", "{key=}"},
        {"no escapes, no continuations", "k\\\n  c\\n\n", "{k\\=;c\\n=}"},
        {"a repeated key keeps its first place", "a=1\nb=2\na=3", "{a=3;b=2}"},
        {"leading form feeds", "\f k=v\r\n", "{k=v}"},
    };
    for (const SyntaxCase& c : cases) {
        SCOPED_TRACE(c.name);
        gy::JsonObject* o = parse(c.text, false);
        // Unlike the manifest cases, each of these texts must parse; a line without a separator is
        // a key with an empty value.
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(dumpFlat(o), c.expected);
        gy::destroyObject(ctx, o);
    }
}

// A NUL ends the read and fails the parse, in both syntaxes and through the load road.
TEST_F(ConfigTest, ANulByteFailsTheParse) {
    // The length is passed because the literal would otherwise end at its inner NUL: 5 + 4 + 1 + 1
    // + 5 = 16 bytes. Content after the NUL shows that the reader does not quietly accept the part
    // before it.
    const std::string manifest("a: 1\nb: 2\0\nc: 3\n", 16);
    const std::string properties("a=1\n\0", 5);
    for (bool m : {true, false}) {
        gy::clearError(ctx);
        EXPECT_EQ(parse(m ? manifest : properties, m), nullptr);
        EXPECT_EQ(error(), code(GY_ERROR_InvalidData));
    }
    Printed printed{ctx};
    gy::clearError(ctx);
    EXPECT_EQ(load(write("nul.conf", manifest), printed.p), nullptr);
    EXPECT_EQ(error(), code(GY_ERROR_InvalidData));
    EXPECT_EQ(printed.text(), ""); // the handlers print nothing
    std::string file = write("nul.properties", properties);
    GyClientText text{file.c_str(), -1};
    // The exported function has to report the same code as the internal load.
    EXPECT_EQ(gyLoadObjectFromFile(engine, nullptr, &text, nullptr), nullptr);
    EXPECT_EQ(error(), code(GY_ERROR_InvalidData));
}

// ---- Documents through the handlers ----

TEST_F(ConfigTest, KindsAndTypedValuesOfLoadedDocuments) {
    // Holds three sections whose Type and Input-Type values differ: one the getters know, one with
    // a Type in the wrong case, and a main section without an Input-Type.
    ConfigurationDocument* bundle = load(write(
        "b.conf", "Bundle-Name: b\nBundle-Version: 2.1\nType: Analyzer\n\nName: text\n"
                  "Type: TextRecognizer\nInput-Type: BOXED_CHARACTERS\nResult-Item-Type: WORD\n"
                  "\nName: plain\nType: textrecognizer\nInput-Type: SINGLE_LINE_TEXT\n"));
    ConfigurationDocument* language =
        load(write("l.lang", "Bundle-Name: b\nLanguage-Name: en\nLanguage-Version: 3\n"));
    ConfigurationDocument* manifest = load(write("m.MF", "Manifest-Version: 1.0\n"));
    // Carries Type and Bundle-Name on purpose, to show which of the getters use them in a flat
    // table.
    ConfigurationDocument* properties =
        load(write("p.properties", "Type=ShapeRecognizer\nBundle-Name=p\n"));
    ASSERT_TRUE(bundle && language && manifest && properties);
    EXPECT_EQ(bundle->kind, gy::kConfigBundle);
    EXPECT_EQ(language->kind, gy::kConfigLanguage); // Language-Name wins over Bundle-Name
    EXPECT_EQ(manifest->kind, gy::kConfigManifest);
    EXPECT_EQ(properties->kind, gy::kConfigProperties);
    EXPECT_EQ(pathText(bundle->sourcePath), (dir / "b.conf").string());

    // Taken from the bundle and used for all four documents; each getter works from the document
    // it is given and its kind.
    const auto* v = gy::documentVtable(bundle);
    EXPECT_STREQ(v->getBundleName(ctx, bundle), "b");
    EXPECT_STREQ(v->getBundleVersion(ctx, bundle), "2.1");
    // Name and version come from the Language-* keys, so the "b" under Bundle-Name in the same
    // file is passed over.
    EXPECT_STREQ(v->getBundleName(ctx, language), "en");
    EXPECT_STREQ(v->getBundleVersion(ctx, language), "3");
    EXPECT_EQ(v->getBundleName(ctx, manifest), nullptr);
    // Null although the file has a Bundle-Name: a properties document is not a bundle.
    EXPECT_EQ(v->getBundleName(ctx, properties), nullptr);

    // The text of Type becomes a number: Analyzer 6, TextRecognizer 1, ShapeRecognizer 2. 0 covers
    // a missing section, a missing key and an unknown word alike.
    EXPECT_EQ(v->getConfigurationType(ctx, bundle, nullptr), 6u);
    EXPECT_EQ(v->getConfigurationType(ctx, bundle, "text"), 1u);
    EXPECT_EQ(v->getConfigurationType(ctx, bundle, "plain"), 0u); // case matters
    EXPECT_EQ(v->getConfigurationType(ctx, bundle, "absent"), 0u);
    EXPECT_EQ(v->getConfigurationType(ctx, language, nullptr), 1u);
    // For a language file the answer is a text recognizer even when the section does not exist.
    EXPECT_EQ(v->getConfigurationType(ctx, language, "absent"), 1u);
    EXPECT_EQ(v->getInputType(ctx, bundle, "text"), 2u);
    EXPECT_EQ(v->getInputType(ctx, bundle, "plain"), 3u);
    // The main section has no Input-Type, and the lookup does not borrow one from another section.
    EXPECT_EQ(v->getInputType(ctx, bundle, nullptr), 0u);
    EXPECT_EQ(v->getResultItemType(ctx, bundle, "text"), 2u);
    EXPECT_EQ(v->getResultItemType(ctx, bundle, "plain"), 0u);

    // A properties document is one flat table, reached without a section.
    EXPECT_STREQ(v->getSectionValue(ctx, properties, nullptr, "Type"), "ShapeRecognizer");
    // Naming a section in a flat table finds nothing, even when the name equals one of its keys.
    EXPECT_EQ(v->getSectionValue(ctx, properties, "Type", "Type"), nullptr);
    EXPECT_EQ(v->getConfigurationType(ctx, properties, nullptr), 2u);
    EXPECT_STREQ(v->getSectionValue(ctx, bundle, "text", "Input-Type"), "BOXED_CHARACTERS");
    // A section does not inherit from the main one; Bundle-Name is there but not seen from "text".
    EXPECT_EQ(v->getSectionValue(ctx, bundle, "text", "Bundle-Name"), nullptr);

    std::vector<std::string> names;
    // It captures nothing, so it converts to a plain function pointer, and the vector travels
    // through user.
    auto collect = [](GyRuntimeContext*, const char* name, void* user) noexcept {
        static_cast<std::vector<std::string>*>(user)->push_back(name);
        return true;
    };
    auto stop = [](GyRuntimeContext*, const char*, void*) noexcept { return false; };
    EXPECT_TRUE(v->forEachSection(ctx, bundle, collect, &names));
    // The main section is not reported, and the others come in file order.
    EXPECT_EQ(names, (std::vector<std::string>{"text", "plain"}));
    EXPECT_FALSE(v->forEachSection(ctx, bundle, stop, nullptr));
    names.clear();
    // Documents without named sections succeed and never call back, so names stays empty.
    EXPECT_TRUE(v->forEachSection(ctx, manifest, collect, &names));
    EXPECT_TRUE(v->forEachSection(ctx, properties, collect, &names));
    EXPECT_TRUE(names.empty());
    for (auto* d : {bundle, language, manifest, properties}) gy::release(ctx, d);
}

// Files are Latin-1: each byte is one character.
TEST_F(ConfigTest, FilesAreReadAsLatin1) {
    // The first value holds one byte E9, which is the character U+00E9 and comes out as C3 A9 in
    // UTF-8. The second holds the bytes C3 A9, read as two characters and so widened to C3 83 C2
    // A9. Decoding the file as UTF-8 would fail both expectations.
    ConfigurationDocument* doc = load(write("latin.MF", "a: caf\xE9\nb: caf\xC3\xA9\n"));
    ASSERT_NE(doc, nullptr);
    EXPECT_STREQ(gy::getSectionValue(ctx, doc, nullptr, "a"), "caf\xC3\xA9");
    EXPECT_STREQ(gy::getSectionValue(ctx, doc, nullptr, "b"), "caf\xC3\x83\xC2\xA9");
    gy::release(ctx, doc);
}

// The exported load picks the handler by the extension and answers a handle on the document.
TEST_F(ConfigTest, ExportedLoadByExtension) {
    struct {
        const char* name;
        uint32_t kind;
    } files[] = {{"x.conf", gy::kConfigBundle},
                 {"x.lang", gy::kConfigLanguage},
                 {"x.MF", gy::kConfigManifest},
                 {"x.properties", gy::kConfigProperties}};
    for (auto& f : files) {
        SCOPED_TRACE(f.name);
        std::string file = write(f.name, f.kind == gy::kConfigLanguage ? "Language-Name: x\n"
                                         : f.kind == gy::kConfigBundle ? "Bundle-Name: x\n"
                                                                       : "k: v\n");
        GyClientText text{file.c_str(), -1};
        gyHandle h = gyLoadObjectFromFile(engine, nullptr, &text, nullptr);
        ASSERT_NE(h, nullptr);
        // Looks through the handle at the document without taking a reference; it stays valid
        // until the handle is released below.
        auto* doc = static_cast<ConfigurationDocument*>(
            gy::handleObject(ctx, reinterpret_cast<GyHandleValue>(h)));
        ASSERT_TRUE(gy::isConfigurationDocument(ctx, doc));
        EXPECT_EQ(doc->kind, f.kind);
        EXPECT_TRUE(gyReleaseObject(engine, h));
    }
    // The second half tests the failing road, so codes from the loads above must be gone.
    gy::clearError(ctx);
    std::string bad = write("bad.conf", "no colon here\n");
    GyClientText text{bad.c_str(), -1};
    EXPECT_EQ(gyLoadObjectFromFile(engine, nullptr, &text, nullptr), nullptr);
    EXPECT_EQ(error(), code(GY_ERROR_InvalidData));
}

// Every failed allocation while a handler reads a file reports OutOfMemory and leaks nothing.
TEST_F(ConfigTest, LoadingSurvivesEveryFailedAllocation) {
    std::string file = write("oom.conf", "Bundle-Name: b\nk: v\n  w\n\nName: s\nType: Analyzer\n");
    // Made once outside the loop, where no failure is armed yet, and used again by each round.
    GyFilePath* p = gy::newFilePathFromText(ctx, GY_PATH_STYLE_Automatic, file.c_str(), nullptr);
    ASSERT_NE(p, nullptr);
    GyMediaHandler* manifest = nullptr;
    // Picks the handler by its class number, so the test can call it directly without the
    // registry's own allocations being part of the sweep.
    for (const GyHandlerNode* n = gy::findHandlersForType(ctx, registry, -1); n; n = n->next)
        if (gy::typeDescriptor(ctx, gy::classOf(ctx, n->handler))->typeId == 266)
            manifest = n->handler;
    ASSERT_NE(manifest, nullptr);
    bool done = false;
    long failures = 0;
    // Round n makes the n-th allocation fail, and n grows until the load gets through. The bound
    // keeps a load that never succeeds from looping forever; done then stays false and is
    // reported.
    for (long n = 1; n < 2000 && !done; ++n) {
        // Opened before the failure is armed, so only the handler's own work is put to the test.
        GyByteStream* stream = gy::fileSystemVtable(registry->fileSystem)
                                   ->openFile(ctx, registry->fileSystem, p, GY_STREAM_ACCESS_Read);
        ASSERT_NE(stream, nullptr);
        gy::clearError(ctx);
        TestAllocator::failAt(n);
        bool shared = true;
        auto* doc = static_cast<ConfigurationDocument*>(
            gy::handlerVtable(manifest)->loadByteStream(ctx, manifest, stream, nullptr, &shared));
        // Read before disarming, since it counts the allocations made since failAt(n).
        long made = TestAllocator::allocationsSinceArm();
        // Disarms the allocator, so that clean-up and the checks below are not hit.
        TestAllocator::failAt(0);
        gy::destroyObject(ctx, stream);
        if (doc) {
            // A document is accepted just when the n-th allocation was never reached. If it had
            // failed and a document still came back, made would be at least n.
            EXPECT_LT(made, n) << "allocation " << n << " failed unseen";
            EXPECT_EQ(gy::getConfigurationType(ctx, doc, "s"), 6u);
            EXPECT_STREQ(gy::getSectionValue(ctx, doc, nullptr, "k"), "v\nw");
            // Destroyed directly, because this document came straight from the handler and was not
            // adopted as load does.
            gy::destroyObject(ctx, doc);
            done = true;
        } else {
            EXPECT_EQ(error(), code(GY_ERROR_OutOfMemory)) << "allocation " << n;
            ++failures;
        }
    }
    EXPECT_TRUE(done);
    // Shows that the sweep did meet many failures and did not end at once, for example because the
    // allocator was not armed.
    EXPECT_GT(failures, 10);
    gy::destroyObject(ctx, p);
}

// ---- The manager ----

TEST_F(ConfigTest, ManagerInternsTheCommandNames) {
    ConfigurationManager* m = newManager();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->registry, registry);
    EXPECT_EQ(m->fileSystem, registry->fileSystem);
    for (uint32_t i = 0; i < gy::kScriptCommandCount; ++i) {
        const char* name = gy::kScriptCommandNames[i];
        // Compares addresses and not text: looking a word up must answer the very pointer kept in
        // commands, so a command can be recognized by comparing pointers.
        EXPECT_EQ(gy::findInterned(m->commandNames, name, static_cast<uint32_t>(strlen(name))),
                  m->commands[i]);
        EXPECT_STREQ(m->commands[i], name);
    }
    // The lookup minds upper and lower case; 9 is the length of the word.
    EXPECT_EQ(gy::findInterned(m->commandNames, "addresdir", 9), nullptr);
    gy::release(ctx, m);
}

// A manager that cannot be built whole is not built, and a bundle search that runs out of
// memory fails with a code; neither leaks.
TEST_F(ConfigTest, ManagerAndBundleSearchSurviveEveryFailedAllocation) {
    write("d/x.conf", "Bundle-Name: x\nConfiguration-Script: AddResDir a\n");
    bool built = false;
    // First sweep: building the manager alone. Each failing round must leave no manager and an
    // OutOfMemory code, and TearDown notices whatever a half-built one left behind.
    for (long n = 1; n < 1000 && !built; ++n) {
        gy::clearError(ctx);
        TestAllocator::failAt(n);
        ConfigurationManager* m = newManager();
        TestAllocator::failAt(0);
        built = m != nullptr;
        if (!built) {
            EXPECT_EQ(error(), code(GY_ERROR_OutOfMemory)) << "allocation " << n;
        }
        gy::release(ctx, m);
    }
    EXPECT_TRUE(built);
    // Built with no failure armed, so the second sweep covers just the bundle search and its run.
    ConfigurationManager* m = newManager();
    void* text = newTarget(303);
    ASSERT_TRUE(m && text);
    // Added before the sweep, because the directory list's own allocation is not under test here.
    ASSERT_TRUE(gy::addResourceDir(ctx, m, (dir / "d").c_str()));
    bool done = false;
    for (long n = 1; n < 2000 && !done; ++n) {
        gy::clearError(ctx);
        TestAllocator::failAt(n);
        bool ok = gy::configureBundle(ctx, m, "x", nullptr, text, nullptr);
        long made = TestAllocator::allocationsSinceArm();
        TestAllocator::failAt(0);
        // Releasing the loaded document may ride out a failed allocation; a run that fails
        // ran out of memory.
        done = ok && made < n;
        // Success with made >= n is let through and the loop goes on, while a run that fails has
        // to say OutOfMemory.
        if (!ok) {
            EXPECT_EQ(error(), code(GY_ERROR_OutOfMemory)) << "allocation " << n;
        }
    }
    EXPECT_TRUE(done);
    gy::release(ctx, text);
    gy::release(ctx, m);
}

TEST_F(ConfigTest, FindBundleSearchesEachDirectoryCompletelyFirst) {
    write("one/x.lang", "Language-Name: first\n");
    write("two/x.conf", "Bundle-Name: second\n");
    write("two/x.lang", "Language-Name: third\n");
    write("two/y.lang", "Language-Name: y-lang\n");
    write("two/y.conf", "Bundle-Name: y-conf\n");
    write("two/sub/z.conf", "Bundle-Name: z\n");
    ConfigurationManager* m = newManager();
    ASSERT_NE(m, nullptr);
    const auto* v = gy::managerVtable(m);
    ASSERT_TRUE(v->addResourceDir(ctx, m, (dir / "one").c_str()));
    ASSERT_TRUE(v->addResourceDir(ctx, m, (dir / "two").c_str()));
    // "x" is found in one as a ".lang" file, although two has a ".conf" for it: directories are
    // searched one after the other. Within two, "y" has both, and ".conf" is tried before ".lang".
    // "sub/z" shows that a name may reach into a subdirectory.
    for (auto [name, expected] : {std::pair{"x", "first"}, {"y", "y-conf"}, {"sub/z", "z"}}) {
        ConfigurationDocument* doc = v->findBundle(ctx, m, name, nullptr);
        ASSERT_NE(doc, nullptr) << name;
        EXPECT_STREQ(gy::getBundleName(ctx, doc), expected);
        gy::release(ctx, doc);
    }
    v->clearResourceDirs(ctx, m);
    // Clearing empties the list and leaves the manager usable; the search that follows finds
    // nothing.
    EXPECT_EQ(m->resourceDirs.count, 0u);
    Printed printed{ctx};
    EXPECT_EQ(v->findBundle(ctx, m, "x", printed.p), nullptr);
    EXPECT_EQ(error(), code(GY_ERROR_InvalidArgument));
    // The name itself is well formed, so the message says that no such bundle exists, in contrast
    // to the one for names refused by their form.
    EXPECT_EQ(printed.text(), "error: no such configuration bundle x\n");
    gy::release(ctx, m);
}

// A bundle name cannot lead out of the resource directories.
TEST_F(ConfigTest, BundleNamesAreConfined) {
    write("inside/dirs/x.conf", "Bundle-Name: x\n");
    // Really exists one level above the resource directory, so "../escape" would find it if the
    // name were not refused first.
    write("inside/escape.conf", "Bundle-Name: escape\n");
    ConfigurationManager* m = newManager();
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(gy::addResourceDir(ctx, m, (dir / "inside" / "dirs").c_str()));
    const std::string absolute = (dir / "inside" / "escape").string();
    // Parent steps with either slash, a full path, a leading backslash, a drive letter, a URL-like
    // archive name and an empty name. All are refused by form, before any directory is searched.
    for (const char* name : {"../escape", "a/../../escape", "..\\escape", absolute.c_str(),
                             "\\escape", "C:escape", "zip://a.zip!/x", ""}) {
        SCOPED_TRACE(name);
        Printed printed{ctx};
        gy::clearError(ctx);
        EXPECT_EQ(gy::findBundle(ctx, m, name, printed.p), nullptr);
        EXPECT_EQ(error(), code(GY_ERROR_InvalidArgument));
        EXPECT_EQ(printed.text(),
                  std::string("error: invalid configuration bundle name ") + name + "\n");
    }
    for (const char* name : {"x", "./x", "..x/../x"}) {
        SCOPED_TRACE(name);
        // A ".." step is refused wherever it stands: "..x/../x" would end up at "x" inside the
        // directory and is still not accepted. A "." step is allowed.
        EXPECT_EQ(gy::isConfinedName(name), std::string(name) != "..x/../x");
    }
    // A name that passes the check has to work in the search too.
    ConfigurationDocument* doc = gy::findBundle(ctx, m, "./x", nullptr);
    EXPECT_NE(doc, nullptr);
    gy::release(ctx, doc);
    gy::release(ctx, m);
}

TEST_F(ConfigTest, ForEachBundleListsConfAndLangFilesOnly) {
    // Each name tests one rule: the suffix counts in lower case only and must be at the very end,
    // ".conf" alone leaves no name, and files in subdirectories are not listed.
    for (const char* f : {"a/one.conf", "a/two.lang", "a/three.CONF", "a/.conf", "a/.hidden.conf",
                          "a/notes.txt", "a/four.conf.bak", "b/one.conf", "b/deep/five.conf"})
        write(f, "k: v\n");
    // A directory with the right suffix, to show that just files count as bundles.
    fs::create_directories(dir / "a" / "dir.conf");
    ConfigurationManager* m = newManager();
    ASSERT_NE(m, nullptr);
    // A multiset, because "one" lies in both a and b and must be seen twice, and because the order
    // within a directory is not fixed.
    auto collect = [](GyRuntimeContext*, const char* name, void* user) noexcept {
        static_cast<std::multiset<std::string>*>(user)->insert(name);
        return true;
    };
    std::multiset<std::string> names;
    EXPECT_TRUE(gy::forEachBundle(ctx, m, collect, &names)); // no directories: nothing
    EXPECT_TRUE(names.empty());
    // The directory "missing" does not exist. The listing has to step over it, go on to b and
    // leave no error code.
    for (const char* d : {"a", "missing", "b"})
        ASSERT_TRUE(gy::addResourceDir(ctx, m, (dir / d).c_str()));
    gy::clearError(ctx);
    EXPECT_TRUE(gy::forEachBundle(ctx, m, collect, &names));
    EXPECT_EQ(error(), 0u);
    EXPECT_EQ(names, (std::multiset<std::string>{"one", "two", ".hidden", "one"}));
    int calls = 0;
    auto stop = [](GyRuntimeContext*, const char*, void* user) noexcept {
        ++*static_cast<int*>(user);
        return false;
    };
    EXPECT_FALSE(gy::forEachBundle(ctx, m, stop, &calls));
    // One call in all: stopping in the first directory ends the whole walk and does not go on with
    // the next.
    EXPECT_EQ(calls, 1);
    gy::release(ctx, m);
}

TEST_F(ConfigTest, TargetKindsComeFromTheExactClass) {
    ConfigurationManager* m = newManager();
    void* text = newTarget(303);
    void* sub = newTarget(kSubRecognizerType);
    void* analyzer = newTarget(2000);
    ASSERT_TRUE(m && text && sub && analyzer);
    gy::ScriptContext sc;
    EXPECT_TRUE(gy::initScriptContext(ctx, m, &sc, text, nullptr));
    EXPECT_EQ(sc.targetKind, gy::kTargetTextRecognizer);
    // Once set up, the context reads script lines as UTF-8.
    EXPECT_EQ(sc.lineCodec->id, static_cast<uint32_t>(GY_CODEC_Utf8));
    // Each context is freed before sc is filled again, as the next set-up would overwrite what it
    // holds.
    gy::freeScriptContext(ctx, m, &sc);
    EXPECT_TRUE(gy::initScriptContext(ctx, m, &sc, analyzer, nullptr));
    EXPECT_EQ(sc.targetKind, gy::kTargetAnalyzer);
    gy::freeScriptContext(ctx, m, &sc);
    // The subclass of 303, an object that is no recognizer and a null target are all refused
    // alike: the class must match exactly, and inheritance does not help.
    for (void* t : {sub, static_cast<void*>(m), static_cast<void*>(nullptr)}) {
        gy::clearError(ctx);
        EXPECT_FALSE(gy::initScriptContext(ctx, m, &sc, t, nullptr));
        EXPECT_EQ(error(), code(GY_ERROR_InvalidArgument));
        // Freed after a failed set-up as well, so freeing has to cope with a context that was not
        // completed.
        gy::freeScriptContext(ctx, m, &sc);
    }
    for (void* o : {text, sub, analyzer, static_cast<void*>(m)}) gy::release(ctx, o);
}

// Runs record the directories their AddResDir lines add, relative to the bundle's directory.
TEST_F(ConfigTest, RunConfigurationChecksTheTypeAndRunsTheMainScriptOnce) {
    // The main script adds g, so each expected list that starts with g proves it ran first. In
    // "text" the continued value holds two commands, one on each line.
    write("b/cfg.conf", "Bundle-Name: cfg\nConfiguration-Script: AddResDir g\n\n"
                        "Name: any\nConfiguration-Script: AddResDir s\n\n"
                        "Name: text\nType: TextRecognizer\nConfiguration-Script: AddResDir t\n"
                        "  AddResDir t2\n\n"
                        "Name: shape\nType: ShapeRecognizer\nConfiguration-Script: AddResDir x\n\n"
                        "Name: quiet\nType: Analyzer\n\n"
                        "Name: broken\nConfiguration-Script: NoSuchCommand\n");
    write("b/bare.conf", "Bundle-Name: bare\n\nName: only\nConfiguration-Script: AddResDir o\n");
    write("b/lang.lang", "Language-Name: en\nConfiguration-Script: AddResDir l\n");
    ConfigurationManager* m = newManager();
    void* text = newTarget(303);
    void* analyzer = newTarget(2000);
    ASSERT_TRUE(m && text && analyzer);
    ASSERT_TRUE(gy::addResourceDir(ctx, m, (dir / "b").c_str()));
    const std::string base = (dir / "b").string() + "/";
    // One run and what it should leave behind; dirs is compared in order, which pins the main
    // script before the section's.
    struct Run {
        const char* bundle;
        const char* name;
        void* target;
        bool ok;
        std::vector<std::string> dirs;
    } runs[] = {
        {"cfg", "any", text, true, {base + "g", base + "s"}},
        {"cfg", "any", analyzer, true, {base + "g", base + "s"}}, // no Type: any target
        {"cfg", nullptr, text, true, {base + "g"}},
        {"cfg", "#global", text, true, {base + "g"}},
        {"cfg", "text", text, true, {base + "g", base + "t", base + "t2"}},
        {"cfg", "shape", text, false, {}},
        {"cfg", "quiet", analyzer, true, {base + "g"}}, // a section without a script
        {"cfg", "broken", text, false, {base + "g"}},
        {"bare", "only", text, true, {base + "o"}}, // no main-section script
        {"lang", nullptr, text, true, {base + "l"}},
        {"lang", nullptr, analyzer, false, {}}, // a language file suits text recognizers only
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(std::string(r.bundle) + "/" + (r.name ? r.name : "(null)"));
        Printed printed{ctx};
        gy::ScriptContext sc;
        ASSERT_TRUE(gy::initScriptContext(ctx, m, &sc, r.target, printed.p));
        // Set-up is over, so any code found afterwards comes from the run itself.
        gy::clearError(ctx);
        EXPECT_EQ(gy::runBundle(ctx, m, &sc, r.bundle, r.name), r.ok);
        // For "broken" the list still holds g: the main script had run before the section's
        // unknown command failed, and its effect is not undone.
        EXPECT_EQ(dirs(sc), r.dirs);
        // A failure with no directories means the Type did not suit the target. That check comes
        // before any script, so not even g was added. The broken script fails later and is left
        // out here.
        if (!r.ok && r.dirs.empty()) {
            EXPECT_EQ(error(), code(GY_ERROR_InvalidState));
            EXPECT_EQ(printed.text(), "error: invalid configuration type\n");
        }
        gy::freeScriptContext(ctx, m, &sc);
    }
    // A session-like context keeps what every run added.
    gy::ScriptContext sc;
    ASSERT_TRUE(gy::initScriptContext(ctx, m, &sc, text, nullptr));
    EXPECT_TRUE(gy::runBundle(ctx, m, &sc, "cfg", "any"));
    EXPECT_TRUE(gy::runBundle(ctx, m, &sc, "bare", "only"));
    // g and s from the first bundle, then o from the second.
    EXPECT_EQ(dirs(sc).size(), 3u);
    gy::freeScriptContext(ctx, m, &sc);
    for (void* o : {text, analyzer, static_cast<void*>(m)}) gy::release(ctx, o);
}

// A properties document has no sections: its one script runs once, and no Type is checked.
TEST_F(ConfigTest, PropertiesDocumentsRunTheirOneScript) {
    ConfigurationDocument* doc =
        load(write("p.properties", "Type=ShapeRecognizer\nConfiguration-Script=AddResDir p\n"));
    ConfigurationManager* m = newManager();
    void* text = newTarget(303);
    ASSERT_TRUE(doc && m && text);
    gy::ScriptContext sc;
    ASSERT_TRUE(gy::initScriptContext(ctx, m, &sc, text, nullptr));
    // The name "named" matches nothing in the flat table and is no error. Nor is the Type, which
    // names a shape recognizer while the target is for text.
    EXPECT_TRUE(gy::runConfiguration(ctx, m, &sc, doc, "named"));
    // The entry appears once, so the one script does not run a second time as the named
    // configuration. It is taken relative to the directory of the document.
    EXPECT_EQ(dirs(sc), (std::vector<std::string>{dir.string() + "/p"}));
    gy::freeScriptContext(ctx, m, &sc);
    // The same run with a context that lasts just for the call, so no directory list is left to
    // look at.
    EXPECT_TRUE(gy::configureDocument(ctx, m, doc, "named", text, nullptr));
    void* sub = newTarget(kSubRecognizerType);
    gy::clearError(ctx);
    // Skipping the Type does not skip the check of the target's class, so the subclass is still
    // refused.
    EXPECT_FALSE(gy::configureDocument(ctx, m, doc, "named", sub, nullptr));
    EXPECT_EQ(error(), code(GY_ERROR_InvalidArgument));
    for (void* o : {static_cast<void*>(doc), text, sub, static_cast<void*>(m)}) gy::release(ctx, o);
}

TEST_F(ConfigTest, ConfigureBundle) {
    write("c/ok.conf", "Bundle-Name: ok\nConfiguration-Script: AddResDir a\n");
    ConfigurationManager* m = newManager();
    void* text = newTarget(303);
    ASSERT_TRUE(m && text);
    ASSERT_TRUE(gy::addResourceDir(ctx, m, (dir / "c").c_str()));
    const auto* v = gy::managerVtable(m);
    // A null name runs the main section alone, and a null printer is accepted.
    EXPECT_TRUE(v->configureBundle(ctx, m, "ok", nullptr, text, nullptr));
    Printed printed{ctx};
    gy::clearError(ctx);
    EXPECT_FALSE(v->configureBundle(ctx, m, "missing", nullptr, text, printed.p));
    EXPECT_EQ(error(), code(GY_ERROR_InvalidArgument));
    // The failure reaches the caller both as a code and as a line on the printer it passed in.
    EXPECT_EQ(printed.text(), "error: no such configuration bundle missing\n");
    gy::release(ctx, text);
    gy::release(ctx, m);
}

} // namespace

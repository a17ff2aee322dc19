// The configuration script interpreter end to end, against the recognizer classes of the test
// component _Recognizers, which log every value set on them and hold what is attached.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/component_loader.h"
#include "engine/export_frame.h"
#include "engine/registration_lists.h"
#include "glyphora/glyphora.h"
#include "glyphora/gy_configuration.h"
#include "glyphora/gy_tasks.h"
#include "recognizers_component.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/handle_table.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "runtime/print/text_printer.h"
#include "runtime/text/byte_buffer.h"
#include "storage/config/configuration_manager.h"
#include "storage/config/script_interpreter.h"
#include "storage/media/media_handler.h"
#include "storage/paths/file_path.h"
#include "tests/storage/storage_fixture.h"
#include "tests/support/test_allocator.h"

namespace {

namespace fs = std::filesystem;
using gy::ConfigurationManager;
using gytest::TestAllocator;

// SetUp looks up each of these types before it reads base_, so whatever a first lookup allocates
// counts as engine memory and not as a leak of the test that happens to use the type first.
constexpr int32_t kTargetTypes[] = {GY_TYPEID_TextRecognizer,    GY_TYPEID_TextRecognizer304,
                                    GY_TYPEID_TextRecognizer817, GY_TYPEID_Analyzer,
                                    GY_TYPEID_ShapeRecognizer,   GY_TYPEID_ShapeBeautifier,
                                    GY_TYPEID_MathRecognizer,    GY_TYPEID_MusicRecognizer,
                                    GY_TYPEID_ShapeKnowledge,    kTextRecognizerVariantType};

// Copies the float's representation unchanged, so tests compare logged values bit for bit with no
// tolerance. For example, 0.5f gives 0x3F000000 and 1.0f gives 0x3F800000.
uint32_t floatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// One entry of a recognizer's log. The defaulted comparison covers both fields, so comparing two
// vectors of these checks the number of sets, their order, the property ids and the exact bits in
// one step.
struct SetValue {
    uint32_t id;
    uint32_t bits;
    bool operator==(const SetValue&) const = default;
};

// An engine with the recognizer component loaded, a manager and a string printer. Every type a
// test touches, and the handle table's first pages, exist before the counters are taken.
class ScriptTest : public ::testing::Test {
protected:
    // The order matters: the component directory and the environment variable have to be in place
    // when the engine is created, and the counters are read between two rounds of manager and
    // printer. A failed ASSERT leaves SetUp early and the test body is skipped, but TearDown still
    // runs, which is why it checks for a null engine.
    void SetUp() override {
        TestAllocator::reset();
        gy::setComponentDirectory(GY_FIXTURE_LIB_DIR);
        // The variable belongs to the whole process, so it is set just around the creation of this
        // engine and removed again before anything can return early.
        setenv("GLYPHORA_COMPONENTS", "_Recognizers", 1);
        engine = gyCreateEngine(GY_INTERFACE_VERSION, nullptr, TestAllocator::functions());
        unsetenv("GLYPHORA_COMPONENTS");
        ASSERT_NE(engine, nullptr);
        ctx = GlyphoraEngine->enterEngine(engine, false);
        ASSERT_NE(ctx, nullptr);
        probe =
            static_cast<const RecognizerProbeApi*>(gyGetInterface(engine, kRecognizerProbeApiId));
        list = static_cast<const GyObjectListApi*>(gyGetInterface(engine, GY_TYPEID_ObjectListApi));
        ASSERT_NE(probe, nullptr);
        ASSERT_NE(list, nullptr);
        for (int32_t id : kTargetTypes) ASSERT_NE(gy::getType(ctx, id), nullptr) << id;
        // A first manager and printer bring up what stays for the engine's life (the media
        // registry, the handle table's first pages).
        createManagerAndPrinter();
        // Making and closing one public handle brings up the handle table's first pages. The
        // manager survives this, as the reference taken through adopt is given up later, in
        // destroyManagerAndPrinter.
        gy::closeHandle(ctx, gy::makeHandle(ctx, manager, GY_HANDLE_Public));
        destroyManagerAndPrinter();
        // At this point neither a manager nor a printer exists. TearDown must therefore destroy
        // the second pair, made on the next line, before it compares its counters with these.
        base_ = gy::memoryCounters(ctx);
        createManagerAndPrinter();
        dir = gytest::uniqueTempDirectory("gy-script");
        fs::create_directories(dir);
    }
    // Called twice by SetUp: once to warm up the engine and once for the pair the tests use. The
    // manager is adopted and so is let go with release, while the printer is destroyed directly;
    // destroyManagerAndPrinter has to keep to the same pairing.
    void createManagerAndPrinter() {
        manager = static_cast<ConfigurationManager*>(gy::adopt(
            ctx, gy::createObject(ctx, gy::getType(ctx, gy::kConfigurationManagerTypeId))));
        ASSERT_NE(manager, nullptr);
        printer = gy::createStringPrinter(ctx);
        ASSERT_NE(printer, nullptr);
    }
    void destroyManagerAndPrinter() {
        gy::destroyObject(ctx, printer);
        gy::release(ctx, manager);
        printer = nullptr;
        manager = nullptr;
    }
    // Targets go first, because closing their handles needs a live context and their memory would
    // otherwise show up in the counters. Left to the destruction of the fixture's members, they
    // would be closed after the engine is gone. Two balances are then checked: the context's
    // against base_, and the client allocator's against zero once the engine is destroyed.
    void TearDown() override {
        // The error_code overload keeps a failed removal from throwing out of TearDown, which
        // would skip the leak checks below.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        if (!engine) return;
        targets_.clear();
        destroyManagerAndPrinter();
        auto now = gy::memoryCounters(ctx);
        EXPECT_EQ(now.liveBlocks, base_.liveBlocks) << "blocks leaked in the context";
        EXPECT_EQ(now.bytesInUse, base_.bytesInUse) << "bytes leaked in the context";
        TestAllocator::reset();
        EXPECT_TRUE(gyDestroyEngine(engine));
        EXPECT_EQ(TestAllocator::liveBlocks(), 0) << "client allocator blocks leaked";
    }

    // A new target held by a public handle until the test ends.
    struct Target {
        GyRuntimeContext* ctx;
        GyHandleValue handle;
        // Looks the object up through the handle at each call, so a Target is a plain value that
        // can be copied freely and owns nothing.
        void* object() const { return gy::handleObject(ctx, handle); }
        gyHandle h() const { return gy::publicHandle(handle); }
    };
    struct TargetHandle {
        // The owning side of a target: its destructor closes the handle. Copying is deleted
        // because two copies would close the same handle twice, and targets_ holds these through
        // unique_ptr so that a growing vector moves pointers, not owners.
        TargetHandle(GyRuntimeContext* c, GyHandleValue h) : ctx(c), handle(h) {}
        TargetHandle(const TargetHandle&) = delete;
        GyRuntimeContext* ctx;
        GyHandleValue handle;
        ~TargetHandle() {
            if (handle) gy::closeHandle(ctx, handle);
        }
    };
    // The new object is passed straight to a public handle with no adopt or release around it, so
    // closing that handle is the one thing left to do, and the entry in targets_ does it. The
    // returned Target stays usable until TearDown clears that vector, even after the local
    // variable of a test is gone.
    Target make(int32_t type) {
        void* o = gy::createObject(ctx, gy::getType(ctx, type));
        EXPECT_NE(o, nullptr);
        GyHandleValue h = gy::makeHandle(ctx, o, GY_HANDLE_Public);
        targets_.push_back(std::make_unique<TargetHandle>(ctx, h));
        return Target{ctx, h};
    }

    // What one run left behind. The text is a copy of the printer's content, and the code is the
    // context's error after the run, where 0 means that none was set. A run can fail with code 0,
    // so tests check ok and code separately.
    struct Result {
        bool ok;
        std::string printed;
        uint32_t code;
    };
    // Runs the script in a fresh context on the target.
    Result run(const Target& target, const std::string& script, const char* basePath = nullptr) {
        gy::ScriptContext context;
        // runIn does not reset the printer, so this is what keeps the messages of an earlier run
        // out of the result. Tests that call runIn directly reset it themselves before they
        // compare text.
        gy::stringPrinterReset(ctx, printer);
        EXPECT_TRUE(gy::initScriptContext(ctx, manager, &context, target.object(), printer));
        Result r = runIn(&context, script, basePath);
        // The directories are copied into strings before the context is freed, since they belong
        // to that one context. After each call dirs_ describes the latest run alone.
        dirs_.clear();
        for (uint32_t i = 0; i < context.localResourceDirs.count; ++i)
            dirs_.push_back(context.localResourceDirs.items[i]);
        gy::freeScriptContext(ctx, manager, &context);
        return r;
    }
    // A base path makes the script count as coming from a bundle file at that path; without one it
    // counts as given directly. The error is cleared first so that the code belongs to this run,
    // and it is read before the base path is destroyed so that the clean-up cannot disturb it.
    Result runIn(gy::ScriptContext* context, const std::string& script,
                 const char* basePath = nullptr) {
        GyFilePath* base = basePath ? gy::newFilePathFromText(ctx, 0, basePath, nullptr) : nullptr;
        gy::clearError(ctx);
        bool ok = gy::executeConfigurationScript(ctx, manager, context, script.c_str(), base);
        uint32_t code = gy::getError(ctx);
        if (base) gy::destroyObject(ctx, base);
        return {ok, printedText(), code};
    }
    // Returns a copy, so a Result keeps its text when the printer is reset or written to again.
    std::string printedText() {
        return static_cast<const char*>(gy::stringPrinterGetString(ctx, printer));
    }

    // Reads the target's whole log in the order the values were set. The log lives with the
    // target, so it adds up over several runs on the same one.
    std::vector<SetValue> sets(const Target& t) {
        std::vector<SetValue> out;
        int32_t n = probe->setCount(engine, t.h());
        for (int32_t i = 0; i < n; ++i) {
            SetValue v{};
            EXPECT_TRUE(probe->setAt(engine, t.h(), i, &v.id, &v.bits));
            out.push_back(v);
        }
        return out;
    }
    int32_t attached(const Target& t) { return list->objectListCount(engine, t.h()); }
    // The type of the index-th attached object, or -1.
    int32_t attachedType(const Target& t, int32_t index) {
        // The item comes back as a handle of its own, which has to be released here or the object
        // would outlive its target and fail the leak check. A null handle, as for an index with no
        // object, gives -1.
        gyHandle h = list->objectListItem(engine, t.h(), index);
        int32_t type = h ? gyGetType(engine, h) : -1;
        if (h) gyReleaseObject(engine, h);
        return type;
    }

    std::string write(const std::string& name, const std::string& bytes) {
        fs::path p = dir / name;
        fs::create_directories(p.parent_path());
        // The stream is a temporary that is destroyed at the end of this statement, so the file is
        // flushed and closed before its path is returned. Binary mode keeps line ends exactly as
        // the test wrote them.
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    // A knowledge resource file with the default models.
    std::string writeKnowledge(const std::string& name) {
        fs::path p = dir / name;
        fs::create_directories(p.parent_path());
        // The object is needed just long enough to be stored. It and the path are let go before
        // returning, so that what remains is the file and the context's counters stay balanced.
        void* k = gy::adopt(ctx, gy::createObject(ctx, gy::getType(ctx, GY_TYPEID_ShapeKnowledge)));
        EXPECT_NE(k, nullptr);
        GyFilePath* path = gy::newFilePathFromText(ctx, 0, p.string().c_str(), nullptr);
        EXPECT_TRUE(
            gy::storeObjectToFile(ctx, gy::getMediaRegistry(ctx), k, path, nullptr, nullptr));
        gy::destroyObject(ctx, path);
        gy::release(ctx, k);
        return p.string();
    }

    gyHandle engine = nullptr;
    GyRuntimeContext* ctx = nullptr;
    const RecognizerProbeApi* probe = nullptr;
    const GyObjectListApi* list = nullptr;
    ConfigurationManager* manager = nullptr;
    GyTextPrinter* printer = nullptr;
    fs::path dir;
    std::vector<std::string> dirs_; // the local directories of the last run

private:
    // Handles of all targets made by the current test, closed together in TearDown.
    std::vector<std::unique_ptr<TargetHandle>> targets_;
    gy::MemoryCounters base_{};
};

// ---- Property commands and their value forms ----

struct ValueCase {
    // A type id for make, which decides the kind of recognizer the line runs against and so which
    // commands it knows.
    int32_t target;
    const char* line;
    const char* message; // "" when the line succeeds
    uint32_t id;         // what the line sets when it succeeds
    uint32_t bits;
};

// Rows with a message expect no set at all, so their id and bits are filled with 0 and not looked
// at. Boundaries come in pairs: 20 passes and 21 fails, 255 passes and 256 fails. The same command
// may appear with several targets, where either the property differs or the command is refused.
const ValueCase kValueCases[] = {
    // Integers 1 to 20: the whole argument, one optional sign, both ends included.
    {303, "SetCharListSize 20", "", GY_PROPERTY_CharListSize, 20},
    {303, "SetCharListSize +5", "", GY_PROPERTY_CharListSize, 5},
    {304, "SetWordListSize 1", "", GY_PROPERTY_WordListSize, 1},
    {817, "SetTextListSize 7", "", GY_PROPERTY_TextListSize, 7},
    {303, "SetCharListSize 21",
     "error: SetCharListSize expect an integer argument between 1 and 20\n", 0, 0},
    {303, "SetCharListSize 0",
     "error: SetCharListSize expect an integer argument between 1 and 20\n", 0, 0},
    {303, "SetCharListSize 5x",
     "error: SetCharListSize expect an integer argument between 1 and 20\n", 0, 0},
    {303, "SetCharListSize 5 6",
     "error: SetCharListSize expect an integer argument between 1 and 20\n", 0, 0},
    {303, "SetCharListSize", "error: SetCharListSize expect an integer argument between 1 and 20\n",
     0, 0},
    {303, "SetTextListSize 99999999999",
     "error: SetTextListSize expect an integer argument between 1 and 20\n", 0, 0},
    // Bytes 0 to 255, stored as one unsigned byte.
    {303, "SetSpeedQualityCompromise 255", "", GY_PROPERTY_SpeedQualityCompromise, 0xFF},
    {303, "SetGlyphDistortion 0", "", GY_PROPERTY_GlyphDistortion, 0},
    {303, "SetSpellingDistortion\t12", "", GY_PROPERTY_SpellingDistortion, 12},
    {303, "SetSpeedQualityCompromise 256",
     "error: SetSpeedQualityCompromise expect an integer argument between 0 and 255\n", 0, 0},
    {303, "SetGlyphDistortion -1",
     "error: SetGlyphDistortion expect an integer argument between 0 and 255\n", 0, 0},
    // Schemes: an optional suffix, then an exact word.
    {303, "SetOverrideCasingScheme LAX_CASE", "", GY_PROPERTY_OverrideCasingScheme, 2},
    {303, "SetOverrideCasingScheme LEGACY", "", GY_PROPERTY_OverrideCasingScheme, 0},
    {303, "SetOverrideCasingScheme STRICT_CASE", "", GY_PROPERTY_OverrideCasingScheme, 0},
    {303, "SetOverrideCasingScheme lax",
     "error: SetOverrideCasingScheme expect either LEGACY[_CASE] STRICT[_CASE] or LAX[_CASE] as "
     "argument\n",
     0, 0},
    {303, "SetOverrideCasingScheme _CASE",
     "error: SetOverrideCasingScheme expect either LEGACY[_CASE] STRICT[_CASE] or LAX[_CASE] as "
     "argument\n",
     0, 0},
    {303, "SetOverrideAccentuationScheme LAX_ACCENTUATION", "",
     GY_PROPERTY_OverrideAccentuationScheme, 1},
    {303, "SetOverrideAccentuationScheme STRICT", "", GY_PROPERTY_OverrideAccentuationScheme, 0},
    {303, "SetOverrideAccentuationScheme _ACCENTUATION",
     "error: SetOverrideAccentuationScheme expect either STRICT[_ACCENTUATION] or "
     "LAX[_ACCENTUATION] as argument\n",
     0, 0},
    {303, "SetOverrideAccentuationScheme LAX LAX",
     "error: SetOverrideAccentuationScheme expect either STRICT[_ACCENTUATION] or "
     "LAX[_ACCENTUATION] as argument\n",
     0, 0},
    // Flags take no argument and set the byte 1.
    {303, "DiscardCaseVariations", "", GY_PROPERTY_DiscardCaseVariations, 1},
    {303, "  DiscardAccentuationVariations  ", "", GY_PROPERTY_DiscardAccentuationVariations, 1},
    {303, "EnableOutOfLexicon", "", GY_PROPERTY_EnableOutOfLexicon, 1},
    {303, "EnableOutOfLexicon yes", "error: EnableOutOfLexicon expect no argument\n", 0, 0},
    // Floats from 0 to 1.
    {4002, "SetRejectDetectionSensitivity 1", "", GY_PROPERTY_RejectDetectionSensitivity,
     floatBits(1.0f)},
    {4002, "SetRejectDetectionSensitivity 0.0", "", GY_PROPERTY_RejectDetectionSensitivity,
     floatBits(0.0f)},
    {4002, "SetRejectDetectionSensitivity 1e-1", "", GY_PROPERTY_RejectDetectionSensitivity,
     floatBits(0.1f)},
    {4002, "SetRejectDetectionSensitivity .5", "", GY_PROPERTY_RejectDetectionSensitivity,
     floatBits(0.5f)},
    {4002, "SetRejectDetectionSensitivity 1.5",
     "error: SetRejectDetectionSensitivity expect a float argument between 0 and 1\n", 0, 0},
    {4002, "SetRejectDetectionSensitivity -0.1",
     "error: SetRejectDetectionSensitivity expect a float argument between 0 and 1\n", 0, 0},
    {4002, "SetRejectDetectionSensitivity 0.5f",
     "error: SetRejectDetectionSensitivity expect a float argument between 0 and 1\n", 0, 0},
    // One command, a property per kind.
    {4002, "SetScratchOutDetectionSensitivity 0.25", "", GY_PROPERTY_ShapeScratchOutSensitivity,
     floatBits(0.25f)},
    {5003, "SetScratchOutDetectionSensitivity 0.25", "", GY_PROPERTY_MathScratchOutSensitivity,
     floatBits(0.25f)},
    {9003, "SetScratchOutDetectionSensitivity 0.25", "", GY_PROPERTY_MusicScratchOutSensitivity,
     floatBits(0.25f)},
    {4003, "SetAlignmentStrength 0.75", "", GY_PROPERTY_AlignmentStrength, floatBits(0.75f)},
    {4003, "SetCongruenceStrength 0", "", GY_PROPERTY_CongruenceStrength, 0},
    {4003, "SetConnectionStrength 1", "", GY_PROPERTY_ConnectionStrength, floatBits(1.0f)},
    {4003, "SetBeautifierAlignmentStrength 0.5", "", GY_PROPERTY_AlignmentStrength,
     floatBits(0.5f)},
    {4003, "SetBeautifierCongruenceStrength 0.5", "", GY_PROPERTY_CongruenceStrength,
     floatBits(0.5f)},
    {4003, "SetBeautifierConnectionStrength 0.5", "", GY_PROPERTY_ConnectionStrength,
     floatBits(0.5f)},
    {4003, "SetBeautifierConnectionStrength",
     "error: SetBeautifierConnectionStrength expect a float argument between 0 and 1\n", 0, 0},
    // Processing levels.
    {2000, "SetProcessingLevel STROKE_TYPE", "", GY_PROPERTY_ProcessingLevel, 1},
    {2000, "SetProcessingLevel TEXT_LINES", "", GY_PROPERTY_ProcessingLevel, 2},
    {2000, "SetAnalyzerProcessingLevel RECOGNITION", "", GY_PROPERTY_ProcessingLevel, 3},
    {2000, "SetAnalyzerProcessingLevel ALL", "", GY_PROPERTY_ProcessingLevel, 4},
    {2000, "SetProcessingLevel all",
     "error: SetProcessingLevel expect either STROKE_TYPE or TEXTLINE or RECOGNITION or "
     "BEAUTIFICATION or ALL as argument\n",
     0, 0},
    // A known command for another kind of target.
    {2000, "SetCharListSize 5", "error: invalid command SetCharListSize\n", 0, 0},
    {303, "SetProcessingLevel ALL", "error: invalid command SetProcessingLevel\n", 0, 0},
    {5003, "SetRejectDetectionSensitivity 0.5",
     "error: invalid command SetRejectDetectionSensitivity\n", 0, 0},
    {9003, "SetTextRecognizerConf a b", "error: invalid command SetTextRecognizerConf\n", 0, 0},
};

// Each row gets a new target, so its log holds what this line set and nothing else. For
// "SetCharListSize +5" the test expects success, no text and the single entry of CharListSize with
// 5; for "SetCharListSize 21" it expects the message and an empty log.
TEST_F(ScriptTest, PropertyCommandsSetTheirValuesOrPrintTheirMessage) {
    for (const ValueCase& c : kValueCases) {
        SCOPED_TRACE(c.line);
        Target t = make(c.target);
        Result r = run(t, c.line);
        bool expectOk = *c.message == '\0';
        EXPECT_EQ(r.ok, expectOk);
        EXPECT_EQ(r.printed, c.message);
        EXPECT_EQ(r.code, 0u); // argument and kind errors set no code
        std::vector<SetValue> expected;
        if (expectOk) expected.push_back({c.id, c.bits});
        EXPECT_EQ(sets(t), expected);
    }
}

// Pins down the failures that print nothing and set no code: a line whose first word is not a
// known command simply fails. There is no comment syntax, so a line starting with # fails too, and
// command names are matched with their exact case. Scripts of blanks and line ends succeed.
TEST_F(ScriptTest, SilentFailuresAndBlankScripts) {
    Target t = make(303);
    struct Case {
        const char* script;
        bool ok;
    } cases[] = {
        {"", true},
        {"\n  \t\f\n\r\n\r", true},
        {"# a comment", false},
        {"setcharlistsize 5", false},
        {"SetCharListSize5", false},
        {"\vSetCharListSize 5", false}, // other control characters belong to words
        {"NoSuchCommand", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Result r = run(t, c.script);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.printed, "");
        EXPECT_EQ(r.code, 0u);
    }
    // All the cases share one target, so this one check shows that none of them set a value.
    EXPECT_TRUE(sets(t).empty());
}

TEST_F(ScriptTest, TheFirstFailingLineEndsTheRunAndEarlierValuesStay) {
    Target t = make(303);
    // The three lines end in the three different ways. The second fails because 30 is above 20, so
    // the third is not reached, and the value 3 from the first is not rolled back.
    Result r = run(t, "SetCharListSize 3\r\nSetWordListSize 30\rSetTextListSize 2\n");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.printed, "error: SetWordListSize expect an integer argument between 1 and 20\n");
    EXPECT_EQ(sets(t), (std::vector<SetValue>{{GY_PROPERTY_CharListSize, 3}}));

    // Every line ends at CR, LF or CR LF, the last one also without.
    Target u = make(303);
    // The lone CR after the first CR LF makes an empty line, which is skipped. The three sets must
    // arrive in script order.
    EXPECT_TRUE(run(u, "SetCharListSize 3\r\n\rSetWordListSize 4\rSetTextListSize 5").ok);
    EXPECT_EQ(sets(u), (std::vector<SetValue>{{GY_PROPERTY_CharListSize, 3},
                                              {GY_PROPERTY_WordListSize, 4},
                                              {GY_PROPERTY_TextListSize, 5}}));
}

TEST_F(ScriptTest, AFailedSetShowsTheWholeLineAndKeepsTheSettersCode) {
    Target t = make(303);
    // Makes the recognizer itself reject the value, so the argument passes the interpreter's own
    // check and the failure comes from the setter. That is the case where the message quotes the
    // line as written, with its leading blank and trailing tab, and where the code is not 0.
    ASSERT_TRUE(probe->refuse(engine, t.h(), RECOGNIZER_REFUSE_SETS));
    Result r = run(t, " SetCharListSize  5 \t");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.printed, "error:  SetCharListSize  5 \t failed\n");
    EXPECT_EQ(r.code, GY_ERROR_Unsupported);
}

TEST_F(ScriptTest, MoreThanThirtyTwoArgumentsAreNeverRead) {
    std::string words;
    // Forty words are well past the limit of 32. SetCharListSize reports its usual argument
    // message, whereas AddResDir, which otherwise accepts blanks inside a directory name, must
    // fail and not add a shortened path.
    for (int i = 0; i < 40; ++i) words += " w";
    Target t = make(303);
    Result r = run(t, "SetCharListSize" + words);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.printed, "error: SetCharListSize expect an integer argument between 1 and 20\n");
    r = run(t, "AddResDir" + words);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.printed, "error: AddResDir" + words + " failed\n");
    EXPECT_TRUE(dirs_.empty());
}

// ---- Resource directories and resources ----

TEST_F(ScriptTest, AddResDirKeepsTheBlanksBetweenWordsAndTakesBundlePathsRelativeToTheBundle) {
    Target t = make(2000);
    // Trailing blanks are dropped but those between words are part of the name, so "my \t dir  "
    // becomes "my \t dir". A tab separates the command from its argument as well as a space does.
    Result r = run(t, "AddResDir my \t dir  \nAddResDir\tother");
    EXPECT_TRUE(r.ok) << r.printed;
    EXPECT_EQ(dirs_, (std::vector<std::string>{"my \t dir", "other"}));

    // With a base path, each directory is joined to the directory of the bundle file: "res"
    // becomes "/data/bundles/res". The "." inside "a/./b" is kept, as the path is not normalized.
    r = run(t, "AddResDir res\nAddResDir a/./b", "/data/bundles/app.conf");
    EXPECT_TRUE(r.ok) << r.printed;
    EXPECT_EQ(dirs_, (std::vector<std::string>{"/data/bundles/res", "/data/bundles/a/./b"}));
    // A bundle path with no directory part stands for the current directory, which gives "./res".
    EXPECT_EQ(run(t, "AddResDir res", "app.conf").ok, true);
    EXPECT_EQ(dirs_, (std::vector<std::string>{"./res"}));

    r = run(t, "AddResDir");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.printed, "error: AddResDir expect a DIRECTORY argument\n");
}

TEST_F(ScriptTest, PathsFromBundlesMustStayInside) {
    Target t = make(2000);
    // Parent steps, an absolute path, a drive letter, an archive address and a backslash form. The
    // second entry would end up inside the directory once resolved, but the ".." alone is enough
    // to refuse it.
    const char* outside[] = {"../x", "a/../x", "/etc", "C:/x", "zip://a.zip!/x", "..\\x"};
    for (const char* d : outside) {
        SCOPED_TRACE(d);
        Result r = run(t, std::string("AddResDir ") + d, "/data/bundles/app.conf");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.printed,
                  "error: AddResDir expect a DIRECTORY argument inside the bundle's directory\n");
        EXPECT_EQ(r.code, GY_ERROR_InvalidArgument);
        EXPECT_TRUE(dirs_.empty());
        // The "." line is accepted and gives the run a directory to search, so the failure that
        // follows comes from the resource path and not from an empty search list.
        r = run(t, std::string("AddResDir .\nAddResource ") + d, "/data/bundles/app.conf");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.printed,
                  "error: AddResource expect a FILE argument inside the resource directories\n");
        EXPECT_EQ(r.code, GY_ERROR_InvalidArgument);
    }
    // A script given directly names its directories as it likes.
    EXPECT_TRUE(run(t, "AddResDir /etc").ok);
    EXPECT_EQ(dirs_, (std::vector<std::string>{"/etc"}));
}

TEST_F(ScriptTest, AddResourceLoadsFromTheRunsDirectoriesAndAttaches) {
    writeKnowledge("res/shapes.res");
    writeKnowledge("res/more.res");
    Target t = make(4002);

    // Before any AddResDir nothing is searched, not even the manager's directories.
    ASSERT_TRUE(gy::addResourceDir(ctx, manager, (dir / "res").string().c_str()));
    Result r = run(t, "AddResource shapes.res  ");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.printed, "error: AddResource shapes.res failed\n");
    EXPECT_EQ(attached(t), 0);

    // The first directory does not exist, so finding the files depends on the search going on to
    // the second one. Both resources are then attached to the target in turn.
    std::string script = "AddResDir " + (dir / "none").string() + "\nAddResDir " +
                         (dir / "res").string() + "\nAddResource shapes.res\nAddResource more.res";
    r = run(t, script);
    EXPECT_TRUE(r.ok) << r.printed;
    ASSERT_EQ(attached(t), 2);
    EXPECT_EQ(attachedType(t, 0), GY_TYPEID_ShapeKnowledge);

    r = run(t, "AddResource");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.printed, "error: AddResource expect a FILE argument\n");

    // A target that refuses, and one without attached objects.
    ASSERT_TRUE(probe->refuse(engine, t.h(), RECOGNIZER_REFUSE_ADDS));
    r = run(t, "AddResDir " + (dir / "res").string() + "\nAddResource shapes.res");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.printed, "error: AddResource shapes.res failed\n");
    EXPECT_EQ(r.code, GY_ERROR_LimitReached);
    Target music = make(9003);
    r = run(music, "AddResDir " + (dir / "res").string() + "\nAddResource shapes.res");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.code, GY_ERROR_NotImplemented);
}

TEST_F(ScriptTest, ModelSensitivityNeedsAnAttachedKnowledgeResource) {
    writeKnowledge("res/shapes.res");
    Target t = make(4002);
    // The order of the commands is the rule under test: a model can be named only once the target
    // holds a knowledge resource, so this fails on a new target although the arguments are well
    // formed.
    Result r = run(t, "SetModelDetectionSensitivity circle 0.5");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.printed,
              "error: must AddResource SHAPE_KNOWLEDGE before SetModelDetectionSensitivity\n");
    EXPECT_EQ(r.code, GY_ERROR_InvalidState);

    // Directories added in one run of a context serve its later runs.
    gy::ScriptContext context;
    ASSERT_TRUE(gy::initScriptContext(ctx, manager, &context, t.object(), printer));
    gy::stringPrinterReset(ctx, printer);
    r = runIn(&context, "AddResDir " + (dir / "res").string());
    EXPECT_TRUE(r.ok) << r.printed;
    r = runIn(&context, "AddResource shapes.res\nSetModelDetectionSensitivity line 0.25\n"
                        "SetModelDetectionSensitivity arrow 1");
    EXPECT_TRUE(r.ok) << r.printed;
    // In order: wrong case, a shortened model name, a value above 1, a missing value and one
    // argument too many. All five give the same message.
    const char* bad[] = {"SetModelDetectionSensitivity Line 0.5",
                         "SetModelDetectionSensitivity lin 0.5",
                         "SetModelDetectionSensitivity line 2", "SetModelDetectionSensitivity line",
                         "SetModelDetectionSensitivity line 0.5 0.5"};
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        gy::stringPrinterReset(ctx, printer);
        r = runIn(&context, line);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.printed, "error: SetModelDetectionSensitivity expect the model name and a "
                             "float argument between 0 and 1\n");
    }
    ASSERT_TRUE(probe->refuse(engine, t.h(), RECOGNIZER_REFUSE_SENSITIVITY));
    gy::stringPrinterReset(ctx, printer);
    r = runIn(&context, "SetModelDetectionSensitivity circle 0");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.printed, "error: SetModelDetectionSensitivity circle 0 failed\n");
    gy::freeScriptContext(ctx, manager, &context);

    // Just the two accepted commands are logged, "line" and "arrow". The five bad lines and the
    // refused "circle" must have left nothing behind.
    ASSERT_EQ(probe->sensitivityCount(engine, t.h()), 2);
    char name[KNOWLEDGE_NAME_MAX + 1];
    // Starts outside the range from 0 to 1, so a call that leaves it untouched cannot pass for a
    // real sensitivity. Comparing with == is exact below, since 0.25 and 1 have exact binary
    // forms.
    float value = -1;
    ASSERT_TRUE(probe->sensitivityAt(engine, t.h(), 0, name, &value));
    EXPECT_STREQ(name, "line");
    EXPECT_EQ(value, 0.25f);
    ASSERT_TRUE(probe->sensitivityAt(engine, t.h(), 1, name, &value));
    EXPECT_STREQ(name, "arrow");
    EXPECT_EQ(value, 1.0f);
}

TEST_F(ScriptTest, AKnowledgeSubclassServesAsTheKnowledgeResource) {
    Target t = make(4002);
    void* variant = gy::createObject(ctx, gy::getType(ctx, kShapeKnowledgeVariantType));
    ASSERT_NE(variant, nullptr);
    gyHandle v = gy::publicHandle(gy::makeHandle(ctx, variant, GY_HANDLE_Public));
    ASSERT_TRUE(list->objectListAdd(engine, t.h(), v));
    // From here on the target's list must keep the variant alive by itself, and the next run
    // depends on that.
    gyReleaseObject(engine, v);
    EXPECT_TRUE(run(t, "SetModelDetectionSensitivity circle 0.5").ok);
    EXPECT_EQ(probe->sensitivityCount(engine, t.h()), 1);
}

// ---- Nested configurations ----

TEST_F(ScriptTest, NestedConfigurationsAttachTheNewRecognizer) {
    // The block before the first blank line belongs to the bundle as a whole, and its script runs
    // for a configuration before the script of the named section. "cursive" therefore sets 9 as
    // its speed value first and its list size of 4 second.
    write("bundles/text.conf", "Bundle-Name: text\n"
                               "Configuration-Script: SetSpeedQualityCompromise 9\n"
                               "\n"
                               "Name: cursive\n"
                               "Type: TextRecognizer\n"
                               "Configuration-Script: SetCharListSize 4\n"
                               "\n"
                               "Name: shapes\n"
                               "Type: ShapeRecognizer\n");
    write("bundles/shape.conf", "Name: x\n"
                                "Configuration-Script: SetRejectDetectionSensitivity 0.5\n");
    // Bundles are looked up through the manager's directories, unlike the files of AddResource,
    // which come from the run's own.
    ASSERT_TRUE(gy::addResourceDir(ctx, manager, (dir / "bundles").string().c_str()));
    Target analyzer = make(2000);
    // The first argument is the bundle, found as text.conf, and the second names a section in it.
    // Section "x" of shape.conf states no type, yet it still yields a shape recognizer here.
    Result r = run(analyzer, "SetTextRecognizerConf text cursive\nSetShapeRecognizerConf shape x");
    EXPECT_TRUE(r.ok) << r.printed;
    ASSERT_EQ(attached(analyzer), 2);
    EXPECT_EQ(attachedType(analyzer, 0), GY_TYPEID_TextRecognizer);
    EXPECT_EQ(attachedType(analyzer, 1), GY_TYPEID_ShapeRecognizer);
    // This handle is separate from the analyzer's own hold on the recognizer, so it is released
    // once the log has been checked.
    gyHandle nested = list->objectListItem(engine, analyzer.h(), 0);
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(probe->setCount(engine, nested), 2); // the main script, then the section's
    uint32_t id = 0, bits = 0;
    EXPECT_TRUE(probe->setAt(engine, nested, 1, &id, &bits));
    EXPECT_EQ(id, GY_PROPERTY_CharListSize);
    EXPECT_EQ(bits, 4u);
    gyReleaseObject(engine, nested);

    // Failures: arguments (nothing made), a missing bundle, a configuration of another kind.
    struct Case {
        const char* line;
        // Two messages appear when the nested step explains its own failure first and the outer
        // command then reports its line, again with the blanks as written.
        const char* printed;
        uint32_t code;
    } cases[] = {
        {"SetTextRecognizerConf text",
         "error: SetTextRecognizerConf expect BUNDLE_NAME and CONFIGURATION_NAME as arguments\n",
         0},
        {"SetShapeBeautifierConf  missing  x ",
         "error: no such configuration bundle missing\n"
         "error: SetShapeBeautifierConf  missing  x  failed\n",
         GY_ERROR_InvalidArgument},
        {"SetTextRecognizerConf text shapes",
         "error: invalid configuration type\nerror: SetTextRecognizerConf text shapes failed\n",
         GY_ERROR_InvalidState},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        r = run(analyzer, c.line);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.printed, c.printed);
        EXPECT_EQ(r.code, c.code);
    }
    // None of the failed commands may leave a half-made recognizer attached, so the count is still
    // that of the first run.
    EXPECT_EQ(attached(analyzer), 2);

    // Now the nested recognizer can be built in full and is turned down at the last step. It must
    // be destroyed then, or the leak check in TearDown fails.
    ASSERT_TRUE(probe->refuse(engine, analyzer.h(), RECOGNIZER_REFUSE_ADDS));
    r = run(analyzer, "SetTextRecognizerConf text cursive");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.printed, "error: SetTextRecognizerConf text cursive failed\n");
}

// Repeats one script, failing the allocation number n on each round and raising n until a run gets
// through. The script covers a loaded resource, a plain set and a nested configuration, and the
// memory check in TearDown shows whether any failed round left something behind.
TEST_F(ScriptTest, FailedAllocationsFailTheRunAndLeakNothing) {
    writeKnowledge("res/shapes.res");
    write("bundles/text.conf", "Name: c\nConfiguration-Script: SetCharListSize 4\n");
    ASSERT_TRUE(gy::addResourceDir(ctx, manager, (dir / "bundles").string().c_str()));
    std::string script = "AddResDir " + (dir / "res").string() +
                         "\nAddResource shapes.res\nSetProcessingLevel ALL\n"
                         "SetTextRecognizerConf text c\n";
    bool succeeded = false;
    long n = 1;
    for (; n < 2000 && !succeeded; ++n) {
        Target t = make(2000);
        gy::ScriptContext context;
        ASSERT_TRUE(gy::initScriptContext(ctx, manager, &context, t.object(), nullptr));
        // Armed after the target and context exist and disarmed right after the run, so the
        // failure hits the script's own allocations and not the test's set-up or clean-up.
        TestAllocator::failAt(n);
        succeeded = gy::executeConfigurationScript(ctx, manager, &context, script.c_str(), nullptr);
        TestAllocator::reset();
        if (!succeeded) {
            EXPECT_EQ(gy::getError(ctx), GY_ERROR_OutOfMemory) << n;
        }
        gy::freeScriptContext(ctx, manager, &context);
        if (succeeded) {
            // One knowledge resource and one text recognizer.
            EXPECT_EQ(attached(t), 2);
        }
    }
    EXPECT_TRUE(succeeded);
    // The loop raises n once more after the round that succeeds, so more than 10 means that
    // success came at round 10 or later, with at least nine failed rounds before it.
    EXPECT_GT(n, 10); // the sweep failed the run's own allocations
}

// The configuration types are the engine's last list, after the document layer's types.
TEST(ConfigurationTypes, RegisterInTheirOwnOrderAfterEveryOtherList) {
    std::vector<int32_t> ids;
    // The lambda captures nothing and receives the vector through the user pointer. It only notes
    // each type id, so the lists can be walked without an engine and with a null context.
    auto record = [](GyRuntimeContext*, const void* descriptor, void* user) noexcept {
        static_cast<std::vector<int32_t>*>(user)->push_back(gy::descriptorCore(descriptor)->typeId);
        return true;
    };
    ASSERT_TRUE(gy::registerEngineTypeLists(nullptr, record, &ids));
    // Guards the next check, where ids.end() - 7 would point before the start of a shorter vector.
    ASSERT_GE(ids.size(), 7u);
    EXPECT_EQ(std::vector<int32_t>(ids.end() - 7, ids.end()),
              (std::vector<int32_t>{256, 257, 260, 261, 264, 265, 266}));
    EXPECT_NE(std::find(ids.begin(), ids.end(), 3005), ids.end()); // the JSON list ran before
}

} // namespace

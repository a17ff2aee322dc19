// White-box tests of the component loader over the test component libraries. The loader is
// pointed at the directory where the build puts them (the static core's own directory is the
// test's); each test picks its components through GLYPHORA_COMPONENTS.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "engine/component_loader.h"
#include "engine/engine_creation.h"
#include "engine/engine_descriptor.h"
#include "engine/root_context.h"
#include "fixture_component.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "tests/support/test_allocator.h"

namespace {

using gytest::TestAllocator;

constexpr char kVariable[] = "GLYPHORA_COMPONENTS";
// Exactly as long as a component name may be: 8 bytes of prefix and 24 letters. One more letter
// makes the 33-byte name that the tests expect to be refused.
constexpr char kName32[] = "_Name32_abcdefghijklmnopqrstuvwx";
// sizeof counts the terminating zero, hence the minus one.
static_assert(sizeof kName32 - 1 == 32);

// The root context, the component directory, the environment variable and the loaded libraries all
// outlive a single test. The fixture puts the directory and the variable back, but libraries stay
// open, so tests compare counts of open attempts with an earlier reading instead of expecting
// absolute numbers.
class ComponentLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestAllocator::reset();
        liveBefore_ = TestAllocator::liveBlocks();
        root_ = gy::ensureRootContext();
        ASSERT_NE(root_, nullptr);
        gy::setComponentDirectory(GY_FIXTURE_LIB_DIR);
        // The root's handle table takes its first block with the first engine; that block
        // stays, so the baseline is taken after one engine came and went.
        gyHandle warm = create("");
        ASSERT_NE(warm, nullptr);
        gy::destroyEngine(warm);
        // Root memory is measured apart from the allocator's blocks, so a leak shows on the side
        // where it happened.
        rootBefore_ = gy::memoryCounters(root_);
    }
    void TearDown() override {
        unsetenv(kVariable);
        // Some tests point the loader elsewhere or at no directory at all; this setting is shared
        // by the whole process.
        gy::setComponentDirectory(GY_FIXTURE_LIB_DIR);
        EXPECT_EQ(TestAllocator::liveBlocks(), liveBefore_) << "engine blocks leaked";
        if (checkRoot_) {
            auto now = gy::memoryCounters(root_);
            EXPECT_EQ(now.liveBlocks, rootBefore_.liveBlocks) << "root blocks leaked";
            EXPECT_EQ(now.bytesInUse, rootBefore_.bytesInUse) << "root bytes leaked";
        }
    }

    // A new engine with the component list (null: the variable unset, so the directory scan).
    static gyHandle create(const char* list) {
        if (list)
            setenv(kVariable, list, 1);
        else
            unsetenv(kVariable);
        return gy::createEngine(GY_INTERFACE_VERSION, nullptr, TestAllocator::functions());
    }
    static GyRuntimeContext* contextOf(gyHandle engine) { return gy::enterEngine(engine, false); }
    // A failed creation leaves no engine to ask, so its code is read from the root through a null
    // handle.
    static uint32_t rootError() { return gy::getEngineError(nullptr); }
    static bool hasType(gyHandle engine, int32_t id) {
        return gy::descriptorOf(contextOf(engine), id) != nullptr;
    }

    GyRuntimeContext* root_ = nullptr;
    bool checkRoot_ = true; // threads leave per-thread records in the root behind

private:
    long liveBefore_ = 0;
    gy::MemoryCounters rootBefore_{};
};

TEST_F(ComponentLoaderTest, NamesOutsideTheAlphabetNeverReachTheFileSystem) {
    // The second entry is 7 bytes with a zero in the middle. Code that stopped at the zero would
    // see "_Good", a component that exists, so the whole given length has to be checked.
    const std::string bad[] = {
        "",
        std::string("_Good\0x", 7),
        "_Name32_abcdefghijklmnopqrstuvwxy", // 33 bytes
        "../lib/_Good",
        "..",
        "/tmp/_Good",
        "_Good/",
        "a-b",
        "a.b",
        "_Good ",
        "\xC3\xA9t\xC3\xA9",
    };
    for (const std::string& name : bad) {
        SCOPED_TRACE(testing::PrintToString(name));
        // The open counter is read before each name and must not move: a refusal has to come from
        // the name alone, before any path is tried.
        unsigned opens = gy::componentOpenAttempts();
        gy::clearError(root_);
        EXPECT_EQ(gy::loadComponent(name.data(), name.size()), nullptr);
        EXPECT_EQ(rootError(), GY_ERROR_InvalidArgument);
        EXPECT_EQ(gy::componentOpenAttempts(), opens);
    }
    // From the engine's list the same refusal fails the creation.
    unsigned opens = gy::componentOpenAttempts();
    EXPECT_EQ(create("../lib/_Good"), nullptr);
    EXPECT_EQ(rootError(), GY_ERROR_InvalidArgument);
    EXPECT_EQ(create("_Name32_abcdefghijklmnopqrstuvwxy"), nullptr);
    EXPECT_EQ(rootError(), GY_ERROR_InvalidArgument);
    EXPECT_EQ(gy::componentOpenAttempts(), opens);
}

TEST_F(ComponentLoaderTest, AThirtyTwoByteNameLoads) {
    const GyComponentDescriptor* d = gy::loadComponent(kName32, 32);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->name, kName32);
    gyHandle engine = create(kName32);
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(hasType(engine, kGreeterType));
    EXPECT_TRUE(gy::destroyEngine(engine));
}

TEST_F(ComponentLoaderTest, ALibraryIsOpenedOncePerProcess) {
    gyHandle first = create("_Good");
    ASSERT_NE(first, nullptr);
    // Read after the first engine, by which time _Good is open for certain, whether through this
    // test or an earlier one.
    unsigned opens = gy::componentOpenAttempts();
    // The same name twice in one list must neither open the library again nor make the creation
    // fail.
    gyHandle second = create("_Good,_Good");
    ASSERT_NE(second, nullptr);
    // The same descriptor pointer comes back on each load; the comparisons below rest on that.
    const GyComponentDescriptor* d = gy::loadComponent("_Good", 5);
    EXPECT_EQ(gy::componentOpenAttempts(), opens);
    EXPECT_EQ(gy::componentDeclaringType(contextOf(first), kGreeterType), d);
    EXPECT_EQ(gy::componentDeclaringType(contextOf(second), kGreeterType), d);
    EXPECT_TRUE(gy::destroyEngine(first));
    EXPECT_TRUE(gy::destroyEngine(second));
    // Destroying engines unloads nothing.
    EXPECT_EQ(gy::loadComponent("_Good", 5), d);
    EXPECT_EQ(gy::componentOpenAttempts(), opens);
}

TEST_F(ComponentLoaderTest, EnginesCreatedFromEightThreadsAllSeeTheComponent) {
    // The root is expected to grow here because of the per-thread records, so TearDown leaves its
    // counters out.
    checkRoot_ = false;
    // Set once before any thread starts, and the threads call createEngine directly: changing the
    // environment while others read it is a data race.
    setenv(kVariable, "_Good", 1);
    unsigned opens = gy::componentOpenAttempts();
    constexpr int kThreads = 8;
    std::latch start(kThreads);
    std::atomic<int> served{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            // Holds every thread until all eight have arrived, so that the creations really
            // overlap.
            start.arrive_and_wait();
            gyHandle engine = gy::createEngine(GY_INTERFACE_VERSION, nullptr, TestAllocator::functions());
            if (!engine) return;
            GyRuntimeContext* ctx = contextOf(engine);
            void* greeter = gy::createObject(ctx, gy::getType(ctx, kGreeterType));
            const GyComponentDescriptor* d = gy::componentDeclaringType(ctx, kGreeterType);
            if (greeter && d && std::strcmp(d->name, "_Good") == 0) ++served;
            if (greeter) gy::destroyObject(ctx, greeter);
            gy::destroyEngine(engine);
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(served.load(), kThreads);
    // One attempt if this test is the first to need _Good, none if an earlier test in the process
    // has already opened it.
    EXPECT_LE(gy::componentOpenAttempts() - opens, 1u);
}

struct FailingCase {
    const char* name;
    uint32_t code;
};

TEST_F(ComponentLoaderTest, AFailingComponentFailsCreationWithItsCodeAndStaysLoaded) {
    const FailingCase cases[] = {
        {"_OldEngine", GY_ERROR_UnsupportedVersion}, // built for engine 6.4.0
        {"_Refuse", GY_ERROR_Unsupported},           // attach said no, without a code
        {"_Half", GY_ERROR_InvalidArgument},         // the registry refused a descriptor
    };
    // Loads _Good up front, so that in the loop the combined list has nothing left to open.
    ASSERT_NE(gy::loadComponent("_Good", 5), nullptr);
    for (const FailingCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(create(c.name), nullptr);
        EXPECT_EQ(rootError(), c.code);
        unsigned opens = gy::componentOpenAttempts();
        // Here _Good is listed ahead of the failing component, so the creation breaks off with one
        // component already in place. TearDown's block counts show whether that part was undone.
        EXPECT_EQ(create((std::string("_Good,") + c.name).c_str()), nullptr);
        EXPECT_EQ(rootError(), c.code);
        // The failing library was opened by the creation above and stays known, so failing again
        // takes no new attempt.
        EXPECT_EQ(gy::componentOpenAttempts(), opens);
    }
    gyHandle engine = create("_Good");
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(gy::destroyEngine(engine));
}

TEST_F(ComponentLoaderTest, SkippedAndIgnoredComponentsLeaveTheEngineUp) {
    // Empty entries between commas and after the last one are passed over, and a component that
    // cannot be used does not keep _Good, listed behind it, from loading.
    gyHandle engine = create("_Missing,_NoSymbol,,_NoMagic,_Good,");
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(rootError(), 0u);
    EXPECT_TRUE(hasType(engine, kGreeterType));
    EXPECT_FALSE(hasType(engine, kNoMagicType)); // its entry points are never called
    EXPECT_EQ(gy::loadComponent("_NoSymbol", 9), nullptr);
    const GyComponentDescriptor* noMagic = gy::loadComponent("_NoMagic", 8);
    // Loading by name still returns this descriptor although its magic is wrong; it is engine
    // creation that ignores it.
    ASSERT_NE(noMagic, nullptr);
    EXPECT_NE(noMagic->magic, GY_COMPONENT_DESCRIPTOR_MAGIC);
    EXPECT_TRUE(gy::destroyEngine(engine));
}

TEST_F(ComponentLoaderTest, AFailedRegistrationRemovesOnlyTheComponentsOwnTypes) {
    gyHandle engine = create("");
    ASSERT_NE(engine, nullptr);
    GyRuntimeContext* ctx = contextOf(engine);
    const GyTypeDescriptor* shared = gy::descriptorOf(ctx, GY_TYPE_SharedObject);
    // Taken before the failed load, since a rollback that dropped one reference too many would
    // show only in this count.
    uint32_t sharedRefs = gy::typeReferenceCount(ctx, GY_TYPE_SharedObject);

    EXPECT_EQ(gy::loadComponentForEngine(ctx, "_Half", 5, engine), gy::kComponentFailed);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument);
    EXPECT_EQ(gy::descriptorOf(ctx, kHalfType), nullptr);
    // _Half re-declared SharedObject; the engine's registration stays, with its count.
    EXPECT_EQ(gy::descriptorOf(ctx, GY_TYPE_SharedObject), shared);
    EXPECT_EQ(gy::typeReferenceCount(ctx, GY_TYPE_SharedObject), sharedRefs);

    // The engine still works, components included.
    EXPECT_EQ(gy::loadComponentForEngine(ctx, "_Good", 5, engine), gy::kComponentDone);
    void* greeter = gy::createObject(ctx, gy::getType(ctx, kGreeterType));
    ASSERT_NE(greeter, nullptr);
    gy::destroyObject(ctx, greeter);
    EXPECT_TRUE(gy::destroyEngine(engine));
}

TEST_F(ComponentLoaderTest, CreationWithComponentsUnderAFailingAllocatorLeaksNothing) {
    struct Setting {
        const char* list;       // null: the directory scan
        const char* directory;
    };
    // Both ways of finding components are swept, the explicit list and the directory scan, as each
    // has allocations of its own.
    const Setting settings[] = {{"_Good", GY_FIXTURE_LIB_DIR}, {nullptr, GY_FIXTURE_SCAN_DIR}};
    for (const Setting& s : settings) {
        SCOPED_TRACE(s.directory);
        gy::setComponentDirectory(s.directory);
        gyHandle engine = nullptr;
        // Fails the first allocation, then the second and so on until a creation gets through; the
        // upper bound only stops a loop that never would.
        for (long n = 1; n < 100000 && !engine; ++n) {
            // Read anew in each round, so a leak is reported for the allocation that caused it.
            long live = TestAllocator::liveBlocks();
            TestAllocator::failAt(n);
            engine = create(s.list);
            // Disarmed at once, so that the checks and the destruction below run with a working
            // allocator.
            TestAllocator::failAt(0);
            if (engine) break;
            EXPECT_EQ(rootError(), GY_ERROR_OutOfMemory) << "allocation " << n;
            EXPECT_EQ(TestAllocator::liveBlocks(), live) << "allocation " << n;
        }
        ASSERT_NE(engine, nullptr);
        EXPECT_TRUE(hasType(engine, kGreeterType));
        EXPECT_TRUE(gy::destroyEngine(engine));
    }
}

TEST_F(ComponentLoaderTest, AnEmptyListLoadsNothing) {
    unsigned opens = gy::componentOpenAttempts();
    gyHandle engine = create("");
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(gy::componentOpenAttempts(), opens);
    EXPECT_TRUE(gy::destroyEngine(engine));
}

TEST_F(ComponentLoaderTest, NothingIsOpenedWhenTheEngineDirectoryIsUnknown) {
    unsigned opens = gy::componentOpenAttempts();
    // Shows that an unlisted name does cost one attempt while the directory is known. Without
    // this, the unchanged counter further down would prove nothing.
    gyHandle known = create("_Unlisted"); // no such library: tried, then skipped
    ASSERT_NE(known, nullptr);
    EXPECT_EQ(gy::componentOpenAttempts(), opens + 1);

    gy::setComponentDirectory(nullptr);
    gyHandle unknown = create("_Unlisted");
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(gy::componentOpenAttempts(), opens + 1);
    // With no directory the scan has nowhere to look, so this engine comes up without components
    // and without an attempt.
    gyHandle scanned = create(nullptr);
    ASSERT_NE(scanned, nullptr);
    EXPECT_EQ(gy::componentOpenAttempts(), opens + 1);
    EXPECT_TRUE(gy::destroyEngine(known));
    EXPECT_TRUE(gy::destroyEngine(unknown));
    EXPECT_TRUE(gy::destroyEngine(scanned));
}

TEST_F(ComponentLoaderTest, TheScanLoadsPublicLibrariesInByteOrderOfNames) {
    namespace fs = std::filesystem;
    // The clock value in the path keeps this run's directory apart from those of other runs.
    auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
    fs::path dir = fs::temp_directory_path() / ("gy_component_scan_" + std::to_string(tick));
    fs::create_directories(dir);
    // Links rather than the scan directory itself, so that the test decides exactly which names
    // the scan meets.
    fs::create_symlink(fs::path(GY_FIXTURE_SCAN_DIR) / "libGlyphoraZeta.so", dir / "libGlyphoraZeta.so");
    fs::create_symlink(fs::path(GY_FIXTURE_SCAN_DIR) / "libGlyphoraalpha.so", dir / "libGlyphoraalpha.so");
    // Entries the scan must pass over without opening them, among them the engine library's
    // own names as installed (the link chain down to the versioned file).
    for (const char* junk : {"libGlyphoraEngine.so", "libGlyphoraEngine.so.6",
                             "libGlyphoraEngine.so.6.4.1", "libGlyphora_Hidden.so", "libGlyphora.so",
                             "libGlyphoraBad-name.so", "libGlyphoraZeta.so.1", "Glyphorabeta.so",
                             "libGlyphoraThirtyThreeBytesLongName_abcdefgh.so", "notes.txt"})
        std::ofstream(dir / junk) << "not a library";

    gy::setComponentDirectory(dir.c_str());
    gy::ComponentNames names;
    ASSERT_TRUE(gy::listDirectoryComponents(root_, &names));
    // Two of twelve entries qualify. A leading underscore, as in _Hidden, bars a library from the
    // scan, though a list may still name such a component. The long name has 33 bytes, one over
    // the limit.
    ASSERT_EQ(names.count, 2u);
    EXPECT_STREQ(names.names[0].text, "Zeta"); // 'Z' < 'a'
    EXPECT_STREQ(names.names[1].text, "alpha");
    // The names were allocated from the root, so leaving them would fail the root check in
    // TearDown.
    gy::freeComponentNames(root_, &names);

    unsigned opens = gy::componentOpenAttempts();
    gyHandle engine = create(nullptr);
    ASSERT_NE(engine, nullptr);
    // At most two, because earlier tests may already have opened either library.
    EXPECT_LE(gy::componentOpenAttempts() - opens, 2u);
    // Both declare the greeter; the first loaded keeps it.
    const GyComponentDescriptor* d = gy::componentDeclaringType(contextOf(engine), kGreeterType);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->name, "Zeta");
    EXPECT_TRUE(gy::destroyEngine(engine));
    // Removes the links and the junk files but not the libraries the links point to.
    fs::remove_all(dir);
}

TEST_F(ComponentLoaderTest, TheTypeSearchAnswersTheComponentWhoseRegistrationIsInForce) {
    ASSERT_NE(gy::loadComponent("_Half", 5), nullptr); // listed, with a failing list of its own
    gyHandle engine = create("_Good");
    gyHandle plain = create("");
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(plain, nullptr);
    // Serves as the expected answer below: a search has to return this very descriptor, not one
    // with equal contents.
    const void* good = gy::loadComponent("_Good", 5);
    EXPECT_EQ(gy::findComponentType(engine, kGreeterType, 1), good);
    EXPECT_EQ(gy::findComponentType(engine, kGreeterApiId, 0), good); // short form
    EXPECT_EQ(gy::findComponentType(engine, GY_TYPE_Object, 1), &gy::kEngineDescriptor);
    EXPECT_EQ(gy::findComponentType(engine, GY_TYPE_SharedObject, 0), &gy::kEngineDescriptor);

    // _Good is loaded, but this engine never registered its types.
    gy::clearError(contextOf(plain));
    EXPECT_EQ(gy::findComponentType(plain, kGreeterType, 1), nullptr);
    EXPECT_EQ(gy::getEngineError(plain), GY_ERROR_NoSuchType);
    // Without an engine there is no registry to search, and the error goes to the root.
    EXPECT_EQ(gy::findComponentType(nullptr, GY_TYPE_Object, 1), nullptr);
    EXPECT_EQ(rootError(), GY_ERROR_InvalidEngine);
    EXPECT_TRUE(gy::destroyEngine(engine));
    EXPECT_TRUE(gy::destroyEngine(plain));
}

} // namespace

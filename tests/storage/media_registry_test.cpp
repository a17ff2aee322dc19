// The media-handler registry and its load and store roads, over files in a temporary directory
// of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "glyphora/glyphora.h"
#include "glyphora/gy_archive.h"
#include "glyphora/gy_ink.h"
#include "glyphora/gy_iterator.h"
#include "glyphora/gy_printer.h"
#include "glyphora/gy_storage.h"
#include "runtime/charset/codec.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/handle_table.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "runtime/print/text_printer.h"
#include "runtime/stream/byte_stream.h"
#include "runtime/stream/memory_byte_stream.h"
#include "runtime/text/byte_buffer.h"
#include "storage/media/media_handler.h"
#include "storage/paths/file_path.h"
#include "storage/vfs/file_system.h"
#include "tests/storage/storage_fixture.h"
#include "tests/support/test_allocator.h"

namespace {

namespace fs = std::filesystem;
using gytest::TestAllocator;

// An engine whose registry exists before the counters are taken: it lives as long as the
// context's types, so only what a test adds on top of it must come back.
class MediaTest : public ::testing::Test {
protected:
    // The order matters. The allocator is reset before the engine takes its functions, and the
    // registry and the first handle page are made before base_ is read. Both outlive a single
    // test, so counting them later would make every test seem to leak.
    void SetUp() override {
        TestAllocator::reset();
        engine = gyCreateEngine(GY_INTERFACE_VERSION, nullptr, TestAllocator::functions());
        ASSERT_NE(engine, nullptr);
        ctx = GlyphoraEngine->enterEngine(engine, false);
        registry = gy::getMediaRegistry(ctx);
        ASSERT_NE(registry, nullptr);
        // The handle table's first page, which stays once made.
        gy::closeHandle(ctx, gy::makeHandle(ctx, registry, GY_HANDLE_Public));
        base_ = gy::memoryCounters(ctx);
        dir = gytest::uniqueTempDirectory("gy-media");
        fs::create_directories(dir);
    }
    // The context's counters are compared while the engine still exists, since they are read
    // through ctx. The allocator's own count can reach 0 only after gyDestroyEngine has given back
    // the registry and the handle page. The error_code overload keeps a failed clean-up of the
    // directory from throwing.
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        auto now = gy::memoryCounters(ctx);
        EXPECT_EQ(now.liveBlocks, base_.liveBlocks) << "blocks leaked in the context";
        EXPECT_EQ(now.bytesInUse, base_.bytesInUse) << "bytes leaked in the context";
        EXPECT_TRUE(gyDestroyEngine(engine));
        EXPECT_EQ(TestAllocator::liveBlocks(), 0);
    }

    // The wrapper owns the new path object, so tests never destroy it by hand. The path names an
    // entry below dir, which need not exist.
    gytest::Path path(const std::string& name) {
        return {ctx, gy::newFilePathFromText(ctx, GY_PATH_STYLE_Automatic,
                                             (dir / name).string().c_str(), nullptr)};
    }
    // The caller owns the ink and must destroy it before TearDown compares the counters, unless a
    // handle has taken it over.
    void* newInk() { return gy::createObject(ctx, gy::getType(ctx, GY_TYPE_FloatInk)); }
    // A missing file reads as an empty vector, not as an error. Comparing the result with
    // non-empty content therefore also proves that the file exists.
    std::vector<uint8_t> bytes(const std::string& name) {
        std::ifstream in(dir / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Opening truncates an existing file but keeps its permission bits, and it writes through a
    // link. The stream closes on return, so the bytes are on hand for the next read.
    void write(const std::string& name, const std::vector<uint8_t>& content) {
        std::ofstream out(dir / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(content.data()),
                  static_cast<std::streamsize>(content.size()));
    }
    // The object's resource bytes in the given writer flags.
    std::vector<uint8_t> stored(void* object, const char* name) {
        // Leaves the file in dir, and tests rely on that: several load or overwrite it afterwards.
        // The check is an EXPECT because a function that returns a value cannot use ASSERT, so
        // after a failed store the answer is whatever the file holds.
        gytest::Path p = path(name);
        EXPECT_TRUE(gy::storeObjectToFile(ctx, registry, object, p, nullptr, nullptr));
        return bytes(name);
    }
    // Loads and destroys; answers the object's type id, or -1 with the code in `code`.
    int32_t load(const std::string& name, const char* mediaType, uint32_t* code) {
        // The error is cleared first, so the code read below belongs to this load. shared starts
        // out true so that EXPECT_FALSE shows the load really wrote it.
        gy::setError(ctx, 0);
        gytest::Path p = path(name);
        bool shared = true;
        void* object = gy::loadObjectFromFile(ctx, registry, p, mediaType, &shared, nullptr);
        *code = gy::getError(ctx);
        if (!object) return -1;
        EXPECT_FALSE(shared);
        // The id must be read before the object is destroyed.
        int32_t id = gy::typeDescriptor(ctx, gy::classOf(ctx, object))->typeId;
        gy::destroyObject(ctx, object);
        return id;
    }

    gyHandle engine = nullptr;
    GyRuntimeContext* ctx = nullptr;
    GyMediaHandlerRegistry* registry = nullptr;
    fs::path dir;
    // Holds the ink of the sniffing test until it is written big-endian. The fixture never frees
    // it; the test does.
    void* ink2_ = nullptr;

    // Collects the object's big-endian form in memory through the public gyStoreObject, which
    // hands its bytes to a callback piece by piece. The object comes back with the references it
    // had, still owned by the caller.
    std::vector<uint8_t> bigEndian(void* object) {
        std::vector<uint8_t> out;
        GyHandleValue h = gy::makeHandle(ctx, object, GY_HANDLE_Public);
        gy::addStrongRef(ctx, object); // the handle's close must leave the object to the test
        EXPECT_TRUE(gyStoreObject(
            engine, reinterpret_cast<gyHandle>(h),
            [](const void* data, uint32_t size, void* user) -> uint32_t {
                auto* v = static_cast<std::vector<uint8_t>*>(user);
                v->insert(v->end(), static_cast<const uint8_t*>(data),
                          static_cast<const uint8_t*>(data) + size);
                // Answering the full size tells the writer that the whole piece was taken.
                return size;
            },
            &out, GY_BYTE_ORDER_BIG_ENDIAN));
        gy::closeHandle(ctx, h);
        // Takes back the extra reference once the handle is closed. In the other order, closing
        // the handle could drop the last reference and destroy the caller's object.
        gy::withdrawStrongRef(ctx, object);
        EXPECT_GE(out.size(), 2u);
        // The size is tested again because EXPECT_GE does not stop the function, and indexing an
        // empty vector would be undefined. FE 90 is the little-endian opening 90 FE with its bytes
        // swapped.
        EXPECT_TRUE(out.size() >= 2 && out[0] == 0xFE && out[1] == 0x90);
        return out;
    }

private:
    // Counters taken at the end of SetUp; TearDown expects exactly the same blocks and bytes.
    gy::MemoryCounters base_{};
};

// Copies a linked list of handler nodes into a vector. A null head gives an empty vector, which is
// how a lookup without a match appears. The handler pointers are borrowed from the registry and
// must not be destroyed.
std::vector<GyMediaHandler*> chain(const GyHandlerNode* node) {
    std::vector<GyMediaHandler*> out;
    for (; node; node = node->next) out.push_back(node->handler);
    return out;
}

TEST_F(MediaTest, OneRegistryPerContextWithTheResourceHandlerFiledEverywhere) {
    EXPECT_EQ(gy::getMediaRegistry(ctx), registry);
    auto all = chain(gy::findHandlersForType(ctx, registry, -1));
    // The handler classes of this build, in ascending type id.
    ASSERT_EQ(all.size(), 4u);
    const int32_t classes[] = {GY_TYPEID_ResourceMediaHandler, 265, 266, 3009};
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(gy::typeDescriptor(ctx, gy::classOf(ctx, all[i]))->typeId, classes[i]);
    GyMediaHandler* resource = all[0];
    const std::vector<GyMediaHandler*> resourceOnly{resource};
    // The lookup goes by the exact type. SharedObject finds the resource handler, while FloatInk
    // finds nothing; the walk up the base classes belongs to the store, not to this lookup.
    EXPECT_EQ(chain(gy::findHandlersForType(ctx, registry, GY_TYPE_SharedObject)), resourceOnly);
    EXPECT_TRUE(chain(gy::findHandlersForType(ctx, registry, GY_TYPE_FloatInk)).empty());
    EXPECT_EQ(
        chain(gy::findHandlerForMediaType(ctx, registry, "APPLICATION/Vnd.Glyphora.Resource")),
        resourceOnly);
    EXPECT_TRUE(
        chain(gy::findHandlerForMediaType(ctx, registry, "application/x-undeclared")).empty());
    EXPECT_TRUE(chain(gy::findHandlerForMediaType(ctx, registry, nullptr)).empty());
    // A name of 120 characters matches nothing and must give an empty chain like any other unknown
    // name.
    EXPECT_EQ(
        chain(gy::findHandlerForMediaType(ctx, registry, std::string(120, 'a').c_str())).size(),
        0u);
    // The extension is matched without regard to case and from the last dot: "archive.tar.res" is
    // looked up as ".res", not ".tar.res". None of the three files exists, as only the names
    // count.
    gytest::Path upper = path("DATA.RES"), twice = path("archive.tar.res"),
                 none = path("notes.txt");
    EXPECT_EQ(chain(gy::findHandlerForFile(ctx, registry, upper)), resourceOnly);
    EXPECT_EQ(chain(gy::findHandlerForFile(ctx, registry, twice)), resourceOnly);
    EXPECT_TRUE(chain(gy::findHandlerForFile(ctx, registry, none)).empty());
    // The resource signature, 90 FE or FE 90, is two bytes long, so a sniffing load needs no more
    // than that.
    EXPECT_EQ(registry->longestSignature, 2u);
    EXPECT_TRUE(gy::handlerCanLoad(resource) && gy::handlerCanStore(resource));
}

// The registry's names are its interned lower-case media types and extensions; lookups never
// add to them.
TEST_F(MediaTest, NamesAreInternedInLowerCaseAndLookupsAddNone) {
    const auto* names = static_cast<const GyInternTableVtable*>(registry->names->vtable);
    // Lists the table's names as copies. They are sorted so that two listings can be compared
    // whatever order the table is walked in.
    auto listed = [&] {
        std::vector<std::string> out;
        names->forEach(
            ctx, registry->names,
            [](GyRuntimeContext*, void* user, const char* copy) -> int32_t {
                static_cast<std::vector<std::string>*>(user)->push_back(copy);
                return 1;
            },
            &out);
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::vector<std::string> filed = listed();
    EXPECT_NE(std::find(filed.begin(), filed.end(), ".res"), filed.end());
    EXPECT_NE(std::find(filed.begin(), filed.end(), "application/vnd.glyphora.resource"),
              filed.end());
    // The predicate looks only for A to Z. The name is streamed after the check so that a failure
    // says which one it was.
    for (const std::string& name : filed)
        EXPECT_TRUE(std::none_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
            << name;
    gytest::Path none = path("notes.TXT");
    EXPECT_EQ(gy::findHandlerForMediaType(ctx, registry, "Application/X-Undeclared"), nullptr);
    EXPECT_EQ(gy::findHandlerForFile(ctx, registry, none), nullptr);
    // Extensions and media types share one table of names, so ".RES" is found even when it is
    // asked for as a media type, once it is lowered to ".res".
    EXPECT_NE(gy::findHandlerForMediaType(ctx, registry, ".RES"), nullptr);
    // Two misses and one hit have run since the first listing. A lookup that interned its key
    // would show here as an extra name.
    EXPECT_EQ(listed(), filed);
}

TEST_F(MediaTest, ResourceFilesByExtensionAndBySniffingInBothByteOrders) {
    void* ink = newInk();
    ASSERT_NE(ink, nullptr);
    std::vector<uint8_t> little = stored(ink, "ink.res");
    ASSERT_GE(little.size(), 2u);
    EXPECT_EQ(little[0], 0x90);
    EXPECT_EQ(little[1], 0xFE);
    // Through the base-class walk: no handler for ".dat", none for the ink classes.
    EXPECT_EQ(stored(ink, "ink.dat"), little);
    // A media type that names no handler falls back to the walk as well.
    gytest::Path viaWalk = path("ink.xml");
    EXPECT_TRUE(gy::storeObjectToFile(ctx, registry, ink, viaWalk, "text/xml", nullptr));
    EXPECT_EQ(bytes("ink.xml"), little);
    ink2_ = ink;

    uint32_t code = 0;
    EXPECT_EQ(load("ink.res", nullptr, &code), GY_TYPE_FloatInk);
    write("data.bin", little);
    // ".bin" names no handler, so the load must recognise the file by its opening 90 FE.
    EXPECT_EQ(load("data.bin", nullptr, &code), GY_TYPE_FloatInk);
    // The same object written big-endian by gyStoreObject is found by its first bytes FE 90.
    EXPECT_EQ(load("ink.res", nullptr, &code), GY_TYPE_FloatInk);
    write("big.bin", bigEndian(ink2_));
    EXPECT_EQ(load("big.bin", nullptr, &code), GY_TYPE_FloatInk);
    // An undeclared media type does not fall back to the extension: the bytes decide.
    EXPECT_EQ(load("data.bin", "application/x-undeclared", &code), GY_TYPE_FloatInk);
    // The media type is matched without regard to case here as well, and it names the same handler
    // as the extension.
    EXPECT_EQ(load("ink.res", "Application/Vnd.Glyphora.Resource", &code), GY_TYPE_FloatInk);
    gy::destroyObject(ctx, ink2_);
}

// Each step clears and reads the error inside load, so the codes do not carry over from one file
// to the next.
TEST_F(MediaTest, LoadFailuresGiveTheirCodes) {
    uint32_t code = 0;
    EXPECT_EQ(load("absent.res", nullptr, &code), -1);
    EXPECT_EQ(code, static_cast<uint32_t>(GY_ERROR_NotFound));
    write("x.bin", {0x90});
    EXPECT_EQ(load("x.bin", nullptr, &code), -1);
    EXPECT_EQ(code, static_cast<uint32_t>(GY_ERROR_InvalidData)); // shorter than a signature
    // Three bytes are enough for a signature, but they match none. That gives NoSuchType, where
    // the one-byte file above gave InvalidData.
    write("y.bin", {'h', 'i', '!'});
    EXPECT_EQ(load("y.bin", nullptr, &code), -1);
    EXPECT_EQ(code, static_cast<uint32_t>(GY_ERROR_NoSuchType));
    EXPECT_EQ(load("y.bin", "application/x-undeclared", &code), -1);
    EXPECT_EQ(code, static_cast<uint32_t>(GY_ERROR_NoSuchType));
    // A chunk naming a type nobody registered.
    write("z.res", {0x90, 0xFE, 0, 0, 0x77, 0x77, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0});
    // The extension picks the resource handler, so this failure arises while it reads the content
    // and not while a handler is sought. The test asks only for some code, not for a certain one.
    EXPECT_EQ(load("z.res", nullptr, &code), -1);
    EXPECT_NE(code, 0u);
}

TEST_F(MediaTest, StoreFailuresLeaveNothingBehind) {
    void* ink = newInk();
    ASSERT_NE(ink, nullptr);
    // The parent directories do not exist, and the check on "no" below shows that a store does not
    // create them.
    gytest::Path missing = path("no/such/dir/ink.res");
    gy::setError(ctx, 0);
    EXPECT_FALSE(gy::storeObjectToFile(ctx, registry, ink, missing, nullptr, nullptr));
    EXPECT_NE(gy::getError(ctx), 0u);
    EXPECT_FALSE(fs::exists(dir / "no"));
    gytest::Path p = path("ink.res");
    gy::destroyObject(ctx, ink);
    // An object that is not Serializable: the resource handler refuses it.
    GyFileSystem* other = gy::newFileSystem(ctx);
    ASSERT_NE(other, nullptr);
    gy::setError(ctx, 0);
    EXPECT_FALSE(gy::storeObjectToFile(ctx, registry, other, p, nullptr, nullptr));
    EXPECT_EQ(gy::getError(ctx), static_cast<uint32_t>(GY_ERROR_NotSerializable));
    EXPECT_FALSE(fs::exists(dir / "ink.res"));
    gy::destroyObject(ctx, other);
}

// ---- A handler class of the test's own whose third extension cannot be filed ----

std::string gLongExtension = "." + std::string(99, 'x');
std::string gExtensions = ".one, .TWO, " + gLongExtension;
const GyMediaHandlerInfo kLongInfo{"Long", "application/x-long", gExtensions.c_str(), nullptr};
// Differs from kLongInfo in lacking the long extension, so the same handler can be registered
// under it. The upper-case ".TWO" checks that the registry lowers what it files.
const GyMediaHandlerInfo kShortInfo{"Short", "application/x-long", ".one, .TWO", nullptr};
// Tells testInfo which description to hand out. Swapping it changes how the next registration goes
// without a second class. Each test that registers the handler sets it first and does not rely on
// what another test left.
const GyMediaHandlerInfo* gInfo = &kLongInfo;
const GyMediaHandlerInfo* testInfo(GyRuntimeContext*, GyMediaHandler*) noexcept { return gInfo; }
bool notFallback(GyRuntimeContext*, GyMediaHandler*) noexcept { return false; }
// Filing the handler under FloatInk makes a store's class walk meet it at the ink itself, before
// it gets to the resource handler at SharedObject.
int32_t inkType(GyRuntimeContext*, GyMediaHandler*) noexcept { return GY_TYPE_FloatInk; }
// 0x3300 is 13056, above the built-in ids up to 3009, so automatic registration in ascending order
// puts this class last.
constexpr int32_t kTestHandlerType = 0x3300;
// Looks the type up by id each time and keeps no pointer. The same function therefore serves both
// descriptors that use this id, in whichever test has one registered.
GyType* testType(GyRuntimeContext* ctx) noexcept { return gy::getType(ctx, kTestHandlerType); }
// Every load and store slot is null: the handler can be filed and found but can neither read nor
// write. That is what the NotSerializable check on the ink store depends on.
const GyMediaHandlerVtable kTestVtable{.destroy = gy::sharedObjectDestroy,
                                       .getType = testType,
                                       .getInfo = testInfo,
                                       .isStoreFallback = notFallback,
                                       .getObjectType = inkType,
                                       .accepts = nullptr,
                                       .getCharset = nullptr,
                                       .loadPath = nullptr,
                                       .loadByteStream = nullptr,
                                       .loadInputStream = nullptr,
                                       .loadObjectReader = nullptr,
                                       .loadTextReader = nullptr,
                                       .storePath = nullptr,
                                       .storeByteStream = nullptr,
                                       .storeOutputStream = nullptr,
                                       .storeObjectWriter = nullptr,
                                       .storeTextWriter = nullptr,
                                       .storeTextPrinter = nullptr};

const GyClassLifecycle kTestLifecycle{gy::sharedObjectInit, nullptr, nullptr};
// An instance is a bare GyMediaHandler without fields of its own; what varies between tests sits
// in gInfo. Vtable, lifecycle and info are constants of static lifetime, so they outlast every
// registration.
const GyClassInfo kTestInfo{
    gy::instanceSize<GyMediaHandler>, &kTestVtable, &kTestLifecycle, {nullptr}, nullptr, nullptr};
const GyTypeDescriptorLong kTestHandlerDescriptor =
    gy::concreteClass({.id = kTestHandlerType, .base = GY_TYPEID_MediaHandler, .info = &kTestInfo});

TEST_F(MediaTest, AFailedRegistrationIsUndoneWhole) {
    // The test holds its own reference to the file system and gives it up only after the registry
    // that uses it has been destroyed.
    auto* files = static_cast<GyFileSystem*>(gy::adopt(ctx, gy::newFileSystem(ctx)));
    ASSERT_NE(files, nullptr);
    // The second field is 0, which asks for a registry without handlers; other tests pass 1 to
    // have the handler classes registered automatically. An empty registry lets this test count
    // exactly what it adds.
    GyMediaHandlerRegistryObjectArgs args{files, 0};
    GyType* type = gy::getType(ctx, GY_TYPEID_MediaHandlerRegistry);
    auto* r = static_cast<GyMediaHandlerRegistry*>(
        gy::createObjectWithArgs(ctx, type, &args, sizeof args));
    ASSERT_NE(r, nullptr);
    // A size of 3 is less than the argument record needs, so creation fails before any registry
    // exists.
    EXPECT_EQ(gy::createObjectWithArgs(ctx, type, &args, 3), nullptr);
    EXPECT_EQ(gy::getError(ctx), static_cast<uint32_t>(GY_ERROR_InvalidInitArguments));
    EXPECT_TRUE(chain(gy::findHandlersForType(ctx, r, -1)).empty()); // no automatic registration

    ASSERT_TRUE(gy::registerType(ctx, &kTestHandlerDescriptor));
    auto* made = static_cast<GyMediaHandler*>(
        gy::adopt(ctx, gy::createObject(ctx, gy::getType(ctx, kTestHandlerType))));
    ASSERT_NE(made, nullptr);
    GyMediaHandler& handler = *made;
    // The handler's reference word before any registration. Finding the same word after the
    // failure shows that a reference taken on the way was given back.
    uint32_t word = gy::referenceWordOf(ctx, made);
    gytest::Path one = path("a.one"), two = path("b.two");
    gInfo = &kLongInfo;
    // The media type, ".one" and ".two" can be filed; only the third extension fails. The checks
    // below cover every place where the handler could have been entered by then: the handler
    // array, both type chains, the media type and an extension.
    EXPECT_FALSE(gy::registerMediaHandler(ctx, r, &handler));
    EXPECT_EQ(r->handlers.count, 0u);
    EXPECT_TRUE(chain(gy::findHandlersForType(ctx, r, -1)).empty());
    EXPECT_TRUE(chain(gy::findHandlersForType(ctx, r, GY_TYPE_FloatInk)).empty());
    EXPECT_TRUE(chain(gy::findHandlerForMediaType(ctx, r, "application/x-long")).empty());
    EXPECT_TRUE(chain(gy::findHandlerForFile(ctx, r, one)).empty());
    EXPECT_EQ(gy::referenceWordOf(ctx, made), word);

    gInfo = &kShortInfo;
    // The same handler and registry now succeed, so the failed attempt left nothing in the way of
    // a second one.
    ASSERT_TRUE(gy::registerMediaHandler(ctx, r, &handler));
    EXPECT_EQ(chain(gy::findHandlerForFile(ctx, r, two)).size(), 1u);
    EXPECT_EQ(chain(gy::findHandlerForFile(ctx, r, one)).size(), 1u);
    EXPECT_EQ(chain(gy::findHandlerForMediaType(ctx, r, "Application/X-Long")).size(), 1u);
    // Registered twice: a second entry, the chains unchanged.
    ASSERT_TRUE(gy::registerMediaHandler(ctx, r, &handler));
    EXPECT_EQ(r->handlers.count, 2u);
    EXPECT_EQ(chain(gy::findHandlersForType(ctx, r, -1)).size(), 1u);
    // The ink walk stops at this handler, which has no store operation.
    void* ink = newInk();
    gytest::Path dat = path("ink.dat");
    gy::setError(ctx, 0);
    // ".dat" names no handler, so the store walks the classes and finds the test's handler at
    // FloatInk. It must then fail with no file made.
    EXPECT_FALSE(gy::storeObjectToFile(ctx, r, ink, dat, nullptr, nullptr));
    EXPECT_EQ(gy::getError(ctx), static_cast<uint32_t>(GY_ERROR_NotSerializable));
    EXPECT_FALSE(fs::exists(dir / "ink.dat"));
    gy::destroyObject(ctx, ink);
    // The registry goes first, as it refers to both the file system and the handler. The type is
    // unregistered last, when no instance of it is left.
    gy::destroyObject(ctx, r);
    gy::release(ctx, files);
    gy::release(ctx, made);
    gy::unregisterType(ctx, &kTestHandlerDescriptor);
}

} // namespace

namespace {

TEST_F(MediaTest, ClientsReachTheRegistryAndItsHandlersThroughHandles) {
    gyHandle first = nullptr, second = nullptr;
    // Each read of the property makes a new handle to the one registry of the context. Both must
    // be released, even though they stand for the same object.
    ASSERT_TRUE(gyGetTypeProperty(engine, GY_TYPEID_MediaHandlerRegistry,
                                  GY_PROPERTY_MediaHandlerRegistry, &first, sizeof first));
    ASSERT_TRUE(gyGetTypeProperty(engine, GY_TYPEID_MediaHandlerRegistry,
                                  GY_PROPERTY_MediaHandlerRegistry, &second, sizeof second));
    EXPECT_NE(first, second);
    EXPECT_EQ(gy::handleObject(ctx, reinterpret_cast<GyHandleValue>(first)), registry);
    // A size of 4 is too small for a 64-bit handle and is refused. first must keep its old value
    // through the failure, because it is released at the end.
    EXPECT_FALSE(gyGetTypeProperty(engine, GY_TYPEID_MediaHandlerRegistry,
                                   GY_PROPERTY_MediaHandlerRegistry, &first, 4));

    const auto* api = static_cast<const GyMediaHandlerApi*>(
        gyGetInterface(engine, GY_INTERFACEID_MediaHandlerApi));
    ASSERT_NE(api, nullptr);
    GyMediaHandler* resource = gy::findHandlersForType(ctx, registry, -1)->handler;
    auto h = reinterpret_cast<gyHandle>(gy::makeHandle(ctx, resource, GY_HANDLE_Public));
    auto other =
        reinterpret_cast<gyHandle>(gy::makeHandle(ctx, registry->fileSystem, GY_HANDLE_Public));
    char text[64];
    GyClientText out{text, sizeof text};
    ASSERT_TRUE(api->getMediaType(engine, h, &out, nullptr));
    EXPECT_EQ(std::string(text, static_cast<size_t>(out.length)),
              "application/vnd.glyphora.resource");
    // The record is filled afresh because the call before it left the length of its answer there.
    // After the 33 characters of "application/vnd.glyphora.resource", length would say 33 and no
    // longer the buffer's 64.
    out = {text, sizeof text};
    ASSERT_TRUE(api->getExtensions(engine, h, &out, nullptr));
    EXPECT_EQ(std::string(text, static_cast<size_t>(out.length)), ".res");
    EXPECT_EQ(api->getObjectType(engine, h), GY_TYPE_SharedObject);
    EXPECT_EQ(api->isStoreFallback(engine, h), 0);
    EXPECT_EQ(api->canLoad(engine, h), 1);
    EXPECT_EQ(api->canStore(engine, h), 1);
    // canLoad has three answers: 1 for yes, 0 for no, and -1 for an object that is no media
    // handler, with the reason in the error code. A caller that tests only for non-zero would take
    // the -1 for a yes.
    EXPECT_EQ(api->canLoad(engine, other), -1);
    EXPECT_EQ(gyGetError(engine), static_cast<uint32_t>(GY_ERROR_NotImplemented));
    for (gyHandle each : {first, second, h, other}) EXPECT_TRUE(gyReleaseObject(engine, each));
}

} // namespace

namespace {

// Data the file cannot take when it is written out at its close fails the store.
TEST_F(MediaTest, AStoreReportsTheCloseOfItsFile) {
    // On Linux, writes to this device fail as if the disk were full. A small store may stay
    // buffered until the file is closed, so ignoring the result of the close would report success.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    void* ink = newInk();
    ASSERT_NE(ink, nullptr);
    // Built by hand, since path() would put the name below dir. With no extension to go by, the
    // store takes the class walk.
    gytest::Path full{ctx,
                      gy::newFilePathFromText(ctx, GY_PATH_STYLE_Automatic, "/dev/full", nullptr)};
    gy::setError(ctx, 0);
    EXPECT_FALSE(gy::storeObjectToFile(ctx, registry, ink, full, nullptr, nullptr));
    EXPECT_NE(gy::getError(ctx), 0u);
    gy::destroyObject(ctx, ink);
}

// Every allocation of a registry's making, a store and a load fails in turn: each failure is
// OutOfMemory, nothing leaks, and a registry that is made has every handler class.
TEST_F(MediaTest, FailedAllocationsFailCleanly) {
    GyType* type = gy::getType(ctx, GY_TYPEID_MediaHandlerRegistry);
    bool done = false;
    long n = 1;
    // With A allocations on the road, runs 1 to A each hit the failing one, and run A+1 counts
    // only A, so made < n ends the loop. For A = 40 that is run 41. The bound of 2000 only stops a
    // loop that would never finish.
    for (; n < 2000 && !done; ++n) {
        // The file of the run before must go, or this run would store onto an existing file and
        // take a different road.
        fs::remove(dir / "ink.res");
        void* ink = newInk();
        ASSERT_NE(ink, nullptr);
        auto* files = static_cast<GyFileSystem*>(gy::adopt(ctx, gy::newFileSystem(ctx)));
        ASSERT_NE(files, nullptr);
        gytest::Path p = path("ink.res");
        // Armed only now, after the ink, the file system and the path are made. The counted
        // allocations are therefore those of the registry, the store and the load.
        TestAllocator::failAt(n);
        gy::setError(ctx, 0);
        GyMediaHandlerRegistryObjectArgs args{files, 1};
        auto* r = static_cast<GyMediaHandlerRegistry*>(
            gy::createObjectWithArgs(ctx, type, &args, sizeof args));
        bool ok = r && gy::storeObjectToFile(ctx, r, ink, p, nullptr, nullptr);
        void* back = nullptr;
        bool shared = false;
        if (ok) back = gy::loadObjectFromFile(ctx, r, p, nullptr, &shared, nullptr);
        ok = ok && back;
        // The code and the count are read before the allocator is reset and anything is freed, so
        // that later calls cannot disturb them.
        uint32_t code = gy::getError(ctx);
        long made = TestAllocator::allocationsSinceArm();
        TestAllocator::reset();
        // Running out of memory leaves no handler class out: a registry is whole or not made.
        EXPECT_TRUE(!r || r->handlers.count == registry->handlers.count) << "allocation " << n;
        if (back) gy::destroyObject(ctx, back);
        // The registry is destroyed before the test releases the file system it was given.
        if (r) gy::destroyObject(ctx, r);
        gy::release(ctx, files);
        gy::destroyObject(ctx, ink);
        // Fewer allocations than n means that none was made to fail, so the whole chain must have
        // worked. Otherwise a failure must be OutOfMemory, while a run that got through in spite
        // of the failed allocation is accepted.
        if (made < n) {
            EXPECT_TRUE(ok) << "no allocation failed at " << n;
            done = true;
        } else if (!ok) {
            EXPECT_EQ(code, static_cast<uint32_t>(GY_ERROR_OutOfMemory)) << "allocation " << n;
        }
    }
    EXPECT_TRUE(done);
    // n ends two above the number of allocations, so more than 5 means that at least four were put
    // to the test.
    EXPECT_GT(n, 5);
}

} // namespace

namespace {

// Handler classes register in ascending type id; one whose registration fails is left out with
// its code recorded, and the others stay.
TEST_F(MediaTest, AutomaticRegistrationKeepsTypeOrderAndSkipsAFailingClass) {
    // The class must be registered before the registry is created, since creation is when handler
    // classes are collected.
    ASSERT_TRUE(gy::registerType(ctx, &kTestHandlerDescriptor));
    auto* files = static_cast<GyFileSystem*>(gy::adopt(ctx, gy::newFileSystem(ctx)));
    ASSERT_NE(files, nullptr);
    GyType* type = gy::getType(ctx, GY_TYPEID_MediaHandlerRegistry);
    GyMediaHandlerRegistryObjectArgs args{files, 1};
    // The same class is run with two descriptions. With kShortInfo it can be filed and comes
    // fifth; with kLongInfo its third extension fails and only the four built-in handlers remain.
    for (const GyMediaHandlerInfo* info : {&kShortInfo, &kLongInfo}) {
        gInfo = info;
        gy::setError(ctx, 0);
        auto* r = static_cast<GyMediaHandlerRegistry*>(
            gy::createObjectWithArgs(ctx, type, &args, sizeof args));
        // The registry must exist in both rounds: a class that cannot be filed does not fail the
        // whole registry, whereas running out of memory does.
        ASSERT_NE(r, nullptr);
        auto all = chain(gy::findHandlersForType(ctx, r, -1));
        if (info == &kShortInfo) {
            ASSERT_EQ(all.size(), 5u); // 223, 265, 266, 3009, then the test's class
            EXPECT_EQ(gy::typeDescriptor(ctx, gy::classOf(ctx, all[0]))->typeId,
                      GY_TYPEID_ResourceMediaHandler);
            EXPECT_EQ(gy::typeDescriptor(ctx, gy::classOf(ctx, all[3]))->typeId, 3009); // JSON
            EXPECT_EQ(gy::typeDescriptor(ctx, gy::classOf(ctx, all[4]))->typeId, kTestHandlerType);
        } else {
            ASSERT_EQ(all.size(), 4u); // the failing class is left out
            EXPECT_EQ(r->handlers.count, 4u);
        }
        // Destroyed in each round, so that no handler instance is left when the type is
        // unregistered after the loop.
        gy::destroyObject(ctx, r);
    }
    gy::release(ctx, files);
    gy::unregisterType(ctx, &kTestHandlerDescriptor);
    gInfo = &kLongInfo;
}

} // namespace

namespace {

// Writes three bytes and then reports failure without setting an error code itself. The file has
// therefore been started when the store must clean up, and the store answers InvalidData.
bool writeHalf(GyRuntimeContext* ctx, GyMediaHandler*, void*, GyByteStream* stream,
               GyTextPrinter*) noexcept {
    gy::byteStreamWrite(ctx, stream, "abc", 3);
    return false;
}
// Copies the test vtable and fills a single slot. Type id and info function stay the same, so the
// two descriptors share one id and each test unregisters its own before it ends.
GyMediaHandlerVtable halfVtable() {
    GyMediaHandlerVtable v = kTestVtable;
    v.storeByteStream = writeHalf;
    return v;
}
const GyMediaHandlerVtable kHalfVtable = halfVtable();
const GyClassInfo kHalfInfo{
    gy::instanceSize<GyMediaHandler>, &kHalfVtable, &kTestLifecycle, {nullptr}, nullptr, nullptr};
const GyTypeDescriptorLong kHalfDescriptor =
    gy::concreteClass({.id = kTestHandlerType, .base = GY_TYPEID_MediaHandler, .info = &kHalfInfo});

// Names directly inside dir, sorted because a directory is listed in no fixed order. Comparing the
// whole list catches a temporary file whatever it is called.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A store that fails half-way removes the file it made, and leaves a file that was there before
// byte for byte, with no temporary beside it.
TEST_F(MediaTest, AFailedStoreRemovesOnlyTheFileItMade) {
    ASSERT_TRUE(gy::registerType(ctx, &kHalfDescriptor));
    gInfo = &kShortInfo;
    auto* files = static_cast<GyFileSystem*>(gy::adopt(ctx, gy::newFileSystem(ctx)));
    GyMediaHandlerRegistryObjectArgs args{files, 1};
    // With automatic registration the half-writing handler is filed under ".one", so all three
    // paths below reach it.
    auto* r = static_cast<GyMediaHandlerRegistry*>(gy::createObjectWithArgs(
        ctx, gy::getType(ctx, GY_TYPEID_MediaHandlerRegistry), &args, sizeof args));
    ASSERT_NE(r, nullptr);
    void* ink = newInk();
    gytest::Path fresh = path("new.one"), old = path("old.one"), linked = path("link.one");
    write("old.one", {1, 2, 3, 4, 5, 6, 7, 8});
    fs::create_symlink(dir / "old.one", dir / "link.one");
    gy::setError(ctx, 0);
    // Nothing was there before, so the file with the three bytes must be gone again.
    EXPECT_FALSE(gy::storeObjectToFile(ctx, r, ink, fresh, nullptr, nullptr));
    EXPECT_EQ(gy::getError(ctx), static_cast<uint32_t>(GY_ERROR_InvalidData));
    EXPECT_FALSE(fs::exists(dir / "new.one"));
    // Runs once on the file and once through the link to it. Both times old.one must keep its
    // eight bytes, and the listing also shows that new.one has not come back.
    for (gytest::Path* target : {&old, &linked}) {
        EXPECT_FALSE(gy::storeObjectToFile(ctx, r, ink, *target, nullptr, nullptr));
        EXPECT_EQ(bytes("old.one"), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
        EXPECT_EQ(entries(dir), (std::vector<std::string>{"link.one", "old.one"}));
    }
    // A store that replaced the link by a regular file would pass the checks on content and names,
    // so the link is checked for itself.
    EXPECT_TRUE(fs::is_symlink(dir / "link.one"));
    // Handlers must be gone before their type is unregistered, so the registry is destroyed first.
    gy::destroyObject(ctx, ink);
    gy::destroyObject(ctx, r);
    gy::release(ctx, files);
    gy::unregisterType(ctx, &kHalfDescriptor);
    gInfo = &kLongInfo;
}

// A store over an existing file replaces it whole and keeps its permission bits; one through a
// link replaces the file the link names and leaves the link.
TEST_F(MediaTest, AStoreReplacesAnExistingFileKeepingItsPermissions) {
    void* ink = newInk();
    ASSERT_NE(ink, nullptr);
    std::vector<uint8_t> expected = stored(ink, "expected.res");
    // Removed so that the listings below can name exactly the files expected.
    fs::remove(dir / "expected.res");
    // The old content is 4096 bytes long, so a store that wrote over it without cutting it off
    // would leave a tail of AB bytes.
    write("ink.res", std::vector<uint8_t>(4096, 0xAB));
    // Mode 0640, which is neither the 0600 usual for temporary files nor the common 0644, so
    // keeping it cannot happen by chance under the usual defaults.
    fs::permissions(dir / "ink.res", fs::perms::owner_read | fs::perms::owner_write |
                                         fs::perms::group_read);
    gytest::Path p = path("ink.res");
    ASSERT_TRUE(gy::storeObjectToFile(ctx, registry, ink, p, nullptr, nullptr));
    EXPECT_EQ(bytes("ink.res"), expected);
    // The mask limits the comparison to the read, write and execute bits of the three classes.
    EXPECT_EQ(fs::status(dir / "ink.res").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"ink.res"}));

    write("ink.res", {9, 9});
    // The target is relative and is resolved from the directory of the link, not from the working
    // directory.
    fs::create_symlink("ink.res", dir / "link.res");
    gytest::Path linked = path("link.res");
    ASSERT_TRUE(gy::storeObjectToFile(ctx, registry, ink, linked, nullptr, nullptr));
    EXPECT_TRUE(fs::is_symlink(dir / "link.res"));
    EXPECT_EQ(bytes("ink.res"), expected);
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"ink.res", "link.res"}));
    gy::destroyObject(ctx, ink);
}

// A writable file in a directory that takes no new file is still stored, in place.
TEST_F(MediaTest, AFileInAReadOnlyDirectoryIsStoredInPlace) {
    void* ink = newInk();
    ASSERT_NE(ink, nullptr);
    std::vector<uint8_t> expected = stored(ink, "ink.res");
    write("ink.res", {7, 7, 7});
    // Mode 0500: names can be listed and reached, but none can be added. A temporary file beside
    // the target is thus impossible, while ink.res itself stays writable.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    std::error_code probe;
    // Tries whether the directory really refuses a new entry. A user such as root gets through,
    // and then the test would prove nothing, so it restores the mode and skips.
    fs::create_directory(dir / "probe", probe);
    if (!probe) { // permissions are not enforced for this user
        fs::remove(dir / "probe");
        fs::permissions(dir, fs::perms::owner_all);
        gy::destroyObject(ctx, ink);
        GTEST_SKIP() << "directory permissions are not enforced here";
    }
    gytest::Path p = path("ink.res");
    // An EXPECT and not an ASSERT: the next line must run even after a failure, or TearDown could
    // not empty the directory.
    EXPECT_TRUE(gy::storeObjectToFile(ctx, registry, ink, p, nullptr, nullptr));
    fs::permissions(dir, fs::perms::owner_all);
    EXPECT_EQ(bytes("ink.res"), expected);
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"ink.res"}));
    gy::destroyObject(ctx, ink);
}

// Every allocation of a store onto an existing file fails in turn: the file is either the old
// one byte for byte or the whole new one, and nothing else is left in its directory.
TEST_F(MediaTest, FailedAllocationsLeaveAnExistingFileWhole) {
    void* ink = newInk();
    ASSERT_NE(ink, nullptr);
    std::vector<uint8_t> expected = stored(ink, "ink.res");
    const std::vector<uint8_t> original(300, 0x5A);
    bool done = false;
    long n = 1;
    for (; n < 500 && !done; ++n) {
        // Each run starts from the same 300 bytes, since the run before may have replaced them.
        write("ink.res", original);
        gytest::Path p = path("ink.res");
        TestAllocator::failAt(n);
        gy::setError(ctx, 0);
        bool ok = gy::storeObjectToFile(ctx, registry, ink, p, nullptr, nullptr);
        uint32_t code = gy::getError(ctx);
        long made = TestAllocator::allocationsSinceArm();
        TestAllocator::reset();
        // Checked for success and failure alike: a temporary file must not outlive the store in
        // either case.
        EXPECT_EQ(entries(dir), (std::vector<std::string>{"ink.res"})) << "allocation " << n;
        // Success is allowed even where an allocation failed, provided the new content is
        // complete. A failure needs a code, though not a certain one, and the old bytes.
        if (ok) {
            EXPECT_EQ(bytes("ink.res"), expected) << "allocation " << n;
        } else {
            EXPECT_NE(code, 0u) << "allocation " << n;
            EXPECT_EQ(bytes("ink.res"), original) << "allocation " << n;
        }
        if (made < n) {
            EXPECT_TRUE(ok) << "no allocation failed at " << n;
            done = true;
        }
    }
    EXPECT_TRUE(done);
    // n ends two above the number of allocations, so at least two were made to fail.
    EXPECT_GT(n, 3);
    gy::destroyObject(ctx, ink);
}

} // namespace

namespace {

// ---- Every allocation of a road fails in turn ----

// What a road call left for checking once allocations succeed again.
struct RoadResult {
    void* object = nullptr;    // a loaded object the test owns
    gyHandle handle = nullptr; // a public handle the test releases
};

// One way through the registry, as a call and a check on its result. The two are separate because
// the call runs while an allocation is set to fail and the check afterwards, when it may allocate
// freely. check is null where fails holds a code, as no result is left to look at.
struct RoadCase {
    const char* what;
    const char* target; // a store's file, removed before each call; null for loads and lookups
    std::function<bool(RoadResult&)> call;
    std::function<bool(RoadResult&)> check; // the right result; frees it
    uint32_t fails = 0;                     // the code of a road that fails unhindered
};

// Each case runs with its n-th allocation failing, for every n until one run makes no failing
// allocation. A run without a failed allocation gives the case's own outcome; a run with one
// fails with exactly OutOfMemory, printing nothing or one of the road's messages, and leaves no
// file of a store behind. Either way the context's counters come back to where the case's first,
// unhindered run left them.
TEST_F(MediaTest, EveryFailedAllocationOnTheRoadsIsOutOfMemory) {
    void* ink = newInk();
    ASSERT_NE(ink, nullptr);
    // Three points give the ink content of its own, so comparing stored bytes tells it from an
    // empty object.
    const auto* flat =
        static_cast<const GyFloatInkTable*>(gy::queryInterface(ctx, ink, GY_TYPE_FloatInkApi));
    const float xs[] = {1.5f, 2.5f, 4.0f}, ys[] = {3.0f, 1.0f, 7.25f};
    ASSERT_TRUE(flat && flat->addStroke(ctx, ink, xs, 1, ys, 1, 3));
    const std::vector<uint8_t> little = stored(ink, "ink.res");
    // The same bytes under extensions that no handler claims: these files load only by media type
    // or by sniffing.
    write("ink.dat", little);
    write("ink.bin", little);
    write("big.bin", bigEndian(ink));
    write("none.bin", {'h', 'i', '!'});
    void* unserializable = gy::newFileSystem(ctx);
    ASSERT_NE(unserializable, nullptr);
    GyMediaHandler* resource =
        gy::findHandlersForType(ctx, registry, GY_TYPE_SharedObject)->handler;

    // The lambdas below capture this variable by reference, while they copy their other captures.
    // It is replaced before every call, and a copied pointer would name a destroyed printer.
    GyTextPrinter* printer = nullptr; // a new one for each call of the internal roads
    const auto* api = static_cast<const GyMediaHandlerRegistryApi*>(
        gyGetInterface(engine, GY_INTERFACEID_MediaHandlerRegistryApi));
    const auto* list = static_cast<const GyListIteratorApi*>(
        gyGetInterface(engine, GY_INTERFACEID_ListIteratorApi));
    ASSERT_TRUE(api && list);
    // From here on this handle owns the ink, which is why the test never destroys the ink
    // directly.
    auto inkHandle = reinterpret_cast<gyHandle>(gy::makeHandle(ctx, ink, GY_HANDLE_Public));
    auto registryHandle =
        reinterpret_cast<gyHandle>(gy::makeHandle(ctx, registry, GY_HANDLE_Public));
    ASSERT_TRUE(inkHandle && registryHandle);

    // Texts and paths live for the whole test, made before any allocation fails.
    std::deque<std::string> texts;
    auto full = [&](const char* name) -> const std::string& {
        texts.push_back((dir / name).string());
        return texts.back();
    };
    std::deque<GyClientText> records;
    auto record = [&](const std::string& s) {
        records.push_back({s.c_str(), static_cast<int32_t>(s.size())});
        return &records.back();
    };
    // A null type gives a null record, which is how a case says that it has no media type.
    auto media = [&](const char* type) {
        return type ? record(texts.emplace_back(type)) : nullptr;
    };
    // These paths are bare pointers without the wrapper, so the end of the test destroys them one
    // by one.
    std::vector<GyFilePath*> paths;
    auto filePath = [&](const char* name) {
        paths.push_back(gy::newFilePathFromText(ctx, GY_PATH_STYLE_Automatic,
                                                (dir / name).string().c_str(), nullptr));
        return paths.back();
    };
    // An entry of the archive a.zip, written in place through the zip:// scheme.
    auto entry = [&](const char* name) {
        std::string text = "zip://" + (dir / "a.zip").string() + "!/" + name;
        paths.push_back(
            gy::newFilePathFromText(ctx, GY_PATH_STYLE_Automatic, text.c_str(), nullptr));
        return paths.back();
    };
    // A path held in UTF-16: the file system converts it for every mount and driver name.
    auto wide = [&](const char* name) {
        std::vector<uint8_t> units;
        // Each char becomes two bytes, low byte first: 'a' turns into 61 00. That is right for
        // ASCII, which the names used here are.
        for (char c : (dir / name).string()) units.insert(units.end(), {uint8_t(c), 0});
        GyString source{nullptr, gy::byteBufferView(units.data(), uint32_t(units.size())),
                        &gy::kUtf16LECodec};
        GyFilePathStringArgs args{GY_PATH_STYLE_Automatic, 0, &source};
        paths.push_back(static_cast<GyFilePath*>(gy::createObjectWithArgs(
            ctx, gy::getType(ctx, GY_TYPEID_FilePath), &args, sizeof args)));
        return paths.back();
    };

    // The loaded object is the stored ink: it stores to the same bytes.
    auto isInk = [&](void* object) {
        return object &&
               gy::typeDescriptor(ctx, gy::classOf(ctx, object))->typeId == GY_TYPE_FloatInk &&
               stored(object, "check.res") == little;
    };
    auto ownLoaded = [&](RoadResult& r) {
        bool right = isInk(r.object);
        gy::destroyObject(ctx, r.object);
        return right;
    };
    auto handLoaded = [&](RoadResult& r) {
        bool right = isInk(gy::handleObject(ctx, reinterpret_cast<GyHandleValue>(r.handle)));
        // The release stands first in the expression so that the handle is given back even when
        // the object was the wrong one.
        return gyReleaseObject(engine, r.handle) && right;
    };
    // name is captured by value, because the parameter is gone by the time the check runs.
    auto holds = [&](const char* name) {
        return [&, name](RoadResult&) { return bytes(name) == little; };
    };
    // Compares the handler objects themselves and wants exactly one. Each handle from current is
    // released inside the loop, and the iterator at the end, whatever was found.
    auto resourceOnly = [&](RoadResult& r) {
        bool right = true;
        int n = 0;
        for (; list->isAtEnd(engine, r.handle) == 0; list->next(engine, r.handle), ++n) {
            gyHandle h = list->current(engine, r.handle);
            right = right && gy::handleObject(ctx, reinterpret_cast<GyHandleValue>(h)) == resource;
            gyReleaseObject(engine, h);
        }
        return gyReleaseObject(engine, r.handle) && right && n == 1;
    };
    // The text records are made now, when the case is set up, and the returned lambda only copies
    // their pointers. A run thus spends no allocation on building its arguments.
    auto exportLoad = [&](const char* name, const char* type) {
        const GyClientText* p = record(full(name));
        const GyClientText* m = media(type);
        return [=, this](RoadResult& r) {
            return (r.handle = gyLoadObjectFromFile(engine, nullptr, p, m));
        };
    };
    // shared starts out true, so the call counts as a success only if the load both returned an
    // object and cleared the flag.
    auto internalLoadFrom = [&](GyFilePath* p, const char* type) {
        return [=, this, &printer](RoadResult& r) {
            bool shared = true;
            r.object = gy::loadObjectFromFile(ctx, registry, p, type, &shared, printer);
            return r.object && !shared;
        };
    };
    auto internalLoad = [&](const char* name, const char* type, bool inUtf16 = false) {
        return internalLoadFrom(inUtf16 ? wide(name) : filePath(name), type);
    };
    auto exportStore = [&](const char* name, const char* type) {
        const GyClientText* p = record(full(name));
        const GyClientText* m = media(type);
        return [=, this](RoadResult&) {
            return gyStoreObjectToFile(engine, inkHandle, nullptr, p, m);
        };
    };
    // Leaves the result empty, since a store has nothing to hand back; the case's check reads the
    // file instead.
    auto internalStoreTo = [&](GyFilePath* p, const char* type) {
        return [=, this, &printer](RoadResult&) {
            return gy::storeObjectToFile(ctx, registry, ink, p, type, printer);
        };
    };
    auto internalStore = [&](const char* name, const char* type, bool inUtf16 = false) {
        return internalStoreTo(inUtf16 ? wide(name) : filePath(name), type);
    };
    GyFilePath* inArchive = entry("ink.res");
    // What the archive's entry loads back as.
    auto archiveHolds = [&, inArchive](RoadResult&) {
        bool shared = true;
        RoadResult r{gy::loadObjectFromFile(ctx, registry, inArchive, nullptr, &shared, nullptr)};
        return ownLoaded(r);
    };
    const char* kResource = "Application/Vnd.Glyphora.Resource";
    const char* kUndeclared = "application/x-undeclared";

    // The order matters in one place: the store into the archive comes before the load from it and
    // leaves the entry behind. That store has no target to remove, so its runs after the first
    // write onto an archive that already holds the entry.
    const RoadCase cases[] = {
        {"export load by extension", nullptr, exportLoad("ink.res", nullptr), handLoaded},
        {"export load by media type", nullptr, exportLoad("ink.dat", kResource), handLoaded},
        {"export load by sniffing", nullptr, exportLoad("big.bin", nullptr), handLoaded},
        {"export load, undeclared media type, sniffed", nullptr, exportLoad("ink.bin", kUndeclared),
         handLoaded},
        {"load by extension", nullptr, internalLoad("ink.res", nullptr), ownLoaded},
        {"load by media type", nullptr, internalLoad("ink.dat", kResource), ownLoaded},
        {"load by sniffing", nullptr, internalLoad("ink.bin", nullptr), ownLoaded},
        {"load, undeclared media type, sniffed", nullptr, internalLoad("big.bin", kUndeclared),
         ownLoaded},
        {"load by extension, path in UTF-16", nullptr, internalLoad("ink.res", nullptr, true),
         ownLoaded},
        {"load by sniffing, path in UTF-16", nullptr, internalLoad("ink.bin", nullptr, true),
         ownLoaded},
        {"client load by extension", nullptr,
         [&, p = record(full("ink.res"))](RoadResult& r) {
             return (r.handle =
                         api->loadFromFile(engine, registryHandle, p, nullptr, nullptr, nullptr));
         },
         handLoaded},
        {"export store by extension", "out.res", exportStore("out.res", nullptr), holds("out.res")},
        {"export store by media type", "out.json", exportStore("out.json", kResource),
         holds("out.json")},
        {"export store by the class walk", "out.dat", exportStore("out.dat", nullptr),
         holds("out.dat")},
        {"store by extension", "out.res", internalStore("out.res", nullptr), holds("out.res")},
        {"store by media type", "out.json", internalStore("out.json", kResource),
         holds("out.json")},
        {"store by the class walk", "out.dat", internalStore("out.dat", nullptr), holds("out.dat")},
        {"store by extension, path in UTF-16", "out.res", internalStore("out.res", nullptr, true),
         holds("out.res")},
        {"store into an archive", nullptr, internalStoreTo(inArchive, nullptr), archiveHolds},
        {"load from an archive", nullptr, internalLoadFrom(inArchive, nullptr), ownLoaded},
        {"client store by extension", "out.res",
         [&, p = record(full("out.res"))](RoadResult&) {
             return api->storeToFile(engine, registryHandle, inkHandle, p, nullptr, nullptr,
                                     nullptr);
         },
         holds("out.res")},
        {"client lookup by extension", nullptr,
         [&, p = record(full("DATA.RES"))](RoadResult& r) {
             return (r.handle = api->handlersForFile(engine, registryHandle, p, nullptr));
         },
         resourceOnly},
        {"client lookup by media type", nullptr,
         [&, m = media(kResource)](RoadResult& r) {
             return (r.handle = api->handlersForMediaType(engine, registryHandle, m, nullptr));
         },
         resourceOnly},
        {"load of bytes that no handler takes", nullptr, internalLoad("none.bin", nullptr), nullptr,
         GY_ERROR_NoSuchType},
        {"store of an object that no handler takes", "none.res",
         [&, p = filePath("none.res")](RoadResult&) {
             return gy::storeObjectToFile(ctx, registry, unserializable, p, nullptr, printer);
         },
         nullptr, GY_ERROR_NotSerializable},
    };
    // What the road printed: nothing on success, else one of its messages (cut short where the
    // printer itself ran out of memory).
    auto printedText = [&] {
        std::string text = static_cast<const char*>(gy::stringPrinterGetString(ctx, printer));
        gy::destroyObject(ctx, printer);
        printer = nullptr;
        return text;
    };
    // rfind from position 0 tests for a prefix. The empty text passes too, for failures that come
    // before anything is printed.
    auto isMessage = [](const std::string& text) {
        for (const char* start :
             {"error: no such file \"", "error: failed to read from \"", "no media handler "})
            if (text.rfind(start, 0) == 0) return true;
        return text.empty();
    };
    for (const RoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        RoadResult first;
        printer = gy::createStringPrinter(ctx);
        // A first run without failures settles the case's normal outcome. It also lets blocks that
        // are made once and then kept come into being before the baseline is taken.
        ASSERT_EQ(c.call(first), !c.fails);
        ASSERT_TRUE(c.fails || c.check(first));
        EXPECT_EQ(printedText().empty(), !c.fails);
        gy::clearError(ctx); // the thread's error record is a block of its own
        const gy::MemoryCounters base = gy::memoryCounters(ctx);
        bool done = false;
        long n = 1;
        for (; n < 3000 && !done; ++n) {
            if (c.target) fs::remove(dir / c.target);
            RoadResult result;
            // Made before the allocator is armed, so creating the printer is not part of the road,
            // while any growth of it during the call is.
            printer = gy::createStringPrinter(ctx);
            ASSERT_NE(printer, nullptr);
            gy::clearError(ctx);
            TestAllocator::failAt(n);
            bool ok = c.call(result);
            uint32_t code = gy::getError(ctx);
            long made = TestAllocator::allocationsSinceArm();
            // Disarmed before the checks, which load, store and allocate themselves.
            TestAllocator::failAt(0);
            done = made < n;
            std::string text = printedText();
            if (ok) {
                // Stricter than the other tests: here a call may not succeed once one of its
                // allocations has failed.
                EXPECT_TRUE(done) << "succeeded past failed allocation " << n;
                EXPECT_TRUE(c.check(result)) << "allocation " << n;
                EXPECT_EQ(text, "") << "allocation " << n;
            } else {
                // In the last run nothing failed, so the case's own code is due, such as
                // NoSuchType for none.bin. In every earlier run it must be OutOfMemory, even for a
                // case that fails anyway.
                uint32_t expected = done ? c.fails : uint32_t{GY_ERROR_OutOfMemory};
                EXPECT_EQ(code, expected) << "allocation " << n << (done ? ", none failed" : "");
                EXPECT_TRUE(isMessage(text)) << text << "allocation " << n;
                if (c.target) {
                    EXPECT_FALSE(fs::exists(dir / c.target)) << "allocation " << n;
                }
            }
            fs::remove(dir / "check.res");
            // The error record occupies a block, so it is dropped before the counters are
            // compared, as it was before the baseline.
            gy::clearError(ctx);
            auto now = gy::memoryCounters(ctx);
            EXPECT_EQ(now.liveBlocks, base.liveBlocks) << "allocation " << n;
            EXPECT_EQ(now.bytesInUse, base.bytesInUse) << "allocation " << n;
        }
        EXPECT_TRUE(done);
        // Without a single allocation the first run would end the loop with n at 2, and the case
        // would have tested nothing.
        EXPECT_GT(n, 2) << "no allocation on the road";
    }
    for (GyFilePath* p : paths) gy::destroyObject(ctx, p);
    gy::destroyObject(ctx, unserializable);
    gy::closeHandle(ctx, reinterpret_cast<GyHandleValue>(registryHandle));
    gy::closeHandle(ctx, reinterpret_cast<GyHandleValue>(inkHandle)); // and with it the ink
}

} // namespace

namespace {

// Each kind of object the resource files take is stored through the export with its n-th
// allocation failing, for every n, to new and existing native files and archive entries. A
// store that fails reports OutOfMemory and leaves the target as it was; one that succeeds wrote
// the very bytes of an undisturbed store, even where it rode out a failed allocation.
TEST_F(MediaTest, AStoreIsWholeOrFailsWithOutOfMemory) {
    // Makes an ink of equal strokes from a fixed pattern, so that its bytes are the same in each
    // run of the test. For point 100, x is 100 % 97 + 0.5 = 3.5 and y is 100 / 7 = 14.
    auto ink = [&](int strokes, int points) {
        void* o = newInk();
        const auto* flat =
            static_cast<const GyFloatInkTable*>(gy::queryInterface(ctx, o, GY_TYPE_FloatInkApi));
        std::vector<float> xs(static_cast<size_t>(points)), ys(xs.size());
        for (size_t i = 0; i < xs.size(); ++i) xs[i] = float(i % 97) + 0.5f, ys[i] = float(i / 7);
        for (int k = 0; k < strokes; ++k)
            EXPECT_TRUE(flat->addStroke(ctx, o, xs.data(), 1, ys.data(), 1, uint32_t(points)));
        return o;
    };
    // The second ink is given 4 strokes of 1000 points, 32,000 bytes of coordinates at two 4-byte
    // floats a point.
    std::vector<std::pair<std::string, void*>> objects{
        {"ink", ink(1, 3)}, {"ink larger than the zip buffer", ink(4, 1000)}};
    for (auto [what, id] : std::initializer_list<std::pair<const char*, int32_t>>{
             {"int ink", GY_TYPE_IntInk},
             {"short ink", GY_TYPE_ShortInk},
             {"float structured input", GY_TYPE_FloatStructuredInput},
             {"int structured input", GY_TYPE_IntStructuredInput}})
        objects.push_back({what, gy::createObject(ctx, gy::getType(ctx, id))});
    const auto* storedInputs =
        static_cast<const GyStoredInputMethods*>(gy::methodsOf(ctx, GY_TYPE_StoredInput));
    ASSERT_NE(storedInputs, nullptr);
    auto storedInput = [&] {
        void* held = gy::adopt(ctx, ink(2, 40));
        const char payload[] = "payload";
        // sizeof counts the terminating null too, so the payload is 8 bytes long.
        void* o = storedInputs->createStoredInput(ctx, held, payload, sizeof payload, true);
        gy::release(ctx, held); // the stored input keeps its own reference
        return o;
    };
    objects.push_back({"stored input with an ink", storedInput()});
    {
        GyByteStream* s = gy::createMemoryByteStream(ctx);
        ASSERT_NE(s, nullptr);
        gy::adopt(ctx, s);
        GyObjectArchiveArgs args{GY_OBJECT_ARCHIVE_ARGS_VERSION, s, 0};
        void* archive = gy::createObjectWithArgs(ctx, gy::getType(ctx, GY_TYPE_ObjectArchive),
                                                 &args, sizeof args);
        // The test gives up its stream once the archive is made; the archive goes on using it when
        // the input is appended.
        gy::release(ctx, s);
        void* input = storedInput();
        const auto* m =
            static_cast<const GyObjectArchiveMethods*>(gy::methodsOf(ctx, GY_TYPE_ObjectArchive));
        // The && chain keeps append from being called with a null archive or input.
        EXPECT_TRUE(archive && input && m->append(ctx, archive, input));
        gy::destroyObject(ctx, input);
        objects.push_back({"object archive", archive});
    }
    std::vector<gyHandle> handles;
    for (auto& [what, object] : objects) {
        ASSERT_NE(object, nullptr) << what;
        // The handles take over the objects. The raw pointers stay usable for stored() until the
        // handles are closed at the end, and nothing is destroyed directly.
        handles.push_back(
            reinterpret_cast<gyHandle>(gy::makeHandle(ctx, object, GY_HANDLE_Public)));
        ASSERT_NE(handles.back(), nullptr);
    }
    // The temporary stream closes at the end of its statement, so the script is complete before
    // python3 runs it. The answer is 0 on success, and python3 must be on the search path.
    auto python = [&](const std::string& script) {
        std::ofstream(dir / "script.py") << "import zipfile\n" << script;
        return std::system(("cd '" + dir.string() + "' && python3 script.py").c_str());
    };
    // The archive comes from another zip writer. Its entry 'other' is never a target, and
    // 'old.res' is the one that gets overwritten.
    ASSERT_EQ(python("with zipfile.ZipFile('a.zip', 'w') as z:\n"
                     "    z.writestr('other', b'other' * 50)\n"
                     "    z.writestr('old.res', b'old')\n"),
              0);
    const std::vector<uint8_t> archiveBefore = bytes("a.zip");
    const std::vector<uint8_t> oldFile(300, 0x5A);
    // Reads the entry with Python's zipfile rather than with the library under test. entry.out is
    // removed first, so a failed extraction gives no bytes instead of those of an earlier run.
    auto entryBytes = [&](const char* name) {
        fs::remove(dir / "entry.out");
        EXPECT_EQ(python(std::string("open('entry.out', 'wb').write(zipfile.ZipFile('a.zip')"
                                     ".read('") + name + "'))\n"),
                  0);
        return bytes("entry.out");
    };
    struct Target {
        const char* what;
        std::string text;
        const char* entry; // the archive's entry, or null for a native file
        bool exists;       // a file or entry of the name is there before the store
    };
    const std::string zipped = "zip://" + (dir / "a.zip").string() + "!/";
    const Target targets[] = {
        {"new file", (dir / "o.res").string(), nullptr, false},
        {"existing file", (dir / "o.res").string(), nullptr, true},
        {"new entry", zipped + "new.res", "new.res", false},
        {"existing entry", zipped + "old.res", "old.res", true},
    };
    for (size_t i = 0; i < objects.size(); ++i) {
        SCOPED_TRACE(objects[i].first);
        const std::vector<uint8_t> expected = stored(objects[i].second, "undisturbed.res");
        ASSERT_FALSE(expected.empty());
        for (const Target& t : targets) {
            SCOPED_TRACE(t.what);
            const GyClientText path{t.text.c_str(), int32_t(t.text.size())};
            // Puts back the starting state before each run: the archive as first made, and o.res
            // only where the target is an existing native file. Successful runs change these, so
            // without this step a later failure could not be compared with the old content.
            auto prepare = [&] {
                write("a.zip", archiveBefore);
                fs::remove(dir / "o.res");
                if (!t.entry && t.exists) write("o.res", oldFile);
            };
            bool done = false;
            long n = 1;
            for (; n < 3000 && !done; ++n) {
                prepare();
                gy::clearError(ctx);
                TestAllocator::failAt(n);
                // No registry handle is passed, so the export has to find one itself.
                bool ok = gyStoreObjectToFile(engine, handles[i], nullptr, &path, nullptr);
                uint32_t code = gy::getError(ctx);
                long made = TestAllocator::allocationsSinceArm();
                // Disarmed before the clean-up and the checks, so that they do not meet the
                // failure themselves.
                TestAllocator::failAt(0);
                gy::clearError(ctx);
                done = made < n;
                if (ok) {
                    EXPECT_EQ(t.entry ? entryBytes(t.entry) : bytes("o.res"), expected)
                        << "allocation " << n;
                    // Leaves only this run: done is already set, so the loop still ends after the
                    // run in which nothing failed.
                    continue;
                }
                // A failure must come from an allocation; failing in the undisturbed run is an
                // error of its own.
                EXPECT_FALSE(done) << "failed with no failed allocation, code " << code;
                EXPECT_EQ(code, uint32_t{GY_ERROR_OutOfMemory}) << "allocation " << n;
                // Compared for native targets too, as no failed store may touch the archive. For
                // entries the check below likewise shows that no stray o.res appeared.
                EXPECT_EQ(bytes("a.zip"), archiveBefore) << "allocation " << n;
                if (!t.entry && t.exists) {
                    EXPECT_EQ(bytes("o.res"), oldFile) << "allocation " << n;
                } else {
                    EXPECT_FALSE(fs::exists(dir / "o.res")) << "allocation " << n;
                }
            }
            EXPECT_TRUE(done);
            EXPECT_GT(n, 3) << "no allocation on the road";
        }
    }
    // Closing the handles frees the objects, which TearDown needs before it compares the counters.
    for (gyHandle h : handles) gy::closeHandle(ctx, reinterpret_cast<GyHandleValue>(h));
}

} // namespace

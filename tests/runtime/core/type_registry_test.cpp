/*
 * Feeds hand-built type descriptors to the runtime's registry and checks lookup, lazy
 * initialisation, reference counts, teardown, object creation and interface queries. Registering
 * only records a descriptor; the first gy::getType runs the hooks, which log into globals that the
 * fixture resets before each of its tests. The registry hands back the descriptor's own address,
 * so descriptors are static or global and must outlive their registration. Dependents are mostly
 * unregistered before the types they build on, because a live dependent holds a reference to its
 * base.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "tests/support/context_fixture.h"

using gytest::ContextTest;

namespace {

// Small fake types, with hooks that log their calls.
std::atomic<int> gInitCalls{0};
// A plain vector is enough here: the threaded test joins its threads before it unregisters, so
// finalisers push from one thread. The init counter is atomic because initialisation can start on
// several.
std::vector<int> gFiniOrder;
bool gFailInit = false;

struct Data {
    const void* table;
    int id;
};
uint32_t dataSize(GyRuntimeContext*) noexcept { return sizeof(Data); }
// Counts the attempt even when it then refuses, and sets no error code of its own.
bool hookInit(GyRuntimeContext*, GyType* t) noexcept {
    ++gInitCalls;
    // Yielding in the middle of initialisation gives other threads a chance to arrive while it is
    // unfinished, so a second run would show up as a count above 1.
    std::this_thread::yield();
    gy::typeStatic<Data>(t)->id = 1;
    return !gFailInit;
}
void hookFini(GyRuntimeContext* ctx, GyType* t) noexcept {
    // Logs the type id rather than a count, so tests can compare the order in which types were
    // finalised.
    gFiniOrder.push_back(gy::typeDescriptor(ctx, t)->typeId);
}
// All interfaces made by iface share these hooks, so setting gFailInit makes a base refuse just as
// it does its dependents.
const GyTypeHooks kHooks{dataSize, hookInit, hookFini, nullptr, nullptr};
const int kTable = 42;

// Builds a long descriptor whose defaults mean no base (-1), version 1.0.0 and no dependencies.
// The dependency list is held by pointer, so it has to live as long as the descriptor.
constexpr GyTypeDescriptorLong iface(int32_t id, int32_t base = -1, uint32_t version = GY_VERSION(1, 0, 0),
                                     const GyTypeDependency* deps = nullptr) {
    return {{GY_DESCRIPTOR_HEADER_TAG, 0},
            {GY_CATEGORY_InternalInterface, id, base, -1, &kTable, &kHooks, nullptr, version, deps}};
}

// A class family: Animal (abstract, 1000) <- Dog (concrete, 1001).
struct Animal {
    const void* vtable;
    int legs;
};
GyType* animalType(GyRuntimeContext* ctx) noexcept { return gy::getType(ctx, 1000); }
GyType* dogType(GyRuntimeContext* ctx) noexcept { return gy::getType(ctx, 1001); }
std::atomic<int> gDestroyed{0};
// Counts calls and frees nothing itself, which lets the creation test tell a destroyed object from
// one whose initialisation failed.
void animalDestroy(GyRuntimeContext*, void*) noexcept { ++gDestroyed; }
const GyObjectVtable kAnimalVtable{animalDestroy, animalType};
// Differs from the Animal vtable in the type function alone; each vtable returns its own class
// from there.
const GyObjectVtable kDogVtable{animalDestroy, dogType};
bool dogInit(GyRuntimeContext*, void* o) noexcept {
    static_cast<Animal*>(o)->legs = 4;
    return true;
}
// Takes exactly one int. The size is checked before args is read, so a two-byte block is refused
// without being touched.
bool dogInitArgs(GyRuntimeContext* ctx, void* o, const void* args, uint32_t size) noexcept {
    if (size != sizeof(int)) {
        gy::setError(ctx, GY_ERROR_InvalidInitArguments);
        return false;
    }
    static_cast<Animal*>(o)->legs = *static_cast<const int*>(args);
    return true;
}
// Sets its own code before refusing; the creation test expects that code to reach the caller
// unchanged.
bool failingInit(GyRuntimeContext* ctx, void*) noexcept {
    gy::setError(ctx, GY_ERROR_InvalidData);
    return false;
}
uint32_t animalSize(GyRuntimeContext*) noexcept { return sizeof(Animal); }
const int kBarkTable = 7;
const int kOtherImpl = 9;
const void* animalQuery(GyRuntimeContext*, int32_t iid) noexcept { return iid == 2000 ? &kBarkTable : nullptr; }
// Answers 2001 alone, so a query for 2000 on Dog has to go on to Animal. The implementer is
// written only when both an object and a place for it were given.
const void* dogQueryEx(GyRuntimeContext*, int32_t iid, void* object, void** impl) noexcept {
    if (iid != 2001) return nullptr;
    if (object && impl) *impl = const_cast<int*>(&kOtherImpl);
    return &kBarkTable;
}
const GyClassLifecycle kDogLife{dogInit, nullptr, dogInitArgs};
const GyClassLifecycle kFailLife{failingInit, nullptr, nullptr};
const GyClassLifecycle kNoInitLife{nullptr, nullptr, nullptr};
const GyClassInfo kAnimalInfo{animalSize, &kAnimalVtable, &kDogLife, {.plain = animalQuery}, nullptr, nullptr};
const GyClassInfo kDogInfo{animalSize, &kDogVtable, &kDogLife, {.extended = dogQueryEx}, nullptr, nullptr};
// The failing and the initialiser-less class borrow Dog's vtable. That does no harm because
// neither ever yields an object whose class could be asked for.
const GyClassInfo kFailInfo{animalSize, &kDogVtable, &kFailLife, {}, nullptr, nullptr};
const GyClassInfo kNoInitInfo{animalSize, &kDogVtable, &kNoInitLife, {}, nullptr, nullptr};
const GyTypeDescriptorLong kAnimal{{GY_DESCRIPTOR_HEADER_TAG, 0},
    {GY_CATEGORY_AbstractClass, 1000, -1, -1, &kAnimalInfo, nullptr, nullptr, GY_VERSION(1, 0, 0), nullptr}};
// The extended-query flag in the header goes with the .extended member in kDogInfo; kAnimal uses
// .plain and leaves the flag out. Changing one means changing the other.
const GyTypeDescriptorLong kDog{{GY_DESCRIPTOR_HEADER_TAG, GY_DESCRIPTOR_FLAG_EXTENDED_QUERY},
    {GY_CATEGORY_ConcreteClass, 1001, 1000, -1, &kDogInfo, nullptr, nullptr, GY_VERSION(1, 0, 0), nullptr}};
// Short descriptors start straight at the category and carry no header, version or dependencies.
const GyTypeDescriptorShort kFailing{GY_CATEGORY_ConcreteClass, 1002, 1000, -1, &kFailInfo, nullptr, nullptr};
const GyTypeDescriptorShort kNoInit{GY_CATEGORY_ConcreteClass, 1003, 1000, -1, &kNoInitInfo, nullptr, nullptr};

class RegistryTest : public ContextTest {
protected:
    void SetUp() override {
        // The base set-up comes first and the logs are cleared after it, so hook calls made during
        // set-up could not count. gDestroyed is not reset here; the creation test does that
        // itself.
        ContextTest::SetUp();
        gInitCalls = 0;
        gFiniOrder.clear();
        gFailInit = false;
    }
};

} // namespace

// 0x3FFF is the highest id accepted and 0x4000 the first refused. Seen as unsigned, -1 is
// 0xFFFFFFFF and INT32_MIN is 0x80000000, so both lie far above the bound instead of slipping
// under it.
TEST_F(RegistryTest, IdBoundsAreUnsigned) {
    static const auto a = iface(0x3FFF), b = iface(0x4000), c = iface(-1), d = iface(INT32_MIN);
    EXPECT_TRUE(gy::registerType(ctx, &a));
    // A refusal says why, so that a list registered by an engine or a component reports it.
    for (const void* refused : {(const void*)&b, (const void*)&c, (const void*)&d, (const void*)nullptr}) {
        // Cleared on each pass, so the code checked below comes from this call and not from the
        // previous refusal.
        gy::clearError(ctx);
        EXPECT_FALSE(gy::registerType(ctx, refused));
        EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument);
    }
    gy::clearError(ctx);
    EXPECT_EQ(gy::getType(ctx, -1), nullptr);
    EXPECT_EQ(gy::getType(ctx, 0x4000), nullptr);
    EXPECT_NE(gy::getType(ctx, 0x3FFF), nullptr);
    gy::unregisterType(ctx, &a);
    EXPECT_EQ(gy::descriptorOf(ctx, 0x3FFF), nullptr);
}

TEST_F(RegistryTest, DuplicateKeepsFirstAndOneUnregisterFreesIt) {
    static const auto first = iface(700, -1, GY_VERSION(1, 1, 0)), second = iface(700, -1, GY_VERSION(9, 0, 0));
    ASSERT_TRUE(gy::registerType(ctx, &first));
    ASSERT_TRUE(gy::registerType(ctx, &second));
    EXPECT_EQ(gy::descriptorOf(ctx, 700), &first.core);
    EXPECT_EQ(gy::typeReferenceCount(ctx, 700), 1u);
    EXPECT_EQ(gy::versionOf(ctx, 700), GY_VERSION(1, 1, 0));
    gy::unregisterType(ctx, &second);
    EXPECT_EQ(gy::descriptorOf(ctx, 700), nullptr);
}

TEST_F(RegistryTest, VersionAndHeaderDefaults) {
    static const GyTypeDescriptorShort s{GY_CATEGORY_InternalInterface, 701, -1, -1, &kTable, nullptr, nullptr};
    ASSERT_TRUE(gy::registerType(ctx, &s));
    EXPECT_EQ(gy::versionOf(ctx, 701), GY_VERSION(1, 0, 0));
    // Nothing is registered under 3999, yet the answer is the same 1.0.0, so a version cannot tell
    // whether a type exists.
    EXPECT_EQ(gy::versionOf(ctx, 3999), GY_VERSION(1, 0, 0));
    EXPECT_EQ(gy::headerOf(ctx, 701), nullptr);
    EXPECT_NE(gy::headerOf(ctx, GY_TYPE_TypeRegistry), nullptr);
    EXPECT_EQ(gy::methodsOf(ctx, 701), &kTable);
    GyType* t = gy::getType(ctx, 701);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(gy::handleTable(t), &kTable);
    gy::unregisterType(ctx, &s);
}

// Registration accepts a base that is not there yet; the gap shows at getType. A failure is not
// remembered either, so 800 succeeds once 801 is present and willing.
TEST_F(RegistryTest, MissingBaseOrFailingBaseFailsTheDependent) {
    static const auto orphan = iface(800, 801);
    ASSERT_TRUE(gy::registerType(ctx, &orphan));
    EXPECT_EQ(gy::getType(ctx, 800), nullptr);
    static const auto base = iface(801);
    ASSERT_TRUE(gy::registerType(ctx, &base));
    gFailInit = true;
    EXPECT_EQ(gy::getType(ctx, 800), nullptr);
    EXPECT_FALSE(gy::typeInitialised(ctx, 800));
    // The 1 is the registration of 801 itself. The next successful getType raises it to 2, the
    // extra reference being held by 800.
    EXPECT_EQ(gy::typeReferenceCount(ctx, 801), 1u) << "a failed attempt gives its reference back";
    gFailInit = false;
    EXPECT_NE(gy::getType(ctx, 800), nullptr);
    EXPECT_EQ(gy::typeReferenceCount(ctx, 801), 2u);
    gy::unregisterType(ctx, &orphan);
    EXPECT_EQ(gy::typeReferenceCount(ctx, 801), 1u);
    // Just 800 was finalised: the failed attempts logged nothing, and 801 stays alive through its
    // own registration.
    EXPECT_EQ(gFiniOrder, std::vector<int>{800});
    gy::unregisterType(ctx, &base);
}

// The user is version 1.5.0, so the 1.0.0 entry for 812 is followed and the 2.0.0 entry for 811 is
// skipped. Type 811 itself is registered as 1.0.0, so it is the version in the dependency entry
// that decides.
TEST_F(RegistryTest, DependenciesNewerThanTheTypeAreIgnored) {
    static const GyTypeDependency newer{811, GY_VERSION(2, 0, 0), nullptr};
    static const GyTypeDependency older{812, GY_VERSION(1, 0, 0), &newer};
    static const auto user = iface(810, -1, GY_VERSION(1, 5, 0), &older);
    static const auto d1 = iface(811), d2 = iface(812);
    for (auto* d : {&user, &d1, &d2}) ASSERT_TRUE(gy::registerType(ctx, d));
    ASSERT_NE(gy::getType(ctx, 810), nullptr);
    EXPECT_FALSE(gy::typeInitialised(ctx, 811));
    EXPECT_TRUE(gy::typeInitialised(ctx, 812));
    EXPECT_EQ(gy::typeReferenceCount(ctx, 812), 2u);
    EXPECT_EQ(gy::typeReferenceCount(ctx, 811), 1u);
    gy::unregisterType(ctx, &user);
    EXPECT_EQ(gy::typeReferenceCount(ctx, 812), 1u);
    gy::unregisterType(ctx, &d1);
    gy::unregisterType(ctx, &d2);
}

// Any number of dependencies initialises; a failure among them gives every reference taken so
// far back, however many there were.
TEST_F(RegistryTest, ManyDependenciesInitialiseAndFailWithoutLeavingReferences) {
    // Ids 900 to 999 are the dependencies, 899 is the user and 1000 the one that refuses. The
    // entries form a linked list through next, each pointing at its successor in the static array.
    constexpr int kCount = 100, kFirst = 900;
    static GyTypeDependency deps[kCount];
    static GyTypeDescriptorLong types[kCount];
    for (int i = 0; i < kCount; ++i) {
        deps[i] = {kFirst + i, GY_VERSION(1, 0, 0), i + 1 < kCount ? &deps[i + 1] : nullptr};
        types[i] = iface(kFirst + i);
        ASSERT_TRUE(gy::registerType(ctx, &types[i]));
    }
    static const auto user = iface(899, -1, GY_VERSION(1, 0, 0), &deps[0]);
    ASSERT_TRUE(gy::registerType(ctx, &user));
    // The last dependency refuses to initialise: the user fails with all counts as they were.
    static const GyTypeHooks kRefusing{dataSize, [](GyRuntimeContext*, GyType*) noexcept { return false; },
                                       nullptr, nullptr, nullptr};
    static const GyTypeDescriptorLong refusing{
        {GY_DESCRIPTOR_HEADER_TAG, 0},
        {GY_CATEGORY_InternalInterface, kFirst + kCount, -1, -1, &kTable, &kRefusing, nullptr,
         GY_VERSION(1, 0, 0), nullptr}};
    static const GyTypeDependency last{kFirst + kCount, GY_VERSION(1, 0, 0), nullptr};
    // The chain is changed after the user was registered. This works because the list is followed
    // at getType, not copied at registration.
    deps[kCount - 1].next = &last;
    ASSERT_TRUE(gy::registerType(ctx, &refusing));
    EXPECT_EQ(gy::getType(ctx, 899), nullptr);
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(gy::typeReferenceCount(ctx, kFirst + i), 1u) << i;
    // With the refusing entry unlinked, the same user is tried again and now takes one reference
    // on each of the 100, raising them from 1 to 2.
    deps[kCount - 1].next = nullptr;
    ASSERT_NE(gy::getType(ctx, 899), nullptr);
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(gy::typeReferenceCount(ctx, kFirst + i), 2u) << i;
    gy::unregisterType(ctx, &user);
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(gy::typeReferenceCount(ctx, kFirst + i), 1u) << i;
    gy::unregisterType(ctx, &refusing);
    for (auto& t : types) gy::unregisterType(ctx, &t);
}

// 820 names 821 as its base and 821 names 820. Initialising one needs the other first, so without
// detection getType would never return; it has to give null.
TEST_F(RegistryTest, CyclicBasesFailInsteadOfRecursing) {
    static const auto a = iface(820, 821), b = iface(821, 820);
    ASSERT_TRUE(gy::registerType(ctx, &a));
    ASSERT_TRUE(gy::registerType(ctx, &b));
    EXPECT_EQ(gy::getType(ctx, 820), nullptr);
    gy::unregisterType(ctx, &a);
    gy::unregisterType(ctx, &b);
}

// Uses a context of its own because the sweep empties the whole registry. No fixture runs here, so
// the finaliser log is cleared by hand, and the allocator's block count is taken first to compare
// at the end.
TEST(RegistryTeardown, SweepFinalisesDependentsBeforeTheirBaseAndClearsTheRoot) {
    long live = gytest::TestAllocator::liveBlocks();
    GyRuntimeContext* c = gy::createTopLevelContext(gytest::TestAllocator::functions());
    ASSERT_NE(c, nullptr);
    gFiniOrder.clear();
    // Base has the higher id, so a single ascending sweep would reach the dependent second.
    static const auto base = iface(3000), dependent = iface(2000, 3000);
    ASSERT_TRUE(gy::registerType(c, &base));
    ASSERT_TRUE(gy::registerType(c, &dependent));
    ASSERT_NE(gy::getType(c, 2000), nullptr);
    // This id lies well away from 2000 and 3000, so it gets lower-level tables that no other type
    // here shares. It is never initialised and therefore never appears in the finaliser log.
    static const auto lone = iface(0x2345);
    ASSERT_TRUE(gy::registerType(c, &lone));
    auto before = gy::memoryCounters(c);
    gy::unregisterType(c, &lone); // its level-3 and level-2 tables go back to the sentinels
    // Three blocks go: the two tables and one for the type itself.
    EXPECT_EQ(gy::memoryCounters(c).liveBlocks, before.liveBlocks - 3);
    // A null descriptor means every type. The dependent 2000 must be finalised while its base 3000
    // still exists.
    gy::unregisterType(c, nullptr);
    EXPECT_EQ(gy::typeTableOf(c), nullptr);
    EXPECT_EQ(gFiniOrder, (std::vector<int>{2000, 3000}));
    // The one block left is released by destroyTopLevelContext, after which the allocator is back
    // at its starting count.
    EXPECT_EQ(gy::memoryCounters(c).liveBlocks, 1u);
    gy::destroyTopLevelContext(c);
    EXPECT_EQ(gytest::TestAllocator::liveBlocks(), live);
}

// Eight threads ask for the same uninitialised type. All must get it, including those that arrive
// during the hook's yield, and the hook must have run once.
TEST_F(RegistryTest, LazyInitialisationRunsOnceUnderContention) {
    static const auto t = iface(900);
    ASSERT_TRUE(gy::registerType(ctx, &t));
    std::vector<std::thread> pool;
    std::atomic<int> nulls{0};
    for (int i = 0; i < 8; ++i)
        pool.emplace_back([&] {
            if (!gy::getType(ctx, 900)) ++nulls;
        });
    for (auto& th : pool) th.join();
    EXPECT_EQ(nulls.load(), 0);
    EXPECT_EQ(gInitCalls.load(), 1);
    gy::unregisterType(ctx, &t);
}

// Checks run in this order: null type, abstract class, missing initialiser, then the initialiser's
// own refusal. Animal is registered first because the other three derive from it.
TEST_F(RegistryTest, ObjectCreationErrorOrder) {
    for (const void* d : {(const void*)&kAnimal, (const void*)&kDog, (const void*)&kFailing, (const void*)&kNoInit})
        ASSERT_TRUE(gy::registerType(ctx, d));
    EXPECT_EQ(gy::createObject(ctx, nullptr), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_NoSuchType);
    EXPECT_EQ(gy::createObject(ctx, gy::getType(ctx, 1000)), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_NotConcreteClass);
    EXPECT_EQ(gy::createObject(ctx, gy::getType(ctx, 1003)), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidInitArguments);
    EXPECT_EQ(gy::createObjectWithArgs(ctx, gy::getType(ctx, 1003), nullptr, 0), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidInitArguments);
    gDestroyed = 0;
    EXPECT_EQ(gy::createObject(ctx, gy::getType(ctx, 1002)), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidData) << "the initialiser's own code stays";
    EXPECT_EQ(gDestroyed.load(), 0) << "a failed init frees without destroy";

    auto* dog = static_cast<Animal*>(gy::createObject(ctx, gy::getType(ctx, 1001)));
    ASSERT_NE(dog, nullptr);
    EXPECT_EQ(dog->legs, 4);
    EXPECT_EQ(gy::classOf(ctx, dog), gy::getType(ctx, 1001));
    EXPECT_TRUE(gy::isSubtype(ctx, gy::getType(ctx, 1001), gy::getType(ctx, 1000)));
    EXPECT_FALSE(gy::isSubtype(ctx, gy::getType(ctx, 1000), gy::getType(ctx, 1001)));
    EXPECT_EQ(gy::baseType(ctx, gy::getType(ctx, 1001)), gy::getType(ctx, 1000));
    gy::destroyObject(ctx, dog);
    gy::destroyObject(ctx, nullptr);
    // The count of 1 belongs to the dog; destroying null is accepted and adds nothing.
    EXPECT_EQ(gDestroyed.load(), 1);

    int three = 3;
    auto* tripod = static_cast<Animal*>(gy::createObjectWithArgs(ctx, gy::getType(ctx, 1001), &three, sizeof three));
    ASSERT_NE(tripod, nullptr);
    EXPECT_EQ(tripod->legs, 3);
    gy::destroyObject(ctx, tripod);
    // The type and pointer are good and only the size is wrong: 2 is not sizeof(int), so
    // dogInitArgs refuses.
    EXPECT_EQ(gy::createObjectWithArgs(ctx, gy::getType(ctx, 1001), &three, 2), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidInitArguments);
    gy::clearError(ctx);
    for (const void* d : {(const void*)&kNoInit, (const void*)&kFailing, (const void*)&kDog, (const void*)&kAnimal})
        gy::unregisterType(ctx, d);
}

// Animal answers 2000 and Dog answers 2001, so 2000 asked of Dog is found one step up the chain,
// while 2002 runs off its end and gives null.
TEST_F(RegistryTest, InterfaceQueriesWalkTheBaseChain) {
    ASSERT_TRUE(gy::registerType(ctx, &kAnimal));
    ASSERT_TRUE(gy::registerType(ctx, &kDog));
    GyType* dog = gy::getType(ctx, 1001);
    EXPECT_EQ(gy::queryInterfaceOf(ctx, 1001, 2000), &kBarkTable) << "found on the base";
    EXPECT_EQ(gy::queryInterfaceOf(ctx, 1001, 2002), nullptr);
    Animal a{gy::vtableOf(ctx, 1001), 4};
    // Starts as the object itself, so the check below shows that the query replaced it.
    void* impl = &a;
    EXPECT_EQ(gy::queryTypeInterface(ctx, dog, 2001, &a, &impl), &kBarkTable);
    EXPECT_EQ(impl, &kOtherImpl) << "the extended query names another implementer";
    int visits = 0;
    auto count = [](GyRuntimeContext*, GyType*, void* arg) noexcept { ++*static_cast<int*>(arg); return true; };
    EXPECT_TRUE(gy::enumerateSubtypes(ctx, 1000, count, &visits));
    // Dog alone is counted; a type is not its own subtype.
    EXPECT_EQ(visits, 1);
    visits = 0;
    EXPECT_TRUE(gy::enumerateImplementers(ctx, 2000, count, &visits));
    // Animal implements 2000 directly and Dog by inheritance, so both are visited.
    EXPECT_EQ(visits, 2);
    gy::unregisterType(ctx, &kDog);
    gy::unregisterType(ctx, &kAnimal);
}

/*
 * Exercises objects, their reference counts and the handle table of a runtime context with small
 * classes defined here. The fixture registers those classes in its context, and objects are
 * created through the looked-up type with a reference word of 0. From there a test either destroys
 * the object directly or ties it to handles and strong references, the last of which ends it. A
 * global counter of destroyed widgets shows when that happens and that it happens once. The
 * teardown tests build their own contexts instead and compare the allocator's block count before
 * and after.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "runtime/core/context.h"
#include "runtime/object/handle_table.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "runtime/core/type_registry.h"
#include "tests/support/context_fixture.h"

using gytest::ContextTest;

namespace {

// Widget (2100, concrete SharedObject) with a settable property, a locked property, a
// read-only one, a copy initialiser and an interface implemented by another object.
// Gadget (2101, concrete, plain Object, alias id 2150) has no copy initialiser.
struct Widget {
    // Tests write this header's reference word directly to reach the limits: handles are counted
    // in the low 16 bits, strong references in the high 16.
    GySharedObject base;
    int32_t value;
    // Writable only while the widget has no strong references, as its property record says below.
    int32_t locked;
};
// Atomic because the concurrency test acquires and releases one widget from eight threads. It is
// shared by all tests, so the fixture, or a test without one, resets it first.
std::atomic<int> gWidgetsDestroyed{0};
GyType* widgetType(GyRuntimeContext* ctx) noexcept { return gy::getType(ctx, 2100); }
void widgetDestroy(GyRuntimeContext* ctx, void* o) noexcept {
    ++gWidgetsDestroyed;
    gy::sharedObjectDestroy(ctx, o);
}
// The shared base is set up first, and its failure is passed on before any widget field is
// written.
bool widgetInit(GyRuntimeContext* ctx, void* o) noexcept {
    if (!gy::sharedObjectInit(ctx, o)) return false;
    static_cast<Widget*>(o)->value = 7;
    static_cast<Widget*>(o)->locked = 1;
    return true;
}
// The base's copy step handles the shared header, so the source's counts are not carried over;
// only the two widget fields are copied here.
bool widgetCopy(GyRuntimeContext* ctx, void* o, const void* src) noexcept {
    if (!gy::sharedObjectCopyInit(ctx, o, src)) return false;
    static_cast<Widget*>(o)->value = static_cast<const Widget*>(src)->value;
    static_cast<Widget*>(o)->locked = static_cast<const Widget*>(src)->locked;
    return true;
}
// Copies four bytes without looking at the pointer or a size. That is enough because
// gy::getProperty refuses a null pointer or a wrong size before the getter runs.
bool getValue(GyRuntimeContext*, void* t, void* v) noexcept { std::memcpy(v, &static_cast<Widget*>(t)->value, 4); return true; }
// A null value means reset, and the reset value -1 differs from the 7 set at creation, so a test
// can tell the two apart.
bool setValue(GyRuntimeContext*, void* t, const void* v) noexcept {
    static_cast<Widget*>(t)->value = v ? *static_cast<const int32_t*>(v) : -1;
    return true;
}
bool getLocked(GyRuntimeContext*, void* t, void* v) noexcept { std::memcpy(v, &static_cast<Widget*>(t)->locked, 4); return true; }
// A null value resets to 0, which is not the 1 that widgetInit sets.
bool setLocked(GyRuntimeContext*, void* t, const void* v) noexcept {
    static_cast<Widget*>(t)->locked = v ? *static_cast<const int32_t*>(v) : 0;
    return true;
}
// An id holds the type id in its upper half and an index in the lower, so the first is 2100 << 16,
// or 0x08340000. The last field tells whether the property may be set while strong references
// exist: 1 for the value, 0 for the locked one. The third record reads the same value but has no
// setter, which makes it read-only.
const GyPropertyRecord kWidgetProps[] = {
    {(2100u << 16) | 0, 4, getValue, setValue, 1},
    {(2100u << 16) | 1, 4, getLocked, setLocked, 0},
    {(2100u << 16) | 2, 4, getValue, nullptr, 1},
};
// The 3 is the length of kWidgetProps and has to follow the table when records are added. An
// unknown id gives a null record and false; otherwise the widget itself is the target handed to
// getter and setter.
bool widgetFind(GyRuntimeContext*, void* o, uint32_t id, const GyPropertyRecord** r, void** t) noexcept {
    *r = gy::findPropertyRecord(kWidgetProps, 3, id);
    *t = o;
    return *r != nullptr;
}
// Only the addresses of this table and of gElsewhere matter to the tests; their values are not
// read.
const int kIfaceTable = 1;
int gElsewhere = 0;
// Interface 2200 is answered by the widget itself and leaves impl untouched. For 2201 another
// object is reported through impl, which is how a caller learns that the widget is not the
// implementer.
const void* widgetQuery(GyRuntimeContext*, int32_t iid, void*, void** impl) noexcept {
    if (iid == 2200) return &kIfaceTable;
    if (iid == 2201) {
        if (impl) *impl = &gElsewhere;
        return &kIfaceTable;
    }
    return nullptr;
}
uint32_t widgetSize(GyRuntimeContext*) noexcept { return sizeof(Widget); }
const GyObjectVtable kWidgetVtable{widgetDestroy, widgetType};
const GyClassLifecycle kWidgetLife{widgetInit, widgetCopy, nullptr};
const GyClassInfo kWidgetInfo{widgetSize, &kWidgetVtable, &kWidgetLife, {.extended = widgetQuery}, widgetFind, nullptr};
// The extended-query flag goes with the .extended member set in kWidgetInfo, so the two have to
// change together. The -1 stands where the gadgets have their alias id, and a widget reports its
// own 2100.
const GyTypeDescriptorLong kWidget{{GY_DESCRIPTOR_HEADER_TAG, GY_DESCRIPTOR_FLAG_EXTENDED_QUERY},
    {GY_CATEGORY_ConcreteClass, 2100, GY_TYPE_SharedObject, -1, &kWidgetInfo, nullptr, nullptr, GY_VERSION(1, 0, 0), nullptr}};

// A plain object: a vtable pointer and no reference word. It can have one owner but cannot be
// shared.
struct Gadget {
    const void* vtable;
    int32_t serial;
};
GyType* gadgetType(GyRuntimeContext* ctx) noexcept { return gy::getType(ctx, 2101); }
bool gadgetInit(GyRuntimeContext*, void* o) noexcept { static_cast<Gadget*>(o)->serial = 0; return true; }
// The reported id follows the instance's state: serial 0 gives the alias 2150, and serial 3 gives
// 2160 + 3 = 2163.
int32_t gadgetInstanceId(GyRuntimeContext*, void* o) noexcept {
    return static_cast<Gadget*>(o)->serial ? 2160 + static_cast<Gadget*>(o)->serial : 2150;
}
uint32_t gadgetSize(GyRuntimeContext*) noexcept { return sizeof(Gadget); }
const GyObjectVtable kGadgetVtable{gy::objectDestroy, gadgetType};
const GyClassLifecycle kGadgetLife{gadgetInit, nullptr, nullptr};
const GyClassInfo kGadgetInfo{gadgetSize, &kGadgetVtable, &kGadgetLife, {}, nullptr, nullptr};
GyType* perInstanceType(GyRuntimeContext* ctx) noexcept { return gy::getType(ctx, 2102); }
const GyObjectVtable kPerInstanceVtable{gy::objectDestroy, perInstanceType};
// Shares size and lifecycle with the gadget above but has its own vtable, so that instances
// resolve to type 2102, and adds the function that computes an id per instance.
const GyClassInfo kGadgetPerInstanceInfo{gadgetSize, &kPerInstanceVtable, &kGadgetLife, {}, nullptr, gadgetInstanceId};
// Both gadget types report the alias 2150, so a test cannot tell them apart by the reported id
// until a serial is set.
const GyTypeDescriptorShort kGadget{GY_CATEGORY_ConcreteClass, 2101, GY_TYPE_Object, 2150, &kGadgetInfo, nullptr, nullptr};
const GyTypeDescriptorShort kGadgetPerInstance{GY_CATEGORY_ConcreteClass, 2102, GY_TYPE_Object, 2150, &kGadgetPerInstanceInfo, nullptr, nullptr};

class ObjectModelTest : public ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        for (const void* d : {(const void*)&kWidget, (const void*)&kGadget, (const void*)&kGadgetPerInstance})
            ASSERT_TRUE(gy::registerType(ctx, d));
        // Reset for each test, since the count from an earlier test would still be there.
        gWidgetsDestroyed = 0;
    }
    void TearDown() override {
        // Several tests end with an expected error still set, so it is dropped before the base
        // takes over.
        gy::clearError(ctx);
        ContextTest::TearDown(); // context destruction unregisters the test types
    }
    // The widget comes back with no references. The caller must destroy it directly or give it a
    // handle or a strong reference whose end destroys it.
    void* newWidget() { return gy::createObject(ctx, gy::getType(ctx, 2100)); }
};

} // namespace

TEST_F(ObjectModelTest, GetPropertyChecksInOrder) {
    void* w = newWidget();
    int32_t v = 0;
    struct Case { uint32_t id; void* value; uint32_t size; uint32_t error; };
    // Cases with more than one fault fix the order of the checks. An unknown id wins over a null
    // pointer and a wrong size, and a null pointer wins over a wrong size. The last id is not in
    // kWidgetProps, yet it is readable on a widget.
    const Case cases[] = {
        {(2100u << 16) | 9, &v, 4, GY_ERROR_NoSuchProperty},
        {(2100u << 16) | 9, nullptr, 3, GY_ERROR_NoSuchProperty},
        {(2100u << 16) | 0, nullptr, 3, GY_ERROR_InvalidPointer}, // null before size
        {(2100u << 16) | 0, &v, 8, GY_ERROR_InvalidValueSize},
        {(2100u << 16) | 0, &v, 4, 0},
        {0x40000, &v, 4, 0},
    };
    for (const Case& c : cases) {
        gy::clearError(ctx);
        EXPECT_EQ(gy::getProperty(ctx, w, c.id, c.value, c.size), c.error == 0) << std::hex << c.id;
        EXPECT_EQ(gy::getError(ctx), c.error) << std::hex << c.id;
    }
    EXPECT_EQ(gy::getProperty(ctx, w, 0x40002, &v, 4), false) << "memory used is not known here";
    // The error differs from that of an unknown id: the property is recognised but has no answer
    // in this setup.
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_NotImplemented);
    gy::destroyObject(ctx, w);
}

TEST_F(ObjectModelTest, SetPropertyChecksInOrderAndNullResets) {
    auto* w = static_cast<Widget*>(newWidget());
    int32_t v = 42;
    struct Case { uint32_t id; const void* value; uint32_t size; uint32_t error; };
    // The id is checked first, then whether it can be written, then the size. A null value does
    // not excuse a wrong size: null with 3 bytes is refused, while null with 0 or 4 is accepted
    // further down.
    const Case cases[] = {
        {(2100u << 16) | 9, &v, 4, GY_ERROR_NoSuchProperty},
        {(2100u << 16) | 2, &v, 4, GY_ERROR_ReadOnlyProperty},
        {0x40000, &v, 4, GY_ERROR_ReadOnlyProperty},
        {(2100u << 16) | 0, nullptr, 3, GY_ERROR_InvalidValueSize},
        {(2100u << 16) | 0, &v, 2, GY_ERROR_InvalidValueSize},
        {(2100u << 16) | 0, &v, 4, 0},
    };
    for (const Case& c : cases) {
        gy::clearError(ctx);
        EXPECT_EQ(gy::setProperty(ctx, w, c.id, c.value, c.size), c.error == 0) << std::hex << c.id;
        EXPECT_EQ(gy::getError(ctx), c.error) << std::hex << c.id;
    }
    EXPECT_EQ(w->value, 42);
    // A null value reaches setValue and resets the widget from 42 to -1. The size may be 0 or the
    // property's own 4.
    EXPECT_TRUE(gy::setProperty(ctx, w, (2100u << 16) | 0, nullptr, 0));
    EXPECT_EQ(w->value, -1);
    EXPECT_TRUE(gy::setProperty(ctx, w, (2100u << 16) | 0, nullptr, 4));
    gy::destroyObject(ctx, w);
}

TEST_F(ObjectModelTest, StrongReferencesMakeLockedPropertiesReadOnly) {
    void* w = newWidget();
    GyHandleValue h = gy::makeHandle(ctx, w, GY_HANDLE_Public);
    ASSERT_NE(h, nullptr);
    int32_t v = 5;
    EXPECT_TRUE(gy::setProperty(ctx, w, (2100u << 16) | 1, &v, 4)) << "handles alone do not lock";
    // The word is now 0x00010001, one strong reference and one handle. The strong half is what
    // turns the locked property read-only; the handle alone did not.
    ASSERT_NE(gy::acquire(ctx, w), nullptr);
    EXPECT_FALSE(gy::setProperty(ctx, w, (2100u << 16) | 1, &v, 4));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_ObjectReadOnly);
    EXPECT_TRUE(gy::setProperty(ctx, w, (2100u << 16) | 0, &v, 4)) << "settable while shared";
    gy::release(ctx, w);
    // With the strong reference gone, the handle is the last thing holding the widget, so closing
    // it destroys the widget and no destroyObject call may follow.
    EXPECT_TRUE(gy::closeHandle(ctx, h));
    EXPECT_EQ(gWidgetsDestroyed.load(), 1);
}

TEST_F(ObjectModelTest, TypeIdsAliasesAndInstanceIds) {
    void* w = newWidget();
    void* g = gy::createObject(ctx, gy::getType(ctx, 2101));
    auto* p = static_cast<Gadget*>(gy::createObject(ctx, gy::getType(ctx, 2102)));
    EXPECT_EQ(gy::typeIdOf(ctx, w), 2100);
    EXPECT_EQ(gy::typeIdOf(ctx, g), 2150);
    EXPECT_EQ(gy::typeIdOf(ctx, p), 2150);
    p->serial = 3;
    // The id is worked out at the time of the call, so the same object that reported 2150 now
    // reports 2163.
    EXPECT_EQ(gy::typeIdOf(ctx, p), 2163);
    // A null object passes as an instance of the type, so a true answer does not prove that there
    // is an object.
    EXPECT_TRUE(gy::isInstance(ctx, nullptr, gy::getType(ctx, 2100)));
    EXPECT_TRUE(gy::isInstance(ctx, w, gy::getType(ctx, GY_TYPE_SharedObject)));
    EXPECT_TRUE(gy::isInstance(ctx, g, gy::getType(ctx, GY_TYPE_Object)));
    EXPECT_FALSE(gy::isInstance(ctx, g, gy::getType(ctx, GY_TYPE_SharedObject)));
    EXPECT_FALSE(gy::isSharedObject(ctx, g));
    for (void* o : {w, g, static_cast<void*>(p)}) gy::destroyObject(ctx, o);
}

TEST_F(ObjectModelTest, CloneByCopyInitElseNotImplemented) {
    auto* w = static_cast<Widget*>(newWidget());
    w->value = 99;
    // Gives the source a strong count of 1, so the zero word expected of the clone shows that
    // counts are not copied.
    ASSERT_NE(gy::acquire(ctx, w), nullptr);
    auto* copy = static_cast<Widget*>(gy::cloneObject(ctx, w));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->value, 99);
    EXPECT_EQ(gy::referenceWordOf(ctx, copy), 0u) << "a clone starts unreferenced";
    gy::destroyObject(ctx, copy);
    // This was the source's only reference, so it ends the widget here.
    gy::release(ctx, w);
    void* g = gy::createObject(ctx, gy::getType(ctx, 2101));
    // The gadget's lifecycle has no copy initialiser, and cloning reports that instead of copying
    // bytes.
    EXPECT_EQ(gy::cloneObject(ctx, g), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_NotImplemented);
    gy::destroyObject(ctx, g);
}

TEST_F(ObjectModelTest, QueryInterfaceOnlyWhenTheObjectImplementsItself) {
    void* w = newWidget();
    EXPECT_EQ(gy::queryInterface(ctx, w, 2200), &kIfaceTable);
    // The short form has no way to tell the caller that gElsewhere is the implementer, so it gives
    // null where the extended form below gives the table.
    EXPECT_EQ(gy::queryInterface(ctx, w, 2201), nullptr);
    void* impl = nullptr;
    EXPECT_EQ(gy::queryInterfaceEx(ctx, w, 2201, &impl), &kIfaceTable);
    EXPECT_EQ(impl, &gElsewhere);
    EXPECT_EQ(gy::queryInterfaceEx(ctx, w, 2202, &impl), nullptr);
    gy::destroyObject(ctx, w);
}

// Sets each half of the word to its maximum and checks that one more reference is refused without
// changing the word.
TEST_F(ObjectModelTest, ReferenceCountsSaturateWithLimitReached) {
    auto* w = static_cast<Widget*>(newWidget());
    EXPECT_EQ(gy::referenceWordOf(ctx, w), 0u);
    // The strong half is full at 65535. Adding 0x10000 would wrap the whole word to 0 and make a
    // held object look unreferenced.
    w->base.referenceWord = 0xFFFF0000u;
    EXPECT_FALSE(gy::addStrongRef(ctx, w));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_LimitReached);
    EXPECT_EQ(gy::acquire(ctx, w), nullptr);
    EXPECT_EQ(w->base.referenceWord, 0xFFFF0000u);
    // The handle half is full. Adding 1 would carry into the upper half and read as 0x00010000,
    // one strong reference and no handles.
    w->base.referenceWord = 0x0000FFFFu;
    EXPECT_FALSE(gy::addHandleRef(ctx, w));
    EXPECT_EQ(w->base.referenceWord, 0x0000FFFFu);
    // The counts were invented, so the word goes back to 0 before the widget is destroyed
    // directly.
    w->base.referenceWord = 0;
    gy::destroyObject(ctx, w);
}

TEST_F(ObjectModelTest, LiveObjectLimitRefusesTheNextFirstHandle) {
    EXPECT_EQ(gy::liveObjectLimit(ctx), 128u);
    std::vector<GyHandleValue> handles;
    // An object counts as live from its first handle, so 128 widgets with one handle each fill the
    // default limit exactly.
    for (int i = 0; i < 128; ++i) {
        GyHandleValue h = gy::makeHandle(ctx, newWidget(), GY_HANDLE_Public);
        ASSERT_NE(h, nullptr) << i;
        handles.push_back(h);
    }
    void* extra = newWidget();
    EXPECT_EQ(gy::makeHandle(ctx, extra, GY_HANDLE_Public), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_LimitReached);
    // The refused handle leaves no count behind, so the extra widget is still its creator's to
    // destroy.
    EXPECT_EQ(gy::referenceWordOf(ctx, extra), 0u);
    EXPECT_EQ(gy::liveObjectCount(ctx), 128u);
    // The limit is on objects and not on handles: this one is already counted, so the live count
    // stays at 128.
    GyHandleValue second = gy::duplicateHandle(ctx, handles[0], GY_HANDLE_Public);
    EXPECT_NE(second, nullptr) << "a second handle on a counted object is accepted";
    EXPECT_EQ(gy::liveObjectCount(ctx), 128u);
    gy::destroyObject(ctx, extra);
    EXPECT_TRUE(gy::closeHandle(ctx, second));
    for (GyHandleValue h : handles) EXPECT_TRUE(gy::closeHandle(ctx, h));
    EXPECT_EQ(gy::liveObjectCount(ctx), 0u);
    // The 128 widgets ended with their handles, plus the extra one destroyed directly.
    EXPECT_EQ(gWidgetsDestroyed.load(), 129);
}

TEST_F(ObjectModelTest, LimitRoundingClampsInsteadOfWrapping) {
    struct Case { bool null; uint32_t set; uint32_t expected; };
    // Limits are rounded up to a multiple of 16, so 100 becomes 112 and 16 stays. Rounding
    // 0xFFFFFFF1 up would pass 32 bits and wrap to 0, so it is held at 0xFFFFFFF0. Null brings
    // back the default of 128.
    const Case cases[] = {{false, 100, 112}, {false, 0, 0}, {false, 16, 16}, {true, 0, 128},
                          {false, 0xFFFFFFFFu, 0xFFFFFFF0u}, {false, 0xFFFFFFF1u, 0xFFFFFFF0u}};
    for (const Case& c : cases) {
        EXPECT_TRUE(gy::setLiveObjectLimit(ctx, c.null ? nullptr : &c.set));
        EXPECT_EQ(gy::liveObjectLimit(ctx), c.expected) << c.set;
    }
    // A limit of 0 means no limit, which is why clamping matters: a wrapped value would switch the
    // limit off. The 200 handles below go past the default of 128, and each must be real to close.
    uint32_t zero = 0;
    gy::setLiveObjectLimit(ctx, &zero);
    std::vector<GyHandleValue> handles;
    for (int i = 0; i < 200; ++i) handles.push_back(gy::makeHandle(ctx, newWidget(), GY_HANDLE_Public));
    for (GyHandleValue h : handles) EXPECT_TRUE(gy::closeHandle(ctx, h));
}

TEST_F(ObjectModelTest, StrongReferenceOutlivesTheLastHandle) {
    void* w = newWidget();
    GyHandleValue h = gy::makeHandle(ctx, w, GY_HANDLE_Public);
    ASSERT_NE(gy::acquire(ctx, w), nullptr);
    EXPECT_TRUE(gy::closeHandle(ctx, h));
    EXPECT_EQ(gWidgetsDestroyed.load(), 0);
    // The live count follows handles and not existence: it is 0 although the widget is still held
    // by the strong reference.
    EXPECT_EQ(gy::liveObjectCount(ctx), 0u);
    gy::release(ctx, w);
    EXPECT_EQ(gWidgetsDestroyed.load(), 1);
}

TEST_F(ObjectModelTest, HandlesAreValidatedWithoutDereferencing) {
    void* w = newWidget();
    GyHandleValue h = gy::makeHandle(ctx, w, GY_HANDLE_Public);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(gy::handleObject(ctx, h), w);
    EXPECT_EQ(gy::handleKind(ctx, h), GY_HANDLE_Public);
    // A second context has its own handle table, so a handle that is open in the first is unknown
    // to it and cannot be closed through it.
    GyRuntimeContext* other = gy::createTopLevelContext(gytest::TestAllocator::functions());
    EXPECT_EQ(gy::handleObject(other, h), nullptr);
    EXPECT_EQ(gy::getError(other), GY_ERROR_InvalidHandle);
    EXPECT_FALSE(gy::closeHandle(other, h));
    gy::destroyTopLevelContext(other);
    int onStack = 0;
    // Null, two addresses just beside the real handle, a stack address, and values near both ends
    // of the address space. Reading through some of them would crash, so the table has to
    // recognise its handles by value.
    void* bogus[] = {nullptr, static_cast<char*>(h) + 1, static_cast<char*>(h) + 8, &onStack,
                     reinterpret_cast<void*>(0x10), reinterpret_cast<void*>(~uintptr_t{0} - 15)};
    for (void* b : bogus) {
        gy::clearError(ctx);
        EXPECT_EQ(gy::handleObject(ctx, b), nullptr);
        EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidHandle);
        EXPECT_EQ(gy::pinHandleObject(ctx, b), nullptr);
    }
    EXPECT_TRUE(gy::closeHandle(ctx, h));
    // The widget was destroyed by the first close. The second must fail before it gets to the
    // object, and the counter below stays at 1.
    EXPECT_FALSE(gy::closeHandle(ctx, h)) << "a double close is refused";
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidHandle);
    EXPECT_EQ(gWidgetsDestroyed.load(), 1);
}

// Two tables hand out the same slots; neither accepts the other's values, and a closed value
// stays refused once its slot holds a new handle, across many pages of slots.
TEST_F(ObjectModelTest, HandlesOfOtherTablesAndClosedHandlesStayRefused) {
    GyRuntimeContext* other = gy::createTopLevelContext(gytest::TestAllocator::functions());
    // Types are registered per context, so the second context needs the widget type before it can
    // create one.
    ASSERT_TRUE(gy::registerType(other, &kWidget));
    void* w = newWidget();
    void* ow = gy::createObject(other, gy::getType(other, 2100));
    GyHandleValue h = gy::makeHandle(ctx, w, GY_HANDLE_Public);
    GyHandleValue oh = gy::makeHandle(other, ow, GY_HANDLE_Public);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(oh, nullptr);
    EXPECT_EQ(gy::handleObject(other, h), nullptr);
    EXPECT_EQ(gy::handleObject(ctx, oh), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidHandle);
    EXPECT_TRUE(gy::closeHandle(other, oh));
    gy::destroyTopLevelContext(other);
    // Reads the one widget destroyed with the other context's handle and sets the counter back to
    // 0 for the second half of the test.
    EXPECT_EQ(gWidgetsDestroyed.exchange(0), 1);

    std::vector<GyHandleValue> many;
    // Borrowed handles take no reference, so 700 of them do not keep the widget alive; the public
    // handle h does that until the end.
    for (int i = 0; i < 700; ++i) many.push_back(gy::makeHandle(ctx, w, GY_HANDLE_Borrowed));
    ASSERT_EQ(std::count(many.begin(), many.end(), nullptr), 0);
    // Closes indices 0, 3, 6 up to 699, which is 234 handles and leaves 466 open among them. The
    // loop below expects null for exactly the multiples of 3.
    for (size_t i = 0; i < many.size(); i += 3) ASSERT_TRUE(gy::closeHandle(ctx, many[i]));
    for (size_t i = 0; i < many.size(); ++i) {
        gy::clearError(ctx);
        EXPECT_EQ(gy::handleObject(ctx, many[i]), i % 3 ? w : nullptr) << i;
    }
    // The freed slots are handed out again under new values.
    std::vector<GyHandleValue> again;
    for (size_t i = 0; i < many.size(); i += 3) again.push_back(gy::makeHandle(ctx, w, GY_HANDLE_Borrowed));
    for (size_t i = 0; i < many.size(); i += 3) {
        // A reused slot must not bring an old value back, or the holder of a closed handle could
        // close someone else's.
        EXPECT_EQ(std::count(again.begin(), again.end(), many[i]), 0);
        EXPECT_FALSE(gy::closeHandle(ctx, many[i])) << "a stale value closes nothing";
    }
    for (GyHandleValue v : again) EXPECT_EQ(gy::handleObject(ctx, v), w);
    for (GyHandleValue v : again) EXPECT_TRUE(gy::closeHandle(ctx, v));
    for (size_t i = 0; i < many.size(); ++i) {
        if (i % 3) {
            EXPECT_TRUE(gy::closeHandle(ctx, many[i]));
        }
    }
    // Closing the borrowed handles left the widget alone; closing h on the next line ends it.
    EXPECT_EQ(gWidgetsDestroyed.load(), 0);
    EXPECT_TRUE(gy::closeHandle(ctx, h));
    EXPECT_EQ(gWidgetsDestroyed.load(), 1);
}

TEST_F(ObjectModelTest, HandleTypeIdReadsTheReportedIdOfALiveHandle) {
    void* w = newWidget();
    void* g = gy::createObject(ctx, gy::getType(ctx, 2101));
    auto* p = static_cast<Gadget*>(gy::createObject(ctx, gy::getType(ctx, 2102)));
    // With serial 3 the instance reports 2163, so the test can tell the instance's own id from the
    // alias 2150.
    p->serial = 3;
    GyHandleValue hw = gy::makeHandle(ctx, w, GY_HANDLE_Public);
    GyHandleValue hg = gy::makeHandle(ctx, g, GY_HANDLE_OwnedObject);
    GyHandleValue hp = gy::makeHandle(ctx, p, GY_HANDLE_OwnedObject);
    GyRuntimeContext* held = gy::createTopLevelContext(gytest::TestAllocator::functions());
    GyHandleValue hc = gy::makeHandle(ctx, held, GY_HANDLE_OwnedContext);
    EXPECT_EQ(gy::handleTypeId(ctx, hw), 2100);
    EXPECT_EQ(gy::handleTypeId(ctx, hg), 2150) << "the alias is reported";
    EXPECT_EQ(gy::handleTypeId(ctx, hp), 2163) << "the instance's own id";
    // The 1 is the handle's own count in the low half. A leftover strong reference would show as
    // 0x00010001.
    EXPECT_EQ(gy::referenceWordOf(ctx, w), 1u) << "no reference left behind";
    EXPECT_EQ(gy::handleTypeId(ctx, hc), -1) << "a context is no object";
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidHandle);
    EXPECT_TRUE(gy::closeHandle(ctx, hw));
    // The error expected below is the same as the one already set, so it is cleared to show that
    // this call sets it again.
    gy::clearError(ctx);
    EXPECT_EQ(gy::handleTypeId(ctx, hw), -1);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidHandle);
    // These handles own what they point to: closing them destroys both gadgets and the held
    // context.
    for (GyHandleValue v : {hg, hp, hc}) EXPECT_TRUE(gy::closeHandle(ctx, v));
}

// A close of one kind on one object leaves every other handle open.
TEST_F(ObjectModelTest, CloseOfAKindClosesOnlyThatKindOnThatObject) {
    void* w = newWidget();
    void* other = newWidget();
    GyHandleValue pub = gy::makeHandle(ctx, w, GY_HANDLE_Public);
    GyHandleValue borrowed = gy::makeHandle(ctx, w, GY_HANDLE_Borrowed);
    ASSERT_NE(pub, nullptr);
    ASSERT_NE(borrowed, nullptr);
    // The kind must match even when the object is given as null, which accepts whichever object
    // the handle has.
    EXPECT_FALSE(gy::closeHandleOfKind(ctx, borrowed, GY_HANDLE_Public, nullptr));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidHandle);
    // Here the kind fits but the object does not, and the handle stays open.
    EXPECT_FALSE(gy::closeHandleOfKind(ctx, borrowed, GY_HANDLE_Borrowed, other));
    EXPECT_EQ(gy::handleObject(ctx, borrowed), w) << "still open";
    EXPECT_TRUE(gy::closeHandleOfKind(ctx, borrowed, GY_HANDLE_Borrowed, w));
    EXPECT_FALSE(gy::closeHandleOfKind(ctx, borrowed, GY_HANDLE_Borrowed, w));
    EXPECT_EQ(gWidgetsDestroyed.load(), 0);
    EXPECT_TRUE(gy::closeHandleOfKind(ctx, pub, GY_HANDLE_Public, nullptr));
    EXPECT_EQ(gWidgetsDestroyed.load(), 1);
    // This widget never got a handle or a reference, so it is destroyed directly.
    gy::destroyObject(ctx, other);
}

TEST_F(ObjectModelTest, StrongHandleOnPlainObjectOwnsIt) {
    void* g = gy::createObject(ctx, gy::getType(ctx, 2101));
    GyHandleValue h = gy::makeHandle(ctx, g, GY_HANDLE_Strong);
    ASSERT_NE(h, nullptr);
    // A plain object has no count in which to hold a strong reference, so the request turns into
    // ownership of the object and the handle reports that kind.
    EXPECT_EQ(gy::handleKind(ctx, h), GY_HANDLE_OwnedObject);
    EXPECT_EQ(gy::makeHandle(ctx, g, GY_HANDLE_Public), nullptr) << "public handles need a shared object";
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidObjectType);
    GyHandleValue borrowed = gy::makeHandle(ctx, g, GY_HANDLE_Borrowed);
    // Closing the borrowed handle must leave the gadget alive, since h still owns it and destroys
    // it on its own close.
    EXPECT_TRUE(gy::closeHandle(ctx, borrowed));
    EXPECT_TRUE(gy::closeHandle(ctx, h)); // destroys the gadget; the fixture checks the counters
}

// A duplicate takes only what its own kind takes: a borrowed or public copy is made at the
// strong-reference limit, and a context handle can be borrowed.
TEST_F(ObjectModelTest, DuplicateTakesOnlyWhatTheNewKindNeeds) {
    auto* w = static_cast<Widget*>(newWidget());
    GyHandleValue h = gy::makeHandle(ctx, w, GY_HANDLE_Public);
    ASSERT_NE(h, nullptr);
    // Fills the strong half but keeps the handle count of 1, giving 0xFFFF0001.
    w->base.referenceWord |= 0xFFFF0000u;
    GyHandleValue borrowed = gy::duplicateHandle(ctx, h, GY_HANDLE_Borrowed);
    EXPECT_NE(borrowed, nullptr);
    GyHandleValue second = gy::duplicateHandle(ctx, h, GY_HANDLE_Public);
    EXPECT_NE(second, nullptr);
    // Two duplicates added one count: the public one raised the low half from 1 to 2, and the
    // borrowed one took nothing.
    EXPECT_EQ(w->base.referenceWord, 0xFFFF0002u);
    EXPECT_EQ(gy::duplicateHandle(ctx, h, GY_HANDLE_Strong), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_LimitReached);
    EXPECT_EQ(w->base.referenceWord, 0xFFFF0002u);
    EXPECT_TRUE(gy::closeHandle(ctx, borrowed));
    EXPECT_TRUE(gy::closeHandle(ctx, second));
    // Drops the invented strong count and keeps the handle count, which is 1 again by now.
    // Otherwise closing h would leave the widget alive.
    w->base.referenceWord &= 0xFFFFu;
    EXPECT_TRUE(gy::closeHandle(ctx, h));
    EXPECT_EQ(gWidgetsDestroyed.load(), 1);

    GyRuntimeContext* held = gy::createTopLevelContext(gytest::TestAllocator::functions());
    GyHandleValue owner = gy::makeHandle(ctx, held, GY_HANDLE_OwnedContext);
    GyHandleValue view = gy::duplicateHandle(ctx, owner, GY_HANDLE_Borrowed);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(gy::handleObject(ctx, view), held);
    // Each of these kinds needs an object to count or own, so a context is refused whatever its
    // own handle allows.
    for (uint32_t kind : {GY_HANDLE_Public, GY_HANDLE_Strong, GY_HANDLE_OwnedObject}) {
        gy::clearError(ctx);
        EXPECT_EQ(gy::duplicateHandle(ctx, owner, kind), nullptr) << "a context is no object";
        EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidObjectType);
    }
    // The view goes before the owner, because closing the owner destroys the context that the view
    // points to.
    EXPECT_TRUE(gy::closeHandle(ctx, view));
    EXPECT_TRUE(gy::closeHandle(ctx, owner)); // destroys the held context
    EXPECT_EQ(gy::duplicateHandle(ctx, owner, GY_HANDLE_Borrowed), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidHandle);
}

// A handle that cannot get a record leaves the object as its creator had it: no handle count,
// not counted as live, not destroyed.
TEST_F(ObjectModelTest, MakeHandleWithoutARecordTakesItsReferenceBack) {
    void* w = newWidget();
    // The two kinds take different references, so both are tried. The word must be wholly 0
    // afterwards, not only its handle half.
    for (uint32_t kind : {GY_HANDLE_Public, GY_HANDLE_Strong}) {
        // The widget exists already, so the first allocation from here on is one that making the
        // handle needs.
        gytest::TestAllocator::failAt(1, true);
        EXPECT_EQ(gy::makeHandle(ctx, w, kind), nullptr);
        gytest::TestAllocator::failAt(0);
        EXPECT_EQ(gy::getError(ctx), GY_ERROR_OutOfMemory);
        EXPECT_EQ(gy::referenceWordOf(ctx, w), 0u);
        EXPECT_EQ(gy::liveObjectCount(ctx), 0u);
        EXPECT_EQ(gWidgetsDestroyed.load(), 0);
    }
    gy::destroyObject(ctx, w);
}

TEST_F(ObjectModelTest, FindHandleVisitsLiveRecords) {
    void* a = newWidget();
    void* b = newWidget();
    GyHandleValue ha = gy::makeHandle(ctx, a, GY_HANDLE_Public);
    GyHandleValue hb = gy::makeHandle(ctx, b, GY_HANDLE_Public);
    // Matches a record by the address of its object and does not read the object itself. The
    // address of the destroyed widget can therefore still be searched for after its handle is
    // closed.
    auto isB = [](GyRuntimeContext*, GyHandleRecord* r, void* arg) noexcept { return r->object == arg; };
    EXPECT_EQ(gy::findHandle(ctx, isB, b), hb);
    EXPECT_TRUE(gy::closeHandle(ctx, hb));
    // A closed record is passed over, although this address was found a moment ago.
    EXPECT_EQ(gy::findHandle(ctx, isB, b), nullptr);
    EXPECT_TRUE(gy::closeHandle(ctx, ha));
}

TEST(ObjectModelTeardown, OpenHandlesCloseFirstAndDestroyOnce) {
    // Taken before the context exists, so its own blocks have to be returned as well for the
    // counts to match.
    long before = gytest::TestAllocator::liveBlocks();
    GyRuntimeContext* c = gy::createTopLevelContext(gytest::TestAllocator::functions());
    ASSERT_TRUE(gy::registerType(c, &kWidget));
    gWidgetsDestroyed = 0;
    void* w = gy::createObject(c, gy::getType(c, 2100));
    // Two handles of different kinds on one widget: the teardown must close both and destroy the
    // widget once. With the second widget below that makes 2.
    ASSERT_NE(gy::makeHandle(c, w, GY_HANDLE_Strong), nullptr);
    ASSERT_NE(gy::makeHandle(c, w, GY_HANDLE_Public), nullptr);
    ASSERT_NE(gy::makeHandle(c, gy::createObject(c, gy::getType(c, 2100)), GY_HANDLE_Public), nullptr);
    gy::destroyTopLevelContext(c); // the widget type must still be registered when handles close
    EXPECT_EQ(gWidgetsDestroyed.load(), 2);
    EXPECT_EQ(gytest::TestAllocator::liveBlocks(), before) << "the teardown handed back every block";
}

TEST(ObjectModelTeardown, RootContextFreesHandlesWithoutClosingThem) {
    long before = gytest::TestAllocator::liveBlocks();
    GyRuntimeContext* c = gy::createTopLevelContext(gytest::TestAllocator::functions());
    GyRuntimeContext* held = gy::createTopLevelContext(gytest::TestAllocator::functions());
    ASSERT_NE(gy::makeHandle(c, held, GY_HANDLE_OwnedContext), nullptr);
    // With the root flag set, teardown frees the handle table without closing the handles, so the
    // owned context is not destroyed along with it.
    gy::contextFlags(c) |= gy::kContextFlagRoot;
    gy::destroyTopLevelContext(c);
    // The held context survives and is still usable.
    void* p = gy::contextAlloc(held, 1, 8);
    EXPECT_NE(p, nullptr);
    gy::contextFree(held, p);
    // Since the handle was not closed, the held context is still the test's to destroy, and its
    // blocks would be missing from the count otherwise.
    gy::destroyTopLevelContext(held);
    EXPECT_EQ(gytest::TestAllocator::liveBlocks(), before) << "both teardowns handed back every block";
}

TEST(ObjectModelTeardown, OwnedContextHandleDestroysItsContext) {
    long before = gytest::TestAllocator::liveBlocks();
    GyRuntimeContext* c = gy::createTopLevelContext(gytest::TestAllocator::functions());
    GyRuntimeContext* held = gy::createTopLevelContext(gytest::TestAllocator::functions());
    GyHandleValue h = gy::makeHandle(c, held, GY_HANDLE_OwnedContext);
    EXPECT_EQ(gy::pinHandleObject(c, h), nullptr) << "context handles are not object handles";
    // Closing the handle destroys the held context, so the test must not destroy it again.
    EXPECT_TRUE(gy::closeHandle(c, h));
    gy::destroyTopLevelContext(c);
    EXPECT_EQ(gytest::TestAllocator::liveBlocks(), before);
}

// Eight threads acquire, release and pin one widget while its only handle is closed halfway
// through. Twenty rounds give the threads more chances to interleave.
TEST_F(ObjectModelTest, ConcurrentAcquireReleaseDestroysOnce) {
    for (int round = 0; round < 20; ++round) {
        gWidgetsDestroyed = 0;
        void* w = newWidget();
        GyHandleValue h = gy::makeHandle(ctx, w, GY_HANDLE_Public);
        // This reference outlasts the threads. Without it, closing the handle could let the count
        // reach 0 while other threads still use the raw pointer.
        ASSERT_NE(gy::acquire(ctx, w), nullptr);
        // Holds the threads back until all eight exist, so that their loops overlap.
        std::atomic<bool> go{false};
        std::vector<std::thread> pool;
        for (int t = 0; t < 8; ++t)
            pool.emplace_back([&, t] {
                while (!go) std::this_thread::yield();
                for (int k = 0; k < 2000; ++k) {
                    if (gy::acquire(ctx, w)) gy::release(ctx, w);
                    // One thread closes the handle once, at its 1001st pass, while the others may
                    // be pinning through it.
                    if (t == 0 && k == 1000) gy::closeHandle(ctx, h);
                    // Gives the widget while the handle is open and null once it is closed. A
                    // successful pin has to be paired with an unpin, or its hold would outlast the
                    // loop.
                    void* pinned = gy::pinHandleObject(ctx, h);
                    if (pinned) gy::unpinObject(ctx, pinned);
                }
                // Pins made after the close fail and set an error, which is expected here and
                // dropped.
                gy::clearError(ctx);
            });
        go = true;
        // The threads must be done before the last reference is given up below, since they work on
        // the raw pointer.
        for (auto& th : pool) th.join();
        EXPECT_EQ(gWidgetsDestroyed.load(), 0);
        gy::release(ctx, w);
        EXPECT_EQ(gWidgetsDestroyed.load(), 1);
    }
}

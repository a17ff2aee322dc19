// The value converter: one table of conversions (the matrix's edges, rounding, ranges, text
// both ways and the refused pairs), round trips of u64 and double text, comparisons, printing,
// who owns texts and objects, and allocation-failure sweeps.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "glyphora/gy_values.h"
#include "runtime/core/core_types.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/object/shared_object.h"
#include "runtime/services/text_service.h"
#include "runtime/value/value_converter.h"
#include "tests/runtime/print/printer_support.h"

using gytest::TestAllocator;

namespace {

// A payload slot, filled by value.
struct Slot {
    // Eight bytes are enough for the widest payloads used here (64-bit integers, doubles and
    // pointers), and the alignment suits each of them. The zero fill gives the bytes past a narrow
    // value a known content.
    alignas(8) unsigned char bytes[8] = {};
};
// The type of the argument decides how many bytes are written, which is why the tables spell out
// their casts: slot(int8_t(-1)) sets one byte to 0xFF, while a plain slot(-1) would set four. T
// has to be trivially copyable and no wider than the slot.
template <typename T> Slot slot(T value) {
    Slot s;
    std::memcpy(s.bytes, &value, sizeof value);
    return s;
}
// Copying the bytes out, rather than casting the address, keeps the read valid whatever type was
// written to the slot. It reads sizeof(T) bytes, so as<uint64_t> shows the whole slot.
template <typename T> T as(const Slot& s) {
    T value;
    std::memcpy(&value, s.bytes, sizeof value);
    return value;
}
// The payload of a text kind is the pointer, not the characters, so the slot holds only an address
// and the text has to outlive it. A null argument makes a null text.
Slot text(const char* t) { return slot(t); }
// A target filled with a pattern that is neither zero nor null shows which bytes a conversion
// wrote: a byte that still reads 0xA5 was left alone, and a null pointer must have been stored.
Slot sentinel() {
    Slot s;
    std::memset(s.bytes, 0xA5, sizeof s.bytes);
    return s;
}

// Gives the number of bytes a conversion to this kind may write, so ConversionTable can compare
// that many and demand that the rest keep the sentinel. The default serves the 64-bit integers and
// doubles; text targets are handled before this is called.
size_t widthOf(uint32_t kind) {
    switch (kind) {
    case GY_KIND_Int8:
    case GY_KIND_UInt8:
    case GY_KIND_Boolean:
    case GY_KIND_Char: return 1;
    case GY_KIND_Int16:
    case GY_KIND_UInt16: return 2;
    case GY_KIND_Int32:
    case GY_KIND_UInt32:
    case GY_KIND_Float: return 4;
    default: return 8;
    }
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// One row of the conversion table. The other fields decide which expectation counts: with a
// nonzero error neither is looked at, with a GY_KIND_String target expectedText is compared, and
// otherwise the first widthOf(to) bytes of expected.
struct Case {
    const char* name;
    uint32_t from;
    Slot source;
    uint32_t to;
    uint32_t error;                     // 0: the conversion succeeds
    Slot expected = {};                 // a number, boolean or character target
    const char* expectedText = nullptr; // a GY_KIND_String target
};

// For targets stored by value only. A text target has to go through okText, because expectedText
// stays null here.
Case ok(const char* name, uint32_t from, Slot source, uint32_t to, Slot expected) {
    return {name, from, source, to, 0, expected};
}
// Fixes the target kind to GY_KIND_String and leaves the expected slot empty, since the result is
// a pointer that cannot be known beforehand; the characters are compared instead.
Case okText(const char* name, uint32_t from, Slot source, const char* expected) {
    return {name, from, source, GY_KIND_String, 0, {}, expected};
}
// Needs no expected value: a refused row is checked for its error code and for a target that still
// holds the sentinel.
Case refused(const char* name, uint32_t from, Slot source, uint32_t to, uint32_t error) {
    return {name, from, source, to, error};
}

// Named so that the same address can be used in several places: one test checks that a converted
// reference is this very pointer, which two equal literals would not guarantee.
const char* const kStatic = "static text";

// Some rows worked out: 300 is 0x12C, so its low byte 0x2C gives 44. An i8 of -1 is 0xFF and
// sign-extends to 4294967295, while a u8 of 255 stays 255. A u16 of 256 is true although its low
// byte is 0. 255.4 rounds to 255 and fits a u8; 255.5 rounds to 256 and does not. The text
// 18446744073709551621 is 2^64 + 5, so a parser that wraps would wrongly accept it as 5.
const Case kCases[] = {
    // Integers: low bytes when narrowing, extension by the source's signedness when widening.
    ok("300 to u8", GY_KIND_Int32, slot(int32_t(300)), GY_KIND_UInt8, slot(uint8_t(44))),
    ok("-1 i8 to u32", GY_KIND_Int8, slot(int8_t(-1)), GY_KIND_UInt32, slot(uint32_t(4294967295u))),
    ok("255 u8 to i16", GY_KIND_UInt8, slot(uint8_t(255)), GY_KIND_Int16, slot(int16_t(255))),
    ok("-2 i16 to i64", GY_KIND_Int16, slot(int16_t(-2)), GY_KIND_Int64, slot(int64_t(-2))),
    ok("u16 max to i64", GY_KIND_UInt16, slot(uint16_t(65535)), GY_KIND_Int64,
       slot(int64_t(65535))),
    ok("i64 to i32 low bytes", GY_KIND_Int64, slot(int64_t(0x1234567890)), GY_KIND_Int32,
       slot(int32_t(0x34567890))),
    ok("u64 max to i8", GY_KIND_UInt64, slot(UINT64_MAX), GY_KIND_Int8, slot(int8_t(-1))),
    ok("i32 to char", GY_KIND_Int32, slot(int32_t(0x141)), GY_KIND_Char, slot(uint8_t(0x41))),
    ok("0 to boolean", GY_KIND_Int64, slot(int64_t(0)), GY_KIND_Boolean, slot(uint8_t(0))),
    ok("256 u16 to boolean", GY_KIND_UInt16, slot(uint16_t(256)), GY_KIND_Boolean,
       slot(uint8_t(1))),
    ok("u32 max to double", GY_KIND_UInt32, slot(uint32_t(4294967295u)), GY_KIND_Double,
       slot(4294967295.0)),
    ok("u64 max to double", GY_KIND_UInt64, slot(UINT64_MAX), GY_KIND_Double,
       slot(18446744073709551616.0)),
    ok("i64 min to float", GY_KIND_Int64, slot(INT64_MIN), GY_KIND_Float,
       slot(-9223372036854775808.0f)),
    ok("u64 2^63+1 to float", GY_KIND_UInt64, slot(uint64_t(0x8000000000000001u)), GY_KIND_Float,
       slot(9223372036854775808.0f)),

    // Floating values to integers: half away from zero, then the target's range.
    ok("2.5 to i32", GY_KIND_Double, slot(2.5), GY_KIND_Int32, slot(int32_t(3))),
    ok("-2.5 to i32", GY_KIND_Double, slot(-2.5), GY_KIND_Int32, slot(int32_t(-3))),
    ok("-0.4 to i32", GY_KIND_Double, slot(-0.4), GY_KIND_Int32, slot(int32_t(0))),
    ok("float 1.5 to i64", GY_KIND_Float, slot(1.5f), GY_KIND_Int64, slot(int64_t(2))),
    // Adding one half would carry these into the next integer.
    ok("just below one half", GY_KIND_Double, slot(0.49999999999999994), GY_KIND_Int32,
       slot(int32_t(0))),
    ok("odd float above 2^23", GY_KIND_Float, slot(8388609.0f), GY_KIND_Int32,
       slot(int32_t(8388609))),
    ok("float beyond i32 to i64", GY_KIND_Float, slot(1e10f), GY_KIND_Int64,
       slot(int64_t(10000000000))),
    ok("255.4 to u8", GY_KIND_Double, slot(255.4), GY_KIND_UInt8, slot(uint8_t(255))),
    ok("-128.49 to i8", GY_KIND_Double, slot(-128.49), GY_KIND_Int8, slot(int8_t(-128))),
    ok("largest double below 2^64", GY_KIND_Double, slot(18446744073709549568.0), GY_KIND_UInt64,
       slot(uint64_t(18446744073709549568u))),
    ok("-0.4 to u8", GY_KIND_Double, slot(-0.4), GY_KIND_UInt8, slot(uint8_t(0))),
    refused("255.5 to u8", GY_KIND_Double, slot(255.5), GY_KIND_UInt8, GY_ERROR_InvalidArgument),
    refused("300 double to u8", GY_KIND_Double, slot(300.0), GY_KIND_UInt8,
            GY_ERROR_InvalidArgument),
    refused("-1 double to u32", GY_KIND_Double, slot(-1.0), GY_KIND_UInt32,
            GY_ERROR_InvalidArgument),
    refused("1e10 to i32", GY_KIND_Double, slot(1e10), GY_KIND_Int32, GY_ERROR_InvalidArgument),
    refused("2^63 to i64", GY_KIND_Double, slot(9223372036854775808.0), GY_KIND_Int64,
            GY_ERROR_InvalidArgument),
    refused("2^64 to u64", GY_KIND_Double, slot(18446744073709551616.0), GY_KIND_UInt64,
            GY_ERROR_InvalidArgument),
    refused("NaN to i64", GY_KIND_Double, slot(kNaN), GY_KIND_Int64, GY_ERROR_InvalidArgument),
    refused("float infinity to i32", GY_KIND_Float, slot(float(kInf)), GY_KIND_Int32,
            GY_ERROR_InvalidArgument),

    // Floating values among themselves and to booleans.
    ok("float widened", GY_KIND_Float, slot(0.1f), GY_KIND_Double, slot(double(0.1f))),
    ok("double narrowed", GY_KIND_Double, slot(0.1), GY_KIND_Float, slot(0.1f)),
    ok("1e300 to float", GY_KIND_Double, slot(1e300), GY_KIND_Float, slot(float(kInf))),
    ok("-1e300 to float", GY_KIND_Double, slot(-1e300), GY_KIND_Float, slot(float(-kInf))),
    ok("just above FLT_MAX", GY_KIND_Double, slot(double(FLT_MAX) * (1 + 0x1p-30)), GY_KIND_Float,
       slot(FLT_MAX)),
    ok("NaN to boolean", GY_KIND_Double, slot(kNaN), GY_KIND_Boolean, slot(uint8_t(1))),
    ok("-0.0 to boolean", GY_KIND_Double, slot(-0.0), GY_KIND_Boolean, slot(uint8_t(0))),

    // Booleans and characters.
    ok("true to float", GY_KIND_Boolean, slot(uint8_t(1)), GY_KIND_Float, slot(1.0f)),
    ok("boolean 7 to i32", GY_KIND_Boolean, slot(uint8_t(7)), GY_KIND_Int32, slot(int32_t(1))),
    ok("boolean copied", GY_KIND_Boolean, slot(uint8_t(5)), GY_KIND_Boolean, slot(uint8_t(5))),
    ok("char 200 to i8", GY_KIND_Char, slot(uint8_t(200)), GY_KIND_Int8, slot(int8_t(-56))),
    ok("char 200 to i32", GY_KIND_Char, slot(uint8_t(200)), GY_KIND_Int32, slot(int32_t(200))),
    ok("char to double", GY_KIND_Char, slot(uint8_t('A')), GY_KIND_Double, slot(65.0)),

    // To text.
    okText("i64 min", GY_KIND_Int64, slot(INT64_MIN), "-9223372036854775808"),
    okText("u64 max", GY_KIND_UInt64, slot(UINT64_MAX), "18446744073709551615"),
    okText("i8 -128", GY_KIND_Int8, slot(int8_t(-128)), "-128"),
    okText("false", GY_KIND_Boolean, slot(uint8_t(0)), "false"),
    okText("true", GY_KIND_Boolean, slot(uint8_t(2)), "true"),
    okText("char", GY_KIND_Char, slot(uint8_t('x')), "x"),
    okText("float 0.1", GY_KIND_Float, slot(0.1f), "0.1000000015"),
    okText("float 1234500", GY_KIND_Float, slot(1234500.0f), "1.2345e6"),
    okText("double 0.1", GY_KIND_Double, slot(0.1), "0.1"),
    okText("double third", GY_KIND_Double, slot(1.0 / 3), "0.3333333333333333"),
    okText("double needing 17", GY_KIND_Double, slot(0.30000000000000004), "0.30000000000000004"),
    okText("double 1e300", GY_KIND_Double, slot(1e300), "1e300"),
    okText("double -2.5", GY_KIND_Double, slot(-2.5), "-2.5"),
    okText("double NaN", GY_KIND_Double, slot(kNaN), "NaN"),
    okText("double -infinity", GY_KIND_Double, slot(-kInf), "-Infinity"),
    okText("text copied", GY_KIND_String, text("abc"), "abc"),
    okText("reference copied", GY_KIND_StringRef, text(kStatic), "static text"),

    // From text: whitespace around a number, nothing else, in the target's range.
    ok("' 42 ' to i8", GY_KIND_String, text(" 42 "), GY_KIND_Int8, slot(int8_t(42))),
    ok("-128 to i8", GY_KIND_String, text("-128"), GY_KIND_Int8, slot(int8_t(-128))),
    ok("i32 min", GY_KIND_String, text("-2147483648"), GY_KIND_Int32, slot(INT32_MIN)),
    ok("u32 max", GY_KIND_StringRef, text("\t4294967295\n"), GY_KIND_UInt32, slot(UINT32_MAX)),
    ok("i64 min text", GY_KIND_String, text("-9223372036854775808"), GY_KIND_Int64,
       slot(INT64_MIN)),
    ok("u64 2^63", GY_KIND_String, text("9223372036854775808"), GY_KIND_UInt64,
       slot(uint64_t(9223372036854775808u))),
    ok("u64 max text", GY_KIND_String, text(" +18446744073709551615 "), GY_KIND_UInt64,
       slot(UINT64_MAX)),
    ok("-0 to u16", GY_KIND_String, text("-0"), GY_KIND_UInt16, slot(uint16_t(0))),
    ok("2.5 text to double", GY_KIND_StringRef, text(" 2.5 "), GY_KIND_Double, slot(2.5)),
    ok("1e3 text to float", GY_KIND_String, text("1e3"), GY_KIND_Float, slot(1000.0f)),
    refused("128 to i8", GY_KIND_String, text("128"), GY_KIND_Int8, GY_ERROR_InvalidArgument),
    refused("-1 to u16", GY_KIND_String, text("-1"), GY_KIND_UInt16, GY_ERROR_InvalidArgument),
    refused("12abc to i32", GY_KIND_String, text("12abc"), GY_KIND_Int32, GY_ERROR_InvalidArgument),
    refused("null text", GY_KIND_String, text(nullptr), GY_KIND_Int32, GY_ERROR_InvalidArgument),
    refused("empty text", GY_KIND_StringRef, text("  "), GY_KIND_Int32, GY_ERROR_InvalidArgument),
    refused("wrapped overflow to i32", GY_KIND_String, text("18446744073709551621"), GY_KIND_Int32,
            GY_ERROR_InvalidArgument),
    refused("wrapped overflow to u64", GY_KIND_String, text("18446744073709551621"), GY_KIND_UInt64,
            GY_ERROR_InvalidArgument),
    refused("2^63 to i64", GY_KIND_String, text("9223372036854775808"), GY_KIND_Int64,
            GY_ERROR_InvalidArgument),
    refused("u32 max + 1", GY_KIND_String, text("4294967296"), GY_KIND_UInt32,
            GY_ERROR_InvalidArgument),
    refused("-1 to u64", GY_KIND_String, text("-1"), GY_KIND_UInt64, GY_ERROR_InvalidArgument),
    refused("1.5x to double", GY_KIND_String, text("1.5x"), GY_KIND_Double,
            GY_ERROR_InvalidArgument),
    refused("42.0 to i32", GY_KIND_String, text("42.0"), GY_KIND_Int32, GY_ERROR_InvalidArgument),

    // Pairs outside the matrix.
    refused("text to reference", GY_KIND_String, text("abc"), GY_KIND_StringRef,
            GY_ERROR_NotImplemented),
    refused("text to boolean", GY_KIND_String, text("true"), GY_KIND_Boolean,
            GY_ERROR_NotImplemented),
    refused("char to char", GY_KIND_Char, slot(uint8_t('a')), GY_KIND_Char,
            GY_ERROR_NotImplemented),
    refused("char to boolean", GY_KIND_Char, slot(uint8_t('a')), GY_KIND_Boolean,
            GY_ERROR_NotImplemented),
    refused("boolean to char", GY_KIND_Boolean, slot(uint8_t(1)), GY_KIND_Char,
            GY_ERROR_NotImplemented),
    refused("float to char", GY_KIND_Float, slot(1.0f), GY_KIND_Char, GY_ERROR_NotImplemented),
    refused("none to i32", GY_KIND_None, slot(int32_t(1)), GY_KIND_Int32, GY_ERROR_NotImplemented),
    refused("i32 to none", GY_KIND_Int32, slot(int32_t(1)), GY_KIND_None, GY_ERROR_NotImplemented),
    refused("i32 to object ref", GY_KIND_Int32, slot(int32_t(1)), GY_KIND_ObjectRef,
            GY_ERROR_NotImplemented),
    refused("i32 to object", GY_KIND_Int32, slot(int32_t(1)), GY_KIND_Object,
            GY_ERROR_NotImplemented),
    refused("object to text", GY_KIND_Object, slot(static_cast<void*>(nullptr)), GY_KIND_String,
            GY_ERROR_NotImplemented),
    refused("unknown kind", 0x10250u, slot(int64_t(1)), GY_KIND_Int64, GY_ERROR_NotImplemented),
    refused("to unknown kind", GY_KIND_Int64, slot(int64_t(1)), 0x10250u, GY_ERROR_NotImplemented),
};

// Shared objects of a class that can be copied, for the object kinds.
struct Cell {
    // Has to stay the first member: the object functions receive the address of the Cell and pass
    // it on unchanged to the shared object functions, which expect the base there.
    GySharedObject base;
    // Lets the tests tell whether a clone took over the source's content and whether an object is
    // still alive after a release.
    int32_t value;
};
constexpr int32_t kCellType = 0x3420;
// Finds the class through the context on each call, so it works only once SetUp has registered
// kCell. It also serves as the type entry of the vtable below.
GyType* cellType(GyRuntimeContext* ctx) noexcept { return gy::getType(ctx, kCellType); }
// Sets the class's own field and then passes on the result of the base initialisation, so a
// failure there is reported as a failure to create the Cell.
bool cellInit(GyRuntimeContext* ctx, void* object) noexcept {
    static_cast<Cell*>(object)->value = 0;
    return gy::sharedObjectInit(ctx, object);
}
// Copies only the Cell's own field and leaves the base to sharedObjectCopyInit. The source's
// reference word must not be copied by hand, because the clone has to start with its own count.
bool cellCopy(GyRuntimeContext* ctx, void* object, const void* source) noexcept {
    static_cast<Cell*>(object)->value = static_cast<const Cell*>(source)->value;
    return gy::sharedObjectCopyInit(ctx, object, source);
}
// A Cell holds nothing that needs releasing, so the destroy function of the shared base is used
// directly.
const GyObjectVtable kCellVtable{gy::sharedObjectDestroy, cellType};
// The copy function is what makes the class cloneable: converting an Object to an Object succeeds
// for a Cell, while the plain class in PlainObjectsAreOwnedOutright is refused.
const GyClassLifecycle kCellLife{cellInit, cellCopy, nullptr};
const GyClassInfo kCellInfo{
    gy::instanceSize<Cell>, &kCellVtable, &kCellLife, {nullptr}, nullptr, nullptr};
// The base type named here has to match the GySharedObject at the start of Cell; the two can only
// change together.
const GyTypeDescriptorLong kCell =
    gy::concreteClass({.id = kCellType, .base = GY_TYPE_SharedObject, .info = &kCellInfo});

// A context with the printer types, the printer tests' two object classes and Cell.
class ValueConverterTest : public gytest::ContextTest {
protected:
    // The context comes from the base class, so its SetUp runs first. A failed ASSERT in here
    // keeps the test body from running.
    void SetUp() override {
        ContextTest::SetUp();
        // The descriptors have different types, so the list holds untyped addresses and
        // descriptorCore reads the type id from each.
        for (const void* d :
             {(const void*)&gy::kTextPrinterDescriptor, (const void*)&gy::kStringPrinterDescriptor,
              (const void*)&gy::kPrintableDescriptor, (const void*)&gytest::kPrintableThing,
              (const void*)&gytest::kPlainThing, (const void*)&kCell}) {
            ASSERT_TRUE(gy::registerType(ctx, d));
            // Looking each type up right after registering it proves that it can be found, and
            // also keeps whatever memory a first lookup may take out of the tests' own balance.
            ASSERT_NE(gy::getType(ctx, gy::descriptorCore(d)->typeId), nullptr);
        }
        // Read only after the registrations and lookups, so that what they allocate belongs to the
        // baseline and is not reported as a leak.
        base_ = gy::memoryCounters(ctx);
    }
    // Each test has to give back what it created, and many of them rely on this comparison instead
    // of checking a release themselves. It runs before the base TearDown because the counters are
    // read through the context.
    void TearDown() override {
        gy::MemoryCounters now = gy::memoryCounters(ctx);
        EXPECT_EQ(now.liveBlocks, base_.liveBlocks) << "blocks leaked in the context";
        EXPECT_EQ(now.bytesInUse, base_.bytesInUse) << "bytes leaked in the context";
        ContextTest::TearDown();
    }

    // Used for both kPrintableThingType and kPlainThingType, so the two classes have to agree on
    // where text lies. The caller owns the result and ends it with destroyObject or freeValue.
    void* newThing(int32_t type, const char* t) {
        auto* thing =
            static_cast<gytest::PrintableThing*>(gy::createObject(ctx, gy::getType(ctx, type)));
        // ASSERT_NE returns without a value and so cannot be used in a function that returns one.
        // The failure is recorded here, and callers that need the object test for null themselves.
        EXPECT_NE(thing, nullptr);
        if (thing) thing->text = t;
        return thing;
    }
    // The new Cell is not yet held by a reference; the tests take one with acquire or adopt before
    // they convert it.
    Cell* newCell(int32_t value) {
        auto* c = static_cast<Cell*>(gy::createObject(ctx, cellType(ctx)));
        EXPECT_NE(c, nullptr);
        if (c) c->value = value;
        return c;
    }
    // The strong count sits in the upper 16 bits of the reference word and the shift drops the
    // lower half: 0x00020000 reads as 2, and the largest count is 0xFFFF.
    uint32_t strongRefs(void* object) { return gy::referenceWordOf(ctx, object) >> 16; }

    // Prints one value into a fresh string printer and returns the text. An empty result can mean
    // that nothing was printed, which Printing expects for unknown kinds.
    std::string printed(uint32_t kind, const void* value) {
        GyTextPrinter* p = gy::createStringPrinter(ctx);
        EXPECT_NE(p, nullptr);
        if (!p) return {};
        gy::printValue(ctx, kind, value, p);
        // The buffer is read directly below, past the printer's own interface, so pending output
        // has to be flushed first.
        gy::printerFlush(ctx, p);
        const GyByteBuffer& b = reinterpret_cast<GyStringPrinter*>(p)->buffer;
        std::string out(reinterpret_cast<const char*>(b.data), b.length);
        // The buffer belongs to the printer, so the text is copied into out before the printer
        // goes.
        gy::destroyObject(ctx, p);
        return out;
    }

    // If the conversion fails, the result stays null and "(null)" is returned. That text is no
    // number, so a caller that reads it back fails too instead of passing by chance.
    std::string toText(uint32_t kind, Slot source) {
        char* result = nullptr;
        EXPECT_TRUE(gy::convertValue(ctx, kind, source.bytes, GY_KIND_String, &result));
        std::string out = result ? result : "(null)";
        // Takes the address of the pointer, as the payload of a text is the pointer itself. The
        // characters were copied to a std::string before this.
        gy::freeValue(ctx, GY_KIND_String, &result);
        return out;
    }

private:
    // Set at the end of SetUp and compared in TearDown.
    gy::MemoryCounters base_{};
};

TEST_F(ValueConverterTest, ConversionTable) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Without this, the code read after a row could stem from the refused row before it.
        gy::clearError(ctx);
        Slot target = sentinel();
        bool done = gy::convertValue(ctx, c.from, c.source.bytes, c.to, target.bytes);
        // Failure has a strict contract here: the call returns false, sets the listed code and
        // writes no byte of the target. Failed allocations follow another rule, tested in
        // FailedAllocationsLeaveANullTarget.
        if (c.error) {
            EXPECT_FALSE(done);
            EXPECT_EQ(gy::getError(ctx), c.error);
            // Refused pairs and texts that give no number leave the target as it was.
            EXPECT_EQ(std::memcmp(target.bytes, sentinel().bytes, sizeof target.bytes), 0);
            continue;
        }
        // Has to stop the test, because after a failed conversion the target may still hold the
        // sentinel, which the text branch would go on to use as a pointer.
        ASSERT_TRUE(done) << std::hex << gy::getError(ctx);
        if (c.to == GY_KIND_String) {
            char* result = as<char*>(target);
            ASSERT_NE(result, nullptr);
            EXPECT_STREQ(result, c.expectedText);
            // Always a new block, never the source's text.
            EXPECT_NE(static_cast<const void*>(result), as<const void*>(c.source));
            // The caller owns a converted text; if it were kept, TearDown would count the block as
            // leaked.
            gy::freeValue(ctx, GY_KIND_String, target.bytes);
            continue;
        }
        // The comparison is on bytes, not values, and covers just the target's width. For "300 to
        // u8" the first byte must be 0x2C and the other seven must still be 0xA5.
        const size_t width = widthOf(c.to);
        EXPECT_EQ(std::memcmp(target.bytes, c.expected.bytes, width), 0)
            << "got " << std::hex << as<uint64_t>(target);
        // Only the target's own width is written.
        for (size_t i = width; i < sizeof target.bytes; ++i) EXPECT_EQ(target.bytes[i], 0xA5);
    }
}

TEST_F(ValueConverterTest, TextsKeepOrShareAsTheirKindsSay) {
    const char* shared = kStatic;
    const char* result = nullptr;
    // A reference conversion hands the pointer over without copying the text, so the addresses are
    // compared and there is nothing to free.
    ASSERT_TRUE(gy::convertValue(ctx, GY_KIND_StringRef, &shared, GY_KIND_StringRef, &result));
    EXPECT_EQ(result, kStatic);

    // A null text stays null where no number is read from it.
    char* none = nullptr;
    // Starts as a non-null address that is never followed, so a null afterwards must have been
    // written by the conversion.
    char* copy = reinterpret_cast<char*>(1);
    ASSERT_TRUE(gy::convertValue(ctx, GY_KIND_String, &none, GY_KIND_String, &copy));
    EXPECT_EQ(copy, nullptr);
    // Freeing a text value that holds null has to work, since a successful conversion can produce
    // one.
    gy::freeValue(ctx, GY_KIND_String, &copy);

    // Null addresses are refused, not read.
    EXPECT_FALSE(gy::convertValue(ctx, GY_KIND_Int32, nullptr, GY_KIND_Int64, &copy));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument);
    int32_t value = 1;
    EXPECT_FALSE(gy::convertValue(ctx, GY_KIND_Int32, &value, GY_KIND_Int64, nullptr));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument);
}

TEST_F(ValueConverterTest, LargeUnsignedAndDoublesReadBackFromTheirText) {
    // A fixed seed with a generator whose sequence the standard defines gives the same values on
    // each run, so a failure can be repeated.
    std::mt19937_64 random(17);
    for (int i = 0; i < 2000; ++i) {
        // Setting the top bit keeps the values at 2^63 or above, where a path through a signed
        // 64-bit integer would print a minus sign or refuse the text.
        uint64_t value = (uint64_t{1} << 63) | random();
        // The two ends of that range are put in by hand, as random draws would hardly ever hit
        // them.
        if (i == 0) value = uint64_t{1} << 63;
        if (i == 1) value = UINT64_MAX;
        std::string t = toText(GY_KIND_UInt64, slot(value));
        const char* p = t.c_str();
        uint64_t back = 0;
        ASSERT_TRUE(gy::convertValue(ctx, GY_KIND_StringRef, &p, GY_KIND_UInt64, &back)) << t;
        ASSERT_EQ(back, value) << t;
    }
    // Values that strain shortest-text printing: the smallest subnormal, the largest double, the
    // smallest normal one negated, 1e23, which no double holds exactly, 2^53 + 1, which is already
    // rounded to 2^53 in the source, and a zero whose sign has to survive.
    const double special[] = {0.1, 1.0 / 3, 5e-324, DBL_MAX, -DBL_MIN, 1e23, 9007199254740993.0,
                              -0.0};
    for (int i = 0; i < 20000; ++i) {
        double value;
        if (i < int(std::size(special))) {
            value = special[i];
        } else {
            // Random bits, not random numbers, spread the values over the whole range of exponents
            // and both signs. Infinities and NaNs are skipped because this test is about numeric
            // text.
            uint64_t bits = random();
            std::memcpy(&value, &bits, sizeof value);
            if (!std::isfinite(value)) continue;
        }
        std::string t = toText(GY_KIND_Double, slot(value));
        const char* p = t.c_str();
        double back = 1;
        ASSERT_TRUE(gy::convertValue(ctx, GY_KIND_StringRef, &p, GY_KIND_Double, &back)) << t;
        // Compares bits because == would take 0.0 for -0.0.
        ASSERT_EQ(std::memcmp(&back, &value, sizeof value), 0) << t;
        // The longest form has a sign, 17 digits, a point and an exponent such as e-308: 1 + 17 +
        // 1 + 5 = 24 characters.
        EXPECT_LE(t.size(), 24u);
    }
    // Floats read back through their ten digits.
    for (int i = 0; i < 5000; ++i) {
        // Keeps the low 32 bits of the draw as a float's bit pattern. Nine significant digits are
        // enough to identify a float, so ten lose nothing.
        uint32_t bits = uint32_t(random());
        float value;
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value)) continue;
        std::string t = toText(GY_KIND_Float, slot(value));
        const char* p = t.c_str();
        float back = 1;
        ASSERT_TRUE(gy::convertValue(ctx, GY_KIND_StringRef, &p, GY_KIND_Float, &back)) << t;
        ASSERT_EQ(back, value) << t;
    }
}

TEST_F(ValueConverterTest, Comparisons) {
    struct Compare {
        const char* name;
        uint32_t kind;
        Slot a, b;
        // Checked exactly, so a comparison has to return -1, 0 or 1 and not merely a number with
        // the right sign.
        int32_t expected;
    };
    // Several rows rule out shortcuts. INT32_MAX minus -1 overflows, so the result cannot come
    // from a 32-bit subtraction. The byte 0xFF is 255 and follows 'a', though as a signed char it
    // would be -1. The literal 1.0000001f is the float next to 1 and counts as equal; 1.000001f
    // lies eight steps away and does not. Infinity minus infinity is NaN, so equal infinities need
    // their own answer. A NaN gives -1 on either side, so swapping the operands does not flip the
    // sign.
    const Compare cases[] = {
        {"i32 max and -1", GY_KIND_Int32, slot(INT32_MAX), slot(int32_t(-1)), 1},
        {"u64 max and 0", GY_KIND_UInt64, slot(UINT64_MAX), slot(uint64_t(0)), 1},
        {"i64 min and max", GY_KIND_Int64, slot(INT64_MIN), slot(INT64_MAX), -1},
        {"i8 -1 and 1", GY_KIND_Int8, slot(int8_t(-1)), slot(int8_t(1)), -1},
        {"u8 255 and 1", GY_KIND_UInt8, slot(uint8_t(255)), slot(uint8_t(1)), 1},
        {"u16 equal", GY_KIND_UInt16, slot(uint16_t(7)), slot(uint16_t(7)), 0},
        {"float within tolerance", GY_KIND_Float, slot(1.0f), slot(1.0000001f), 0},
        {"float beyond tolerance", GY_KIND_Float, slot(1.0f), slot(1.000001f), -1},
        {"float near zero", GY_KIND_Float, slot(0.0f), slot(1e-7f), 0},
        {"double beyond tolerance", GY_KIND_Double, slot(1.0), slot(1.000001), -1},
        {"double within tolerance", GY_KIND_Double, slot(1.0), slot(1.0 + 0x1p-52), 0},
        {"double near zero", GY_KIND_Double, slot(1e-300), slot(0.0), 0},
        {"double large", GY_KIND_Double, slot(2e300), slot(1e300), 1},
        {"infinities", GY_KIND_Double, slot(kInf), slot(kInf), 0},
        {"infinity and max", GY_KIND_Double, slot(kInf), slot(DBL_MAX), 1},
        {"max and infinity", GY_KIND_Float, slot(FLT_MAX), slot(float(kInf)), -1},
        {"NaN first", GY_KIND_Double, slot(kNaN), slot(1.0), -1},
        {"NaN second", GY_KIND_Double, slot(1.0), slot(kNaN), -1},
        {"texts", GY_KIND_String, text("a"), text("b"), -1},
        {"texts equal", GY_KIND_StringRef, text("abc"), text("abc"), 0},
        {"unsigned bytes", GY_KIND_String, text("\xFF"), text("a"), 1},
        {"null text first", GY_KIND_String, text(nullptr), text(""), -1},
        {"null texts", GY_KIND_StringRef, text(nullptr), text(nullptr), 0},
        {"booleans by truth", GY_KIND_Boolean, slot(uint8_t(2)), slot(uint8_t(1)), 0},
        {"false before true", GY_KIND_Boolean, slot(uint8_t(0)), slot(uint8_t(9)), -1},
        {"characters", GY_KIND_Char, slot(uint8_t(200)), slot(uint8_t(100)), 1},
        {"same object", GY_KIND_Object, text(kStatic), text(kStatic), 0},
        {"none", GY_KIND_None, slot(1), slot(2), 0},
        {"unknown", 0x77u, slot(1), slot(2), 0},
    };
    for (const Compare& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gy::compareValues(ctx, c.kind, c.a.bytes, c.b.bytes), c.expected);
    }
    // Kinds without a comparable value give 0 before either address is read, so null addresses are
    // allowed for them.
    EXPECT_EQ(gy::compareValues(ctx, GY_KIND_None, nullptr, nullptr), 0);
    EXPECT_EQ(gy::compareValues(ctx, 0x77u, nullptr, nullptr), 0);
}

TEST_F(ValueConverterTest, Printing) {
    // Created before the table because a row stores its address. Printing does not take the object
    // over, so it is destroyed at the end of the test.
    void* thing = newThing(gytest::kPrintableThingType, "thing");
    ASSERT_NE(thing, nullptr);
    struct Print {
        uint32_t kind;
        Slot value;
        const char* expected;
    };
    // Texts are printed quoted and escaped, characters bare: the three characters a, newline, b
    // become six with the quotes and the backslash. A null text prints as null without quotes,
    // which sets it apart from the text "null". An unknown kind prints nothing.
    const Print cases[] = {
        {GY_KIND_None, {}, "null"},
        {GY_KIND_Int8, slot(int8_t(-5)), "-5"},
        {GY_KIND_Int16, slot(int16_t(-32768)), "-32768"},
        {GY_KIND_Int32, slot(INT32_MIN), "-2147483648"},
        {GY_KIND_Int64, slot(INT64_MIN), "-9223372036854775808"},
        {GY_KIND_UInt8, slot(uint8_t(255)), "255"},
        {GY_KIND_UInt16, slot(uint16_t(65535)), "65535"},
        {GY_KIND_UInt32, slot(UINT32_MAX), "4294967295"},
        {GY_KIND_UInt64, slot(UINT64_MAX), "18446744073709551615"},
        {GY_KIND_Float, slot(1.5f), "1.5"},
        {GY_KIND_Double, slot(0.1), "0.1"},
        {GY_KIND_Boolean, slot(uint8_t(3)), "true"},
        {GY_KIND_Boolean, slot(uint8_t(0)), "false"},
        {GY_KIND_Char, slot(uint8_t('x')), "x"},
        {GY_KIND_String, text("a\nb"), "\"a\\nb\""},
        {GY_KIND_StringRef, text("q\""), "\"q\\\"\""},
        {GY_KIND_StringRef, text(nullptr), "null"},
        {GY_KIND_Object, slot(static_cast<void*>(nullptr)), "null"},
        {GY_KIND_ObjectRef, slot(thing), "thing"},
        {0x10250u, slot(int64_t(1)), ""},
    };
    for (const Print& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(printed(c.kind, c.value.bytes), c.expected);
    }
    // The zero expected below has to show that printing an unknown kind, even from a null address,
    // sets no error; an older code would spoil that.
    gy::clearError(ctx);
    EXPECT_EQ(printed(0x10250u, nullptr), "");
    EXPECT_EQ(gy::getError(ctx), 0u);
    gy::destroyObject(ctx, thing);
}

TEST_F(ValueConverterTest, AnObjectValueNeverDestroysWhatOthersHold) {
    Cell* cell = newCell(5);
    ASSERT_NE(cell, nullptr);
    // Brings the strong count to 1. The conversion below raises it to 2, and freeing the owned
    // value takes it back to 1, held by ref.
    void* ref = gy::acquire(ctx, cell);
    ASSERT_EQ(ref, cell);

    // A reference made an owned value shares the object with one more strong reference.
    void* owned = nullptr;
    ASSERT_TRUE(gy::convertValue(ctx, GY_KIND_ObjectRef, &ref, GY_KIND_Object, &owned));
    EXPECT_EQ(owned, cell);
    EXPECT_EQ(strongRefs(cell), 2u);
    gy::freeValue(ctx, GY_KIND_Object, &owned);
    EXPECT_EQ(strongRefs(cell), 1u);
    // Reading the field shows that freeing the owned value dropped a reference and did not destroy
    // the object.
    EXPECT_EQ(cell->value, 5);

    // A clone is a new object that carries the value's own reference.
    void* clone = nullptr;
    // The payload is the same pointer as before; only the source kind differs. ObjectRef to Object
    // shares the object, Object to Object clones it.
    ASSERT_TRUE(gy::convertValue(ctx, GY_KIND_Object, &ref, GY_KIND_Object, &clone));
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, cell);
    EXPECT_EQ(static_cast<Cell*>(clone)->value, 5);
    EXPECT_EQ(strongRefs(clone), 1u);
    gy::freeValue(ctx, GY_KIND_Object, &clone); // destroys the clone: the fixture sees no leak

    // A full strong count: no reference, a null target and LimitReached.
    const uint32_t word = cell->base.referenceWord;
    // Sets the strong count to 0xFFFF, the most 16 bits can hold. Adding one more reference,
    // 0x10000, would wrap the whole word to 0.
    cell->base.referenceWord = 0xFFFF0000u;
    // A plain address that holds no reference. It makes the target non-null, so the null expected
    // below has to come from the failed conversion, and overwriting it loses nothing.
    owned = cell;
    EXPECT_FALSE(gy::convertValue(ctx, GY_KIND_ObjectRef, &ref, GY_KIND_Object, &owned));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_LimitReached);
    EXPECT_EQ(owned, nullptr);
    // Must come before ref is released: from a count of 65535 one release would leave 65534, and
    // the Cell would never be destroyed.
    cell->base.referenceWord = word;

    // Null objects stay null and release nothing.
    void* none = nullptr;
    // Again a non-null start, to prove that converting a null reference writes the target.
    owned = cell;
    ASSERT_TRUE(gy::convertValue(ctx, GY_KIND_ObjectRef, &none, GY_KIND_Object, &owned));
    EXPECT_EQ(owned, nullptr);
    gy::freeValue(ctx, GY_KIND_Object, &owned);
    gy::freeValue(ctx, GY_KIND_ObjectRef, &none);

    // The last reference goes with the reference value.
    gy::freeValue(ctx, GY_KIND_ObjectRef, &ref);
}

TEST_F(ValueConverterTest, PlainObjectsAreOwnedOutright) {
    // A plain object in an owned value is destroyed with it.
    void* thing = newThing(gytest::kPlainThingType, "plain");
    ASSERT_NE(thing, nullptr);
    // There is no reference count to consult here, so freeing the value ends the object; the leak
    // check in TearDown confirms it.
    gy::freeValue(ctx, GY_KIND_Object, &thing);

    // A class that can neither copy nor serialize: no clone, a null target.
    void* source = newThing(gytest::kPlainThingType, "plain");
    // The target starts as the source's own address, so a converter that merely left it alone
    // would fail the null check.
    void* clone = source;
    EXPECT_FALSE(gy::convertValue(ctx, GY_KIND_Object, &source, GY_KIND_Object, &clone));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_NotImplemented);
    EXPECT_EQ(clone, nullptr);
    // A refused clone leaves the source with its owner, who still has to free it.
    gy::freeValue(ctx, GY_KIND_Object, &source);

    // Kinds that own nothing release nothing.
    int64_t number = 7;
    gy::freeValue(ctx, GY_KIND_Int64, &number);
    // Read as a pointer the number would be 7, so a release that tried to free a StringRef would
    // go wrong here.
    gy::freeValue(ctx, GY_KIND_StringRef, &number);
    gy::freeValue(ctx, 0x77u, &number);
    // A null address is accepted even for a kind that owns its value.
    gy::freeValue(ctx, GY_KIND_String, nullptr);
    EXPECT_EQ(number, 7);
}

TEST_F(ValueConverterTest, FailedAllocationsLeaveANullTarget) {
    struct Op {
        const char* name;
        uint32_t from;
        Slot source;
        uint32_t to;
    };
    Cell* cell = newCell(3);
    ASSERT_NE(cell, nullptr);
    // The Cell is held through owned for the whole sweep, so each clone attempt starts from the
    // same live source; the last line of the test releases it.
    void* owned = gy::adopt(ctx, cell);
    // Each of these conversions has to allocate its result, even the one for the short text of a
    // boolean.
    const Op ops[] = {
        {"integer text", GY_KIND_Int64, slot(INT64_MIN), GY_KIND_String},
        {"double text", GY_KIND_Double, slot(0.1), GY_KIND_String},
        {"boolean text", GY_KIND_Boolean, slot(uint8_t(1)), GY_KIND_String},
        {"text copy", GY_KIND_StringRef, text("copy me"), GY_KIND_String},
        {"clone", GY_KIND_Object, slot(owned), GY_KIND_Object},
    };
    for (const Op& op : ops) {
        SCOPED_TRACE(op.name);
        // Makes a later allocation fail on each pass until the conversion gets through. An
        // operation with two allocations would fail at n = 1 and n = 2 and succeed at n = 3, so
        // each point of failure is visited once.
        for (long n = 1;; ++n) {
            // Ends the sweep if a conversion never succeeds, which would otherwise loop forever.
            ASSERT_LT(n, 100);
            gy::MemoryCounters before = gy::memoryCounters(ctx);
            gy::clearError(ctx);
            Slot target = sentinel();
            TestAllocator::failAt(n);
            bool done = gy::convertValue(ctx, op.from, op.source.bytes, op.to, target.bytes);
            // Switched off straight after the call, so the injected failure can hit only the
            // conversion and not the checks or the release that follow.
            TestAllocator::failAt(0);
            if (done) {
                EXPECT_NE(as<void*>(target), nullptr);
                gy::freeValue(ctx, op.to, target.bytes);
                break;
            }
            EXPECT_EQ(gy::getError(ctx), GY_ERROR_OutOfMemory);
            // Unlike a refused pair, which leaves the sentinel, a conversion that runs out of
            // memory stores null. The caller can then pass the target to freeValue without knowing
            // how far the conversion got.
            EXPECT_EQ(as<void*>(target), nullptr);
            gy::MemoryCounters after = gy::memoryCounters(ctx);
            // Compared on each failing pass, so a block left behind by a half-done conversion is
            // tied to the allocation that failed.
            EXPECT_EQ(after.liveBlocks, before.liveBlocks);
        }
    }
    gy::freeValue(ctx, GY_KIND_Object, &owned);
}

TEST_F(ValueConverterTest, TheTableIsTheInterface) {
    // SetUp does not register the converter's own interface, so this test does it and undoes it at
    // the end, before TearDown compares the counters.
    ASSERT_TRUE(gy::registerType(ctx, &gy::kValueConverterDescriptor));
    GyType* type = gy::getType(ctx, GY_INTERFACEID_ValueConverter);
    ASSERT_NE(type, nullptr);
    const auto* api = static_cast<const GyValueConverterApi*>(gy::handleTable(type));
    // The handle has to lead to the very table the runtime defines, not to a copy, hence the
    // comparison of addresses.
    ASSERT_EQ(api, &gy::kValueConverter);
    int32_t value = 300;
    uint8_t small = 0;
    // A call through the table gives the same result as the direct one: 300 is 0x12C, and its low
    // byte is 44.
    EXPECT_TRUE(api->convertValue(ctx, GY_KIND_Int32, &value, GY_KIND_UInt8, &small));
    EXPECT_EQ(small, 44);
    EXPECT_EQ(api->compareValues(ctx, GY_KIND_Int32, &value, &value), 0);
    gy::unregisterType(ctx, &gy::kValueConverterDescriptor);
}

} // namespace

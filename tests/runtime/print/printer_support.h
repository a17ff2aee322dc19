// Shared by the printer tests: a context with the printer types registered, a sink that fails
// after a given number of bytes and counts its flushes, and a Printable test class.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "glyphora/gy_printer.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/print/text_printer.h"
#include "runtime/text/byte_buffer.h"
#include "tests/support/context_fixture.h"

namespace gytest {

// An output stream over a std::string that refuses every write beyond `capacity` bytes (with
// EndOfData, storing nothing of that write) and counts the flushes it is asked for.
struct TestSink {
    GyOutputStream base;
    std::string data;
    size_t capacity = SIZE_MAX;
    int flushes = 0;
    bool failFlush = false;
};

inline TestSink* sinkOf(GyOutputStream* out) { return reinterpret_cast<TestSink*>(out); }

inline bool testSinkWrite(GyRuntimeContext* ctx, GyOutputStream* out, const void* buffer,
                          uint32_t itemSize, uint32_t count) noexcept {
    TestSink* s = sinkOf(out);
    size_t n = size_t(itemSize) * count;
    if (s->data.size() + n > s->capacity) {
        gy::setError(ctx, GY_ERROR_EndOfData);
        return false;
    }
    s->data.append(static_cast<const char*>(buffer), n);
    return true;
}

inline const GyOutputStreamVtable kTestSinkVtable{
    .destroy = [](GyRuntimeContext*, void*) noexcept {},
    .getType = [](GyRuntimeContext*) noexcept -> GyType* { return nullptr; },
    .parent = [](GyRuntimeContext*, GyOutputStream*) noexcept -> GyOutputStream* {
        return nullptr;
    },
    .writeByte = [](GyRuntimeContext* ctx, GyOutputStream* out,
                    uint8_t byte) noexcept { return testSinkWrite(ctx, out, &byte, 1, 1); },
    .write = testSinkWrite,
    .paddingTo = [](GyRuntimeContext*, GyOutputStream*, uint32_t) noexcept -> uint32_t {
        return 0;
    },
    .fill = [](GyRuntimeContext*, GyOutputStream*, uint32_t, uint32_t) noexcept { return false; },
    .flush =
        [](GyRuntimeContext*, GyOutputStream* out) noexcept {
            ++sinkOf(out)->flushes;
            return !sinkOf(out)->failFlush;
        },
    .bytesWritten = [](GyRuntimeContext*, GyOutputStream* out) noexcept -> uint32_t {
        return uint32_t(sinkOf(out)->data.size());
    },
};

inline void initTestSink(TestSink* sink, size_t capacity = SIZE_MAX) {
    sink->base.vtable = &kTestSinkVtable;
    sink->capacity = capacity;
}

// A shared object that prints itself: its text is `text` (with the printer's own rules), or
// `first`, a line feed and `second` with one more level of indentation in between.
struct PrintableThing {
    GySharedObject base;
    const char* text;
};
constexpr int32_t kPrintableThingType = 0x3410;
constexpr int32_t kPlainThingType = 0x3411;

inline GyType* printableThingType(GyRuntimeContext* ctx) noexcept {
    return gy::getType(ctx, kPrintableThingType);
}
inline GyType* plainThingType(GyRuntimeContext* ctx) noexcept {
    return gy::getType(ctx, kPlainThingType);
}
inline uint32_t thingSize(GyRuntimeContext*) noexcept { return sizeof(PrintableThing); }
inline bool thingInit(GyRuntimeContext* ctx, void* object) noexcept {
    static_cast<PrintableThing*>(object)->text = "";
    return gy::objectInit(ctx, object);
}
inline void printThing(GyRuntimeContext* ctx, void* object, GyTextPrinter* printer) noexcept {
    gy::printerWriteText(ctx, printer, static_cast<PrintableThing*>(object)->text, -1);
}
inline const GyPrintableApi kThingPrintable{printThing};
inline const void* thingQuery(GyRuntimeContext*, int32_t id) noexcept {
    return id == GY_INTERFACEID_Printable ? &kThingPrintable : nullptr;
}
inline const GyObjectVtable kPrintableThingVtable{gy::objectDestroy, printableThingType};
inline const GyObjectVtable kPlainThingVtable{gy::objectDestroy, plainThingType};
inline const GyClassLifecycle kThingLife{thingInit, nullptr, nullptr};
inline const GyClassInfo kPrintableThingInfo{
    thingSize, &kPrintableThingVtable, &kThingLife, {thingQuery}, nullptr, nullptr};
inline const GyClassInfo kPlainThingInfo{
    thingSize, &kPlainThingVtable, &kThingLife, {nullptr}, nullptr, nullptr};
inline const GyTypeDescriptorLong kPrintableThing{{GY_DESCRIPTOR_HEADER_TAG, 0},
                                                  {GY_CATEGORY_ConcreteClass, kPrintableThingType,
                                                   GY_TYPE_Object, -1, &kPrintableThingInfo,
                                                   nullptr, nullptr, GY_VERSION(1, 0, 0), nullptr}};
inline const GyTypeDescriptorLong kPlainThing{{GY_DESCRIPTOR_HEADER_TAG, 0},
                                              {GY_CATEGORY_ConcreteClass, kPlainThingType,
                                               GY_TYPE_Object, -1, &kPlainThingInfo, nullptr,
                                               nullptr, GY_VERSION(1, 0, 0), nullptr}};

// A runtime context with the printer types and the two test classes registered (an engine
// context registers the printer types itself).
class PrinterTest : public ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        for (const void* d :
             {(const void*)&gy::kTextPrinterDescriptor, (const void*)&gy::kStringPrinterDescriptor,
              (const void*)&gy::kPrintableDescriptor, (const void*)&kPrintableThing,
              (const void*)&kPlainThing})
            ASSERT_TRUE(gy::registerType(ctx, d));
        base_ = gy::memoryCounters(ctx);
    }
    void TearDown() override {
        auto now = gy::memoryCounters(ctx);
        EXPECT_EQ(now.liveBlocks, base_.liveBlocks) << "blocks leaked in the context";
        EXPECT_EQ(now.bytesInUse, base_.bytesInUse) << "bytes leaked in the context";
        ContextTest::TearDown();
    }

    // A printer over a sink the test owns (the internal sink form).
    GyTextPrinter* sinkPrinter(uint32_t kind, void* sink, const GyCharsetCodec* codec = nullptr,
                               uint32_t newline = GY_NEWLINE_LF, bool flushAfter = false) {
        GyTextPrinterSinkArgs args{kind, sink, codec, newline, uint8_t(flushAfter), 0};
        return static_cast<GyTextPrinter*>(gy::createObjectWithArgs(
            ctx, gy::getType(ctx, GY_TYPEID_TextPrinter), &args, sizeof args));
    }

    // What a fresh StringPrinter collects from one formatted print.
    std::string format(const char* fmt, ...) {
        GyTextPrinter* p = gy::createStringPrinter(ctx);
        EXPECT_NE(p, nullptr);
        if (!p) return {};
        va_list args;
        va_start(args, fmt);
        gy::formatText(ctx, p, fmt, args);
        va_end(args);
        std::string out = collected(p);
        gy::destroyObject(ctx, p);
        return out;
    }

    static std::string collected(GyTextPrinter* p) {
        const GyByteBuffer& b = reinterpret_cast<GyStringPrinter*>(p)->buffer;
        return b.length ? std::string(reinterpret_cast<const char*>(b.data), b.length)
                        : std::string();
    }

    PrintableThing* newThing(int32_t type, const char* text) {
        auto* t = static_cast<PrintableThing*>(gy::createObject(ctx, gy::getType(ctx, type)));
        EXPECT_NE(t, nullptr);
        if (t) t->text = text;
        return t;
    }

private:
    gy::MemoryCounters base_{};
};

} // namespace gytest

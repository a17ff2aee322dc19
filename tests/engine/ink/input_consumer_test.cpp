// Input consumers through a test subclass: the input state as content arrives and is
// cleared, incremental sending, the transform modes, attaching through chains of consumers
// (providers, refusals, cycles, upstream re-attaching), clearing itself, and failures that
// change nothing.
#include <gtest/gtest.h>

#include <string>

#include "engine/ink/input.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/shared_object.h"
#include "tests/engine/ink/ink_inputs_support.h"

using gytest::Probe;
using gytest::TestConsumer;

namespace {

class InputConsumerTest : public gytest::InkInputsTest {
protected:
    TestConsumer* consumer(int32_t inputTypeId = 0) {
        auto* c = static_cast<TestConsumer*>(make(gytest::kTestConsumerType));
        if (c) c->inputTypeId = inputTypeId;
        return c;
    }
    const GyInputConsumerMethods* m() {
        return static_cast<const GyInputConsumerMethods*>(methods(GY_TYPE_InputConsumer));
    }
    const GyInputConsumerTable* t(void* c) {
        return table<GyInputConsumerTable>(c, GY_TYPE_InputConsumerApi);
    }
    bool attach(TestConsumer* c, void* input) { return t(c)->attach(ctx, c, input); }
    GyInputConsumer* base(TestConsumer* c) { return &c->base; }
    std::string r(void* in) {
        std::string all = gytest::render(ctx, in);
        return all.substr(0, all.find(" first"));
    }
    void strokeFlat(void* ink, float x, float y) {
        ASSERT_TRUE(flat<float>(ink)->addStroke(ctx, ink, &x, 4, &y, 4, 1));
    }
    void strokeUnits(void* in, std::vector<float> xy) {
        ASSERT_TRUE(structured<float>(in)->addStroke(ctx, in, xy.data(), 8, xy.data() + 1, 8,
                                                     uint32_t(xy.size() / 2)));
    }
    // (more, continuing) as inputState answers them.
    std::pair<bool, bool> state(TestConsumer* c) {
        bool more = false, continuing = false;
        EXPECT_TRUE(m()->inputState(ctx, base(c), &more, &continuing)) << std::hex << error();
        return {more, continuing};
    }
    uint32_t changeCount(void* input) { return static_cast<gy::InputObject*>(input)->changeCount; }
};

using State = std::pair<bool, bool>;

TEST_F(InputConsumerTest, NothingAttached) {
    TestConsumer* c = consumer();
    bool more = false, continuing = false;
    EXPECT_FALSE(m()->inputState(ctx, base(c), &more, &continuing));
    EXPECT_EQ(error(), GY_ERROR_InputNotAttached);
    EXPECT_TRUE(more && continuing);
    EXPECT_FALSE(m()->update(ctx, base(c), true));
    EXPECT_EQ(error(), GY_ERROR_InputNotAttached);
    EXPECT_FALSE(m()->setSink(ctx, base(c), make(GY_TYPE_FloatInk)));
    EXPECT_EQ(error(), GY_ERROR_InputNotAttached);
    EXPECT_FALSE(t(c)->clear(ctx, c, true));
    EXPECT_EQ(error(), GY_ERROR_InvalidState);
    EXPECT_EQ(t(c)->attachedInput(ctx, c), nullptr);
}

TEST_F(InputConsumerTest, IncrementalSendingAndTheInputState) {
    void* ink = make(GY_TYPE_FloatInk);
    for (float v : {1.0f, 2.0f, 3.0f}) strokeFlat(ink, v, v);
    TestConsumer* c = consumer();
    void* sink = make(GY_TYPE_FloatInk);
    ASSERT_TRUE(attach(c, ink));
    EXPECT_EQ(t(c)->attachedInput(ctx, c), ink);
    ASSERT_TRUE(m()->setSink(ctx, base(c), sink));
    EXPECT_EQ(state(c), State(true, false));
    // Translation to the first point, the initial mode.
    ASSERT_TRUE(m()->update(ctx, base(c), false));
    EXPECT_EQ(r(sink), "flat { S(0,0) S(1,1) S(2,2)}");
    EXPECT_EQ(state(c), State(false, true));
    strokeFlat(ink, 4, 4);
    EXPECT_EQ(state(c), State(true, true));
    ASSERT_TRUE(m()->update(ctx, base(c), false));
    EXPECT_EQ(r(sink), "flat { S(0,0) S(1,1) S(2,2) S(3,3)}");
    EXPECT_EQ(state(c), State(false, true));

    // Cleared and refilled: everything again, into a cleared sink.
    uint32_t sinkClears = changeCount(sink);
    ASSERT_TRUE(flat<float>(ink)->clear(ctx, ink, false));
    strokeFlat(ink, 10, 20);
    EXPECT_EQ(state(c), State(true, false));
    ASSERT_TRUE(m()->update(ctx, base(c), false));
    EXPECT_EQ(changeCount(sink), sinkClears + 1);
    EXPECT_EQ(r(sink), "flat { S(0,0)}");
    ASSERT_TRUE(flat<float>(ink)->clear(ctx, ink, false));
    EXPECT_EQ(state(c), State(false, false)); // cleared and empty: nothing more
}

TEST_F(InputConsumerTest, AClearOfTheInputClearsTheSinkWithoutKeepingMemory) {
    void* ink = make(GY_TYPE_FloatInk);
    strokeFlat(ink, 1, 1);
    TestConsumer* c = consumer();
    auto* probe = static_cast<Probe*>(make(gytest::kProbeType));
    ASSERT_TRUE(attach(c, ink));
    ASSERT_TRUE(m()->setSink(ctx, base(c), probe));
    ASSERT_TRUE(m()->prepare(ctx, base(c), false));
    EXPECT_EQ(probe->clears, 0u);
    ASSERT_TRUE(flat<float>(ink)->clear(ctx, ink, true));
    ASSERT_TRUE(m()->prepare(ctx, base(c), false));
    EXPECT_EQ(probe->clears, 1u);
    EXPECT_FALSE(probe->lastKeepMemory);
    // The consumer's own clear passes keepMemory on.
    ASSERT_TRUE(t(c)->clear(ctx, c, true));
    EXPECT_EQ(probe->clears, 2u);
    EXPECT_TRUE(probe->lastKeepMemory);
    // Clearing itself, the consumer never touches the sink.
    m()->setClearsItself(ctx, base(c), true);
    ASSERT_TRUE(t(c)->clear(ctx, c, false));
    ASSERT_TRUE(flat<float>(ink)->clear(ctx, ink, true));
    ASSERT_TRUE(m()->prepare(ctx, base(c), false));
    EXPECT_EQ(probe->clears, 2u);
    EXPECT_EQ(c->ownClears, 2u);
    EXPECT_FALSE(c->lastKeepMemory);
    // A sink without InputApi is refused.
    EXPECT_FALSE(m()->setSink(ctx, base(c), make(GY_TYPE_WeightedCharacterList)));
    EXPECT_EQ(error(), GY_ERROR_InvalidObjectType);
    EXPECT_EQ(base(c)->sink, probe);
}

TEST_F(InputConsumerTest, TransformModes) {
    void* moved = make(GY_TYPE_FloatStructuredInput);
    strokeUnits(moved, {100, 200, 110, 210});
    TestConsumer* translate = consumer();
    void* sink = make(GY_TYPE_FloatStructuredInput);
    ASSERT_TRUE(attach(translate, moved));
    ASSERT_TRUE(m()->setSink(ctx, base(translate), sink));
    ASSERT_TRUE(m()->update(ctx, base(translate), true));
    EXPECT_EQ(r(sink), "units default{ S(0,0)(10,10)} open");

    void* quanta = make(GY_TYPE_FloatStructuredInput);
    strokeUnits(quanta, {0, 0, 0.5f, 1, 10, 2.5f});
    TestConsumer* normalize = consumer();
    base(normalize)->transformMode = GY_CONSUMER_TRANSFORM_Normalize;
    void* sink2 = make(GY_TYPE_FloatStructuredInput);
    ASSERT_TRUE(attach(normalize, quanta));
    ASSERT_TRUE(m()->setSink(ctx, base(normalize), sink2));
    ASSERT_TRUE(m()->update(ctx, base(normalize), true));
    EXPECT_EQ(r(sink2), "units default{ S(0,0)(1,2)(20,5)} open");
    // The transform is taken once, at the start: later points go through the same one.
    strokeUnits(quanta, {20, 20});
    ASSERT_TRUE(m()->update(ctx, base(normalize), true));
    EXPECT_EQ(r(sink2), "units default{ S(0,0)(1,2)(20,5) S(40,40)} open");

    // Any other mode leaves the transform alone.
    TestConsumer* none = consumer();
    base(none)->transformMode = 0;
    void* sink3 = make(GY_TYPE_FloatStructuredInput);
    ASSERT_TRUE(attach(none, moved));
    ASSERT_TRUE(m()->setSink(ctx, base(none), sink3));
    auto* g = &static_cast<gy::InputObject*>(moved)->geometry;
    g->scale = 1;
    g->offsetX = g->offsetY = 0;
    ASSERT_TRUE(m()->update(ctx, base(none), true));
    EXPECT_EQ(r(sink3), "units default{ S(100,200)(110,210)} open");
}

TEST_F(InputConsumerTest, StructuredInputsInSteps) {
    void* in = make(GY_TYPE_FloatStructuredInput);
    const auto* s = structured<float>(in);
    TestConsumer* c = consumer();
    auto* probe = static_cast<Probe*>(make(gytest::kProbeType));
    void* sink = make(GY_TYPE_FloatStructuredInput);
    ASSERT_TRUE(attach(c, in));
    ASSERT_TRUE(m()->setSink(ctx, base(c), sink));
    EXPECT_EQ(state(c), State(false, false));
    ASSERT_TRUE(s->setUnitMode(ctx, in, 2));
    ASSERT_TRUE(s->beginUnit(ctx, in, GY_UNIT_Word));
    EXPECT_EQ(state(c), State(true, false)); // the word is to be begun
    ASSERT_TRUE(m()->update(ctx, base(c), false));
    EXPECT_EQ(state(c), State(false, true));
    ASSERT_TRUE(m()->update(ctx, base(c), false)); // neither the mode nor the word again
    strokeUnits(in, {5, 5});
    EXPECT_EQ(state(c), State(true, true));
    ASSERT_TRUE(m()->update(ctx, base(c), false));
    ASSERT_TRUE(s->endUnit(ctx, in, GY_UNIT_Word));
    EXPECT_EQ(state(c), State(true, true)); // the word's end is to be sent
    ASSERT_TRUE(m()->update(ctx, base(c), false));
    EXPECT_EQ(state(c), State(false, true));
    // The transform was taken when the empty word was begun, before the first point existed.
    EXPECT_EQ(r(sink), "units mode 2 word{ S(5,5)}");

    // The content report, and sending without it (a new sink starts from the beginning).
    ASSERT_TRUE(m()->setSink(ctx, base(c), probe));
    ASSERT_TRUE(m()->reportContent(ctx, base(c)));
    ASSERT_EQ(probe->flagCount, 1u);
    EXPECT_EQ(probe->flags[0], 0x24u);
    void* second = make(GY_TYPE_FloatStructuredInput);
    ASSERT_TRUE(m()->setSink(ctx, base(c), second));
    ASSERT_TRUE(s->beginUnit(ctx, in, GY_UNIT_Text));
    ASSERT_TRUE(m()->sendNewContent(ctx, base(c)));
    EXPECT_EQ(probe->flagCount, 1u);
    EXPECT_EQ(r(second), "units mode 2 word{ S(5,5)} text{} open");
}

TEST_F(InputConsumerTest, ChainsAndProviders) {
    void* ink = make(GY_TYPE_FloatInk);
    strokeFlat(ink, 1, 2);
    TestConsumer* upstream = consumer(GY_TYPE_FloatStructuredInput);
    ASSERT_TRUE(attach(upstream, ink));
    // Working on the same type of data, or a base of it: the upstream consumer provides.
    TestConsumer* provided = consumer(GY_TYPE_StructuredInput);
    void* sink = make(GY_TYPE_FloatInk);
    base(provided)->sink = sink;
    ASSERT_TRUE(attach(provided, upstream));
    EXPECT_EQ(base(provided)->provider, upstream);
    EXPECT_EQ(base(provided)->inkInput, nullptr);
    EXPECT_EQ(base(provided)->sink, nullptr);
    EXPECT_FALSE(m()->update(ctx, base(provided), false));
    EXPECT_EQ(error(), GY_ERROR_NotImplemented);
    // Another type of data: the walk goes on to the ink input behind the chain.
    TestConsumer* through = consumer(GY_TYPE_FloatInk);
    ASSERT_TRUE(attach(through, upstream));
    EXPECT_EQ(base(through)->inkInput, ink);
    EXPECT_EQ(base(through)->provider, nullptr);
    ASSERT_TRUE(m()->setSink(ctx, base(through), sink));
    ASSERT_TRUE(m()->update(ctx, base(through), false));
    EXPECT_EQ(r(sink), "flat { S(0,0)}");

    // A chain ending without an input, an input the consumer refuses, an object that is no
    // input: refused, and the earlier attachment stands.
    EXPECT_EQ(t(through)->inputType(ctx, through), gy::getType(ctx, GY_TYPE_FloatInk));
    EXPECT_EQ(t(through)->sink(ctx, through), sink);
    TestConsumer* idle = consumer(GY_TYPE_IntInk);
    EXPECT_FALSE(attach(through, idle));
    EXPECT_EQ(error(), GY_ERROR_InvalidObjectType);
    through->accepts = false;
    EXPECT_FALSE(attach(through, make(GY_TYPE_FloatInk)));
    EXPECT_EQ(error(), GY_ERROR_InvalidObjectType);
    through->accepts = true;
    EXPECT_FALSE(attach(through, make(gytest::kProbeType)));
    EXPECT_EQ(error(), GY_ERROR_InvalidObjectType);
    EXPECT_EQ(t(through)->attachedInput(ctx, through), upstream);
    EXPECT_EQ(base(through)->inkInput, ink);
    EXPECT_EQ(r(sink), "flat { S(0,0)}") << "a refused attach cleared the sink";

    // Detaching.
    ASSERT_TRUE(attach(through, nullptr));
    EXPECT_EQ(t(through)->attachedInput(ctx, through), nullptr);
    bool more, continuing;
    EXPECT_FALSE(m()->inputState(ctx, base(through), &more, &continuing));
    EXPECT_EQ(error(), GY_ERROR_InputNotAttached);
}

TEST_F(InputConsumerTest, CyclesAreRefused) {
    void* ink = make(GY_TYPE_FloatInk);
    TestConsumer* a = consumer(GY_TYPE_FloatInk);
    TestConsumer* b = consumer(GY_TYPE_IntInk);
    TestConsumer* c = consumer(GY_TYPE_ShortInk);
    ASSERT_TRUE(attach(a, ink));
    ASSERT_TRUE(attach(b, a));
    ASSERT_TRUE(attach(c, b));
    EXPECT_FALSE(attach(a, c));
    EXPECT_EQ(error(), GY_ERROR_InvalidArgument);
    EXPECT_FALSE(attach(a, a));
    EXPECT_EQ(error(), GY_ERROR_InvalidArgument);
    EXPECT_EQ(t(a)->attachedInput(ctx, a), ink);
    // Each holds one strong reference on what it is attached to, beside the test's own.
    EXPECT_EQ(gy::referenceWordOf(ctx, a) >> 16, 2u);
    EXPECT_EQ(gy::referenceWordOf(ctx, b) >> 16, 2u);
}

TEST_F(InputConsumerTest, AnUpstreamReattachLeavesTheInkInputAlive) {
    void* first = make(GY_TYPE_FloatInk);
    strokeFlat(first, 3, 4);
    TestConsumer* upstream = consumer(GY_TYPE_FloatStructuredInput);
    ASSERT_TRUE(attach(upstream, first));
    TestConsumer* down = consumer(GY_TYPE_FloatInk);
    ASSERT_TRUE(attach(down, upstream));
    void* sink = make(GY_TYPE_FloatInk);
    ASSERT_TRUE(m()->setSink(ctx, base(down), sink));
    drop(first);
    ASSERT_TRUE(attach(upstream, make(GY_TYPE_FloatInk)));
    // The downstream consumer still holds the ink input it reached; under the address
    // sanitizer a freed one would fault here.
    ASSERT_TRUE(m()->update(ctx, base(down), false));
    EXPECT_EQ(r(sink), "flat { S(0,0)}");
    ASSERT_TRUE(attach(down, nullptr)); // the last reference: the old input goes now
}

TEST_F(InputConsumerTest, AFailedStrongReferenceChangesNothing) {
    void* ink = make(GY_TYPE_FloatInk);
    void* full = make(GY_TYPE_FloatInk);
    while ((gy::referenceWordOf(ctx, full) >> 16) < 0xFFFF)
        ASSERT_TRUE(gy::addStrongRef(ctx, full));
    TestConsumer* c = consumer();
    ASSERT_TRUE(attach(c, ink));
    EXPECT_FALSE(attach(c, full));
    EXPECT_EQ(error(), GY_ERROR_LimitReached);
    EXPECT_EQ(t(c)->attachedInput(ctx, c), ink);
    EXPECT_EQ(gy::referenceWordOf(ctx, full) >> 16, 0xFFFFu);
    while ((gy::referenceWordOf(ctx, full) >> 16) > 1) gy::withdrawStrongRef(ctx, full);
}

} // namespace

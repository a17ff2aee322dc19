// A context fixture for ink tests: the ink test containers are registered and their types
// initialised before the baseline is taken, so that a test's leak check sees only its own
// blocks.
#pragma once

#include "runtime/core/type_registry.h"
#include "tests/support/context_fixture.h"
#include "tests/support/ink_test_container.h"

namespace gytest {

class InkContextTest : public ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        ASSERT_TRUE(registerInkTestTypes(ctx));
        for (int32_t id : {kTestFloatInk, kTestIntInk, kTestShortInk, kTestFloatUnits,
                           kTestIntUnits, kTestShortUnits})
            ASSERT_NE(gy::getType(ctx, id), nullptr);
        ready_ = gy::memoryCounters(ctx);
    }
    // Whether the context's counters are back at what they were once the types were ready.
    void expectNoLeaks() const {
        auto now = gy::memoryCounters(ctx);
        EXPECT_EQ(now.liveBlocks, ready_.liveBlocks) << "blocks leaked in the context";
        EXPECT_EQ(now.bytesInUse, ready_.bytesInUse) << "bytes leaked in the context";
    }

private:
    gy::MemoryCounters ready_{};
};

} // namespace gytest

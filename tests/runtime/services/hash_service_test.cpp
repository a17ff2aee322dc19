/*
 * Calls the hash service through the function table that the context returns for its type, and
 * compares its XXH32 results with the xxHash library. The first test checks that a one-shot hash
 * equals a digest streamed in two updates. The second covers unknown algorithm numbers, null data
 * and a null state.
 */
#include <gtest/gtest.h>

#include <xxhash.h>

#include "glyphora/gy_hash.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/services/hash_service.h"
#include "tests/support/context_fixture.h"

namespace {

class HashServiceTest : public gytest::ContextTest {
protected:
    // Leak checks come before the base teardown, so a test must have released what it took by the
    // time its body ends.
    void TearDown() override {
        expectCountersAtBaseline();
        ContextTest::TearDown();
    }
    const GyHashServiceApi* api() const {
        return static_cast<const GyHashServiceApi*>(gy::methodsOf(ctx, GY_TYPE_HashService));
    }
};

TEST_F(HashServiceTest, Xxh32OneShotAndStreamedAgree) {
    ASSERT_EQ(api(), &gy::kHashService);
    EXPECT_EQ(gy::versionOf(ctx, GY_TYPE_HashService), 0x01000000u);
    EXPECT_EQ(api()->hashBytes(ctx, GY_HASH_XXH32, "abc", 3), 0x32D153FFu);
    EXPECT_EQ(api()->hashBytes(ctx, GY_HASH_XXH32, "abc", 3), XXH32("abc", 3, 0));

    const char text[] = "The quick brown fox jumps over the lazy dog, twice: the quick brown fox.";
    const size_t n = sizeof text - 1;
    // The 72 bytes are cut at 0 and n to give an empty first or second update, at 1 to leave a
    // partial block, and at 16, the XXH32 stripe size.
    for (size_t split : {size_t{0}, size_t{1}, size_t{16}, n}) {
        GyHashState s;
        api()->hashStateInit(ctx, GY_HASH_XXH32, &s);
        api()->hashStateUpdate(ctx, GY_HASH_XXH32, &s, text, split);
        api()->hashStateUpdate(ctx, GY_HASH_XXH32, &s, text + split, n - split);
        EXPECT_EQ(api()->hashStateDigest(ctx, GY_HASH_XXH32, &s), api()->hashBytes(ctx, 0, text, n))
            << split;
    }
    GyHashState s;
    api()->hashStateInit(ctx, 0, &s);
    api()->hashStateUpdate(ctx, 0, &s, "ab", 2);
    api()->hashStateUpdate(ctx, 0, &s, "c", 1);
    EXPECT_EQ(api()->hashStateDigest(ctx, 0, &s), 0x32D153FFu);
}

TEST_F(HashServiceTest, OtherAlgorithmsDoNothingAndNullsAreRefused) {
    GyHashState s{};
    // This marker word shows whether init or update wrote to the state.
    s.opaque[0] = 0xA5A5A5A5u;
    for (uint32_t algorithm : {1u, 2u, 0xFFFFFFFFu}) {
        gy::clearError(ctx);
        EXPECT_EQ(api()->hashBytes(ctx, algorithm, "abc", 3), 0u);
        api()->hashStateInit(ctx, algorithm, &s);
        api()->hashStateUpdate(ctx, algorithm, &s, "abc", 3);
        EXPECT_EQ(api()->hashStateDigest(ctx, algorithm, &s), 0u);
        EXPECT_EQ(s.opaque[0], 0xA5A5A5A5u) << "the state is untouched";
        EXPECT_EQ(gy::getError(ctx), GY_ERROR_NONE) << "no error code of its own";
    }
    EXPECT_EQ(api()->hashBytes(ctx, 0, nullptr, 0), XXH32("", 0, 0))
        << "null and empty is the empty hash";
    gy::clearError(ctx);
    EXPECT_EQ(api()->hashBytes(ctx, 0, nullptr, 5), 0u);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidPointer);
    api()->hashStateInit(ctx, 0, nullptr);
    api()->hashStateUpdate(ctx, 0, nullptr, "abc", 3);
    EXPECT_EQ(api()->hashStateDigest(ctx, 0, nullptr), 0u);
    api()->hashStateInit(ctx, 0, &s);
    // The state stays as init left it, so the digest is that of empty input.
    api()->hashStateUpdate(ctx, 0, &s, nullptr, 3); // ignored
    EXPECT_EQ(api()->hashStateDigest(ctx, 0, &s), XXH32("", 0, 0));
}

} // namespace

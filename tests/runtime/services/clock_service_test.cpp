// ClockService: the timestamp text both ways (including times before 1970 and the malformed
// texts), the length rules, and a clock that never goes backwards across contexts.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "runtime/core/context.h"
#include "runtime/services/clock_service.h"
#include "tests/support/context_fixture.h"

namespace {

// Gives each test a context, the service table looked up through it, and a check at the end that
// the memory counters are back where they started.
class ClockServiceTest : public gytest::ContextTest {
protected:
    void TearDown() override {
        // Runs before the base class tears down, because the counters belong to the context that
        // it takes away.
        expectCountersAtBaseline();
        ContextTest::TearDown();
    }
    const GyClockServiceApi* clock() { return gy::clocks(ctx); }

    // Formats into a buffer eight bytes longer than the text and filled with '#'. The NUL must be
    // at index 26 and the '#' at index 27 untouched, which catches a write that runs too far. A
    // failure returns a text that equals no timestamp.
    std::string format(int64_t time) {
        char buffer[GY_TIMESTAMP_LENGTH + 8];
        std::memset(buffer, '#', sizeof buffer);
        if (!clock()->formatTimestamp(ctx, time, buffer)) return "<failed>";
        EXPECT_EQ(buffer[GY_TIMESTAMP_LENGTH], '\0');
        EXPECT_EQ(buffer[GY_TIMESTAMP_LENGTH + 1], '#') << "wrote past the NUL";
        return buffer;
    }
};

TEST_F(ClockServiceTest, ServiceSlotHoldsTheClockTable) {
    EXPECT_EQ(clock(), &gy::kClockService);
    EXPECT_EQ(gy::registry(ctx)->versionOf(ctx, GY_TYPE_ClockService), 0x01000000u);
}

TEST_F(ClockServiceTest, TimestampsFormatAndParseBack) {
    // Negative times round down to the second, not towards zero: -1500000 is -1.5 s, so the second
    // is -2, shown as 23:59:58, and 500000 microseconds are added to it.
    struct Case {
        int64_t time;
        const char* text;
    } const cases[] = {
        {0, "1970-01-01 00:00:00.000000"},
        {1, "1970-01-01 00:00:00.000001"},
        {951782400123456, "2000-02-29 00:00:00.123456"},
        {1700000000999999, "2023-11-14 22:13:20.999999"},
        // Before 1970 the microsecond field stays within 0..999999.
        {-1, "1969-12-31 23:59:59.999999"},
        {-1000000, "1969-12-31 23:59:59.000000"},
        {-1500000, "1969-12-31 23:59:58.500000"},
        {-62167219200000000, "0000-01-01 00:00:00.000000"},
        {253402300799999999, "9999-12-31 23:59:59.999999"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format(c.time), c.text) << c.time;
        // The error is cleared first because -1 is both the failure result and the valid time one
        // microsecond before 1970. Only the error code tells the two apart.
        gy::clearError(ctx);
        EXPECT_EQ(clock()->parseTimestamp(ctx, c.text, -1), c.time) << c.text;
        EXPECT_EQ(clock()->parseTimestamp(ctx, c.text, GY_TIMESTAMP_LENGTH), c.time) << c.text;
        EXPECT_EQ(gy::getError(ctx), 0u) << "a good text records nothing";
    }
}

TEST_F(ClockServiceTest, YearsBeyondFourDigitsFailInsteadOfLosingDigits) {
    // The first two values lie one microsecond outside the years 0000 to 9999, and the last two
    // are the ends of the type, where careless arithmetic would overflow.
    for (int64_t time : {int64_t{253402300800000000}, int64_t{-62167219200000001}, INT64_MAX,
                         INT64_MIN}) {
        char buffer[GY_TIMESTAMP_LENGTH + 1];
        std::memset(buffer, '#', sizeof buffer);
        gy::clearError(ctx);
        EXPECT_FALSE(clock()->formatTimestamp(ctx, time, buffer)) << time;
        // A failed call still leaves an empty string, so a caller that ignores the result does not
        // read stale bytes.
        EXPECT_EQ(buffer[0], '\0');
        EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument);
    }
}

TEST_F(ClockServiceTest, RandomTimesRoundTrip) {
    // A fixed seed repeats the same sequence on each run with the same library, so a failing time
    // can be reproduced.
    std::mt19937_64 random(57);
    std::uniform_int_distribution<int64_t> times(-62167219200000000, 253402300799999999);
    for (int i = 0; i < 2000; ++i) {
        int64_t t = times(random);
        std::string text = format(t);
        ASSERT_EQ(clock()->parseTimestamp(ctx, text.c_str(), -1), t) << text;
    }
}

TEST_F(ClockServiceTest, MalformedTextsParseToMinusOne) {
    const char* const texts[] = {
        "1970-01-01 00:00:00.00000",   // five microsecond digits
        "1970-01-01 00:00:00.00000x",  // a letter in the microseconds
        "197a-01-01 00:00:00.000000",  // ... in the year
        "1970-0b-01 00:00:00.000000",  // ... the month
        "1970-01-0c 00:00:00.000000",  // ... the day
        "1970-01-01 d0:00:00.000000",  // ... the hour
        "1970-01-01 00:0e:00.000000",  // ... the minute
        "1970-01-01 00:00:f0.000000",  // ... the second
        "1970/01/01 00:00:00.000000",  // "/" in place of "-"
        "1970-01-01T00:00:00.000000",
        "1970-01-01 00.00:00.000000",
        "1970-01-01 00:00:00,000000",
        "1970-01-01 00:00:00.0000000", // a character after the 26th
        "",
    };
    for (const char* text : texts) {
        gy::clearError(ctx);
        EXPECT_EQ(clock()->parseTimestamp(ctx, text, -1), -1) << text;
        EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidData) << text;
    }
    // A null text gives the same -1 as a malformed one.
    EXPECT_EQ(clock()->parseTimestamp(ctx, nullptr, -1), -1);
}

TEST_F(ClockServiceTest, LengthMustBeTwentySixOrMinusOne) {
    // Length 26 reads no further: the text need not end there.
    const char* text = "2001-09-09 01:46:40.000000xyz";
    // 1000000000 seconds after 1970 is 2001-09-09 01:46:40, so the expected value is that number
    // times 1000000.
    EXPECT_EQ(clock()->parseTimestamp(ctx, text, 26), 1000000000000000);
    EXPECT_EQ(clock()->parseTimestamp(ctx, text, 27), -1);
    EXPECT_EQ(clock()->parseTimestamp(ctx, text, 25), -1);
    // With -1 the text has to end after the 26th character, so the same string that passed with
    // length 26 fails here.
    EXPECT_EQ(clock()->parseTimestamp(ctx, text, -1), -1);
    // Length 27 is refused even when the extra character is only the NUL.
    EXPECT_EQ(clock()->parseTimestamp(ctx, "2001-09-09 01:46:40.000000", 27), -1);
}

// Digits and separators are checked but ranges are not: January 32 counts on to February 1, and
// month 13 is January of the next year.
TEST_F(ClockServiceTest, OutOfRangeFieldsAreNormalised) {
    EXPECT_EQ(clock()->parseTimestamp(ctx, "1970-01-32 00:00:00.000000", -1),
              clock()->parseTimestamp(ctx, "1970-02-01 00:00:00.000000", -1));
    EXPECT_EQ(clock()->parseTimestamp(ctx, "1970-13-01 00:00:00.000000", -1),
              clock()->parseTimestamp(ctx, "1971-01-01 00:00:00.000000", -1));
}

TEST_F(ClockServiceTest, ClockFollowsTheSystemTimeAndNeverGoesBackwards) {
    int64_t now = clock()->nowMicros(ctx);
    // The readings are taken one after another, so they are compared in seconds with a tolerance
    // of two.
    EXPECT_NEAR(static_cast<double>(now) / 1e6, static_cast<double>(gy::unixTime(ctx)), 2.0);
    EXPECT_NEAR(gy::nowSeconds(ctx), static_cast<double>(now) / 1e6, 2.0);
    int64_t last = now;
    for (int i = 0; i < 100000; ++i) {
        int64_t t = clock()->nowMicros(ctx);
        // Equal readings are fine, as two calls can fall within the same microsecond.
        ASSERT_GE(t, last);
        last = t;
    }
    // Another context initialises the clock type again: that must not recalibrate.
    GyRuntimeContext* other = gy::createTopLevelContext(nullptr);
    ASSERT_NE(other, nullptr);
    int64_t later = gy::clocks(other)->nowMicros(other);
    EXPECT_GE(later, last);
    // Comparing in both directions shows that the two contexts share one time base: the other
    // context is not behind this one, nor this one behind the other.
    EXPECT_GE(clock()->nowMicros(ctx), later);
    gy::destroyTopLevelContext(other);
}

// Threads that create contexts (each initialising the clock type) while others read the
// clock: nobody sees time go backwards, and the calibration is not a data race.
TEST_F(ClockServiceTest, ConcurrentContextsShareOneCalibration) {
    constexpr int kThreads = 8;
    std::atomic<int> backwards{0};
    std::atomic<int64_t> latest{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < kThreads; ++i)
        workers.emplace_back([&, i] {
            // Odd threads make a context of their own while even ones read through the shared one,
            // so type initialisation and clock reads overlap.
            GyRuntimeContext* own = (i % 2) ? gy::createTopLevelContext(nullptr) : nullptr;
            GyRuntimeContext* c = own ? own : ctx;
            int64_t last = 0;
            for (int n = 0; n < 20000; ++n) {
                int64_t t = gy::clocks(c)->nowMicros(c);
                if (t < last) backwards.fetch_add(1);
                last = t;
            }
            int64_t seen = latest.load();
            // Atomic maximum: a failed exchange reloads seen, and the loop ends when the value is
            // stored or another thread has already published one at least as late.
            while (seen < last && !latest.compare_exchange_weak(seen, last)) {
            }
            if (own) gy::destroyTopLevelContext(own);
        });
    for (std::thread& w : workers) w.join();
    EXPECT_EQ(backwards.load(), 0);
    // All workers have been joined, so a new reading must not lie before the latest time that any
    // of them saw.
    EXPECT_GE(clock()->nowMicros(ctx), latest.load());
}

} // namespace

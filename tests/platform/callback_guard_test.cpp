// The client-callback guard inside one process: exceptions and synchronous faults end the call
// with false, repeatedly, on any thread and in nested calls; thread cancellation is not
// swallowed.
#include <gtest/gtest.h>

#include <pthread.h>

#include <stdexcept>

#include "platform/callback_guard.h"
#include "tests/support/faulting_client.h"

using gy::platform::guardedCall;

namespace {

struct Fault {
    const char* name;
    int (*raise)();
};
const Fault kFaults[] = {
    {"null read", gyTestReadNull},
    {"division by zero", gyTestDivideByZero},
    {"illegal instruction", gyTestIllegalInstruction},
};

TEST(CallbackGuard, AReturningBodyAnswersTrueWithItsResult) {
    int answer = 0;
    EXPECT_TRUE(guardedCall([&] { answer = 42; }));
    EXPECT_EQ(answer, 42);
}

TEST(CallbackGuard, EscapingExceptionsOfAnyTypeAnswerFalse) {
    EXPECT_FALSE(guardedCall([] { throw std::runtime_error("client"); }));
    EXPECT_FALSE(guardedCall([] { throw 7; }));
    struct Unrelated {};
    EXPECT_FALSE(guardedCall([] { throw Unrelated{}; }));
    EXPECT_TRUE(guardedCall([] {}));
}

TEST(CallbackGuard, EachSynchronousFaultAnswersFalseAgainAndAgain) {
    // Twice each: the first catch must leave the signal unblocked for the next.
    for (int round = 0; round < 2; ++round) {
        for (const Fault& f : kFaults) {
            int answer = -1;
            EXPECT_FALSE(guardedCall([&] { answer = f.raise(); })) << f.name;
        }
    }
    EXPECT_TRUE(gy::platform::callbackGuardInstalled());
    EXPECT_TRUE(guardedCall([] {}));
}

TEST(CallbackGuard, AnInnerFaultEndsOnlyTheInnerCall) {
    bool inner = true;
    int after = 0;
    EXPECT_TRUE(guardedCall([&] {
        inner = guardedCall([] { gyTestReadNull(); });
        after = 1;
    }));
    EXPECT_FALSE(inner);
    EXPECT_EQ(after, 1);
    // And the outer frame is still the one a fault returns to after the inner one ended.
    EXPECT_FALSE(guardedCall([&] {
        inner = guardedCall([] {});
        gyTestDivideByZero();
    }));
    EXPECT_TRUE(inner);
}

void* faultOnThread(void* result) {
    *static_cast<bool*>(result) = guardedCall([] { gyTestReadNull(); });
    return nullptr;
}

TEST(CallbackGuard, FaultsAreCaughtOnTheThreadThatRaisesThem) {
    bool results[4] = {true, true, true, true};
    pthread_t threads[4];
    for (int i = 0; i < 4; ++i) ASSERT_EQ(pthread_create(&threads[i], nullptr, faultOnThread, &results[i]), 0);
    for (pthread_t t : threads) ASSERT_EQ(pthread_join(t, nullptr), 0);
    for (bool r : results) EXPECT_FALSE(r);
}

int gExitCode = 5;
void* exitInsideGuard(void*) {
    guardedCall([] { pthread_exit(&gExitCode); });
    return nullptr; // not reached: the cancellation unwinds through the guard
}

TEST(CallbackGuard, ThreadExitInsideTheClientIsNotSwallowed) {
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, exitInsideGuard, nullptr), 0);
    void* value = nullptr;
    ASSERT_EQ(pthread_join(thread, &value), 0);
    EXPECT_EQ(value, &gExitCode);
    EXPECT_FALSE(guardedCall([] { gyTestReadNull(); }));
}

} // namespace

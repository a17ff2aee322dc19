// The callback guard and the handlers around it. Each case runs in a child forked from a parent
// that never makes a guarded call, so that the guard installs itself in the child, over
// whatever disposition the case set up first.
#include <gtest/gtest.h>

#include <setjmp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "platform/callback_guard.h"
#include "tests/support/faulting_client.h"

using gy::platform::guardedCall;

namespace {

// Forks, runs the case in the child and answers the child's wait status. The case answers 0
// when all its checks held, else the number of the first that failed.
int inChild(int (*scenario)()) {
    pid_t pid = fork();
    if (pid == 0) _exit(scenario());
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return status;
}

bool exitedCleanly(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
bool killedBy(int status, int signal) { return WIFSIGNALED(status) && WTERMSIG(status) == signal; }

void setDefault(int signal) {
    struct sigaction sa{};
    sa.sa_handler = SIG_DFL;
    sigaction(signal, &sa, nullptr);
}

// A client's own SIGSEGV handler, installed before the guard: it counts what reaches it and
// leaves a real fault by jumping back to the case.
sigjmp_buf gClientResume;
volatile sig_atomic_t gClientSeen = 0;
void clientHandler(int, siginfo_t* info, void*) {
    gClientSeen = gClientSeen + 1;
    if (info->si_code > 0) siglongjmp(gClientResume, 1);
}

int chainsToTheClientsHandler() {
    struct sigaction sa{};
    sa.sa_sigaction = clientHandler;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    if (sigaction(SIGSEGV, &sa, nullptr) != 0) return 1;
    if (gy::platform::callbackGuardInstalled()) return 2;
    if (!guardedCall([] {})) return 3;
    if (!gy::platform::callbackGuardInstalled()) return 4;
    // A fault outside any guarded call is the client's.
    if (sigsetjmp(gClientResume, 1) == 0) gyTestReadNull();
    if (gClientSeen != 1) return 5;
    // A fault inside one is the guard's; the client's handler never sees it.
    if (guardedCall([] { gyTestReadNull(); })) return 6;
    if (gClientSeen != 1) return 7;
    // A sent signal is no fault of the callback: it is passed on even inside a guarded call.
    if (!guardedCall([] { raise(SIGSEGV); })) return 8;
    if (gClientSeen != 2) return 9;
    return 0;
}

TEST(CallbackGuardChain, FaultsOutsideCallbacksAndSentSignalsReachThePreviousHandler) {
    EXPECT_TRUE(exitedCleanly(inChild(chainsToTheClientsHandler)));
}

int faultOutsideWithDefault() {
    setDefault(SIGSEGV);
    if (!guardedCall([] {})) return 1;
    gyTestReadNull();
    return 2;
}
int sendInsideWithDefault() {
    setDefault(SIGFPE);
    guardedCall([] { raise(SIGFPE); });
    return 1;
}

TEST(CallbackGuardChain, UnderTheDefaultDispositionTheProcessEndsByTheSignal) {
    EXPECT_TRUE(killedBy(inChild(faultOutsideWithDefault), SIGSEGV));
    EXPECT_TRUE(killedBy(inChild(sendInsideWithDefault), SIGFPE));
}

int disabledBeforeUse() {
    setDefault(SIGSEGV);
    gy::platform::disableCallbackGuard();
    if (guardedCall([] { throw std::runtime_error("still caught"); })) return 1;
    if (gy::platform::callbackGuardInstalled()) return 2;
    guardedCall([] { gyTestReadNull(); });
    return 3;
}
int disabledAfterUse() {
    setDefault(SIGSEGV);
    if (guardedCall([] { gyTestReadNull(); })) return 1;
    gy::platform::disableCallbackGuard();
    guardedCall([] { gyTestReadNull(); });
    return 2;
}

TEST(CallbackGuardChain, ASwitchedOffGuardLeavesFaultsToTheHost) {
    EXPECT_TRUE(killedBy(inChild(disabledBeforeUse), SIGSEGV));
    EXPECT_TRUE(killedBy(inChild(disabledAfterUse), SIGSEGV));
}

} // namespace

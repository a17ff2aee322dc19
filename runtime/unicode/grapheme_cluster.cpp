/*
 * Divides code point sequences into grapheme clusters by judging one neighbouring pair at a time.
 * The state keeps the last two code points accepted and the break class of the latest, so a walk
 * needs no look-ahead and no buffer. clusterBegin must set up the state before clusterJoins is
 * asked about the next code point. clusterLength runs that walk over an array, and clusterCount
 * repeats it from each cluster's end.
 */
#include "grapheme_cluster.h"

#include "unicode_data.h"
#include "unicode_tables.h"

namespace gy::unicode {

namespace {

constexpr int32_t kControls = BreakCR | BreakLF | BreakControl;

bool isViramaScript(int32_t script) noexcept {
    return script == tables::ScriptDevanagari || script == tables::ScriptGujarati || script == tables::ScriptTamil;
}

bool decide(const ClusterState& s, uint32_t next, int32_t nextClass) noexcept {
    int32_t p = s.previousClass;
    int32_t n = nextClass;
    if (p == BreakCR && n == BreakLF) {
        return true;
    }
    // CR LF is the one join that involves a control, so it has to be accepted before this test.
    if ((p & kControls) != 0 || (n & kControls) != 0) {
        return false;
    }
    if (p == BreakL && (n & (BreakL | BreakV | BreakLV | BreakLVT)) != 0) {
        return true;
    }
    if ((p & (BreakLV | BreakV)) != 0 && (n & (BreakV | BreakT)) != 0) {
        return true;
    }
    if ((p & (BreakLVT | BreakT)) != 0 && n == BreakT) {
        return true;
    }
    // Joiners and the shadda start a cluster of their own, so that an
    // alphabet can hold them as symbols.
    if (next == 0x200C || next == 0x200D || next == 0x0651) {
        return false;
    }
    // Tested after the three exceptions above, so those break a cluster whatever break class the
    // tables give them.
    if (n == BreakExtend) {
        return true;
    }
    // Lam followed by an Alef form is written as one ligature.
    if (s.previous == 0x0644 &&
        (next == 0x0627 || next == 0x0623 || next == 0x0625 || next == 0x0622 || next == 0x0671)) {
        return true;
    }
    // A virama joins two consonants of Devanagari, Gujarati or Tamil.
    if (p == BreakExtend && s.hasBeforePrevious && combiningClassOf(s.previous) == 9) {
        // With U+0915 U+094D U+0937, the virama U+094D is previous and U+0915 beforePrevious, so
        // U+0937 of the same script joins and the cluster has three code points.
        int32_t script = scriptOf(s.beforePrevious);
        if (isViramaScript(script) && scriptOf(next) == script) {
            return true;
        }
    }
    return false;
}

}  // namespace

void clusterBegin(ClusterState& state, uint32_t cp, int32_t breakClass) noexcept {
    state.previous = cp;
    state.previousClass = breakClass;
    state.beforePrevious = 0;
    // Keeps the virama rule from looking back into the preceding cluster.
    state.hasBeforePrevious = false;
}

bool clusterJoins(ClusterState& state, uint32_t next, int32_t nextClass) noexcept {
    if (!decide(state, next, nextClass)) {
        return false;
    }
    state.beforePrevious = state.previous;
    state.hasBeforePrevious = true;
    state.previous = next;
    state.previousClass = nextClass;
    return true;
}

size_t clusterLength(const uint32_t* cps, size_t n) noexcept {
    if (n == 0) {
        return 0;
    }
    ClusterState s;
    clusterBegin(s, cps[0], graphemeBreakClass(cps[0]));
    size_t i = 1;
    while (i < n && clusterJoins(s, cps[i], graphemeBreakClass(cps[i]))) {
        ++i;
    }
    return i;
}

size_t clusterCount(const uint32_t* cps, size_t n) noexcept {
    size_t count = 0;
    // Terminates because clusterLength answers at least 1 while code points remain.
    for (size_t i = 0; i < n; i += clusterLength(cps + i, n - i)) {
        ++count;
    }
    return count;
}

}  // namespace gy::unicode

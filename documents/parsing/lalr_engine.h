// The parse step of every generated LALR(1) parser, over its grammar's tables (written by
// tools/lalr_tables.py) and the reduce actions and destructors that Lemon wrote into the
// parser source through lalr_template.lt.
//
// A grammar supplies G:
//   using Tables;                 // the generated table struct
//   using Entry;                  // {Tables::State stateno; Symbol major; Minor minor;}
//   using Parser;                 // GyLalrParser base, then top, errorCountdown, stack,
//                                 // capacity, result {symbol, value}, target
//   static constexpr uint32_t kStackLimit;
//   static bool reduce(ctx, Parser*, uint32_t rule, Entry* top);  // false: the action failed,
//                                 // having disposed of the right-hand values it took
//   static void destroySymbol(ctx, Parser*, uint32_t symbol, Minor*);
//   static void syntaxError(ctx, Parser*, GyToken*), parseFailed(ctx, Parser*),
//               stackOverflow(ctx, Parser*), accepted(ctx, Parser*);  // the grammar's own code
//
// The stack grows from the context allocator and is kept for the parser's life; it never holds
// more than kStackLimit entries: a parse that would need more fails with LimitReached.
#pragma once

#include <cstdint>
#include <cstring>

#include "documents/parsing/lalr_parser.h"
#include "documents/parsing/lexer.h"
#include "runtime/collections/growable_array.h"
#include "runtime/core/context.h"
#include "runtime/object/object.h"

namespace gy::lalr {

template <typename G> struct Engine {
    using T = typename G::Tables;
    using Entry = typename G::Entry;
    using Parser = typename G::Parser;
    static_assert(G::kStackLimit >= 1000, "a parser stack must hold at least 1,000 entries");

    static constexpr uint32_t kReduceBase = T::kStateCount;
    static constexpr uint32_t kErrorAction = T::kStateCount + T::kRuleCount;
    static constexpr uint32_t kAcceptAction = kErrorAction + 1;

    static Parser* self(GyLalrParser* p) noexcept { return reinterpret_cast<Parser*>(p); }

    // ---- Grammar description ----
    static uint32_t outOfRange(GyRuntimeContext* ctx) noexcept {
        setError(ctx, GY_ERROR_IndexOutOfRange);
        return 0;
    }
    static uint32_t symbolCount(GyRuntimeContext*) noexcept { return T::kSymbolCount; }
    static const char* symbolName(GyRuntimeContext* ctx, uint32_t symbol) noexcept {
        if (symbol >= T::kSymbolCount) {
            setError(ctx, GY_ERROR_IndexOutOfRange);
            return nullptr;
        }
        return T::kSymbolNames[symbol];
    }
    static uint32_t ruleCount(GyRuntimeContext*) noexcept { return T::kRuleCount; }
    static uint32_t ruleLhs(GyRuntimeContext* ctx, uint32_t rule) noexcept {
        return rule < T::kRuleCount ? T::kRules[rule].lhs : outOfRange(ctx);
    }
    static uint32_t ruleLength(GyRuntimeContext* ctx, uint32_t rule) noexcept {
        return rule < T::kRuleCount ? T::kRules[rule].length : outOfRange(ctx);
    }
    static uint32_t ruleSymbol(GyRuntimeContext* ctx, uint32_t rule, uint32_t position) noexcept {
        if (rule >= T::kRuleCount || position >= T::kRules[rule].length) return outOfRange(ctx);
        return T::kRhs[T::kRules[rule].first + position];
    }
    static uint32_t stateCount(GyRuntimeContext*) noexcept { return T::kStateCount; }
    static uint32_t itemCount(GyRuntimeContext* ctx, uint32_t state) noexcept {
        if (state >= T::kStateCount) return outOfRange(ctx);
        return uint32_t(T::kItemStart[state + 1] - T::kItemStart[state]);
    }
    static bool validItem(uint32_t state, uint32_t item) noexcept {
        return state < T::kStateCount && item < uint32_t(T::kItemStart[state + 1] - T::kItemStart[state]);
    }
    static uint32_t itemRule(GyRuntimeContext* ctx, uint32_t state, uint32_t item) noexcept {
        return validItem(state, item) ? T::kItems[T::kItemStart[state] + item].rule : outOfRange(ctx);
    }
    static uint32_t itemDot(GyRuntimeContext* ctx, uint32_t state, uint32_t item) noexcept {
        return validItem(state, item) ? T::kItems[T::kItemStart[state] + item].dot : outOfRange(ctx);
    }

    // ---- Tables ----
    static constexpr bool defaultOnly(uint32_t state) noexcept {
        return state >= T::kShiftCount || T::kShiftOffset[state] == T::kShiftMarker;
    }
    static constexpr uint32_t packedShiftAction(uint32_t state, uint32_t symbol) noexcept {
        if (defaultOnly(state)) return T::kDefault[state];
        int32_t i = int32_t(T::kShiftOffset[state]) + int32_t(symbol);
        if (i >= 0 && uint32_t(i) < T::kActionCount && T::kLookahead[i] == symbol) return T::kAction[i];
        return T::kDefault[state];
    }
    static constexpr uint32_t packedGotoAction(uint32_t state, uint32_t lhs) noexcept {
        if (state >= T::kReduceCount) return kErrorAction;
        int32_t i = int32_t(T::kReduceOffset[state]) + int32_t(lhs);
        if (i < 0 || uint32_t(i) >= T::kActionCount || T::kLookahead[i] != lhs) return kErrorAction;
        return T::kAction[i];
    }
    // Small grammars also get their tables unpacked, one entry per state and symbol, so that a
    // step reads one entry instead of decoding the packed rows.
    static constexpr bool kUnpacked = uint64_t(T::kStateCount) * T::kSymbolCount <= 16384 &&
                                      kAcceptAction <= UINT16_MAX;
    struct Unpacked {
        uint16_t actions[kUnpacked ? T::kStateCount : 1][kUnpacked ? T::kSymbolCount : 1];
    };
    static constexpr Unpacked kUnpackedTables = [] {
        Unpacked u{};
        if constexpr (kUnpacked) {
            for (uint32_t state = 0; state < T::kStateCount; ++state)
                for (uint32_t symbol = 0; symbol < T::kSymbolCount; ++symbol)
                    u.actions[state][symbol] = uint16_t(symbol < T::kTerminalCount
                                                            ? packedShiftAction(state, symbol)
                                                            : packedGotoAction(state, symbol));
        }
        return u;
    }();
    static uint32_t shiftAction(uint32_t state, uint32_t symbol) noexcept {
        if constexpr (kUnpacked) return kUnpackedTables.actions[state][symbol];
        else return packedShiftAction(state, symbol);
    }
    // The goto after a reduction to `lhs` that uncovered `state`; the error action when the
    // tables have none (which a consistent grammar never asks for).
    static uint32_t gotoAction(uint32_t state, uint32_t lhs) noexcept {
        if constexpr (kUnpacked) {
            if (state >= T::kStateCount || lhs >= T::kSymbolCount || lhs < T::kTerminalCount)
                return kErrorAction;
            return kUnpackedTables.actions[state][lhs];
        } else {
            return packedGotoAction(state, lhs);
        }
    }

    // ---- Stack ----
    static bool reserve(GyRuntimeContext* ctx, Parser* p, const GyToken* token,
                        size_t needed) noexcept {
        if (needed <= p->capacity && needed <= G::kStackLimit) return true;
        if (needed > G::kStackLimit) {
            reportStackLimit(ctx, &p->base, token, G::kStackLimit);
            G::stackOverflow(ctx, p);
            setError(ctx, GY_ERROR_LimitReached);
            return false;
        }
        size_t want = needed < 32 ? 32 : needed;
        if (want > G::kStackLimit) want = G::kStackLimit;
        return reserveItems(ctx, p->stack, p->capacity, want);
    }
    static void popAll(GyRuntimeContext* ctx, Parser* p) noexcept {
        while (p->top >= 0) {
            Entry& e = p->stack[p->top--];
            G::destroySymbol(ctx, p, e.major, &e.minor);
        }
    }
    static int32_t failParse(GyRuntimeContext* ctx, Parser* p) noexcept {
        popAll(ctx, p);
        G::parseFailed(ctx, p);
        return -1;
    }

    // Reduces by `rule`: 0 with the goto pushed, 1 when the start rule was accepted, -1 when the
    // action failed or the stack would pass its limit (the stack is then emptied).
    static int32_t reduce(GyRuntimeContext* ctx, Parser* p, uint32_t rule,
                          const GyToken* lookahead) noexcept {
        const typename T::Rule& r = T::kRules[rule];
        // An empty rule writes its value one entry above the top.
        if (r.length == 0 && !reserve(ctx, p, lookahead, size_t(p->top) + 2)) return failParse(ctx, p);
        uint32_t uncovered = p->stack[p->top - int32_t(r.length)].stateno;
        uint32_t target = gotoAction(uncovered, r.lhs);
        if (!G::reduce(ctx, p, rule, &p->stack[p->top])) {
            p->top -= int32_t(r.length);
            return failParse(ctx, p);
        }
        p->top -= int32_t(r.length);
        Entry& lhs = p->stack[p->top + 1];
        if (target == kAcceptAction) {
            if (p->result.symbol != T::kNoCode) G::destroySymbol(ctx, p, p->result.symbol, &p->result.value);
            p->result.symbol = decltype(p->result.symbol)(r.lhs);
            p->result.value = lhs.minor;
            popAll(ctx, p);
            G::accepted(ctx, p);
            return 1;
        }
        if (target >= T::kStateCount) {
            G::destroySymbol(ctx, p, r.lhs, &lhs.minor);
            setError(ctx, GY_ERROR_InvalidState);
            return failParse(ctx, p);
        }
        lhs.stateno = typename T::State(target);
        lhs.major = decltype(lhs.major)(r.lhs);
        ++p->top;
        return 0;
    }

    static void start(Parser* p) noexcept {
        p->top = 0;
        p->errorCountdown = -1;
        p->stack[0].stateno = 0;
        p->stack[0].major = 0;
        std::memset(&p->stack[0].minor, 0, sizeof p->stack[0].minor);
    }

    static int32_t parseToken(GyRuntimeContext* ctx, GyLalrParser* parser, GyToken* token) noexcept {
        Parser* p = self(parser);
        if (p->top < 0) {
            if (!reserve(ctx, p, token, 1)) return -1;
            start(p);
        }
        if (!token) {
            uint32_t state = p->stack[p->top].stateno;
            uint32_t action = T::kDefault[state];
            if (defaultOnly(state) && action >= kReduceBase && action < kErrorAction)
                return reduce(ctx, p, action - kReduceBase, nullptr);
            setError(ctx, GY_ERROR_InvalidArgument);
            return -1;
        }
        if (token->code < 0 || uint32_t(token->code) >= T::kTerminalCount) {
            setError(ctx, GY_ERROR_InvalidArgument);
            return failParse(ctx, p);
        }
        uint32_t symbol = uint32_t(token->code);
        for (;;) {
            uint32_t state = p->stack[p->top].stateno;
            uint32_t action = shiftAction(state, symbol);
            if (action < T::kStateCount) {
                if (!reserve(ctx, p, token, size_t(p->top) + 2)) return failParse(ctx, p);
                Entry& e = p->stack[++p->top];
                e.stateno = typename T::State(action);
                e.major = decltype(e.major)(symbol);
                std::memset(&e.minor, 0, sizeof e.minor);
                e.minor.yy0 = retainToken(ctx, token);
                --p->errorCountdown;
                return 0;
            }
            if (action < kErrorAction) {
                int32_t result = reduce(ctx, p, action - kReduceBase, token);
                if (result != 0 || p->top < 0) return result;
                continue;
            }
            if (action == kAcceptAction) { // not produced for a terminal; kept for safety
                popAll(ctx, p);
                return 1;
            }
            if (p->errorCountdown < 0) {
                reportSyntaxError(ctx, &p->base, state, token);
                G::syntaxError(ctx, p, token);
            }
            setError(ctx, GY_ERROR_InvalidData);
            return failParse(ctx, p);
        }
    }

    static void resetParser(GyRuntimeContext* ctx, GyLalrParser* parser) noexcept {
        popAll(ctx, self(parser));
    }
    static int32_t stackDepth(GyRuntimeContext*, GyLalrParser* parser) noexcept {
        return self(parser)->top + 1;
    }
    static bool stackEntry(GyRuntimeContext* ctx, GyLalrParser* parser, int32_t index,
                           GyParserStackEntry* out) noexcept {
        Parser* p = self(parser);
        if (index < 0 || index > p->top || !out) {
            setError(ctx, GY_ERROR_IndexOutOfRange);
            return false;
        }
        Entry& e = p->stack[index];
        *out = {e.stateno, e.major, &e.minor};
        return true;
    }
    static void setParserTarget(GyRuntimeContext*, GyLalrParser* parser, void* target) noexcept {
        self(parser)->target = target;
    }
    static void* parserResult(GyRuntimeContext*, GyLalrParser* parser) noexcept {
        return &self(parser)->result.value;
    }

    // ---- Life ----
    static bool init(GyRuntimeContext* ctx, void* object) noexcept {
        if (!lalrParserInit(ctx, object)) return false;
        Parser* p = static_cast<Parser*>(object);
        p->top = -1;
        p->errorCountdown = -1;
        p->stack = nullptr;
        p->capacity = 0;
        p->result.symbol = decltype(p->result.symbol)(T::kNoCode);
        std::memset(&p->result.value, 0, sizeof p->result.value);
        p->target = nullptr;
        return true;
    }
    static void destroy(GyRuntimeContext* ctx, void* object) noexcept {
        Parser* p = static_cast<Parser*>(object);
        popAll(ctx, p);
        if (p->result.symbol != T::kNoCode) G::destroySymbol(ctx, p, p->result.symbol, &p->result.value);
        p->result.symbol = decltype(p->result.symbol)(T::kNoCode);
        contextFree(ctx, p->stack);
        p->stack = nullptr;
        p->capacity = 0;
        lalrParserDestroy(ctx, object);
    }
};

} // namespace gy::lalr

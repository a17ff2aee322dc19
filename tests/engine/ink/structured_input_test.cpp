// Structured ink inputs through their implementation and virtual tables: the unit machine,
// the label and candidate rules of each unit kind, calls that fail changing nothing, content
// flags, writing ranges into every kind of input (whole, in steps, with an empty open unit
// and groups), writing single units, and round trips through the stored form.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "engine/ink/structured_input.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "tests/engine/ink/ink_inputs_support.h"
#include "tests/support/test_allocator.h"

using gytest::Bytes;
using gytest::Probe;
using gytest::TestAllocator;

namespace {

class StructuredInputTest : public gytest::InkInputsTest {
protected:
    void* input() { return make(GY_TYPE_FloatStructuredInput); }
    const GyFloatStructuredInputTable* t(void* in) { return structured<float>(in); }
    std::string r(void* in, bool withTags = true) { return gytest::render(ctx, in, withTags); }
    template <typename T> bool stroke(void* in, std::initializer_list<T> xy, int32_t tag = -1) {
        std::vector<T> p(xy);
        auto n = uint32_t(p.size() / 2);
        auto stride = int32_t(2 * sizeof(T));
        const auto* table = structured<T>(in);
        return tag < 0
                   ? table->addStroke(ctx, in, p.data(), stride, p.data() + 1, stride, n)
                   : table->addStrokeEx(ctx, in, p.data(), stride, p.data() + 1, stride, n, tag);
    }
    bool label(void* in, const std::string& s) {
        return t(in)->setUnitLabel(ctx, in, s.data(), uint32_t(s.size()));
    }
    // Candidates from texts, each weighted in order 0.9, 0.5, 0.25...
    bool candidates(void* in, std::vector<std::string> texts, float x = 0, float y = 0, float w = 0,
                    float h = 0) {
        std::vector<GyWeightedCharacter> e;
        float weight = 0.9f;
        for (std::string& s : texts) {
            e.push_back({s.data(), uint32_t(s.size()), weight});
            weight /= 2;
        }
        return t(in)->addCandidates(ctx, in, e.data(), uint32_t(e.size()), x, y, w, h);
    }
    // The content flags a probe is told for the range.
    uint32_t flags(void* in, const GyInputCursor* start = nullptr,
                   const GyInputCursor* end = nullptr) {
        auto* p = static_cast<Probe*>(make(gytest::kProbeType));
        EXPECT_TRUE(vtable(in)->reportContentFlags(ctx, in, p, start, end));
        EXPECT_EQ(p->flagCount, 1u);
        return p->flags[0];
    }
};

// ---- The unit machine ----

struct Step {
    enum Op { Begin, End, Label, Stroke } op;
    uint32_t kind = 0;
    uint32_t code = 0; // 0: the step succeeds
};
struct MachineCase {
    const char* name;
    std::vector<Step> steps;
    const char* units; // the records afterwards, as rendered before the geometry
};

TEST_F(StructuredInputTest, UnitMachine) {
    using S = Step;
    constexpr uint32_t C = GY_UNIT_Character, W = GY_UNIT_Word, L = GY_UNIT_Line,
                       G = GY_UNIT_GroupBegin;
    constexpr uint32_t Unmatched = GY_ERROR_UnmatchedEnd;
    const MachineCase cases[] = {
        {"double begin closes the first",
         {{S::Begin, W}, {S::Begin, W}},
         "units word{} word{} open"},
        {"mismatched end keeps the word open",
         {{S::Begin, W}, {S::End, L, Unmatched}},
         "units word{} open"},
        {"end twice", {{S::Begin, W}, {S::End, W}, {S::End, W}}, "units word{}"},
        {"end on an empty input", {{S::End, C, Unmatched}}, "units"},
        {"end of a group on an empty input", {{S::End, G, Unmatched}}, "units"},
        {"a group never opened", {{S::Begin, C}, {S::End, G, Unmatched}}, "units char{} open"},
        {"a group closes its open unit",
         {{S::Begin, G}, {S::Begin, C}, {S::Stroke}, {S::End, G}},
         "units ( char{ S(1,2)} )"},
        {"nested groups, one end too many",
         {{S::Begin, G},
          {S::Begin, G},
          {S::Begin, L},
          {S::End, G},
          {S::End, G},
          {S::End, G, Unmatched}},
         "units ( ( line{} ) )"},
        {"content opens a default unit", {{S::Label}}, "units default{ L\"ab\"} open"},
        {"a begin closes the default unit",
         {{S::Stroke}, {S::Begin, W}, {S::End, W}},
         "units default{ S(1,2)} word{}"},
        {"the kind is not checked by the implementation", {{S::Begin, 7}}, "units kind7{} open"},
    };
    for (const MachineCase& c : cases) {
        SCOPED_TRACE(c.name);
        void* in = input();
        for (const Step& s : c.steps) {
            gy::clearError(ctx);
            bool ok = s.op == S::Begin   ? t(in)->beginUnit(ctx, in, s.kind)
                      : s.op == S::End   ? t(in)->endUnit(ctx, in, s.kind)
                      : s.op == S::Label ? label(in, "ab")
                                         : stroke<float>(in, {1, 2});
            EXPECT_EQ(ok, s.code == 0);
            EXPECT_EQ(error(), s.code);
        }
        std::string all = r(in);
        EXPECT_EQ(all.substr(0, all.find(" first")), c.units);
        drop(in);
    }
}

// ---- Labels and candidates by unit kind ----

struct RuleCase {
    const char* name;
    uint32_t kind;
    std::vector<std::string> ops; // "L<text>", "S", "C<text>|<text>"
    uint32_t lastCode;            // of the last op; the earlier ones succeed
};

TEST_F(StructuredInputTest, LabelAndCandidateRules) {
    constexpr uint32_t Arg = GY_ERROR_InvalidArgument, State = GY_ERROR_InvalidState;
    const RuleCase cases[] = {
        {"a base letter and a combining mark", GY_UNIT_Character, {"Le\xCC\x81"}, 0},
        {"an empty label", GY_UNIT_Character, {"L"}, 0},
        {"two letters", GY_UNIT_Character, {"Lab"}, Arg},
        {"a stroke after a label", GY_UNIT_Character, {"Lx", "S"}, State},
        {"a label after a stroke", GY_UNIT_Character, {"S", "Lx"}, State},
        {"candidates after a stroke", GY_UNIT_Character, {"S", "Cx|y"}, State},
        {"a second label", GY_UNIT_Character, {"Lx", "Ly"}, State},
        {"strokes after candidates", GY_UNIT_Character, {"Cx|y", "S", "S"}, 0},
        {"a word with a space", GY_UNIT_Word, {"La b"}, Arg},
        {"a word with a newline", GY_UNIT_Word, {"La\nb"}, Arg},
        {"a word takes several labels", GY_UNIT_Word, {"Lab", "Lcd", "S"}, 0},
        {"a space among a word's candidates", GY_UNIT_Word, {"Ca| "}, Arg},
        {"a newline among a word's candidates", GY_UNIT_Word, {"C\n|a"}, Arg},
        {"a line with a space", GY_UNIT_Line, {"La b"}, 0},
        {"a line with a newline", GY_UNIT_Line, {"La\n"}, Arg},
        {"a space among a line's candidates", GY_UNIT_Line, {"C |a"}, 0},
        {"a newline among a line's candidates", GY_UNIT_Line, {"Ca|\n"}, Arg},
        {"free text takes anything", GY_UNIT_Text, {"La \nb", "C\n| ", "S"}, 0},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        void* in = input();
        ASSERT_TRUE(t(in)->beginUnit(ctx, in, c.kind));
        for (size_t i = 0; i < c.ops.size(); ++i) {
            const std::string& op = c.ops[i];
            std::string rest = op.substr(1);
            std::string before = r(in);
            gy::clearError(ctx);
            bool ok;
            if (op[0] == 'L') {
                ok = label(in, rest);
            } else if (op[0] == 'S') {
                ok = stroke<float>(in, {5, 5, 6, 6});
            } else {
                size_t bar = rest.find('|');
                ok = candidates(in, {rest.substr(0, bar), rest.substr(bar + 1)});
            }
            uint32_t expected = i + 1 == c.ops.size() ? c.lastCode : 0;
            EXPECT_EQ(ok, expected == 0) << op;
            EXPECT_EQ(error(), expected) << op;
            if (!ok) {
                EXPECT_EQ(r(in), before) << "a refused call changed the input";
            }
        }
        drop(in);
    }
}

// ---- A refused call leaves no trace ----

TEST_F(StructuredInputTest, RefusedContentLeavesNoDefaultUnit) {
    void* in = input();
    const std::string empty = r(in);
    const float xy[] = {1, 2};
    GyWeightedCharacter e{const_cast<char*>("a"), 1, 0.5f};
    struct {
        const char* name;
        bool ok;
        uint32_t code;
    } calls[] = {
        {"no points", t(in)->addStroke(ctx, in, xy, 8, xy + 1, 8, 0), GY_ERROR_InvalidArgument},
        {"a stride of 0", t(in)->addStroke(ctx, in, xy, 0, xy + 1, 8, 1), GY_ERROR_InvalidArgument},
        {"no x array", t(in)->addStroke(ctx, in, nullptr, 8, xy + 1, 8, 1),
         GY_ERROR_InvalidPointer},
        {"no candidates", t(in)->addCandidates(ctx, in, &e, 0, 0, 0, 0, 0),
         GY_ERROR_InvalidArgument},
        {"a flat candidate box", t(in)->addCandidates(ctx, in, &e, 1, 1, 1, 0, 5),
         GY_ERROR_InvalidArgument},
        {"a negative box guide", t(in)->setBoxGuide(ctx, in, 0, 0, -5, -5),
         GY_ERROR_InvalidArgument},
        {"a box guide of zero width", t(in)->setBoxGuide(ctx, in, 0, 0, 0, 5),
         GY_ERROR_InvalidArgument},
        {"no label text", t(in)->setUnitLabel(ctx, in, nullptr, 3), GY_ERROR_InvalidPointer},
    };
    for (const auto& c : calls) {
        EXPECT_FALSE(c.ok) << c.name;
        EXPECT_EQ(r(in), empty) << c.name;
    }
    // Each of these set its code; the last one is still there.
    EXPECT_EQ(error(), GY_ERROR_InvalidPointer);
}

TEST_F(StructuredInputTest, FailingAllocationsLeaveTheInputAsItWas) {
    void* in = input();
    ASSERT_TRUE(t(in)->beginUnit(ctx, in, GY_UNIT_Word));
    ASSERT_TRUE(t(in)->endUnit(ctx, in, GY_UNIT_Word));
    const std::string before = r(in);
    std::string text = "candidate";
    GyWeightedCharacter entries[] = {{text.data(), 1, 0.5f}, {text.data() + 1, 1, 0.25f}};
    const float xy[] = {1, 2, 3, 4};
    // Every operation that opens a default unit and adds an item: each failing allocation
    // leaves neither the unit nor the item.
    const char* names[] = {"label", "stroke", "candidates", "box"};
    for (int op = 0; op < 4; ++op) {
        for (long n = 1;; ++n) {
            TestAllocator::failAt(n);
            gy::clearError(ctx);
            bool ok = op == 0   ? label(in, "word")
                      : op == 1 ? t(in)->addStroke(ctx, in, xy, 8, xy + 1, 8, 2)
                      : op == 2 ? t(in)->addCandidates(ctx, in, entries, 2, 0, 0, 0, 0)
                                : t(in)->setBoxGuide(ctx, in, 1, 1, 2, 2);
            TestAllocator::reset();
            if (ok) break;
            EXPECT_EQ(error(), GY_ERROR_OutOfMemory) << names[op] << " " << n;
            EXPECT_EQ(r(in), before) << names[op] << " " << n;
        }
        ASSERT_TRUE(t(in)->endUnit(ctx, in, GY_UNIT_Default)) << names[op];
        // A box guide adds no item; the geometry grew with it.
        EXPECT_NE(r(in), before) << names[op];
        t(in)->clear(ctx, in, false);
        ASSERT_TRUE(t(in)->beginUnit(ctx, in, GY_UNIT_Word));
        ASSERT_TRUE(t(in)->endUnit(ctx, in, GY_UNIT_Word));
    }
}

// ---- Unit mode, resolution, clearing ----

TEST_F(StructuredInputTest, UnitModeResolutionAndClear) {
    void* in = input();
    EXPECT_TRUE(t(in)->setUnitMode(ctx, in, 2));
    ASSERT_TRUE(stroke<float>(in, {1, 1}));
    EXPECT_FALSE(t(in)->setUnitMode(ctx, in, 1));
    EXPECT_EQ(error(), GY_ERROR_InvalidState);
    EXPECT_FALSE(t(in)->setResolution(ctx, in, 0.0f));
    EXPECT_FALSE(t(in)->setResolution(ctx, in, -1.0f));
    EXPECT_TRUE(t(in)->setResolution(ctx, in, 0.5f));
    auto* base = static_cast<gy::StructuredInputBase*>(in);
    uint32_t changes = base->input.changeCount;
    EXPECT_TRUE(t(in)->clear(ctx, in, true));
    EXPECT_EQ(base->input.changeCount, changes + 1);
    EXPECT_EQ(r(in), "units mode 2 first(1.79769313e+308,1.79769313e+308) x[1.79769313e+308,"
                     "-1.79769313e+308] y[1.79769313e+308,-1.79769313e+308] res 0.5 q 0");
    EXPECT_TRUE(t(in)->setUnitMode(ctx, in, 1));

    void* ints = make(GY_TYPE_IntStructuredInput);
    EXPECT_FALSE(structured<int32_t>(ints)->setResolution(ctx, ints, 0));
    EXPECT_TRUE(structured<int32_t>(ints)->setResolution(ctx, ints, 1));
    void* shorts = make(GY_TYPE_ShortStructuredInput);
    EXPECT_FALSE(structured<int16_t>(shorts)->setResolution(ctx, shorts, int16_t(-300)));
    EXPECT_TRUE(structured<int16_t>(shorts)->setResolution(ctx, shorts, int16_t(300)));
}

TEST_F(StructuredInputTest, CandidatesWithoutABoxReachTheOrigin) {
    void* in = input();
    ASSERT_TRUE(stroke<float>(in, {100, 200, 110, 220}));
    ASSERT_TRUE(candidates(in, {"a", "b"}));
    auto* base = static_cast<gy::StructuredInputBase*>(in);
    EXPECT_EQ(base->input.geometry.minX, 0);
    EXPECT_EQ(base->input.geometry.minY, 0);
    EXPECT_EQ(base->input.geometry.maxX, 110);
    ASSERT_TRUE(candidates(in, {"c"}, 300, 400, 10, 20));
    EXPECT_EQ(base->input.geometry.maxX, 310);
    EXPECT_EQ(base->input.geometry.maxY, 420);
}

TEST_F(StructuredInputTest, Accessors) {
    void* in = input();
    ASSERT_TRUE(t(in)->beginUnit(ctx, in, GY_UNIT_Word));
    ASSERT_TRUE(label(in, "hi"));
    ASSERT_TRUE(stroke<float>(in, {1, 1}));
    ASSERT_TRUE(candidates(in, {"h"}));
    const GyStructuredInputVtable* v = vtable(in);
    EXPECT_EQ(v->unitCount(ctx, in), 1u);
    EXPECT_EQ(v->unitKind(ctx, in, 0), GY_UNIT_Word);
    EXPECT_EQ(v->unitItemCount(ctx, in, 0), 3u);
    EXPECT_EQ(v->itemKind(ctx, in, 0, 0), GY_INK_ITEM_Label);
    EXPECT_EQ(v->itemKind(ctx, in, 0, 1), GY_INK_ITEM_Stroke);
    EXPECT_EQ(v->itemKind(ctx, in, 0, 2), GY_INK_ITEM_Candidates);
    // Out of range: answered, not read.
    EXPECT_EQ(v->unitKind(ctx, in, 1), 0u);
    EXPECT_EQ(v->unitItemCount(ctx, in, 5), 0u);
    EXPECT_EQ(v->itemKind(ctx, in, 0, 3), 0u);
    EXPECT_FALSE(v->writeUnitTo(ctx, in, 1, make(GY_TYPE_FloatInk)));
    EXPECT_EQ(error(), GY_ERROR_IndexOutOfRange);
}

// ---- Content flags ----

TEST_F(StructuredInputTest, ContentFlags) {
    void* word = input();
    ASSERT_TRUE(t(word)->beginUnit(ctx, word, GY_UNIT_Word));
    ASSERT_TRUE(stroke<float>(word, {1, 1}));
    ASSERT_TRUE(label(word, "w"));
    EXPECT_EQ(flags(word), 0x64u);

    void* group = input();
    ASSERT_TRUE(t(group)->beginUnit(ctx, group, GY_UNIT_GroupBegin));
    ASSERT_TRUE(t(group)->beginUnit(ctx, group, GY_UNIT_Character));
    ASSERT_TRUE(stroke<float>(group, {1, 1}));
    ASSERT_TRUE(t(group)->endUnit(ctx, group, GY_UNIT_GroupBegin));
    EXPECT_EQ(flags(group), 0x23u);

    EXPECT_EQ(flags(input()), 0u);

    // Labels alone add no kind bit; a range that starts after the strokes sees none of them.
    void* mixed = input();
    ASSERT_TRUE(t(mixed)->beginUnit(ctx, mixed, GY_UNIT_Line));
    ASSERT_TRUE(stroke<float>(mixed, {1, 1}));
    ASSERT_TRUE(label(mixed, "l"));
    ASSERT_TRUE(t(mixed)->beginUnit(ctx, mixed, GY_UNIT_Text));
    ASSERT_TRUE(label(mixed, "t"));
    ASSERT_TRUE(stroke<float>(mixed, {2, 2}));
    EXPECT_EQ(flags(mixed), 0x20u | 0x40u | 0x08u | 0x10u);
    GyInputCursor from{0, 1, 0}, to{1, 0, 0};
    EXPECT_EQ(flags(mixed, &from, &to), 0x40u);
    // A default unit with strokes, and a sink without InputContentSink is not asked.
    void* plain = input();
    ASSERT_TRUE(stroke<float>(plain, {1, 1}));
    EXPECT_EQ(flags(plain), 0x20u | 0x80u);
    EXPECT_TRUE(
        vtable(plain)->reportContentFlags(ctx, plain, make(GY_TYPE_FloatInk), nullptr, nullptr));
}

// ---- Writing ranges into other inputs ----

class WriteRangeTest : public StructuredInputTest {
protected:
    // A source of coordinate type T holding every kind of record and item, integral values
    // only and guides before strokes in each unit, so that any target builds the same
    // geometry; its last unit is left open.
    template <typename T> void* source() {
        void* in = make(gytest::structuredClass<T>());
        const auto* s = structured<T>(in);
        EXPECT_TRUE(s->setUnitMode(ctx, in, 3));
        EXPECT_TRUE(s->setResolution(ctx, in, T(2)));
        EXPECT_TRUE(s->beginUnit(ctx, in, GY_UNIT_GroupBegin));
        EXPECT_TRUE(s->beginUnit(ctx, in, GY_UNIT_Word));
        EXPECT_TRUE(s->setBoxGuide(ctx, in, T(10), T(20), T(30), T(40)));
        EXPECT_TRUE(s->setLineGuidesABC(ctx, in, 2, T(5), T(50), T(10), T(20), T(30)));
        EXPECT_TRUE(s->setUnitLabel(ctx, in, "hi", 2));
        EXPECT_TRUE(stroke<T>(in, {T(1), T(2), T(3), T(4)}));
        EXPECT_TRUE(stroke<T>(in, {T(7), T(8)}, 5));
        std::string a = "a", b = "b";
        GyWeightedCharacter e[] = {{a.data(), 1, 0.75f}, {b.data(), 1, 0.25f}};
        EXPECT_TRUE(s->addCandidates(ctx, in, e, 2, T(0), T(0), T(0), T(0)));
        EXPECT_TRUE(s->addCandidates(ctx, in, e, 1, T(1), T(2), T(3), T(4)));
        EXPECT_TRUE(s->endUnit(ctx, in, GY_UNIT_Word));
        EXPECT_TRUE(s->endUnit(ctx, in, GY_UNIT_GroupBegin));
        EXPECT_TRUE(s->beginUnit(ctx, in, GY_UNIT_Character));
        EXPECT_TRUE(stroke<T>(in, {T(9), T(9)}));
        return in;
    }
    template <typename T> void* flatSource() {
        void* in = make(gytest::flatClass<T>());
        const auto* f = flat<T>(in);
        EXPECT_TRUE(f->setResolution(ctx, in, T(3)));
        EXPECT_TRUE(f->setBoxGuide(ctx, in, T(1), T(1), T(8), T(8)));
        T xs[] = {1, 2, 3}, ys[] = {4, 5, 6};
        EXPECT_TRUE(f->addStroke(ctx, in, xs, sizeof(T), ys, sizeof(T), 3));
        return in;
    }
    void* anySource(int32_t type) {
        switch (type) {
        case GY_TYPE_FloatStructuredInput: return source<float>();
        case GY_TYPE_IntStructuredInput: return source<int32_t>();
        case GY_TYPE_ShortStructuredInput: return source<int16_t>();
        case GY_TYPE_FloatInk: return flatSource<float>();
        case GY_TYPE_IntInk: return flatSource<int32_t>();
        default: return flatSource<int16_t>();
        }
    }
};

constexpr int32_t kAllTypes[] = {GY_TYPE_FloatStructuredInput,
                                 GY_TYPE_IntStructuredInput,
                                 GY_TYPE_ShortStructuredInput,
                                 GY_TYPE_FloatInk,
                                 GY_TYPE_IntInk,
                                 GY_TYPE_ShortInk};
bool isStructuredType(int32_t t) {
    return t >= GY_TYPE_FloatStructuredInput && t <= GY_TYPE_ShortStructuredInput;
}

// Every pair: structured into structured gives the same records, markers, open last unit,
// unit mode, resolution and geometry; flat into flat the same store; flat into structured
// one open default unit; structured into flat is refused without a change.
TEST_F(WriteRangeTest, BetweenEveryPairOfInputTypes) {
    for (int32_t from : kAllTypes)
        for (int32_t to : kAllTypes) {
            SCOPED_TRACE(std::to_string(from) + " into " + std::to_string(to));
            void* src = anySource(from);
            void* dst = make(to);
            std::string empty = r(dst);
            gy::clearError(ctx);
            GyInputCursor cursor{0, 0, 0};
            bool ok = inputVtable(src)->sendRange(ctx, src, dst, &cursor, nullptr);
            std::string expected = r(src);
            if (isStructuredType(from) && !isStructuredType(to)) {
                EXPECT_FALSE(ok);
                EXPECT_EQ(error(), GY_ERROR_InvalidObjectType);
                EXPECT_EQ(r(dst), empty);
            } else if (!isStructuredType(from) && isStructuredType(to)) {
                ASSERT_TRUE(ok) << std::hex << error();
                std::string store = expected.substr(5, expected.find(" first") - 5);
                EXPECT_EQ(r(dst), "units default" + store + " open" +
                                      expected.substr(expected.find(" first")));
            } else {
                ASSERT_TRUE(ok) << std::hex << error();
                EXPECT_EQ(r(dst), expected);
            }
            drop(dst);
            drop(src);
        }
}

// The same content arrives when it is sent in steps as it is added, whatever the steps: an
// open unit is begun once, the unit mode and resolution go first and only once, and a group
// begun last is not begun twice.
TEST_F(WriteRangeTest, InStepsEachRecordIsSentOnce) {
    void* src = input();
    void* dst = input();
    GyInputCursor cursor{0, 0, 0};
    auto send = [&] {
        gy::clearError(ctx);
        EXPECT_TRUE(vtable(src)->writeRangeTo(ctx, src, dst, &cursor, nullptr))
            << std::hex << error();
    };
    ASSERT_TRUE(t(src)->setUnitMode(ctx, src, 1));
    ASSERT_TRUE(t(src)->setResolution(ctx, src, 4));
    send(); // nothing yet but the mode and resolution
    ASSERT_TRUE(t(src)->beginUnit(ctx, src, GY_UNIT_Word));
    send(); // an empty open word
    send();
    EXPECT_EQ(cursor.unit, 0);
    EXPECT_EQ(cursor.reserved, 1);
    ASSERT_TRUE(stroke<float>(src, {1, 1}));
    send();
    send();
    ASSERT_TRUE(stroke<float>(src, {2, 2}));
    ASSERT_TRUE(t(src)->beginUnit(ctx, src, GY_UNIT_GroupBegin));
    send();
    send();
    ASSERT_TRUE(t(src)->beginUnit(ctx, src, GY_UNIT_Line));
    ASSERT_TRUE(label(src, "x"));
    send();
    ASSERT_TRUE(t(src)->endUnit(ctx, src, GY_UNIT_GroupBegin));
    send();
    send();
    EXPECT_EQ(r(dst), r(src));
    EXPECT_EQ(cursor.unit, 4);
    EXPECT_EQ(cursor.item, 0);
}

TEST_F(WriteRangeTest, RangesAndTheirEnd) {
    void* src = source<float>();
    // Only the group's word, cut after its label: it stays open in the target.
    void* dst = input();
    GyInputCursor from{1, 0, 0}, to{1, 0, 0};
    ASSERT_TRUE(vtable(src)->writeRangeTo(ctx, src, dst, &from, &to));
    std::string got = r(dst);
    EXPECT_EQ(got.substr(0, got.find(" first")),
              "units word{box(10,20,30,40)lines(2,5,50,10,20,30) L\"hi\"} open");
    EXPECT_EQ(from.unit, 1);
    EXPECT_EQ(from.item, 1);
    EXPECT_EQ(from.reserved, 1);
    // The rest of the word from there, then its end.
    GyInputCursor wordEnd{1, -1, 0};
    ASSERT_TRUE(vtable(src)->writeRangeTo(ctx, src, dst, &from, &wordEnd));
    got = r(dst);
    EXPECT_EQ(got.substr(0, got.find(" first")),
              "units word{box(10,20,30,40)lines(2,5,50,10,20,30) L\"hi\" S(1,2)(3,4) S#5(7,8) "
              "C[\"a\":0.75 \"b\":0.25 ](0,0,0,0) C[\"a\":0.75 ](1,2,3,4)}");
    EXPECT_EQ(from.unit, 2);

    // Into itself: refused before anything moves.
    EXPECT_FALSE(vtable(src)->writeRangeTo(ctx, src, src, nullptr, nullptr));
    EXPECT_EQ(error(), GY_ERROR_InvalidArgument);
    EXPECT_FALSE(vtable(src)->writeUnitTo(ctx, src, 1, src));
    EXPECT_EQ(error(), GY_ERROR_InvalidArgument);
}

TEST_F(WriteRangeTest, TransformAndConversion) {
    void* src = input();
    ASSERT_TRUE(stroke<float>(src, {15.75f, 30.5f}));
    auto* base = static_cast<gy::StructuredInputBase*>(src);
    base->input.geometry.scale = 2;
    base->input.geometry.offsetX = -10;
    base->input.geometry.offsetY = -20;
    void* dst = make(GY_TYPE_ShortStructuredInput);
    ASSERT_TRUE(vtable(src)->writeRangeTo(ctx, src, dst, nullptr, nullptr));
    std::string got = r(dst);
    EXPECT_EQ(got.substr(0, got.find(" first")), "units default{ S(21,41)} open");
}

TEST_F(WriteRangeTest, WriteUnitToAnyInkInput) {
    void* src = source<int32_t>();
    for (int32_t to : kAllTypes) {
        SCOPED_TRACE(to);
        void* dst = make(to);
        ASSERT_TRUE(vtable(src)->writeUnitTo(ctx, src, 1, dst)) << std::hex << error();
        std::string got = r(dst);
        std::string store = got.substr(0, got.find(" first"));
        if (isStructuredType(to))
            EXPECT_EQ(store, "units default{box(10,20,30,40)lines(2,5,50,10,20,30) L\"hi\" "
                             "S(1,2)(3,4) S#5(7,8) C[\"a\":0.75 \"b\":0.25 ](0,0,0,0) C[\"a\":0.75 "
                             "](1,2,3,4)} open");
        else EXPECT_EQ(store, "flat {box(10,20,30,40)lines(2,5,50,10,20,30) S(1,2)(3,4) S(7,8)}");
        drop(dst);
    }
    EXPECT_FALSE(vtable(src)->writeUnitTo(ctx, src, 0, make(gytest::kProbeType)));
    EXPECT_EQ(error(), GY_ERROR_InvalidObjectType);
}

TEST_F(WriteRangeTest, FailingTargetAllocationsLeakNothing) {
    void* src = source<float>();
    const std::string content = r(src);
    for (long n = 1;; ++n) {
        void* dst = make(GY_TYPE_ShortStructuredInput);
        TestAllocator::failAt(n);
        gy::clearError(ctx);
        bool ok = inputVtable(src)->sendRange(ctx, src, dst, nullptr, nullptr);
        TestAllocator::reset();
        drop(dst);
        if (ok) break;
        EXPECT_EQ(error(), GY_ERROR_OutOfMemory) << n;
        EXPECT_EQ(r(src), content);
    }
}

// ---- The stored form ----

TEST_F(WriteRangeTest, RoundTripsInBothByteOrders) {
    for (int32_t type : kAllTypes) {
        SCOPED_TRACE(type);
        void* in = anySource(type);
        Bytes little = store(in, false);
        ASSERT_FALSE(little.empty());
        for (bool big : {false, true}) {
            Bytes bytes = store(in, big);
            ASSERT_FALSE(bytes.empty());
            EXPECT_EQ(bytes.size(), little.size());
            void* back = keep(load(bytes));
            ASSERT_NE(back, nullptr) << std::hex << error();
            EXPECT_EQ(gy::typeIdOf(ctx, back), type);
            // Tags are not stored; everything else is.
            EXPECT_EQ(r(back), r(in, false));
            EXPECT_EQ(store(back, false), little);
            drop(back);
        }
    }
}

TEST_F(WriteRangeTest, LoadingSweptByAFailingAllocator) {
    Bytes bytes = store(source<int16_t>(), true);
    for (long n = 1;; ++n) {
        TestAllocator::failAt(n);
        gy::clearError(ctx);
        void* back = load(bytes);
        TestAllocator::reset();
        if (back) {
            gy::destroyObject(ctx, back);
            break;
        }
        EXPECT_EQ(error(), GY_ERROR_OutOfMemory) << n;
    }
}

} // namespace

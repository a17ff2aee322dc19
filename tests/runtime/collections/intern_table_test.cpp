// InternTable: one copy per distinct byte string, its growth, long copies, walks, the copy
// initialiser and insertions under failing allocations.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "glyphora/gy_intern_table.h"
#include "runtime/collections/intern_table.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "tests/support/context_fixture.h"
#include "tests/support/test_allocator.h"

namespace {

// The engine's type lists register the intern table; a bare context gets it here.
class InternTest : public gytest::ContextTest {
protected:
    // Holds each table that newTable makes, and the clone that a test adds itself, so TearDown can
    // destroy them even when an assertion ends the test early.
    std::vector<GyInternTable*> tables;

    void SetUp() override {
        // The base fixture runs first because the registration below needs its ctx.
        ContextTest::SetUp();
        ASSERT_TRUE(gy::registerType(ctx, &gy::kInternTableDescriptor));
    }
    void TearDown() override {
        // The order matters. Any failure still set in the allocator is dropped first, then the
        // tables go while their type is still registered. The type is unregistered before the
        // counters are compared with the baseline, and ctx has to last until that comparison is
        // done.
        gytest::TestAllocator::reset();
        for (GyInternTable* t : tables) gy::destroyObject(ctx, t);
        tables.clear();
        gy::unregisterType(ctx, &gy::kInternTableDescriptor);
        expectCountersAtBaseline();
        ContextTest::TearDown();
    }
    GyInternTable* newTable() {
        auto* t = static_cast<GyInternTable*>(
            gy::createObject(ctx, gy::getType(ctx, GY_TYPE_InternTable)));
        // A fatal ASSERT only compiles in functions returning void, so this one records the
        // failure with EXPECT and keeps null out of the list.
        EXPECT_NE(t, nullptr);
        if (t) tables.push_back(t);
        return t;
    }
    // Passes an explicit end, so zero bytes inside s count as part of the string.
    const char* intern(GyInternTable* t, const std::string& s, uint8_t* created = nullptr) {
        return t->vtable->intern(ctx, t, s.data(), s.data() + s.size(), created);
    }
    const char* find(GyInternTable* t, const std::string& s) {
        return t->vtable->find(ctx, t, s.data(), s.data() + s.size());
    }
};

TEST_F(InternTest, KeepsOneCopyPerString) {
    GyInternTable* t = newTable();
    const GyInternTableVtable* v = t->vtable;
    // A null end means the text runs to its NUL.
    EXPECT_EQ(v->find(ctx, t, "abc", nullptr), nullptr); // no buckets yet
    // Starts at 9, neither of the two answers, so a check for 1 or 0 also proves that the call
    // wrote the flag.
    uint8_t created = 9;
    const char* abc = v->intern(ctx, t, "abc", nullptr, &created);
    ASSERT_NE(abc, nullptr);
    EXPECT_EQ(created, 1);
    EXPECT_STREQ(abc, "abc");
    const char text[] = "abcdef";
    EXPECT_EQ(v->intern(ctx, t, text, text + 3, &created), abc); // end pointer and NUL agree
    EXPECT_EQ(created, 0);
    EXPECT_EQ(v->find(ctx, t, "abc", nullptr), abc);
    // The range holds only "ab", and a prefix of a stored string is no match.
    EXPECT_EQ(v->find(ctx, t, text, text + 2), nullptr);

    const char* empty = v->intern(ctx, t, "", nullptr, &created);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(empty[0], '\0');
    // Equal start and end give the empty string, the same entry as "" with a null end. The created
    // pointer may be null.
    EXPECT_EQ(v->intern(ctx, t, text, text, nullptr), empty);

    // With an end, zero bytes are part of the string.
    const std::string withZero("ab\0c", 4);
    const char* z = intern(t, withZero, &created);
    EXPECT_EQ(created, 1);
    EXPECT_NE(z, abc);
    // Compares five bytes: the four of the string, including its inner zero, and the terminator
    // added after them.
    EXPECT_EQ(std::string(z, 5), std::string("ab\0c\0", 5));
    EXPECT_EQ(find(t, withZero), z);
}

TEST_F(InternTest, RefusesBadTexts) {
    GyInternTable* t = newTable();
    const char text[] = "abc";
    // A null text is refused with or without an end, and an end that lies before the text has a
    // code of its own.
    struct Case {
        const char* text;
        const char* end;
        uint32_t code;
    } cases[] = {{nullptr, nullptr, GY_ERROR_InvalidPointer},
                 {nullptr, text, GY_ERROR_InvalidPointer},
                 {text + 2, text, GY_ERROR_InvalidArgument}};
    for (const Case& c : cases) {
        // Cleared before each call, so the code read afterwards belongs to that call and not to
        // the one before.
        gy::clearError(ctx);
        uint8_t created = 9;
        EXPECT_EQ(t->vtable->intern(ctx, t, c.text, c.end, &created), nullptr);
        EXPECT_EQ(created, 0);
        EXPECT_EQ(gy::getError(ctx), c.code);
        gy::clearError(ctx);
        EXPECT_EQ(t->vtable->find(ctx, t, c.text, c.end), nullptr);
        EXPECT_EQ(gy::getError(ctx), c.code);
    }
}

TEST_F(InternTest, GrowsPastThreeQuartersAndFindsEverything) {
    GyInternTable* t = newTable();
    gy::InternState* s = gy::internState(t);
    std::vector<const char*> copies;
    for (int i = 0; i < 48; ++i) copies.push_back(intern(t, "name" + std::to_string(i)));
    // 48 entries are exactly three quarters of 64 buckets, which does not yet grow the table. The
    // 49th entry passes the threshold and doubles the buckets to 128, with a new threshold of 96.
    EXPECT_EQ(s->bucketCount, 64u);
    EXPECT_EQ(s->growThreshold, 48u);
    copies.push_back(intern(t, "name48"));
    EXPECT_EQ(s->bucketCount, 128u);
    EXPECT_EQ(s->growThreshold, 96u);
    EXPECT_EQ(s->entryCount, 49u);
    for (int i = 0; i < 49; ++i) EXPECT_EQ(find(t, "name" + std::to_string(i)), copies[i]) << i;
    // Copies never move: many more strings later, the first ones are where they were.
    for (int i = 49; i < 5000; ++i) ASSERT_NE(intern(t, "name" + std::to_string(i)), nullptr);
    // Doubling goes on while entries pass three quarters: 4096 buckets hold up to 3072 entries,
    // too few for 5000, while 8192 hold up to 6144.
    EXPECT_EQ(s->bucketCount, 8192u);
    for (int i = 0; i < 49; ++i) EXPECT_EQ(find(t, "name" + std::to_string(i)), copies[i]) << i;
}

// Whether the copy lies inside one of the string pool's blocks.
bool pooled(gy::InternState* s, const char* copy) {
    for (uint32_t i = 0; i < s->strings.blocks.count; ++i) {
        // A block covers the half-open range of kBlockBytes bytes from records, so a copy belongs
        // to it when its first byte lies in that range.
        auto* base = static_cast<const char*>(s->strings.blocks.entries[i].records);
        if (copy >= base && copy < base + gy::StringUnitPool::kBlockBytes) return true;
    }
    return false;
}

TEST_F(InternTest, CopiesOver500BytesAreBlocksOfTheirOwn) {
    GyInternTable* t = newTable();
    gy::InternState* s = gy::internState(t);
    // The limit counts the bytes of the string without the NUL: 500 still goes to the pool, 501
    // does not.
    std::string at500(500, 'p'), at501(501, 'h');
    const char* a = intern(t, at500);
    // Taken after the first insertion, when the buckets and the first pool blocks already exist,
    // so the single extra block is the long copy.
    auto before = gy::memoryCounters(ctx);
    const char* b = intern(t, at501);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(pooled(s, a));
    EXPECT_FALSE(pooled(s, b));
    EXPECT_EQ(gy::memoryCounters(ctx).liveBlocks, before.liveBlocks + 1);
    EXPECT_EQ(find(t, at501), b);
    EXPECT_EQ(b[501], '\0');
    // The 4-byte units: "abc" and its NUL take one, a 4-byte string two.
    const char* u1 = intern(t, "abc");
    const char* u2 = intern(t, "wxyz");
    const char* u3 = intern(t, "q");
    // These distances hold because the three copies are cut one after another from the same pool
    // block.
    EXPECT_EQ(u2 - u1, 4);
    EXPECT_EQ(u3 - u2, 8);
}

struct Visits {
    std::vector<std::string> seen;
    // The default of -1 never matches, as the count of visits is at least 1 when it is compared.
    int32_t stopAt = -1; // answer 7 on this visit
};
int32_t record(GyRuntimeContext*, void* user, const char* copy) {
    auto* v = static_cast<Visits*>(user);
    v->seen.push_back(copy);
    return int32_t(v->seen.size()) == v->stopAt ? 7 : 2;
}

TEST_F(InternTest, WalksVisitEveryStringAndStop) {
    GyInternTable* t = newTable();
    const GyInternTableVtable* v = t->vtable;
    std::set<std::string> names;
    for (int i = 0; i < 30; ++i) {
        names.insert("n" + std::to_string(i));
        intern(t, "n" + std::to_string(i));
    }
    Visits all;
    // The walk returns the sum of the callback's answers: 30 visits of 2 each make 60.
    EXPECT_EQ(v->forEach(ctx, t, record, &all), 60);
    EXPECT_EQ(std::set<std::string>(all.seen.begin(), all.seen.end()), names);
    // The set above would hide a string visited twice; the count rules that out.
    EXPECT_EQ(all.seen.size(), 30u);
    Visits two;
    two.stopAt = 2;
    // A stopped walk returns the stop value itself, 7, and not the sum of 2 and 7.
    EXPECT_EQ(v->forEachUntil(ctx, t, record, &two, 7), 7);
    EXPECT_EQ(two.seen.size(), 2u);
    EXPECT_EQ(two.seen[0], all.seen[0]); // the same order
    EXPECT_EQ(two.seen[1], all.seen[1]);
    Visits never;
    // No visit answers 5, so the walk runs to its end and returns the sum, as forEach does.
    EXPECT_EQ(v->forEachUntil(ctx, t, record, &never, 5), 60);
    gy::clearError(ctx);
    EXPECT_EQ(v->forEach(ctx, t, nullptr, nullptr), 0);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidCallback);
}

TEST_F(InternTest, FailedInsertionsInsertNothing) {
    GyInternTable* t = newTable();
    std::string longText(900, 'L');
    // Into the empty table (buckets and pool blocks are new), a long copy, then the 49th
    // string, whose insertion grows the table.
    auto sweep = [&](const std::string& text) {
        uint32_t entries = gy::internState(t)->entryCount;
        bool done = false;
        // Each round makes allocation n fail and tries the same text again. The round that
        // succeeds ends the loop, and the bound of 50 only keeps a broken table from looping on.
        for (long n = 1; n < 50 && !done; ++n) {
            gy::clearError(ctx);
            gytest::TestAllocator::failAt(n);
            const char* copy = intern(t, text);
            gytest::TestAllocator::reset();
            if (copy) {
                done = true;
                EXPECT_EQ(gy::getError(ctx), 0u);
                EXPECT_EQ(find(t, text), copy);
            } else {
                EXPECT_EQ(gy::getError(ctx), GY_ERROR_OutOfMemory) << n;
                EXPECT_EQ(find(t, text), nullptr) << n;
                EXPECT_EQ(gy::internState(t)->entryCount, entries) << n;
                // The first sweep starts from an empty table, where "k0" is not stored yet.
                if (entries) {
                    EXPECT_NE(find(t, "k0"), nullptr);
                }
            }
        }
        EXPECT_TRUE(done);
    };
    sweep("k0");
    sweep(longText);
    // With "k0" and the long text these 46 strings make 48 entries, the most that 64 buckets take
    // without growing, so "k47" is the 49th.
    for (int i = 1; i < 47; ++i) intern(t, "k" + std::to_string(i));
    // Its entry and copy fit the pools' blocks, so the first allocation is the growth's: it
    // fails, the insertion stands with no code left, and the next insertion grows.
    sweep("k47");
    EXPECT_EQ(gy::internState(t)->bucketCount, 64u);
    ASSERT_NE(intern(t, "k48"), nullptr);
    EXPECT_EQ(gy::internState(t)->bucketCount, 128u);
    for (int i = 0; i < 49; ++i) EXPECT_NE(find(t, "k" + std::to_string(i)), nullptr);

}

TEST_F(InternTest, CopyInitialiserInternsEveryStringOrNothing) {
    GyInternTable* t = newTable();
    std::string longText(700, 'c');
    for (int i = 0; i < 60; ++i) intern(t, "c" + std::to_string(i));
    intern(t, longText);
    // The source table is complete here, so a failed clone must bring the live blocks back to this
    // number, with everything it had copied so far released.
    auto before = gy::memoryCounters(ctx);
    bool done = false;
    for (long n = 1; n < 100 && !done; ++n) {
        gy::clearError(ctx);
        gytest::TestAllocator::failAt(n);
        auto* copy = static_cast<GyInternTable*>(gy::cloneObject(ctx, t));
        gytest::TestAllocator::reset();
        if (!copy) {
            EXPECT_EQ(gy::getError(ctx), GY_ERROR_OutOfMemory) << n;
            EXPECT_EQ(gy::memoryCounters(ctx).liveBlocks, before.liveBlocks) << n;
            continue;
        }
        done = true;
        // The clone is a separate object, and TearDown destroys it along with the source.
        tables.push_back(copy);
        EXPECT_EQ(copy->vtable, t->vtable);
        // The 60 short strings and the long one.
        EXPECT_EQ(gy::internState(copy)->entryCount, 61u);
        for (int i = 0; i < 60; ++i) {
            const char* c = find(copy, "c" + std::to_string(i));
            ASSERT_NE(c, nullptr);
            EXPECT_NE(c, find(t, "c" + std::to_string(i))); // a copy of its own
        }
        EXPECT_NE(find(copy, longText), nullptr);
    }
    EXPECT_TRUE(done);
}

TEST_F(InternTest, IsASharedObjectWithoutInterfaces) {
    GyType* type = gy::getType(ctx, GY_TYPE_InternTable);
    ASSERT_NE(type, nullptr);
    EXPECT_TRUE(gy::isSubtype(ctx, type, gy::getType(ctx, GY_TYPE_SharedObject)));
    EXPECT_EQ(gy::versionOf(ctx, GY_TYPE_InternTable), GY_VERSION(1, 0, 0));
    GyInternTable* t = newTable();
    EXPECT_EQ(t->referenceWord, 0u);
    EXPECT_EQ(gy::queryInterface(ctx, t, GY_TYPE_Serializable), nullptr);
    gy::clearError(ctx);
    // The type takes no initialiser arguments, so even one byte of them makes the creation fail.
    EXPECT_EQ(gy::createObjectWithArgs(ctx, type, "x", 1), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidInitArguments);
}

} // namespace

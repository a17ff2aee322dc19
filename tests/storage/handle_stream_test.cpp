// HandleStream over a counting function table, and allocation-failure sweeps over the path,
// stream and file-system operations that allocate.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/object/object.h"
#include "runtime/stream/byte_stream.h"
#include "runtime/text/byte_buffer.h"
#include "storage/vfs/file_system.h"
#include "storage/vfs/handle_stream.h"
#include "tests/storage/storage_fixture.h"

using gytest::Path;
using gytest::TestAllocator;

namespace {

// Serves as the stream handle itself, so each table function finds its counters through the handle
// pointer.
struct Counts {
    int closes = 0;
    // Starts at a value the test never passes, so a seek that did not arrive would be noticed.
    int lastWhence = -1;
    size_t written = 0;
};

int countClose(void* h) {
    ++static_cast<Counts*>(h)->closes;
    return 0;
}
// Returns the number of elements, as fwrite does, while written adds up bytes. The total is
// therefore right however the stream splits size and count.
size_t countWrite(const void*, size_t size, size_t count, void* h) {
    static_cast<Counts*>(h)->written += size * count;
    return count;
}
// Accepts every whence value, so a refusal could only come from the stream itself.
int countSeek(void* h, int64_t, int whence) {
    static_cast<Counts*>(h)->lastWhence = whence;
    return 0;
}
// Read, flush and tell stay null, so one stream shows both forwarding and the results for absent
// functions.
const GyStreamFunctions kCounting{1, countClose, nullptr, countWrite, nullptr, nullptr, countSeek};
const GyStreamFunctions kNoClose{1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

} // namespace

class HandleStreamTest : public gytest::EngineTest {};

TEST_F(HandleStreamTest, ForwardsToTheTableAndClosesOnce) {
    Counts counts;
    Path p{ctx, path(2, "/x")};
    GyByteStream* s = gy::newHandleStream(ctx, p, 1, &counts, &kCounting);
    ASSERT_NE(s, nullptr);
    char b[4] = {};
    EXPECT_EQ(gy::byteStreamRead(ctx, s, b, 4), UINT32_MAX) << "no read in the table";
    // The stream was created with access 1, for reading, yet the write still reaches the table.
    EXPECT_EQ(gy::byteStreamWrite(ctx, s, "abc", 3), 3u) << "access flags are not consulted";
    EXPECT_EQ(counts.written, 3u);
    // Each operation has its own failure value: UINT32_MAX for read, UINT64_MAX for tell, and
    // false for flush.
    EXPECT_EQ(gy::byteStreamTell(ctx, s), UINT64_MAX);
    EXPECT_FALSE(gy::byteStreamFlush(ctx, s));
    EXPECT_TRUE(gy::byteStreamSeek(ctx, s, 0, 7)) << "the stream passes whence on unchecked";
    EXPECT_EQ(counts.lastWhence, 7);
    EXPECT_TRUE(gy::isHandleStream(ctx, s));
    gy::destroyObject(ctx, s);
    EXPECT_EQ(counts.closes, 1);
    // Without a close the handle stays its supplier's.
    s = gy::newHandleStream(ctx, nullptr, 1, &counts, &kNoClose);
    ASSERT_NE(s, nullptr);
    gy::destroyObject(ctx, s);
    EXPECT_EQ(counts.closes, 1);
}

TEST_F(HandleStreamTest, OnlyTheOneBlockFormCreatesAStream) {
    GyType* type = gy::getType(ctx, GY_TYPEID_HandleStream);
    ASSERT_NE(type, nullptr);
    Counts counts;
    GyHandleStreamArgs args{nullptr, 1, &counts, &kCounting};
    gy::clearError(ctx);
    // The size is 8 bytes short of the argument block, so creation is refused before a stream
    // exists.
    EXPECT_EQ(gy::createObjectWithArgs(ctx, type, &args, sizeof args - 8), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidInitArguments);
    EXPECT_EQ(gy::createObject(ctx, type), nullptr) << "no plain initialiser";
    // A refused creation does not take over the handle, so the caller remains responsible for
    // closing it.
    EXPECT_EQ(counts.closes, 0);
}

// Every allocation of these operations fails in turn: each failure reports OutOfMemory and
// leaks nothing; the operation then succeeds once no allocation fails.
TEST_F(HandleStreamTest, AllocationFailureSweeps) {
    namespace fs = std::filesystem;
    fs::path dir = gytest::uniqueTempDirectory("gy-storage-sweep");
    fs::create_directories(dir);
    std::ofstream(dir / "f") << "data";
    std::string f = (dir / "f").string(), g = (dir / "sub/g").string();
    // Each step runs only while ok holds, but the clean-up always runs, so a failure at any
    // allocation leaves nothing behind.
    auto run = [&](GyFileSystem* fsys) {
        const GyFileSystemVtable* ops = gy::fileSystemVtable(fsys);
        GyFilePath* a = path(2, f.c_str());
        GyFilePath* b = a ? path(2, g.c_str()) : nullptr;
        bool ok = a && b;
        GyByteBuffer buf{};
        // Both calls share one buffer, which is freed once below whichever of them failed.
        if (ok) ok = gy::filePathParent(ctx, a, &buf) && gy::filePathName(ctx, a, &buf);
        gy::freeByteBuffer(ctx, &buf);
        GyByteStream* s = ok ? ops->openFile(ctx, fsys, a, 1) : nullptr;
        ok = ok && s;
        if (s) gy::destroyObject(ctx, s);
        GyWalkOptions o{1, -1, 0xFF, 1, 0, 0, 0};
        // The walk starts at a regular file and its result is deliberately dropped, so it takes
        // part for its allocations only.
        if (ok) ok = ops->walkFiles(ctx, fsys, a, &o, [](GyRuntimeContext*, GyFilePath*, void*) { return 0; }, nullptr) || true;
        if (ok) ok = ops->makeDirectory(ctx, fsys, b, GY_MAKE_DIRECTORY_Parents);
        if (b) gy::destroyObject(ctx, b);
        if (a) gy::destroyObject(ctx, a);
        return ok;
    };
    bool done = false;
    long n = 1;
    for (; n < 2000 && !done; ++n) {
        // Every round must start without "sub", or makeDirectory would find its work done and
        // allocate differently.
        fs::remove_all(dir / "sub");
        // Armed before the file system is created, so its own allocations are part of the sweep.
        TestAllocator::failAt(n);
        gy::clearError(ctx);
        GyFileSystem* fsys = gy::newFileSystem(ctx);
        bool ok = fsys && run(fsys);
        // Read before the reset, and the reset comes before the destruction, so cleaning up runs
        // with a normal allocator.
        long made = TestAllocator::allocationsSinceArm();
        TestAllocator::reset();
        if (fsys) gy::destroyObject(ctx, fsys);
        // Fewer allocations than n means the chosen one was never reached. If the whole run makes
        // 40, round 41 is the first without a failure and ends the sweep.
        if (made < n) {
            EXPECT_TRUE(ok) << "no allocation failed at " << n;
            done = true;
        } else if (!ok) {
            EXPECT_EQ(gy::getError(ctx), GY_ERROR_OutOfMemory) << "allocation " << n;
        }
    }
    EXPECT_TRUE(done);
    // The loop raises n once more after the clean round, so n ends one past it.
    EXPECT_GT(n, 10) << "the operations allocate";
    fs::remove_all(dir);
}

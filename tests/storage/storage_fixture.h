// An engine per test over the test allocator: the context's counters must be back where they
// were at the end of the test, and every client block must come back when the engine goes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "glyphora/glyphora.h"
#include "glyphora/gy_storage.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "storage/paths/file_path.h"
#include "tests/support/test_allocator.h"

namespace gytest {

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestAllocator::reset();
        liveBefore_ = TestAllocator::liveBlocks();
        engine = gyCreateEngine(GY_INTERFACE_VERSION, nullptr, TestAllocator::functions());
        ASSERT_NE(engine, nullptr);
        ctx = GlyphoraEngine->enterEngine(engine, false);
        ASSERT_NE(ctx, nullptr);
        warmUp();
        base_ = gy::memoryCounters(ctx);
    }
    // Before the counters are taken: for what the context keeps once made (a block of handle
    // records, say) and gives back only when the engine goes.
    virtual void warmUp() {}
    void TearDown() override {
        if (!engine) return;
        auto now = gy::memoryCounters(ctx);
        EXPECT_EQ(now.liveBlocks, base_.liveBlocks) << "blocks leaked in the context";
        EXPECT_EQ(now.bytesInUse, base_.bytesInUse) << "bytes leaked in the context";
        TestAllocator::reset();
        EXPECT_TRUE(gyDestroyEngine(engine));
        EXPECT_EQ(TestAllocator::liveBlocks(), liveBefore_) << "client allocator blocks leaked";
    }

    // A path from UTF-8 text, destroyed by the caller (or by Path below).
    GyFilePath* path(uint32_t style, const char* text) {
        return gy::newFilePathFromText(ctx, style, text, nullptr);
    }
    std::string text(GyFilePath* p) {
        GyByteBuffer b{};
        const char* t = static_cast<const char*>(gy::filePathText(ctx, p, 0, nullptr, &b));
        std::string s = t ? t : "<null>";
        gy::freeByteBuffer(ctx, &b);
        return s;
    }

    gyHandle engine = nullptr;
    GyRuntimeContext* ctx = nullptr;

private:
    gy::MemoryCounters base_{};
    long liveBefore_ = 0;
};

// A fresh directory name under the temporary directory, distinct between runs and builds.
inline std::filesystem::path uniqueTempDirectory(const std::string& stem) {
    std::random_device random;
    return std::filesystem::temp_directory_path() /
           (stem + "-" + std::to_string(random()) + std::to_string(random()));
}

// Destroys a path at the end of the scope.
struct Path {
    GyRuntimeContext* ctx;
    GyFilePath* p;
    ~Path() {
        if (p) gy::destroyObject(ctx, p);
    }
    operator GyFilePath*() const { return p; }
};

} // namespace gytest

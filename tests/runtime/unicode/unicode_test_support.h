// Helpers of the Unicode tests: a counting allocator that can fail the N-th
// allocation, a code point buffer that frees itself, hex parsing and the
// location of the Unicode 4.1.0 data files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "unicode_alloc.h"

namespace gytest {

class CountingAllocator {
public:
    gy::unicode::Allocator allocator() { return {this, &CountingAllocator::grow, &CountingAllocator::release}; }
    long live() const { return live_; }
    // Fails every allocation from the n-th on (1 = the next); 0 never fails.
    void failFrom(long n) {
        failAt_ = n;
        calls_ = 0;
    }
    long calls() const { return calls_; }

private:
    static void* grow(void* ctx, void* p, size_t count, size_t elemSize) {
        auto* self = static_cast<CountingAllocator*>(ctx);
        ++self->calls_;
        if (self->failAt_ != 0 && self->calls_ >= self->failAt_) {
            return nullptr;
        }
        if (elemSize != 0 && count > SIZE_MAX / elemSize) {
            return nullptr;
        }
        void* q = std::realloc(p, count * elemSize);
        if (q != nullptr && p == nullptr) {
            ++self->live_;
        }
        return q;
    }
    static void release(void* ctx, void* p) {
        auto* self = static_cast<CountingAllocator*>(ctx);
        std::free(p);
        --self->live_;
    }
    long live_ = 0;
    long failAt_ = 0;
    long calls_ = 0;
};

// A CodePointBuffer bound to an allocator, freed on scope exit.
struct OwnedBuffer {
    explicit OwnedBuffer(CountingAllocator& a) : alloc(a.allocator()) {}
    ~OwnedBuffer() { gy::unicode::releaseCodePoints(buf, alloc); }
    std::vector<uint32_t> vec() const { return std::vector<uint32_t>(buf.data, buf.data + buf.length); }
    gy::unicode::Allocator alloc;
    gy::unicode::CodePointBuffer buf{nullptr, 0, 0};
};

inline std::vector<uint32_t> parseHex(const std::string& text) {
    std::vector<uint32_t> out;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        out.push_back(static_cast<uint32_t>(std::stoul(word, nullptr, 16)));
    }
    return out;
}

inline std::string hex(const std::vector<uint32_t>& cps) {
    std::string s;
    char tmp[16];
    for (uint32_t c : cps) {
        std::snprintf(tmp, sizeof tmp, s.empty() ? "%04X" : " %04X", c);
        s += tmp;
    }
    return s;
}

// Path of a file of the Unicode 4.1.0 database, or "" when it is not there.
inline std::string unicodeDataFile(const char* name) {
    std::string path = std::string(GY_UNICODE_DATA_DIR) + "/" + name;
    std::ifstream f(path);
    return f ? path : std::string();
}

}  // namespace gytest

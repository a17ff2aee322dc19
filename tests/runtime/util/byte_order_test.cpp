/*
 * Checks the byte-order loads, stores and item reversals against expected bytes that are written
 * out or built by a simple loop. The reversal tests cover several item sizes and counts, and place
 * one extra byte after the items to show whether a call runs past its end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/util/byte_order.h"

// Each width both ways at an odd address, against the bytes spelled out.
TEST(ByteOrder, LoadsAndStoresEachWidthInBothOrdersAtAnyAddress) {
    const uint8_t bytes[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    // Starting one byte in means that the wider accesses can't count on natural alignment.
    const uint8_t* p = bytes + 1;
    EXPECT_EQ(gy::loadLE16(p), 0x0201u);
    EXPECT_EQ(gy::loadBE16(p), 0x0102u);
    EXPECT_EQ(gy::loadLE32(p), 0x04030201u);
    EXPECT_EQ(gy::loadBE32(p), 0x01020304u);
    EXPECT_EQ(gy::loadLE64(p), 0x0807060504030201ull);
    EXPECT_EQ(gy::loadBE64(p), 0x0102030405060708ull);

    uint8_t out[9] = {};
    gy::storeBE64(out + 1, 0x0102030405060708ull);
    EXPECT_EQ(std::vector<uint8_t>(out + 1, out + 9), std::vector<uint8_t>(p, p + 8));
    gy::storeLE64(out + 1, 0x0807060504030201ull);
    EXPECT_EQ(std::vector<uint8_t>(out + 1, out + 9), std::vector<uint8_t>(p, p + 8));
    // The two halves use opposite orders yet must together give 01 to 08: the first value is
    // stored low byte first, the second high byte first.
    gy::storeLE32(out + 1, 0x04030201u);
    gy::storeBE32(out + 5, 0x05060708u);
    EXPECT_EQ(std::vector<uint8_t>(out + 1, out + 9), std::vector<uint8_t>(p, p + 8));
    gy::storeBE16(out + 1, 0x0102u);
    gy::storeLE16(out + 3, 0x0403u);
    EXPECT_EQ(std::vector<uint8_t>(out + 1, out + 5), std::vector<uint8_t>(p, p + 4));
    EXPECT_EQ(gy::byteSwap32(0x01020304u), 0x04030201u);
}

// The fast widths and the byte-by-byte path agree with a plain reversal of every item.
TEST(ByteOrder, ReversesEveryItemOfEachSize) {
    for (uint32_t itemSize : {0u, 1u, 2u, 3u, 4u, 5u, 8u, 16u}) {
        const uint32_t count = 3;
        // The extra byte also keeps the vector non-empty for item size 0. With item size 3 the
        // bytes 1 to 10 become 3 2 1 6 5 4 9 8 7 10.
        std::vector<uint8_t> items(itemSize * count + 1);
        for (size_t i = 0; i < items.size(); ++i) items[i] = uint8_t(i + 1);
        std::vector<uint8_t> expected = items;
        for (uint32_t k = 0; k < count; ++k)
            for (uint32_t b = 0; b < itemSize; ++b)
                expected[k * itemSize + b] = items[k * itemSize + itemSize - 1 - b];
        gy::reverseItemBytes(items.data(), itemSize, count); // the last byte stays
        EXPECT_EQ(items, expected) << "item size " << itemSize;
    }
}

// Copies across the bulk blocks and their tails, apart and in place, for each fast width.
TEST(ByteOrder, CopiesReversingEveryItemAcrossBlockBoundaries) {
    for (uint32_t itemSize : {2u, 3u, 4u, 8u}) {
        for (uint32_t count : {0u, 1u, 7u, 8u, 15u, 16u, 17u, 32u, 33u, 70u}) {
            std::vector<uint8_t> items(itemSize * count + 1);
            // The multiplier is odd, so the values repeat only after 256 bytes and a misplaced
            // block shows up.
            for (size_t i = 0; i < items.size(); ++i) items[i] = uint8_t(i * 13 + 5);
            std::vector<uint8_t> expected = items;
            for (uint32_t k = 0; k < count; ++k)
                for (uint32_t b = 0; b < itemSize; ++b)
                    expected[k * itemSize + b] = items[k * itemSize + itemSize - 1 - b];
            // The filler exposes items that were not written; the last byte is preset because
            // expected keeps it from items.
            std::vector<uint8_t> copy(items.size(), 0xEE);
            copy.back() = items.back();
            gy::copyReversingItemBytes(copy.data(), items.data(), itemSize, count);
            EXPECT_EQ(copy, expected) << "item size " << itemSize << ", count " << count;
            // Source and destination are the same here. This must come after the separate copy,
            // which needs items still unreversed.
            gy::copyReversingItemBytes(items.data(), items.data(), itemSize, count);
            EXPECT_EQ(items, expected) << "in place: item size " << itemSize << ", count " << count;
        }
    }
}

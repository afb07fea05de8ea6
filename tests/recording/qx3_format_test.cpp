/*
 * Checks the byte layout of a recording: one 32016-byte header block, then frame records of equal
 * size. The header tests build a block, inspect its raw bytes and parse it back, then damage the
 * length field in place. The record test fills a single reused buffer, so its later checks depend
 * on what earlier calls left there. The addressing test needs only arithmetic, with record numbers
 * counted from 1.
 */
#include "recording/qx3_format.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace kw::qx3;

std::string bytes_at(const std::vector<uint8_t>& v, size_t off, size_t n) {
    return std::string(reinterpret_cast<const char*>(v.data() + off), n);
}

TEST(Qx3HeaderBlock, LayoutAndTextRules) {
    struct Case {
        size_t text_chars;
        bool stored;
    } cases[] = {{0, false}, {17, true}, {kTextAreaSize, true}, {kTextAreaSize + 1, false}};
    // The text area runs from byte 12 up to the end tag at 32012, so it holds 32000 characters.
    // One more and the block carries length 32001 over an all-zero area, which still parses, but
    // as empty text.
    for (const auto& c : cases) {
        const std::string text(c.text_chars, 'x');
        const auto block = build_header_block(text);
        ASSERT_EQ(block.size(), 32016u);
        EXPECT_EQ(bytes_at(block, 0, 4), "QXZ3");
        EXPECT_EQ(bytes_at(block, 32012, 4), "QXZX");
        EXPECT_EQ(get_i32(block.data() + 4), 32016);
        EXPECT_EQ(get_i32(block.data() + 8), static_cast<int32_t>(c.text_chars))
            << "length is kept even when not stored";
        // The text is all 'x', so each stored character adds exactly one nonzero byte and any
        // stray byte would raise the count.
        size_t nonzero = 0;
        for (size_t i = 12; i < 32012; ++i) nonzero += block[i] != 0;
        EXPECT_EQ(nonzero, c.stored ? c.text_chars : 0u) << c.text_chars;

        HeaderBlock read;
        if (c.text_chars == 0) {
            EXPECT_FALSE(parse_header_block(block.data(), block.size(), read))
                << "length 0 is refused";
        } else {
            ASSERT_TRUE(parse_header_block(block.data(), block.size(), read));
            EXPECT_EQ(read.text, c.stored ? text : std::string()) << c.text_chars;
        }
    }
}

TEST(Qx3HeaderBlock, DamagedLengthsStayInsideTheArea) {
    auto block = build_header_block("<a/>");
    put_i32(block.data() + 8, 2000000000);  // far beyond the area
    HeaderBlock read;
    ASSERT_TRUE(parse_header_block(block.data(), block.size(), read));
    EXPECT_EQ(read.text, "<a/>") << "text ends at its first zero byte";
    put_i32(block.data() + 8, -4);
    EXPECT_FALSE(parse_header_block(block.data(), block.size(), read));
    EXPECT_FALSE(parse_header_block(block.data(), 100, read)) << "a short block is refused";
}

TEST(Qx3FrameRecord, LiveAppendLayoutAndReusedBuffer) {
    FrameRecord rec;
    rec.set_room(8);
    // 54 bytes of head, 8 of room and a 4-byte end tag make 66, which puts "RGBF" at 54 + 8 = 62.
    ASSERT_EQ(rec.size(), 66u);
    const uint8_t long_jpeg[] = {0xFF, 0xD8, 1, 2, 3, 4, 5, 6};
    const uint8_t short_jpeg[] = {0xFF, 0xD8, 9};
    ASSERT_TRUE(rec.copy_jpeg(long_jpeg, sizeof long_jpeg));
    ASSERT_TRUE(rec.copy_jpeg(short_jpeg, sizeof short_jpeg));
    rec.set_head(123456, 40, 36000000, 80, 3, 17);
    // This is a copy, so the checks on b are unaffected by the second set_head below, whose result
    // is read from rec itself.
    const std::vector<uint8_t> b(rec.data(), rec.data() + rec.size());
    EXPECT_EQ(bytes_at(b, 0, 4), "RGBS");
    EXPECT_EQ(bytes_at(b, 40, 4), "RGBE");
    EXPECT_EQ(bytes_at(b, 62, 4), "RGBF");
    for (size_t off : {4u, 6u, 28u, 30u}) EXPECT_EQ(get_i16(b.data() + off), 0) << off;
    EXPECT_EQ(get_i32(b.data() + 20), 0) << "the reserved field at 20 is 4 bytes";
    const FrameHead h = parse_frame_head(b.data());
    EXPECT_EQ(h.capture_mill, 123456);
    EXPECT_EQ(h.capture_delta, 40);
    EXPECT_EQ(h.capture_local, 36000000);
    EXPECT_EQ(h.jpeg_quality, 80);
    EXPECT_EQ(h.jpeg_size, 3);
    EXPECT_EQ(h.frame_counter, 17);
    EXPECT_EQ(h.dimensions, 1);
    // The element count is the room, 8, while jpeg_size gives the 3 bytes that belong to the
    // current frame.
    EXPECT_EQ(h.element_count, 8);
    EXPECT_EQ(h.lower_bound, 1);
    EXPECT_EQ(b[54 + 2], 9);
    EXPECT_EQ(b[54 + 3], 2) << "the tail of the earlier, longer frame stays";

    const uint8_t too_big[9] = {};
    EXPECT_FALSE(rec.copy_jpeg(too_big, sizeof too_big)) << "never past the room";
    rec.set_head(1, 2, 3, 4, 5, -1);
    EXPECT_EQ(get_i32(rec.data() + 36), 17) << "a negative counter keeps the previous one";
}

TEST(Qx3Addressing, RecordsFollowTheBlockWithoutGaps) {
    EXPECT_EQ(sample_offset(1, 1058), 32016);
    EXPECT_EQ(sample_offset(3, 1058), 32016 + 2 * 1058);
    // The product is 6,555,100,428, well above the 32-bit limit of 2,147,483,647; the LL suffix
    // keeps the expected value itself from overflowing.
    EXPECT_EQ(sample_offset(32767, 200058), 32016 + 32766LL * 200058) << "no 32-bit overflow";
    EXPECT_EQ(sample_offset(5, 0), 32016) << "size 0 addresses the first record";
}

}  // namespace

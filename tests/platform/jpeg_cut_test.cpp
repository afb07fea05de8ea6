// A cut of a JPEG decodes, over its rectangle, to exactly the pixels of the whole
// picture; what it cannot cut it refuses, and damaged data never reads past its buffer.
#include "platform/jpeg_cut.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using platform::video::JpegCutter;

struct Encoding {
    const char* name;
    int components;  // 1: grey
    int h0, v0;      // sampling of the first component; the others are 1x1
    bool optimize = false, progressive = false;
    int restart_rows = 0;
    int quality = 85;
};

// Gradients under strong noise: large coefficients, long codes, and chroma that changes
// from sample to sample, so a cut that lost its neighbours or its place would show.
std::vector<uint8_t> noisy_jpeg(int w, int h, const Encoding& e, uint32_t seed) {
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 3 * w; ++x) {
            seed = seed * 1103515245u + 12345u;
            pixels[static_cast<size_t>(y) * w * 3 + x] =
                static_cast<uint8_t>(x * 5 + y * 3 + ((seed >> 24) & 127));
        }
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = 3;
    c.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&c);
    if (e.components == 1) jpeg_set_colorspace(&c, JCS_GRAYSCALE);
    jpeg_set_quality(&c, e.quality, TRUE);
    c.comp_info[0].h_samp_factor = e.h0;
    c.comp_info[0].v_samp_factor = e.v0;
    c.optimize_coding = e.optimize ? TRUE : FALSE;
    c.restart_in_rows = e.restart_rows;
    if (e.progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = pixels.data() + static_cast<size_t>(c.next_scanline) * w * 3;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<uint8_t> out(buf, buf + size);
    jpeg_destroy_compress(&c);
    std::free(buf);
    return out;
}

std::vector<uint8_t> decode(tjhandle tj, const std::vector<uint8_t>& jpeg, int w, int h) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 3);
    EXPECT_EQ(tjDecompress2(tj, jpeg.data(), jpeg.size(), px.data(), w, 0, h, TJPF_BGR, 0), 0)
        << tjGetErrorStr2(tj);
    return px;
}

TEST(JpegCut, TheCutDecodesToThePixelsOfTheWholePicture) {
    const Encoding encodings[] = {
        {"4:2:0", 3, 2, 2},
        {"4:2:2", 3, 2, 1},
        {"4:4:0", 3, 1, 2},
        {"4:4:4", 3, 1, 1},
        {"4:1:1", 3, 4, 1},
        {"grey", 1, 1, 1},
        {"4:2:0 optimized tables", 3, 2, 2, true},
        {"4:2:0 quality 100", 3, 2, 2, false, false, 0, 100},
    };
    // Sizes that end inside an MCU and one that does not.
    const int sizes[][2] = {{72, 52}, {100, 37}, {64, 48}};
    tjhandle tj = tjInitDecompress();
    // One cutter for every picture: the tables it keeps from one picture to the next
    // must follow each picture's own.
    JpegCutter cutter;
    int cuts = 0;
    for (const Encoding& e : encodings)
        for (const auto& size : sizes) {
            const int W = size[0], H = size[1];
            const std::vector<uint8_t> jpeg = noisy_jpeg(W, H, e, 7u + static_cast<uint32_t>(W));
            const std::vector<uint8_t> whole = decode(tj, jpeg, W, H);
            std::vector<uint8_t> cut;
            // Columns at the edges, on both sides of MCU edges and between; bands from the
            // top, through the middle, to the bottom, and the whole picture.
            const int spans[][2] = {{0, H}, {0, 3}, {5, 20}, {H - 9, 9}, {H - 1, 1}};
            for (int x = 0; x < W; ++x)
                for (const auto& span : spans)
                    for (const int w : {1, 3, 17}) {
                        const int cw = std::min(w, W - x);
                        const int y = span[0], h = span[1];
                        JpegCutter::Placement at;
                        if (!cutter.cut(jpeg.data(), jpeg.size(), x, y, cw, h, cut, at)) {
                            // Only a table that cannot code a DC difference may refuse.
                            EXPECT_TRUE(e.optimize) << e.name << " " << W << "x" << H;
                            continue;
                        }
                        ++cuts;
                        ASSERT_LE(at.x, x);
                        ASSERT_LE(at.y, y);
                        ASSERT_GE(at.x + at.width, x + cw);
                        ASSERT_GE(at.y + at.height, y + h);
                        const std::vector<uint8_t> part = decode(tj, cut, at.width, at.height);
                        int bad = 0;
                        for (int r = y; r < y + h; ++r)
                            for (int q = x; q < x + cw; ++q)
                                for (int k = 0; k < 3; ++k)
                                    bad += whole[(static_cast<size_t>(r) * W + q) * 3 + k] !=
                                           part[(static_cast<size_t>(r - at.y) * at.width +
                                                 (q - at.x)) *
                                                    3 +
                                                k];
                        ASSERT_EQ(bad, 0) << e.name << " " << W << "x" << H << " rect " << x << ","
                                          << y << " " << cw << "x" << h;
                    }
        }
    tjDestroy(tj);
    EXPECT_GT(cuts, 10000);
}

TEST(JpegCut, WhatItCannotCutItRefuses) {
    const Encoding plain{"4:2:0", 3, 2, 2};
    const std::vector<uint8_t> good = noisy_jpeg(64, 48, plain, 3);
    JpegCutter cutter;
    std::vector<uint8_t> cut;
    JpegCutter::Placement at;
    ASSERT_TRUE(cutter.cut(good.data(), good.size(), 20, 10, 3, 30, cut, at));

    Encoding progressive = plain, restarts = plain;
    progressive.progressive = true;
    restarts.restart_rows = 1;
    std::vector<uint8_t> truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    std::vector<uint8_t> not_jpeg(good.begin() + 2, good.end());
    const struct {
        const char* why;
        std::vector<uint8_t> jpeg;
        int x, y, w, h;
    } cases[] = {
        {"progressive", noisy_jpeg(64, 48, progressive, 3), 20, 10, 3, 30},
        {"restart intervals", noisy_jpeg(64, 48, restarts, 3), 20, 10, 3, 30},
        {"data ends before the rectangle's last rows", truncated, 20, 10, 3, 38},
        {"no start of image", not_jpeg, 20, 10, 3, 30},
        {"rectangle past the right edge", good, 62, 10, 3, 30},
        {"rectangle past the bottom", good, 20, 40, 3, 9},
        {"empty rectangle", good, 20, 10, 0, 30},
        {"negative corner", good, -1, 10, 3, 30},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(cutter.cut(c.jpeg.data(), c.jpeg.size(), c.x, c.y, c.w, c.h, cut, at))
            << c.why;
    EXPECT_FALSE(cutter.cut(nullptr, 0, 0, 0, 1, 1, cut, at));
}

// Bytes changed anywhere, and the picture cut short anywhere: the cutter answers without
// reading outside its input (the sanitizer pass checks that), and a cut it makes decodes.
TEST(JpegCut, DamagedPicturesAreReadSafely) {
    const std::vector<uint8_t> good = noisy_jpeg(72, 52, {"4:2:0", 3, 2, 2}, 11);
    tjhandle tj = tjInitDecompress();
    JpegCutter cutter;
    std::vector<uint8_t> cut, px;
    JpegCutter::Placement at;
    uint32_t seed = 5;
    for (size_t i = 0; i < 3000; ++i) {
        std::vector<uint8_t> bad = good;
        seed = seed * 1103515245u + 12345u;
        const size_t where = (seed >> 8) % bad.size();
        if (i % 3 == 0)
            bad.resize(where);
        else
            bad[where] = static_cast<uint8_t>(bad[where] ^ (1u << (seed % 8)));
        if (cutter.cut(bad.data(), bad.size(), static_cast<int>(seed % 70), 0, 2, 52, cut, at)) {
            px.resize(static_cast<size_t>(at.width) * static_cast<size_t>(at.height) * 3);
            tjDecompress2(tj, cut.data(), cut.size(), px.data(), at.width, 0, at.height, TJPF_BGR,
                          0);
        }
    }
    tjDestroy(tj);
}

}  // namespace

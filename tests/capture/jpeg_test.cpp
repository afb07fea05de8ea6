/*
 * Exercises the JPEG encoder and decoder of mIntelJPEGLibrary on bitmaps in memory, and the
 * benchmark that times encoding. The round-trip tests paint a gradient into a source bitmap,
 * encode it to a byte buffer, decode that into a second bitmap and compare size or pixels. Other
 * tests pass in damaged or cut data, or a buffer too small for the result, and check what the call
 * leaves behind. A decode that is meant to fail needs a message box answer queued first, because
 * the failure is reported in a dialog.
 */
#include <turbojpeg.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "capture/dib_section.h"
#include "capture/jpeg_bench.h"
#include "capture/jpeg_codec.h"
#include "platform/vb_error.h"
#include "tests/capture/pixels.h"
#include "tests/support/fixture.h"

namespace {

using kw::test::bgr;
using kw::test::set_bgr;

class JpegTest : public kw::test::Fixture {
  protected:
    // A picture that is different in every direction: red rises to the right, green
    // downwards, blue along the diagonal.
    static void gradient(cDIBSection& dib, int w, int h) {
        // A failed ASSERT here leaves only this helper; the calling test carries on with whatever
        // bitmap it has.
        ASSERT_TRUE(dib.Create(w, h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                set_bgr(dib, x, y,
                        {static_cast<uint8_t>((x + y) * 255 / (w + h)),
                         static_cast<uint8_t>(y * 255 / h), static_cast<uint8_t>(x * 255 / w)});
    }
    static std::vector<uint8_t> encode(const cDIBSection& dib, int quality = 90) {
        std::vector<uint8_t> out(1 << 20);
        // The size argument works both ways: it goes in as the buffer's capacity and comes back as
        // the length of the JPEG, which the resize below relies on.
        int32_t size = static_cast<int32_t>(out.size());
        EXPECT_TRUE(mIntelJPEGLibrary::Encode_DIB_To_JPG(dib, out.data(), size, quality));
        out.resize(static_cast<size_t>(size));
        return out;
    }
    // Peak signal-to-noise ratio in dB over all three colour bytes; higher means closer. A bound
    // of 35 allows a mean squared error of about 20.6, or 4.5 levels per byte, and 30 allows about
    // 65, or 8 levels. The loops run over the size of a, so b must be at least as large. Padding
    // bytes are not compared.
    static double psnr(cDIBSection& a, cDIBSection& b) {
        double se = 0;
        for (int y = 0; y < a.Height(); ++y)
            for (int x = 0; x < a.Width(); ++x)
                for (int c = 0; c < 3; ++c) {
                    const double d = bgr(a, x, y)[c] - bgr(b, x, y)[c];
                    se += d * d;
                }
        const double mse = se / (3.0 * a.Width() * a.Height());
        return 10 * std::log10(255.0 * 255.0 / mse);
    }
};

TEST_F(JpegTest, GradientRoundTripsUprightWithinThePsnrBound) {
    cDIBSection src, back;
    gradient(src, 101, 37);  // rows padded by one byte
    const auto jpg = encode(src);
    ASSERT_GT(jpg.size(), 100u);
    // FF D8 is the start-of-image marker that opens a JPEG stream.
    EXPECT_EQ(jpg[0], 0xFF);
    EXPECT_EQ(jpg[1], 0xD8);
    ASSERT_TRUE(
        mIntelJPEGLibrary::Decode_JPG_To_DIB(back, jpg.data(), static_cast<int32_t>(jpg.size())));
    ASSERT_EQ(back.Width(), 101);
    ASSERT_EQ(back.Height(), 37);
    // Pixels are compared by their top-down position, so a picture that came back upside down
    // would fall far below this bound.
    EXPECT_GT(psnr(src, back), 35.0);
}

TEST_F(JpegTest, DecodedBitmapTakesThePictureSize) {
    for (auto size : {std::pair{440, 1080}, std::pair{601, 3}}) {
        cDIBSection src, back;
        gradient(src, size.first, size.second);
        const auto jpg = encode(src);
        // The target already holds a bitmap of another size, so the decode has to replace it
        // rather than fill it.
        ASSERT_TRUE(back.Create(7, 7));
        ASSERT_TRUE(mIntelJPEGLibrary::Decode_JPG_To_DIB(back, jpg.data(),
                                                         static_cast<int32_t>(jpg.size())));
        EXPECT_EQ(back.Width(), size.first);
        // Rows are padded to a multiple of four bytes: 440 * 3 = 1320 needs none, while 601 * 3 =
        // 1803 becomes 1804.
        EXPECT_EQ(back.BytesPerScanLine(), size.first == 440 ? 1320 : 1804);
    }
}

TEST_F(JpegTest, GreyJpegFillsAllThreeBytes) {
    std::vector<uint8_t> grey(8 * 8, 77);
    tjhandle handle = tjInitCompress();
    // With a null buffer and size 0 the library allocates the output itself, which is why it is
    // released with tjFree.
    unsigned char* jpg = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(tjCompress2(handle, grey.data(), 8, 8, 8, TJPF_GRAY, &jpg, &size, TJSAMP_GRAY, 95, 0),
              0);
    cDIBSection dib;
    // EXPECT rather than ASSERT, so that the buffer and the handle are still released when the
    // decode fails.
    EXPECT_TRUE(mIntelJPEGLibrary::Decode_JPG_To_DIB(dib, jpg, static_cast<int32_t>(size)));
    tjFree(jpg);
    tjDestroy(handle);
    ASSERT_EQ(dib.Width(), 8);
    const auto p = bgr(dib, 3, 5);
    EXPECT_NEAR(p[0], 77, 1);
    EXPECT_EQ(p[0], p[1]);
    EXPECT_EQ(p[1], p[2]);
}

TEST_F(JpegTest, UnreadableDataWarnsAndLeavesTheBitmapAsItWas) {
    cDIBSection src;
    gradient(src, 16, 16);
    auto huge = encode(src);
    // The frame header (SOF0) says 60000 x 60000.
    for (size_t i = 0; i + 8 < huge.size(); ++i)
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            // After the two marker bytes come a two-byte length and one byte of precision, so the
            // height sits at offsets 5 and 6 and the width at 7 and 8, high byte first. 0xEA60 is
            // 60000; at three bytes per pixel such a picture would take 10.8 GB.
            huge[i + 5] = huge[i + 7] = 0xEA;
            huge[i + 6] = huge[i + 8] = 0x60;
            break;
        }
    const std::vector<uint8_t> garbage = {'n', 'o', 't', ' ', 'a', ' ', 'J', 'P', 'E', 'G'};
    // Twelve bytes cannot hold the start marker and a complete frame header, so no picture size
    // can be read from them.
    const std::vector<uint8_t> cut(huge.begin(), huge.begin() + 12);
    const std::vector<uint8_t>& too_large = huge;
    for (const auto* data : {&garbage, &too_large, &cut}) {
        cDIBSection dib;
        ASSERT_TRUE(dib.Create(3, 3));
        dib.Fill_with_RGB(255);
        const uint8_t* bits = dib.DIBSectionBitsPtr();
        dialogs.answer_msgbox();
        EXPECT_FALSE(mIntelJPEGLibrary::Decode_JPG_To_DIB(dib, data->data(),
                                                          static_cast<int32_t>(data->size())));
        EXPECT_EQ(dialogs.messages().back(), "Failed to read JPG");
        EXPECT_EQ(dib.Width(), 3);
        // The same pointer as before shows that the old bitmap was kept, not replaced by a new one
        // of equal size.
        EXPECT_EQ(dib.DIBSectionBitsPtr(), bits);
        EXPECT_EQ(bgr(dib, 2, 2), (kw::test::Bgr{0, 0, 255}));
    }
    dialogs.answer_msgbox();
    cDIBSection dib;
    EXPECT_FALSE(mIntelJPEGLibrary::Decode_JPG_To_DIB(dib, nullptr, 0));
}

TEST_F(JpegTest, AFailedDecodeLeavesTheCodecReadyForTheNext) {
    // One damaged frame of a recording must not spoil the frames after it.
    cDIBSection src, back;
    gradient(src, 64, 48);
    const auto good = encode(src);
    std::vector<uint8_t> random(5000);
    uint32_t s = 99;
    // A fixed seed gives the same bytes on every run. The top byte is taken because the low bits
    // of such a generator repeat after short periods.
    for (auto& b : random) b = static_cast<uint8_t>((s = s * 1103515245u + 12345u) >> 24);
    std::vector<uint8_t> soi_then_noise = random;  // a JPEG start, then garbage
    soi_then_noise[0] = 0xFF, soi_then_noise[1] = 0xD8, soi_then_noise[2] = 0xFF;
    std::vector<uint8_t> bad_marker(good.begin(), good.begin() + 200);
    bad_marker[2] = 0xFF, bad_marker[3] = 0xC9;  // an arithmetic-coded frame marker
    std::vector<uint8_t> header_only(good.begin(), good.begin() + 20);
    for (const auto* bad : {&random, &soi_then_noise, &bad_marker, &header_only}) {
        dialogs.answer_msgbox();
        EXPECT_FALSE(mIntelJPEGLibrary::Decode_JPG_To_DIB(back, bad->data(),
                                                          static_cast<int32_t>(bad->size())));
        // Decoded twice: the first pass shows recovery from the failure, the second that a success
        // leaves the codec usable as well.
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(mIntelJPEGLibrary::Decode_JPG_To_DIB(back, good.data(),
                                                             static_cast<int32_t>(good.size())))
                << "after damaged data " << bad->size();
            EXPECT_EQ(back.Width(), 64);
            EXPECT_GT(psnr(src, back), 30.0);
        }
    }
}

TEST_F(JpegTest, TruncatedFrameStillDecodesWhatIsThere) {
    cDIBSection src, back;
    gradient(src, 256, 256);
    // Quality 100 makes the scan data large, so that half the file still contains all the headers
    // and the cut falls inside the picture data.
    const auto jpg = encode(src, 100);
    ASSERT_GT(jpg.size(), 4000u);  // the scan data is most of it
    EXPECT_TRUE(mIntelJPEGLibrary::Decode_JPG_To_DIB(back, jpg.data(),
                                                     static_cast<int32_t>(jpg.size() / 2)));
    EXPECT_EQ(back.Width(), 256);
}

TEST_F(JpegTest, EncodeFailuresRaise26001AndKeepTheCapacity) {
    cDIBSection src;
    gradient(src, 64, 64);
    std::vector<uint8_t> small(200);
    int32_t size = 200;
    // The 200 bytes are less than the tables of an ordinary colour JPEG need, so the encode has to
    // fail whatever the picture holds.
    try {
        mIntelJPEGLibrary::Encode_DIB_To_JPG(src, small.data(), size, 90);
        FAIL() << "no error";
    } catch (const platform::VbError& e) {
        EXPECT_EQ(e.number(), 26001);
        EXPECT_EQ(e.source(), "capture_tests.mIntelJPEGLibrary") << "the program file's name";
        // rfind with position 0 finds only a match at the very start, so this tests the prefix and
        // leaves the rest of the text open.
        EXPECT_EQ(e.description().rfind("Failed to save to JPG ", 0), 0u) << e.description();
    }
    EXPECT_EQ(size, 200);

    cDIBSection empty;
    size = 200;
    EXPECT_THROW(mIntelJPEGLibrary::Encode_DIB_To_JPG(empty, small.data(), size, 90),
                 platform::VbError);
}

TEST_F(JpegTest, BufferSmallerThanTheWorstCaseGetsTheSameBytes) {
    cDIBSection src;
    gradient(src, 64, 64);
    const auto direct = encode(src);
    // The extra byte is a sentinel. The encoder is told of a capacity one byte smaller than the
    // vector, exactly the length of the JPEG, so an exact fit must be accepted. The quality has to
    // equal the default of encode() for the bytes to match.
    std::vector<uint8_t> exact(direct.size() + 1, 0xEE);
    int32_t size = static_cast<int32_t>(direct.size());
    ASSERT_TRUE(mIntelJPEGLibrary::Encode_DIB_To_JPG(src, exact.data(), size, 90));
    EXPECT_EQ(size, static_cast<int32_t>(direct.size()));
    EXPECT_EQ(0, std::memcmp(exact.data(), direct.data(), direct.size()));
    EXPECT_EQ(exact.back(), 0xEE);  // nothing written past the JPEG
}

// A tick that moves 235 ms between the bench's two readings.
class SteppingClock : public platform::clock::FakeClock {
  public:
    // Returns the current value and then advances, so the first reading is 5000 and the second
    // 5235.
    int32_t tick_ms() override {
        const int32_t now = next_;
        next_ += 235;
        return now;
    }

  private:
    int32_t next_ = 5000;
};

TEST_F(JpegTest, BenchGivesWholeMillisecondsPerEncode) {
    SteppingClock stepping;
    platform::clock::set_source(&stepping);
    Class_JPG_Bench bench;
    // 235 ms gives 23 per encode only for a count of ten: 23.5 with the fraction dropped, where
    // rounding to nearest even would give 24.
    EXPECT_EQ(bench.JPG_Bench(440, 1080), 23);
    EXPECT_EQ(bench.last_result(), 23);
    // The fixture's clock must be put back before stepping goes out of scope, or the clock module
    // would keep a pointer to a dead object.
    platform::clock::set_source(&clock);
}

}  // namespace

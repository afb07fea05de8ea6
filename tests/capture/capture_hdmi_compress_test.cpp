// The capture object's direct JPEG compression in its free and bounded modes: the
// threshold, the quality's steps to its floor, and frames that fail or stay over size.
#include "tests/capture/capture_hdmi_fixture.h"

using namespace platform::video;
using kw::test::CaptureHdmi;
using kw::test::noise_frame;
using kw::test::pattern_frame;

TEST_F(CaptureHdmi, FailedEncodeIsNotAnnounced) {
    // One pixel of noise at quality 100 makes a JPEG far larger than its 3-byte buffer.
    g_JPG_Quality = 100;
    start(1, 1);
    deliver(pattern_frame(), 100000);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(cap->Failed_Frame_Num(), 1);
    EXPECT_EQ(cap->Last_JPG_Compressed_Size(), 0);
    EXPECT_NE(report().find("26001, Failed to save to JPG"), std::string::npos);
    EXPECT_EQ(stops, 0);  // no crop failure: capture goes on
}

TEST_F(CaptureHdmi, BoundedJpegLargerThanItsBufferIsLoweredNotAnnouncedStale) {
    // 22 x 22 at quality 100: a JPEG buffer of 1452 bytes. A free-mode frame just under
    // it fixes a threshold above the buffer; a noisy frame then does not fit the buffer
    // at the start quality and must be lowered like any frame over the threshold.
    g_JPG_Quality = 100;
    start(22, 22);
    const int32_t capacity = cap->jpeg_capacity();
    ASSERT_EQ(capacity, 1452);
    int amp = 0;
    for (; amp <= 255; ++amp) {
        deliver(noise_frame(amp), 100000 + amp * 40);
        const int32_t size = cap->Last_JPG_Compressed_Size();
        if (cap->Failed_Frame_Num() == 0 && size * 6 > capacity * 5 && size <= capacity) break;
    }
    ASSERT_LE(amp, 255) << "no frame just under the buffer";
    cap->Lock_Max_Direct_Compressed_size();
    ASSERT_GT(cap->JPG_Compression_Threshold(), capacity);

    events = 0;
    last_jpeg.clear();
    deliver(noise_frame(255, 4242), 200000);
    EXPECT_EQ(events, 1);
    EXPECT_LE(cap->Last_JPG_Compressed_Size(), capacity);
    EXPECT_LT(cap->Last_used_JPG_quality(), 100);
    EXPECT_GE(cap->Reduced_Quality_Num(), 1);
    EXPECT_EQ(cap->Failed_Frame_Num(), 0);
    // What the owner copied is this frame's picture, whole.
    cDIBSection got;
    ASSERT_LE(last_jpeg.size(), static_cast<size_t>(capacity));
    EXPECT_TRUE(mIntelJPEGLibrary::Decode_JPG_To_DIB(got, last_jpeg.data(),
                                                     static_cast<int32_t>(last_jpeg.size())));
    EXPECT_EQ(got.Width(), 22);
}

// A frame compressed freely before a heat's start fixes the threshold, and announced
// after it, fits the room the threshold gives the recording: the lock counts it.
TEST_F(CaptureHdmi, AFrameCompressedBeforeTheLockAndAnnouncedAfterItFitsTheThreshold) {
    ASSERT_NO_FATAL_FAILURE(manual_intake_camera());
    // Two frames at quality 10 are all the window thread has seen; the quality the second
    // one's event hands over (100) makes the third far larger.
    g_JPG_Quality = 10;
    std::vector<int32_t> sizes;
    cap->HDMIreceived = [&] {
        sizes.push_back(cap->Last_JPG_Compressed_Size());
        g_JPG_Quality = 100;
    };
    cap->Capture_Run();
    for (size_t k = 1; k <= 2; ++k) {
        ASSERT_EQ(simulate_frames_on_camera_thread(1), 1);
        ASSERT_TRUE(kw::test::pump_until([&] { return sizes.size() == k; }));
    }
    // Queued, not yet announced (the window thread turns no event meanwhile), when the
    // start locks the threshold.
    ASSERT_EQ(simulate_frames_on_camera_thread(1), 1);
    ASSERT_TRUE(cap->frames_queued());
    cap->Lock_Max_Direct_Compressed_size();
    ASSERT_TRUE(kw::test::pump_until([&] { return sizes.size() == 3; }));
    EXPECT_GT(sizes[2], 2 * sizes[1]) << "quality 100 against 10";
    EXPECT_LE(sizes[2], cap->JPG_Compression_Threshold());
    EXPECT_EQ(cap->Over_Size_Num(), 0);
}

TEST_F(CaptureHdmi, StartQualityZeroEncodesAt80) {
    g_JPG_Quality = 0;
    start(440, 1080);
    deliver(pattern_frame(), 100000);
    EXPECT_EQ(g_JPG_Quality, 80);
    EXPECT_EQ(events, 1);
}

TEST_F(CaptureHdmi, ThresholdIsLargestTimesOnePointTwo) {
    const std::vector<std::pair<int32_t, int32_t>> table = {
        {100000, 120000}, {3, 4}, {1, 1}, {0, 0}, {5, 6}};
    for (const auto& [largest, threshold] : table)
        EXPECT_EQ(kw::compression_threshold(largest), threshold) << largest;

    start(440, 1080);
    deliver(pattern_frame(), 100000);
    const int32_t largest = cap->Max_Seen_Compressed_Size();
    ASSERT_GT(largest, 0);
    EXPECT_EQ(cap->Max_Direct_Compressed_size(), largest);
    cap->Lock_Max_Direct_Compressed_size();
    EXPECT_EQ(cap->JPG_Compression_Threshold(), kw::compression_threshold(largest));
    // A frame that fits at the start quality: no reduction.
    deliver(pattern_frame(), 100040);
    EXPECT_EQ(cap->Reduced_Quality_Num(), 0);
    EXPECT_EQ(cap->Last_used_JPG_quality(), 80);
    EXPECT_EQ(cap->Max_Seen_Compressed_Size(), largest);  // bounded mode keeps it
}

// A heat started before the camera gave a frame is no fault: the camera runs on in free
// mode (nothing stopped, nothing shown) and a later start fixes the threshold.
TEST_F(CaptureHdmi, LockBeforeAnyFrameLeavesTheCameraRunningInFreeMode) {
    start(440, 1080);
    cap->Lock_Max_Direct_Compressed_size();  // a box would fail the test
    EXPECT_EQ(stops, 0);
    EXPECT_TRUE(cap->Running());
    EXPECT_EQ(cap->JPG_Compression_Threshold(), 0);
    deliver(pattern_frame(), 100000);
    ASSERT_GT(cap->Max_Seen_Compressed_Size(), 0);
    cap->Lock_Max_Direct_Compressed_size();
    EXPECT_EQ(cap->JPG_Compression_Threshold(),
              kw::compression_threshold(cap->Max_Seen_Compressed_Size()));
}

TEST_F(CaptureHdmi, BoundedQualitySequenceEndsAtItsFloor) {
    std::vector<int32_t> seq;
    for (int32_t q = 80;;) {
        const int32_t lower = kw::lower_quality(q);
        if (lower == q) break;
        seq.push_back(q = lower);
    }
    EXPECT_EQ(seq, (std::vector<int32_t>{64, 51, 41, 33, 26, 21, 17, 14, 11, 9, 7, 6, 5, 4, 3, 2}));

    // A flat frame fixes a small threshold; a noisy one cannot get under it at any
    // quality: the loop stops at the floor, counts the frame as over size and does not
    // announce it (the recording has no room for it).
    start(440, 1080);
    std::vector<uint8_t> flat(static_cast<size_t>(bgr_frame_size(1920, 1080)), 90);
    deliver(flat, 100000);
    cap->Lock_Max_Direct_Compressed_size();
    const int32_t flat_size = cap->Last_JPG_Compressed_Size();
    deliver(noise_frame(255, 12345), 100040);
    EXPECT_EQ(events, 1);
    EXPECT_EQ(cap->Reduced_Quality_Num(), 16);
    EXPECT_EQ(cap->Over_Size_Num(), 1);
    EXPECT_EQ(cap->Failed_Frame_Num(), 0);
    EXPECT_EQ(cap->Last_JPG_Compressed_Size(), flat_size);  // the last announced frame's
    // The next frame that fits is announced as usual.
    deliver(flat, 100080);
    EXPECT_EQ(events, 2);
    EXPECT_EQ(cap->Last_used_JPG_quality(), 80);
}

TEST(JpegCodecRoom, InPlaceEncodeMatchesTheCopiedOneAndKeepsTheCapacity) {
    cDIBSection dib;
    ASSERT_TRUE(dib.Create(64, 48));
    uint8_t* bits = dib.DIBSectionBitsPtr();
    for (int32_t i = 0; i < dib.SizeImage(); ++i) bits[i] = static_cast<uint8_t>(i * 7 + i / 97);
    kw::JpegCodec codec;
    const int32_t worst = kw::jpeg_worst_size(64, 48);
    ASSERT_GT(worst, dib.SizeImage());

    std::vector<uint8_t> copied(static_cast<size_t>(dib.SizeImage()));
    const kw::JpegResult a =
        codec.encode(dib, copied.data(), static_cast<int32_t>(copied.size()), 90);
    ASSERT_TRUE(a) << a.text;
    std::vector<uint8_t> in_place(static_cast<size_t>(worst));
    const kw::JpegResult b =
        codec.encode(dib, in_place.data(), static_cast<int32_t>(copied.size()), 90, worst);
    ASSERT_TRUE(b) << b.text;
    ASSERT_EQ(a.size, b.size);
    EXPECT_TRUE(std::equal(copied.begin(), copied.begin() + a.size, in_place.begin()));

    // The room only spares the copy: a JPEG over the capacity is still refused.
    const kw::JpegResult c = codec.encode(dib, in_place.data(), a.size - 1, 90, worst);
    EXPECT_EQ(c.code, kw::kJpegBufferTooSmall);
    EXPECT_EQ(kw::jpeg_worst_size(0, 48), 0);
}

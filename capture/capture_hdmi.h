#pragma once
// The capture object: owns one capture component with itself as listener, selects the
// saved video source and format, keeps the crop with its bitmaps, runs and stops frame
// delivery, and for every frame stamps, counts, measures, crops from the centre,
// compresses to JPEG and turns it before it raises HDMIreceived. Everything a frame
// needs is made at the crop set-up, so the frame path allocates nothing. Declared whole
// here, defined a concept a file: capture_hdmi.cpp (its life) and capture_hdmi_*.cpp.
#include <algorithm>
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/dib_section.h"
#include "capture/videobuff.h"
#include "platform/gdi.h"
#include "platform/video.h"

namespace platform {
class PictureBox;
}
namespace pugi {
class xml_document;
}

namespace kw {
class FrameIntake;

// Who hears from the capture object that its camera went away; the capture window
// registers itself with set_camera_watcher.
class CameraWatcher {
  public:
    virtual ~CameraWatcher() = default;
    // The camera stopped delivering (unplugged, driver error) and capture has stopped.
    // message is the line of the event log: "Camera lost: <friendly name>: <reason>".
    virtual void camera_lost(const std::string& message) = 0;
};

// The bounded mode's threshold for the largest JPEG seen: 1.2 times it, rounded.
int32_t compression_threshold(int32_t largest);
// The next lower quality of the bounded mode: q x 0.8 rounded (halves to even); the
// same q at the floor, where the factor no longer lowers it.
int32_t lower_quality(int32_t q);

}  // namespace kw

class cls_Capture_HDMI : public platform::video::IVideoCapEvent {
  public:
    // Creation: a component with this object registered as its listener; not running.
    cls_Capture_HDMI();
    // Release: stops, unregisters and frees the component.
    ~cls_Capture_HDMI() override;
    cls_Capture_HDMI(const cls_Capture_HDMI&) = delete;
    cls_Capture_HDMI& operator=(const cls_Capture_HDMI&) = delete;

    // Events, none with arguments. The owner assigns its handlers.
    std::function<void()> HDMIreceived;
    std::function<void()> HDMIreceivedclean;
    std::function<void()> HitDetected;

    // --- Life cycle, source and run control (capture_hdmi.cpp, _source.cpp, _run.cpp) ---
    // Finds the saved source among "video:1".."video:10" and applies its saved format.
    bool Set_Source_from_Saved();
    // Whether the saved source is connected (its format is not applied).
    bool Find_Friendly_Name();
    // Crop size in the source's orientation; (re)makes the bitmaps and the JPEG buffer.
    void set_HDMI_Crop(int16_t cr_X, int16_t cr_Y);
    void Do_CROP(bool v) { crop_.on = v; }
    void Capture_Rotate_RGB(bool v) { crop_.rotate = v; }
    bool Capture_Rotate_RGB() const { return crop_.rotate; }
    void Set_HDMI_resize(float factor) { crop_.resize_factor = factor; }
    void Capture_Run();
    void Stop_Capture();
    void Pause_Capture();
    void UnPause_Capture();
    void Capture_resume();
    void Advise();
    void UnAdvise();
    void Ext_terminate();
    // Releases the component and creates a new one; the listener is not registered
    // with it (a cookie still held keeps Advise from registering).
    void Reset_Vidcap();
    void xDelete_ocapture();
    void Event_to_Send(int16_t v) { run_.event_selector = v; }
    void Ping();

    // Read-only values (capture_hdmi_values.cpp).
    std::string Current_FriendlyName() const;
    std::string Current_PropertyString() const;
    std::string Current_crop() const;
    std::string FriendlyName();
    std::string Description();
    std::string DevicePath();
    bool Found_source() const { return source_.found; }
    int16_t Source() const { return source_.num; }
    bool SourcePropFound() const { return source_.prop_found; }
    std::string Last_Error() const { return last_error_; }
    bool Running() const { return run_.running; }
    bool Paused() const { return run_.paused; }
    int32_t Video_Buff_len() const { return crop_.bytes; }
    int16_t RGB_width() const { return crop_.w16; }
    int16_t RGB_height() const { return crop_.h16; }
    // Crop bytes as a 16-bit value; raises the overflow error (6) above 32767.
    int16_t RGB_size() const;
    void ID_string(const std::string& v) { id_ = v; }
    const std::string& ID_string() const { return id_; }
    void Index(int16_t v) { index_ = v; }
    int16_t Index() const { return index_; }
    // Stored for the owner's start sequence; nothing reads them back.
    void Do_log_time(bool v) { run_.do_log_time = v; }
    // Frames held before circular storing (the linear buffer is sized by it), and frames
    // taken after a hit (Mark_Hit_Detected); both shown in the run's trace.
    void MaxFrames(int32_t n);
    int32_t MaxFrames() const { return store_.max_frames; }
    void Post_hit_frames(int16_t n) { run_.post_hit_frames = n; }
    void NoEvent(bool) {}

    // --- The buffered path, taken when direct compression is off (capture_hdmi_buffers.cpp) ---
    // Stores the frame just announced into g_Frame_Collection: linearly while the run
    // has stored at most MaxFrames frames or Post_linear is set, else over the circle of
    // the first MaxFrames frames. Stops every capture first: this path is for tests of
    // the owner, not for racing.
    void Store_HDMI_Buffer();
    void Post_linear(bool v);
    bool Post_linear() const { return store_.post_linear; }
    bool Buffer_Filled() const { return store_.buffer_filled; }
    void Buffer_Filled(bool v) { store_.buffer_filled = v; }
    int32_t Highest_Object() const { return store_.highest_object; }
    int16_t Highest_Video_object() const { return static_cast<int16_t>(store_.highest_object); }
    void Highest_Video_object(int16_t v) { store_.highest_object = v; }
    int32_t Oldest_video_object() const { return store_.oldest_video_object; }
    void Oldest_video_object(int32_t v) { store_.oldest_video_object = v; }
    int32_t num_Buffers_stored() const { return store_.position; }
    int32_t Video_array_num() const { return store_.max_frames; }
    int32_t Buff_Num() const;
    void Clear_Buffers();
    void Clear_HDMI_Buffer();
    void Clear_Collections();
    // A frame number mapped onto the circle: above MaxFrames unchanged, else moved on by
    // the position (wrapping at MaxFrames).
    int32_t Effective_Video_Object(int32_t Wanted_Frame) const;
    // Data of frame Wanted_Frame of the collection when it is above MaxFrames, else of its
    // place on the circle; null when there is no such frame.
    uint8_t* HDMI_buff_addr(int32_t Wanted_Frame);
    // Fills slot Buffnumber of the frame array (one empty slot from creation).
    void Copy_Into_Buffer(int32_t Buffnumber, const uint8_t* Sourceaddr);
    const uint8_t* Video_Array_Adress() const { return store_.linear.data(); }
    int64_t Video_Array_Len() const { return int64_t{store_.max_frames} * 144000; }
    void Weight_Linear(bool v) { store_.linear_switch = v; }

    // --- Stored values that nothing else in the program reads (capture_hdmi_values.cpp) ---
    void Calculate_field(int32_t in_field);
    int32_t calculated_frame() const { return stored_.calc_frame; }
    int16_t calculated_parity() const { return stored_.calc_parity; }
    void Set_Display_Rect(int16_t bottom, int16_t left, int16_t right, int16_t top);
    void Clear_display_rect() { Set_Display_Rect(0, 0, 0, 0); }
    int16_t Rect_x1() const { return stored_.rect_left; }
    int16_t Rect_y1() const { return stored_.rect_top; }
    int16_t Rect_x2() const { return stored_.rect_right; }
    int16_t Rect_y2() const { return stored_.rect_bottom; }
    int16_t Width() const { return static_cast<int16_t>(stored_.rect_right - stored_.rect_left); }
    int16_t Height() const { return static_cast<int16_t>(stored_.rect_bottom - stored_.rect_top); }
    void flip(int16_t v) { stored_.flip = v; }
    bool flip() const { return stored_.flip != 0; }
    void Preview_Factor(int16_t f) { stored_.preview_factor = f; }
    void Heat_Start_Milltime(int32_t hs_time);
    int32_t Heat_Start_Time() const { return stored_.heat_start; }
    int32_t Hit_Detected() const { return 0; }
    int32_t Weight_percent() const { return 0; }
    int32_t Newest_Rotating_DIB() const { return 0; }

    // --- Members that nothing else in the program calls (capture_storage_extra.cpp) ---
    // After a hit, the frame handler takes Post_hit_frames more frames, then stops the
    // capture and raises HitDetected. Capture_Run clears the hit.
    void Mark_Hit_Detected();
    // Opens source "video:<Source>" by number; false when it is missing, below 1, or the
    // capture is running. Linear also sets MaxFrames 250 for linear storing.
    bool Set_Video_Source(int16_t Source, bool Linear);
    // Opens the source, runs the capture and waits up to a second for one frame; false
    // (and the capture stopped) when none came.
    bool DV_One_Shot(int16_t Source);
    // "Filling", " buffer" and the position in large white letters over a button-face
    // field below the top tenth of the box.
    void Display_Fill_Mess(platform::PictureBox& box);
    // Paints the spare bitmap, which nothing fills, at its own size.
    void Paintpicture_RGB_CDIB(platform::PictureBox& box);
    // Draws the whole frame of the running event into the box, as wide as the box and
    // as high as the frame's shape gives. Outside a frame event there is no frame to draw.
    void Draw_RGB_Picture(platform::PictureBox& box);
    // Shrinks a whole 1920 x 1080 frame to 1056 x 594, turns it into the crop bitmap
    // (which must be 594 x 1056) and compresses it; false when any of that failed.
    bool Resize_RGB_Picture(const uint8_t* frame, int32_t buffsize);
    // Makes Buff_nums bitmaps of the crop size and lets them go again.
    void Create_DIB_Rotating_Buffer(int32_t Buff_nums);
    // Builds the object's own sample header document (QX3_sample_header).
    void Create_HDMI_Sample_Header();
    // The sample header document as text; empty until Create_HDMI_Sample_Header.
    std::string Sample_Header_XML() const;
    // Keeps a copy of the linear buffer (MaxFrames x 144000 bytes, as far as the buffer
    // holds them) with Oldest_video_object; Restore puts both back.
    void Copy_Circular_Buffer();
    void Restore_Circular_Buffer();
    // 100 test frames added to g_Frame_Collection.
    void Test_Add_buffers();
    // The hand of the storing position on the circle of MaxFrames (the collection's count
    // and red with Post_linear), drawn over what the box shows.
    void Draw_Running_Arm(platform::PictureBox& box, platform::gdi::Colour Arm_Color);
    // The preview step Set_Video_Source derives from Preview_Factor; stored only.
    int32_t preview_step() const { return extra_.preview_step; }

    // Stored only: nothing reads them but their own read member.
    void Display_half(bool v) { stored_.display_half = v; }
    bool Display_half() const { return stored_.display_half; }
    void my_Player(std::any v) { stored_.my_player = std::move(v); }
    const std::any& my_Player() const { return stored_.my_player; }
    void rotated(bool v) { stored_.rotated = v; }
    bool rotated() const { return stored_.rotated; }
    void Goal_offset(int32_t v) { stored_.goal_offset = v; }
    void Split_offset(int32_t v) { stored_.split_offset = v; }
    void Hond_Position(int32_t v) { stored_.hond_position = v; }
    int32_t Hond_Position() const { return stored_.hond_position; }
    void ASwing_position(int32_t v) { stored_.aswing_position = v; }
    int32_t ASwing_position() const { return stored_.aswing_position; }
    void Event_Target(std::any v) { stored_.event_target = std::move(v); }
    void Store_by_Default(bool v) { stored_.store_by_default = v; }
    void Lap_Count(int16_t v) { stored_.lap_count = v; }
    void X_margin(int16_t v) { stored_.x_margin = v; }
    void Frame_time(int32_t v) { stored_.frame_time = v; }
    void Raise_HDMI_events(bool v) { stored_.raise_hdmi_events = v; }
    void Follow_me(bool v) { stored_.follow_me = v; }
    void DO_Crop_Store_Rotating(bool v) { stored_.crop_store_rotating = v; }
    void model_Frame(int32_t) {}
    int32_t Get_model_frame() const { return 0; }
    void DCAM_source(int16_t) {}
    void Release_source() {}
    void Write_timeStamp() {}
    void Dump_XML_Header() {}

    // --- Frame intake (capture_hdmi_intake.cpp; the crop in capture_hdmi_crop.cpp) ---
    // With on, frames of a camera running in real time are taken on the capture object's
    // own thread: cropped and compressed there into a queue of compressed frames that
    // holds kw::FrameIntake::kQueueSeconds, while the frame event (HDMIreceived) with its
    // stamps and counters stays on the window thread. Frames driven from the window
    // thread (a test's manual frames) go the usual way. Set while the camera is stopped.
    void set_intake_thread(bool on);
    bool intake_thread() const { return intake_ != nullptr; }
    // Window thread: the frame events of the queued frames stamped at or before tick, in
    // order, before what was stamped then is acted on (a capture-off, a stop); frames
    // stamped later stay queued. A drain asked for inside another's frame events does
    // nothing more: the outer one goes on.
    void Announce_Frames_Until(int32_t tick);
    // The same for every queued frame.
    void Announce_Queued_Frames();
    // A frame of the intake thread waits to be announced.
    bool frames_queued() const;
    void OnRGBEvent(const platform::video::Frame& frame) override;
    // The camera stopped streaming by itself: capture stops (the counts and the last
    // frame's values stay), the message goes to the trace, the event log and the
    // watcher.
    void on_source_lost(const std::string& reason) override;
    // Registers who hears of a lost camera (nullptr: nobody but the logs).
    void set_camera_watcher(kw::CameraWatcher* watcher) { watcher_ = watcher; }
    // The message of the camera lost in this run; empty while none was.
    const std::string& camera_lost_message() const { return camera_lost_; }
    // Copies the centred crop of a bottom-up BGR frame into the crop bitmap and
    // compresses it; false (the frame must not be announced) when it failed.
    bool Crop_RGB_picture(const uint8_t* frame, int32_t buffsize, int32_t src_width,
                          int32_t src_height, int32_t crop_X, int32_t crop_Y);
    // The same for a frame in the device's own layout: only the crop rectangle is
    // converted (or decoded).
    bool crop_frame(platform::video::FramePixels& pixels, int32_t src_width, int32_t src_height,
                    int32_t crop_X, int32_t crop_Y);
    void Get_VideoHeader();
    int32_t last_Capture_mill() const { return frame_.tick; }
    int32_t last_Capture_local() const { return frame_.local; }
    int32_t last_Capture_delta() const;
    int32_t HDMI_events() const { return frame_.counter; }
    // What a start at `tick` is stamped with, however late it is handled: the newest
    // frame the camera had delivered by then (its capture tick; with the intake thread,
    // frames not yet announced count too) and the frames counted up to it. False when the
    // camera was not delivering then (stopped, not yet started, or its newest frame came
    // more than two frame periods before): frame_mill is then 0 and frames the count the
    // moment follows.
    bool frame_at(int32_t tick, int32_t& frame_mill, int32_t& frames) const;
    int16_t Running_Fps() const;
    float Measured_fps() const;
    // Frames a second of the source's format, as its frames came (0 before the first).
    float Format_fps() const;
    int32_t HDMI_10_mill() const;
    const uint8_t* Get_last_Buffaddr() const { return frame_.addr; }
    int32_t Get_last_Buffsize() const { return frame_.size; }
    std::string HDMI_Sample_Dimensions() const;
    int32_t TimeStamp() const { return 0; }
    void Draw_Cropped_DIB(platform::PictureBox& box);
    void Draw_Running_Arm_2(platform::PictureBox& box, platform::gdi::Colour Arm_Color);

    // --- Direct JPEG compression (capture_hdmi_compress.cpp) ---
    // Encodes the crop bitmap into the JPEG buffer (free or bounded mode); false when
    // the encoder failed (reported) or, in bounded mode, the JPEG stayed over size at
    // the lowest quality (counted): the frame must not be announced.
    bool Compress_RGB();
    void Lock_Max_Direct_Compressed_size();
    void Reset_Compression_Counters();
    int32_t Max_seen_Compressed_Target() const { return jpeg_.largest; }
    int32_t Max_Seen_Compressed_Size() const { return jpeg_.largest; }
    int32_t Max_Direct_Compressed_size() const { return jpeg_.largest; }
    int32_t Direct_Compressed_Num() const { return jpeg_.compressed_num; }
    // Held at 32767 rather than wrapping: a long run must not read as few reductions.
    int16_t Reduced_Quality_Num() const {
        return static_cast<int16_t>(std::min<int32_t>(jpeg_.reductions, 32767));
    }
    int32_t Last_JPG_Compressed_Size() const { return jpeg_.last_size; }
    int16_t Last_used_JPG_quality() const { return jpeg_.last_quality; }
    const uint8_t* Last_JPG_addr() const { return jpeg_.addr; }
    int32_t JPG_Compression_Threshold() const { return jpeg_.threshold; }
    void JPG_start_quality(int16_t JPGQ);
    void Direct_Compress(bool dcomp);

    // --- Our own counters and views (diagnostics and tests) ---
    // Frames not announced because their crop or encode failed.
    int32_t Failed_Frame_Num() const { return frame_.failed; }
    // Bounded-mode frames that stayed above the threshold or the buffer at the lowest
    // quality; they are not announced.
    int32_t Over_Size_Num() const { return jpeg_.over_size; }
    // Frames the video source dropped since the last run, and those the intake's full
    // queue refused; inside a frame event of the intake thread, the count as it stood for
    // that frame.
    uint32_t Lost_Frame_Num() const;
    int32_t Smallest_Compressed_Size() const { return jpeg_.smallest; }
    // The crop of the last frame. A crop encoded from the frame's planes is filled here
    // only on request: from the frame during its event, from the kept planes after it.
    const cDIBSection& crop_bitmap() {
        fill_crop();
        return crop_.dib;
    }
    // With on, a BGR frame's crop is encoded straight from the frame and the crop bitmap
    // is filled only when read: during the frame's event from the frame, after it from
    // the frame's JPEG. For an owner that reads the crop only while a frame is handled.
    void set_crop_on_request(bool on) { crop_.on_request = on; }
    const cDIBSection& rotated_bitmap() const { return crop_.rotated; }
    const cDIBSection& resized_bitmap() const { return crop_.resized; }
    const cDIBSection& rotated_resized_bitmap() const { return crop_.rotated_resized; }
    int32_t jpeg_capacity() const { return jpeg_.capacity; }
    platform::video::CaptureComponent* component() { return component_.get(); }

    // Lowest quality of the bounded mode: 0.8 x 2 rounds to 2 again.
    static constexpr int16_t kQualityFloor = 2;

  private:
    platform::video::CaptureComponent& comp();
    // The frame's stamps and counters, from its capture tick.
    void stamp_frame(int32_t capture_tick);
    // The frame event of the oldest frame of the intake thread's queue.
    void announce_intake_frame();
    // Announces queued frames, those stamped at or before until when it is given.
    void announce_queued(std::optional<int32_t> until);
    // Turns the crop into the rotated bitmap; false when the sizes do not match (the
    // camera is stopped then and the operator told).
    bool rotate_crop(const std::shared_ptr<bool>& alive);
    // The frame event the owner chose.
    void raise_frame_event();
    // What the intake thread reads of the crop and the compression.
    void sync_intake();
    // The component hands its frames to the intake thread, when there is one.
    void attach_intake();
    // Before a run: frames go to the intake thread when there is one and they are to
    // be compressed, else the window thread's way.
    void route_frames();
    // Not while a drain is under way (a frame event of it may stop the capture) nor in a
    // release.
    bool announcing_allowed() const { return !queue_.draining && *alive_; }
    // The counters and the debug window after a frame was compressed.
    void count_compressed(int32_t size);
    bool scan_saved(bool trace);
    void release();
    void frame_failed(const std::string& description, int32_t number);
    bool encode(int32_t quality, int32_t& size, bool bounded, bool& fits);
    void plane_pointers(uint8_t* planes[3], int strides[3]);
    // Fills the crop bitmap when the frame's crop went to the encoder as planes only.
    void fill_crop();
    // The frame's pixels are gone: a bitmap still unfilled comes from the planes.
    void end_frame();
    bool crop(platform::video::FramePixels* pixels, const uint8_t* frame, int32_t buffsize,
              int32_t src_width, int32_t src_height, int32_t crop_X, int32_t crop_Y);

    std::string id_;
    int16_t index_ = 0;
    std::unique_ptr<kw::FrameIntake> intake_;  // outlives the component, which calls into it
    // The intake thread's queue as the window thread sees it.
    struct IntakeQueue {
        bool routed = false;    // the component hands its frames to intake_
        bool draining = false;  // Announce_* is announcing queued frames
        bool own_lost = false;  // an intake frame's event: its own lost count
        uint32_t frame_lost = 0;
    } queue_;
    std::unique_ptr<platform::video::CaptureComponent> component_;
    int32_t cookie_ = 0;
    std::string last_error_;

    // The source found and the format its frames come in.
    struct Source {
        bool prop_found = false;
        bool found = false;
        int16_t num = 0;
        platform::video::VideoInfoHeader format{};
        int32_t w = 0, h = 0, pixels = 0;
        bool format_read = false;
    } source_;

    // The run and how it ends.
    struct Run {
        bool running = false;
        bool paused = false;
        int16_t event_selector = 1;
        bool do_log_time = false;
        int16_t post_hit_frames = 0;
        bool hit_detected = false;
        int32_t post_hit_count = 0;
        bool one_shot_wait = false;
    } run_;

    // The buffered path's store.
    struct Store {
        int32_t max_frames = 0;
        bool post_linear = false, buffer_filled = false, linear_switch = false;
        int32_t position = 0, highest_object = 0, oldest_video_object = 0;
        std::vector<uint8_t> linear = std::vector<uint8_t>(1, 0);
        std::vector<std::unique_ptr<CVideobuff_RGB>> frame_array;
    } store_;

    // Values kept for their own read members only.
    struct Stored {
        int32_t calc_frame = 0;
        int16_t calc_parity = 0;
        int16_t rect_left = 0, rect_top = 0, rect_right = 0, rect_bottom = 0;
        int16_t flip = 0, preview_factor = 0;
        int32_t heat_start = 0;
        bool display_half = false, rotated = false, store_by_default = false;
        bool raise_hdmi_events = false, follow_me = false, crop_store_rotating = false;
        int32_t goal_offset = 0, split_offset = 0, hond_position = 0, aswing_position = 0;
        int32_t frame_time = 0;
        int16_t lap_count = 0, x_margin = 0;
        std::any my_player, event_target;
    } stored_;

    // What the members nothing else calls keep (capture_storage_extra.cpp).
    struct Extra {
        int32_t preview_step = 0;
        std::vector<uint8_t> linear_copy;
        int32_t oldest_copy = 0;
        bool circular_copied = false;
        cDIBSection spare_dib, resize_dib;
        std::shared_ptr<pugi::xml_document> sample_header;
    } extra_;

    // Where the crop bitmap's pixels still are: filling it costs a conversion (or, from
    // BGR, a copy) that only the turn, the preview or the buffered path need.
    enum class CropFill { filled, from_frame, from_planes, from_bgr, from_jpeg };
    // The centre crop, its bitmaps and where its pixels are during a frame.
    struct Crop {
        int32_t w = 0, h = 0;
        int16_t w16 = 0, h16 = 0;
        int32_t bytes = 0;
        bool on = false;
        bool rotate = false;
        float resize_factor = 0;
        cDIBSection dib, rotated, resized, rotated_resized;
        // The crop as YCbCr planes when the frame held YCbCr (YUYV): the encoder takes
        // them as they are. Made at the crop set-up; planes_ready only during one
        // frame's crop.
        std::vector<uint8_t> planes;
        bool planes_ready = false;
        CropFill fill = CropFill::filled;
        platform::video::FramePixels* frame_pixels = nullptr;  // during the frame's event
        int32_t fill_x = 0, fill_y = 0;
        // A BGR crop encoded straight from the frame: its bottom row there (during the
        // frame's event only) and the frame's row length.
        const uint8_t* bgr = nullptr;
        int64_t bgr_stride = 0;
        bool on_request = false;
    } crop_;

    // The JPEG of the crop and the compression's counters.
    struct Jpeg {
        bool of_frame = false;  // the buffer holds this frame's picture
        std::vector<uint8_t> buffer;
        const uint8_t* addr = nullptr;
        int32_t capacity = 0;
        int32_t threshold = 0, largest = 0, smallest = 999999, compressed_num = 0;
        int32_t reductions = 0, last_size = 0;
        int16_t last_quality = 0;
        float size_sum = 0;
        int32_t over_size = 0;
    } jpeg_;

    // The frames as they come: their stamps, counts and rates.
    struct Frames {
        bool live = false;  // inside a frame event: the frame's pixels may be read
        int32_t tick = 0, local = 0, prev_tick = 0, delta = 0;
        int32_t ref_tick = 0, ref_local = 0;  // a tick and the time of day read with it
        bool ref_valid = false;
        int32_t counter = 0, fifty_counter = 0;
        int32_t mark_latest = 0, mark_prev = 0;
        // The next frame starts the running rate's count (a new run or an unpause).
        bool rate_from_next = false;
        float running_rate = 0;
        int32_t tick21 = 0, tick31 = 0, tick131 = 0;
        const uint8_t* addr = nullptr;
        int32_t size = 0;
        float indicator = 0;
        int32_t failed = 0;
        bool reporting = false;  // a frame failure is being shown
    } frame_;

    kw::CameraWatcher* watcher_ = nullptr;
    std::string camera_lost_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

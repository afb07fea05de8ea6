#pragma once
// The capture object: owns one capture component with itself as listener, selects the
// saved video source and format, keeps the crop with its bitmaps, runs and stops frame
// delivery, and for every frame stamps, counts, measures, crops from the centre,
// compresses to JPEG and turns it before it raises HDMIreceived. Everything a frame
// needs is made at the crop set-up, so the frame path allocates nothing.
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

    // --- Life cycle, source and run control ---
    // Finds the saved source among "video:1".."video:10" and applies its saved format.
    bool Set_Source_from_Saved();
    // Whether the saved source is connected (its format is not applied).
    bool Find_Friendly_Name();
    // Crop size in the source's orientation; (re)makes the bitmaps and the JPEG buffer.
    void set_HDMI_Crop(int16_t cr_X, int16_t cr_Y);
    void Do_CROP(bool v) { do_crop_ = v; }
    void Capture_Rotate_RGB(bool v) { rotate_ = v; }
    bool Capture_Rotate_RGB() const { return rotate_; }
    void Set_HDMI_resize(float factor) { resize_factor_ = factor; }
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
    void Event_to_Send(int16_t v) { event_selector_ = v; }
    void Ping();

    std::string Current_FriendlyName() const;
    std::string Current_PropertyString() const;
    std::string Current_crop() const;
    std::string FriendlyName();
    std::string Description();
    std::string DevicePath();
    bool Found_source() const { return found_source_; }
    int16_t Source() const { return source_num_; }
    bool SourcePropFound() const { return source_prop_found_; }
    std::string Last_Error() const { return last_error_; }
    bool Running() const { return running_; }
    bool Paused() const { return paused_; }
    int32_t Video_Buff_len() const { return crop_bytes_; }
    int16_t RGB_width() const { return crop_w16_; }
    int16_t RGB_height() const { return crop_h16_; }
    // Crop bytes as a 16-bit value; raises the overflow error (6) above 32767.
    int16_t RGB_size() const;
    void ID_string(const std::string& v) { id_ = v; }
    const std::string& ID_string() const { return id_; }
    void Index(int16_t v) { index_ = v; }
    int16_t Index() const { return index_; }
    // Stored for the owner's start sequence; nothing reads them back.
    void Do_log_time(bool v) { do_log_time_ = v; }
    // Frames held before circular storing (the linear buffer is sized by it), and frames
    // taken after a hit (Mark_Hit_Detected); both shown in the run's trace.
    void MaxFrames(int32_t n);
    int32_t MaxFrames() const { return max_frames_; }
    void Post_hit_frames(int16_t n) { post_hit_frames_ = n; }
    void NoEvent(bool) {}

    // --- The buffered path (taken when direct compression is off) ---
    // Stores the frame just announced into g_Frame_Collection: linearly while the run
    // has stored at most MaxFrames frames or Post_linear is set, else over the circle of
    // the first MaxFrames frames. Stops every capture first: this path is for tests of
    // the owner, not for racing.
    void Store_HDMI_Buffer();
    void Post_linear(bool v);
    bool Post_linear() const { return post_linear_; }
    bool Buffer_Filled() const { return buffer_filled_; }
    void Buffer_Filled(bool v) { buffer_filled_ = v; }
    int32_t Highest_Object() const { return highest_object_; }
    int16_t Highest_Video_object() const { return static_cast<int16_t>(highest_object_); }
    void Highest_Video_object(int16_t v) { highest_object_ = v; }
    int32_t Oldest_video_object() const { return oldest_video_object_; }
    void Oldest_video_object(int32_t v) { oldest_video_object_ = v; }
    int32_t num_Buffers_stored() const { return position_; }
    int32_t Video_array_num() const { return max_frames_; }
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
    const uint8_t* Video_Array_Adress() const { return linear_.data(); }
    int64_t Video_Array_Len() const { return int64_t{max_frames_} * 144000; }
    void Weight_Linear(bool v) { linear_switch_ = v; }

    // --- Stored values that nothing else in the program reads ---
    void Calculate_field(int32_t in_field);
    int32_t calculated_frame() const { return calc_frame_; }
    int16_t calculated_parity() const { return calc_parity_; }
    void Set_Display_Rect(int16_t bottom, int16_t left, int16_t right, int16_t top);
    void Clear_display_rect() { Set_Display_Rect(0, 0, 0, 0); }
    int16_t Rect_x1() const { return rect_left_; }
    int16_t Rect_y1() const { return rect_top_; }
    int16_t Rect_x2() const { return rect_right_; }
    int16_t Rect_y2() const { return rect_bottom_; }
    int16_t Width() const { return static_cast<int16_t>(rect_right_ - rect_left_); }
    int16_t Height() const { return static_cast<int16_t>(rect_bottom_ - rect_top_); }
    void flip(int16_t v) { flip_ = v; }
    bool flip() const { return flip_ != 0; }
    void Preview_Factor(int16_t f) { preview_factor_ = f; }
    void Heat_Start_Milltime(int32_t hs_time);
    int32_t Heat_Start_Time() const { return heat_start_; }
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
    int32_t preview_step() const { return preview_step_; }

    // Stored only: nothing reads them but their own read member.
    void Display_half(bool v) { display_half_ = v; }
    bool Display_half() const { return display_half_; }
    void my_Player(std::any v) { my_player_ = std::move(v); }
    const std::any& my_Player() const { return my_player_; }
    void rotated(bool v) { rotated_ = v; }
    bool rotated() const { return rotated_; }
    void Goal_offset(int32_t v) { goal_offset_ = v; }
    void Split_offset(int32_t v) { split_offset_ = v; }
    void Hond_Position(int32_t v) { hond_position_ = v; }
    int32_t Hond_Position() const { return hond_position_; }
    void ASwing_position(int32_t v) { aswing_position_ = v; }
    int32_t ASwing_position() const { return aswing_position_; }
    void Event_Target(std::any v) { event_target_ = std::move(v); }
    void Store_by_Default(bool v) { store_by_default_ = v; }
    void Lap_Count(int16_t v) { lap_count_ = v; }
    void X_margin(int16_t v) { x_margin_ = v; }
    void Frame_time(int32_t v) { frame_time_ = v; }
    void Raise_HDMI_events(bool v) { raise_hdmi_events_ = v; }
    void Follow_me(bool v) { follow_me_ = v; }
    void DO_Crop_Store_Rotating(bool v) { crop_store_rotating_ = v; }
    void model_Frame(int32_t) {}
    int32_t Get_model_frame() const { return 0; }
    void DCAM_source(int16_t) {}
    void Release_source() {}
    void Write_timeStamp() {}
    void Dump_XML_Header() {}

    // --- Frame intake ---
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
    int32_t last_Capture_mill() const { return frame_tick_; }
    int32_t last_Capture_local() const { return frame_local_; }
    int32_t last_Capture_delta() const;
    int32_t HDMI_events() const { return frame_counter_; }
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
    const uint8_t* Get_last_Buffaddr() const { return frame_addr_; }
    int32_t Get_last_Buffsize() const { return frame_size_; }
    std::string HDMI_Sample_Dimensions() const;
    int32_t TimeStamp() const { return 0; }
    void Draw_Cropped_DIB(platform::PictureBox& box);
    void Draw_Running_Arm_2(platform::PictureBox& box, platform::gdi::Colour Arm_Color);

    // --- Direct JPEG compression ---
    // Encodes the crop bitmap into the JPEG buffer (free or bounded mode); false when
    // the encoder failed (reported) or, in bounded mode, the JPEG stayed over size at
    // the lowest quality (counted): the frame must not be announced.
    bool Compress_RGB();
    void Lock_Max_Direct_Compressed_size();
    void Reset_Compression_Counters();
    int32_t Max_seen_Compressed_Target() const { return largest_; }
    int32_t Max_Seen_Compressed_Size() const { return largest_; }
    int32_t Max_Direct_Compressed_size() const { return largest_; }
    int32_t Direct_Compressed_Num() const { return compressed_num_; }
    // Held at 32767 rather than wrapping: a long run must not read as few reductions.
    int16_t Reduced_Quality_Num() const {
        return static_cast<int16_t>(std::min<int32_t>(reductions_, 32767));
    }
    int32_t Last_JPG_Compressed_Size() const { return last_size_; }
    int16_t Last_used_JPG_quality() const { return last_quality_; }
    const uint8_t* Last_JPG_addr() const { return jpeg_addr_; }
    int32_t JPG_Compression_Threshold() const { return threshold_; }
    void JPG_start_quality(int16_t JPGQ);
    void Direct_Compress(bool dcomp);

    // --- Our own counters and views (diagnostics and tests) ---
    // Frames not announced because their crop or encode failed.
    int32_t Failed_Frame_Num() const { return failed_frames_; }
    // Bounded-mode frames that stayed above the threshold or the buffer at the lowest
    // quality; they are not announced.
    int32_t Over_Size_Num() const { return over_size_; }
    // Frames the video source dropped since the last run, and those the intake's full
    // queue refused; inside a frame event of the intake thread, the count as it stood for
    // that frame.
    uint32_t Lost_Frame_Num() const;
    int32_t Smallest_Compressed_Size() const { return smallest_; }
    // The crop of the last frame. A crop encoded from the frame's planes is filled here
    // only on request: from the frame during its event, from the kept planes after it.
    const cDIBSection& crop_bitmap() {
        fill_crop();
        return crop_dib_;
    }
    // With on, a BGR frame's crop is encoded straight from the frame and the crop bitmap
    // is filled only when read: during the frame's event from the frame, after it from
    // the frame's JPEG. For an owner that reads the crop only while a frame is handled.
    void set_crop_on_request(bool on) { crop_on_request_ = on; }
    const cDIBSection& rotated_bitmap() const { return rotated_dib_; }
    const cDIBSection& resized_bitmap() const { return resized_dib_; }
    const cDIBSection& rotated_resized_bitmap() const { return rotated_resized_dib_; }
    int32_t jpeg_capacity() const { return jpeg_capacity_; }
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
    bool announcing_allowed() const { return !draining_ && *alive_; }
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
    bool intake_routed_ = false;               // the component hands its frames to intake_
    bool draining_ = false;                    // Announce_* is announcing queued frames
    bool own_lost_ = false;                    // an intake frame's event: its own lost count
    uint32_t frame_lost_ = 0;
    std::unique_ptr<platform::video::CaptureComponent> component_;
    int32_t cookie_ = 0;
    std::string last_error_;
    bool source_prop_found_ = false;
    bool found_source_ = false;
    int16_t source_num_ = 0;
    bool running_ = false;
    bool paused_ = false;
    int16_t event_selector_ = 1;
    bool do_log_time_ = false;
    int32_t max_frames_ = 0;
    int16_t post_hit_frames_ = 0;

    bool post_linear_ = false, buffer_filled_ = false, linear_switch_ = false;
    int32_t position_ = 0, highest_object_ = 0, oldest_video_object_ = 0;
    std::vector<uint8_t> linear_ = std::vector<uint8_t>(1, 0);
    std::vector<std::unique_ptr<CVideobuff_RGB>> frame_array_;
    int32_t calc_frame_ = 0;
    int16_t calc_parity_ = 0;
    int16_t rect_left_ = 0, rect_top_ = 0, rect_right_ = 0, rect_bottom_ = 0;
    int16_t flip_ = 0, preview_factor_ = 0;
    int32_t heat_start_ = 0;

    bool hit_detected_ = false;
    int32_t post_hit_count_ = 0;
    bool one_shot_wait_ = false;
    bool frame_live_ = false;  // inside a frame event: the frame's pixels may be read
    int32_t preview_step_ = 0;
    std::vector<uint8_t> linear_copy_;
    int32_t oldest_copy_ = 0;
    bool circular_copied_ = false;
    cDIBSection spare_dib_, resize_dib_;
    std::shared_ptr<pugi::xml_document> sample_header_;
    bool display_half_ = false, rotated_ = false, store_by_default_ = false;
    bool raise_hdmi_events_ = false, follow_me_ = false, crop_store_rotating_ = false;
    int32_t goal_offset_ = 0, split_offset_ = 0, hond_position_ = 0, aswing_position_ = 0;
    int32_t frame_time_ = 0;
    int16_t lap_count_ = 0, x_margin_ = 0;
    std::any my_player_, event_target_;

    int32_t crop_w_ = 0, crop_h_ = 0;
    int16_t crop_w16_ = 0, crop_h16_ = 0;
    int32_t crop_bytes_ = 0;
    bool do_crop_ = false;
    bool rotate_ = false;
    float resize_factor_ = 0;
    cDIBSection crop_dib_, rotated_dib_, resized_dib_, rotated_resized_dib_;

    // The crop as YCbCr planes when the frame held YCbCr (YUYV): the encoder takes them
    // as they are. Made at the crop set-up; planes_ready_ only during one frame's crop.
    std::vector<uint8_t> planes_;
    bool planes_ready_ = false;
    // Where the crop bitmap's pixels still are: filling it costs a conversion (or, from
    // BGR, a copy) that only the turn, the preview or the buffered path need.
    enum class CropFill { filled, from_frame, from_planes, from_bgr, from_jpeg };
    CropFill crop_fill_ = CropFill::filled;
    platform::video::FramePixels* frame_pixels_ = nullptr;  // during the frame's event
    int32_t fill_x_ = 0, fill_y_ = 0;
    // A BGR crop encoded straight from the frame: its bottom row there (during the
    // frame's event only) and the frame's row length.
    const uint8_t* bgr_crop_ = nullptr;
    int64_t bgr_stride_ = 0;
    bool crop_on_request_ = false;
    bool jpeg_of_frame_ = false;  // the JPEG buffer holds this frame's picture
    std::vector<uint8_t> jpeg_;
    const uint8_t* jpeg_addr_ = nullptr;
    int32_t jpeg_capacity_ = 0;

    platform::video::VideoInfoHeader source_format_{};
    int32_t src_w_ = 0, src_h_ = 0, src_pixels_ = 0;
    bool format_read_ = false;

    int32_t frame_tick_ = 0, frame_local_ = 0, prev_tick_ = 0, frame_delta_ = 0;
    int32_t ref_tick_ = 0, ref_local_ = 0;  // a tick and the time of day read with it
    bool ref_valid_ = false;
    int32_t frame_counter_ = 0, fifty_counter_ = 0;
    int32_t mark_latest_ = 0, mark_prev_ = 0;
    // The next frame starts the running rate's count (a new run or an unpause).
    bool rate_from_next_ = false;
    float running_rate_ = 0;
    int32_t tick21_ = 0, tick31_ = 0, tick131_ = 0;
    const uint8_t* frame_addr_ = nullptr;
    int32_t frame_size_ = 0;
    float indicator_ = 0;

    int32_t threshold_ = 0, largest_ = 0, smallest_ = 999999, compressed_num_ = 0;
    int32_t reductions_ = 0, last_size_ = 0;
    int16_t last_quality_ = 0;
    float size_sum_ = 0;

    int32_t failed_frames_ = 0, over_size_ = 0;
    bool reporting_ = false;  // a frame failure is being shown
    kw::CameraWatcher* watcher_ = nullptr;
    std::string camera_lost_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

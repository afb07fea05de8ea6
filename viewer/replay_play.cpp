// Stepping, playing and redrawing fields, and the time of the shown field.
#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>
#include <algorithm>
#include <cstdio>

#include "core/error_trap.h"
#include "core/globals.h"
#include "core/scoped_flag.h"
#include "core/settings_file.h"
#include "core/text_utils.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "core/window_utils.h"
#include "marathon/settime_window.h"
#include "platform/dialogs.h"
#include "platform/gdi.h"
#include "platform/vb_error.h"
#include "race/field_time.h"
#include "race/lane_results.h"
#include "recording/video_file_handler.h"
#include "viewer/auto_detect_window.h"
#include "viewer/replay_judging.h"
#include "viewer/replay_window.h"
#include "viewer/zoom.h"

namespace keys = kw::settings;

namespace {

// Virtual-key codes that do not stop playback: Ctrl, Print Screen, keypad 6, F4, F5.
bool keeps_playing(int16_t vk) {
    return vk == 17 || vk == 44 || vk == 102 || vk == 115 || vk == 116;
}

}  // namespace

// Moves the slider from code. The flag is up just while setValue runs, so code reached from the
// change signal can tell this move from the user's. Callers that want the new field on screen call
// Slider_play_Scroll themselves afterwards; playback does not, because it has already drawn the
// frame.
void Frm_vazad_2::set_slider(int value) {
    setting_slider_ = true;
    Slider_play->setValue(value);
    setting_slider_ = false;
}

// --- redraw ----------------------------------------------------------------------------

void Frm_vazad_2::Slider_play_Scroll() {
    // Draws the field at the slider's position. The order matters: Draw_RGB_Field makes the field
    // current in the player, Update_Frame_Time then works out time_ from the player's values, and
    // draw_sample_data prints time_. Graphics and text go onto the picture before P_Large_refresh
    // shows it.
    if (!file_open()) return;
    if (Slider_play->value() == 0) {
        set_slider(1);
        Write_Eventlog("!!! Slider_play.value = 0" + obj_QX3_Player->File_name());
    }
    // Set ahead of the busy check, so the step size follows the Ctrl key even when the redraw
    // itself is skipped.
    Slider_play->setSingleStep(kw::held_at_click() & Qt::ControlModifier ? 4 : 1);
    // A call that arrives during a redraw is dropped, not queued, so the slider can then stand on
    // a field that has not been drawn.
    if (m_Scroll_Busy || g_Capture_Running) return;
    const kw::ScopedFlag release(m_Scroll_Busy);
    kw::trapped("Slider_play_Scroll of Form frm_vazad_2", [&] {
        cls_VideoFile_handler& f = *obj_QX3_Player;
        f.Draw_RGB_Field(Slider_play->value(), *Picture_large);
        const bool sample_data = item_display_sample_data->isChecked();
        if (sample_data && f.QX3_Compression_Quality() < 80) QApplication::beep();
        Update_frm_label();
        Lbl_frameno->repaint();
        Update_Frame_Time();
        kw::judging::Blit_Graphics(*this);
        if (sample_data) draw_sample_data();
        P_Large_refresh();
        if (kw::judging::Zoom_On()) kw::judging::DO_RGB_Zoom(*this);
        kw::judging::auto_detect_field_drawn(*this);
    });
}

// Writes the raw timing values of the current field over the picture. It computes none of the
// elapsed times itself: time_ must already belong to this field, so Update_Frame_Time has to run
// first.
void Frm_vazad_2::draw_sample_data() {
    cls_VideoFile_handler& f = *obj_QX3_Player;
    const int32_t start_events = f.Start_HDMI_events(1);
    const auto fmt = [](int32_t ms) { return Display_Mill_Time(ms, false); };
    const auto num = [](int64_t v) { return std::to_string(v); };
    // The second field of a frame counts as 20 ms later than the capture, so a capture at 1000
    // gives 1020 for field 2. The sum is unsigned because the tick may wrap, and signed overflow
    // would be undefined.
    const int32_t field_mill = static_cast<int32_t>(static_cast<uint32_t>(f.QX3_Capture_mill()) +
                                                    (f.Field_To_Show() == 2 ? 20u : 0u));
    // The last capture time comes as text. If it converts to a number it is shown as a time; if
    // the conversion throws, the text is shown as it stands.
    std::string last_capture;
    try {
        last_capture = fmt(kw::vb_clng(f.Last_Capture_time()));
    } catch (...) {
        last_capture = f.Last_Capture_time();
    }
    const std::pair<const char*, std::string> lines[] = {
        {"Creation date = ", f.Creation_date()},
        {"Last capture = ", last_capture},
        {"Quality = ", num(f.QX3_Compression_Quality())},
        {"JPG size = ", num(f.QX3_JPEG_Size())},
        {"Start HDMI events = ", num(start_events)},
        {"Start local = ", Display_Start_Time(f.Start_local_Mill_Time(1))},
        {"Start mill = ", num(f.RGB_startmill())},
        {"Start mill-D = ", fmt(f.RGB_startmill())},
        {"Capture local = ", fmt(f.QX3_Capture_local())},
        {"Capture mill = ", num(f.QX3_Capture_mill())},
        {"Capture mill-D = ", fmt(f.QX3_Capture_mill())},
        {"Elpsd mill = ", num(time_.elapsed_mill)},
        {"Elpsd mill frm = ", fmt(time_.elapsed_mill)},
        {"Elpsd mill rounded = ", num(time_.elapsed_rounded_mill)},
        {"Elpsd rnd frm = ", fmt(time_.elapsed_rounded_mill)},
        {"Rounding mill = ", num(time_.rounding_mill)},
        {"Capture HDMI events = ", num(f.Capture_HDMI_events())},
        {"Elapsed HDMI events = ",
         num(static_cast<int64_t>(f.Capture_HDMI_events()) - start_events)},
        {"HDMI events mill = ", num(time_.elapsed_hdmi_events_mill)},
        {"HDMI events mill_d = ", fmt(time_.elapsed_hdmi_events_mill)},
        {"HDMI events diff = ",
         num(static_cast<int64_t>(time_.elapsed_hdmi_events_mill) - time_.elapsed_mill)},
        {"Elpsd mill frm/field = ", fmt(platform::clock::tick_diff(field_mill, f.RGB_startmill()))},
        {"Capture delta = ", num(f.QX3_Capture_Delta())},
        {"HD Frame  = ", num(f.QX3_Displayed_Frame())},
        {"HD Field  = ", num(f.QX3_Displayed_Field())},
    };
    QString text;
    for (const auto& [caption, value] : lines)
        text += QString::fromStdString(std::string(caption) + value) + "\n";
    // Painting goes into the picture's own image, so the text stays there until the next field is
    // drawn over it.
    QImage& image = Picture_large->image();
    QPainter p(&image);
    QFont font("Times");
    font.setPointSize(16);
    p.setFont(font);
    const int top = image.height() / 100;
    // The text is measured with the font it will be drawn in, so the blue box fits it exactly
    // whatever the length of the lines.
    const QRect box = p.boundingRect(QRect(0, top, image.width(), image.height()),
                                     Qt::AlignLeft | Qt::AlignTop, text);
    p.fillRect(box, Qt::blue);
    p.setPen(Qt::yellow);
    p.drawText(box, Qt::AlignLeft | Qt::AlignTop, text);
}

// Paints the field the player already holds. The slider is not read, and the labels and time_ stay
// as they are.
void Frm_vazad_2::Redraw_Field() {
    if (!file_open()) return;
    obj_QX3_Player->Draw_Current_Field(*Picture_large);
    P_Large_refresh();
}

void Frm_vazad_2::P_Large_refresh() {
    Picture_large->Refresh();
}

// Draws the field at the slider's position without touching labels or times, then lays the zoomed
// region over it when zoom is on.
void Frm_vazad_2::Refresh_picture() {
    kw::trapped("Refresh_picture of Form frm_vazad_2", [&] {
        if (!file_open()) return;
        obj_QX3_Player->Draw_RGB_Field(Slider_play->value(), *Picture_large);
        if (!kw::judging::Zoom_On()) return;
        const platform::gdi::Surface* field = obj_QX3_Player->DEint_HDC();
        const float scale = Picture_Scale();
        // Written as a negated test so that a NaN scale is refused too; the scale is a divisor
        // below.
        if (!field || !(scale > 0)) return;
        // The field's own pixels under the zoom point, copied 1:1 over the scaled picture;
        // the region 0.2 of the picture wide and one and a half times as high.
        const kw::judging::ZoomState& z = kw::judging::zoom_state();
        // Rounds halves to the even neighbour (2.5 gives 2, 3.5 gives 4) and limits the result to
        // 16 bits, so an outsized coordinate is clamped instead of wrapping to the other sign.
        const auto to16 = [](double v) {
            return static_cast<int16_t>(std::clamp<int64_t>(kw::round_half_even(v), -32768, 32767));
        };
        const int16_t x = to16(z.Zoom_X), y = to16(z.Zoom_Y);
        const int16_t w = to16(0.2 * Picture_large->ScaleWidth());
        const int16_t h = to16(1.5 * w);
        // Dividing by the scale turns picture coordinates into field coordinates. With a picture
        // 1000 wide, scale 0.5 and zoom point x = 100, a block 200 wide and 300 high is taken from
        // x = 200 in the field and put at x = 100 in the picture.
        platform::gdi::BitBlt(Picture_large->hDC(), x, y, w, h, *field, to16(x / scale),
                              to16(y / scale));
        Picture_large->Refresh();
    });
}

void Frm_vazad_2::item_step_forward_Click() {
    set_slider(Slider_play->value() + 1);
    Slider_play_Scroll();
}

// Shows the fields one after another inside this call, as fast as they can be drawn. There is no
// pacing and no check for a key, unlike Cmd_play_Click.
void Frm_vazad_2::item_play_deinterlaced_Click() {
    for (int16_t i = static_cast<int16_t>(Slider_play->minimum()); i <= Slider_play->maximum();
         ++i) {
        set_slider(i);
        Slider_play_Scroll();
        // With a maximum of 32767 or more, the increment would wrap to a negative number and the
        // loop would never end.
        if (i == INT16_MAX) break;
    }
}

// --- lane keys -----------------------------------------------------------------------

void Frm_vazad_2::Slider_play_KeyDown(int key_code, int shift) {
    // Turns the key into a number from 0 to 12: the digit row and the keypad give 0 to 9, and
    // codes 121 to 123 give 10 to 12. For example, 99 gives 3 and 122 gives 11. Other keys leave n
    // at -1 and are ignored.
    int n = -1;
    if (key_code >= 48 && key_code <= 57)
        n = key_code - 48;
    else if (key_code >= 96 && key_code <= 105)
        n = key_code - 96;
    else if (key_code >= 121 && key_code <= 123)
        n = key_code - 111;
    if (n < 0) return;
    kw::trapped("Slider_play_KeyDown of Form frm_vazad_2", [&] {
        // Bit 4 of shift is Alt and bit 2 is Ctrl. With Alt the number is a lane, which is first
        // translated to its place; with Ctrl alone it is the place itself. With both held, Alt
        // decides. With neither, the shown field's time is attached to the lane.
        const bool alt = shift & 4;
        const bool ctrl = shift & 2;
        if (alt || ctrl) {
            int16_t place = static_cast<int16_t>(n);
            if (alt) place = kw::judging::Lane_To_Place(n);
            const int32_t field = kw::judging::Go_to_Goal_field(place);
            // A negative result is raised to 0 and so ends on field 1 as well.
            set_slider(std::max(field, 0));
            // A jump to field 0 lands on field 1 (the redraw moves it).
            if (Slider_play->value() < 1) set_slider(1);
            Slider_play_Scroll();
            Set_Focus();
            return;
        }
        kw::judging::Attach_Time(*this, static_cast<int16_t>(n), 0, false);
    });
}

// --- mouse wheel ---------------------------------------------------------------------

void Frm_vazad_2::MouseWheel(int, int rotation, int, int) {
    // The wheel steps fields only while the slider has the focus; over other focused controls it
    // does nothing here. Negative rotation goes forward one field, positive goes back. A step back
    // that reaches 0 is lifted to field 1 by Slider_play_Scroll.
    if (QApplication::focusWidget() != Slider_play) return;
    if (rotation < 0)
        set_slider(Slider_play->value() + 1);
    else if (rotation > 0)
        set_slider(Slider_play->value() - 1);
    else
        return;
    Slider_play_Scroll();
}

namespace {

// Hands the wheel messages of the window's controls to its MouseWheel.
class WheelHook : public QObject {
  public:
    // Installed on the application, the filter sees the events of every widget, so eventFilter has
    // to sort out the wheel events of this one window. The destructor takes it off again.
    explicit WheelHook(Frm_vazad_2* form) : form_(form) { qApp->installEventFilter(this); }
    ~WheelHook() override { qApp->removeEventFilter(this); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return false;
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w || w->window() != form_) return false;
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint p = wheel->position().toPoint();
        form_->MouseWheel(platform::vb_button(wheel->buttons()), wheel->angleDelta().y(), p.x(),
                          p.y());
        // The slider must not move a second time by its own wheel handling.
        return w == form_->Slider_play;
    }

  private:
    Frm_vazad_2* form_;
};

}  // namespace

void Frm_vazad_2::Hook_Mouse_Wheel() {
    // Calling this again keeps the existing hook. A second filter would step two fields for one
    // wheel movement.
    if (!wheel_hook_) wheel_hook_ = std::make_unique<WheelHook>(this);
}

void Frm_vazad_2::Unhook_Mouse_Wheel() {
    // Destroying the hook removes its event filter; without a hook this does nothing.
    wheel_hook_.reset();
}

// --- playback ------------------------------------------------------------------------

bool Frm_vazad_2::playing() const {
    return play_job_->running();
}

void Frm_vazad_2::Cmd_play_Click() {
    // Starts playback and returns at once; the frames are drawn later by step. Each call of step
    // draws one frame and returns the milliseconds to wait before the next, or -1 to end. The
    // button stays disabled until the closing callback runs.
    if (g_Capture_Running || !file_open() || play_job_->running()) return;
    Cmd_play->setEnabled(false);
    // Only a key pressed during playback stops it.
    kw::judging::Forget_Stale_Keys();
    m_Play_Start_mill = Get_Mill_Time();
    // Playback covers at most 32767 frames, however long the recording is.
    const int32_t frames = std::min<int32_t>(obj_QX3_Player->Num_Frames(), INT16_MAX);
    lbl_elapsed_time->setText("         ");
    // One frame a step from the event loop, paced by the clock: a capture running meanwhile
    // gets every frame its camera delivers. Another recording opened or this one closed ends
    // it (the job compares the open serial), as do the window's hiding and closing.
    struct Play {
        int32_t frame = 1;
        bool have_previous = false;
        int32_t previous = 0;
        bool refresh_at_end = true;
    };
    // Shared by step and the closing callback, which both run after this method has returned.
    auto play = std::make_shared<Play>();
    const auto fail = [](const std::string& what) {
        platform::dialogs::MsgBox(what + " in procedure Cmd_play_Click of Form Frm_vazad_2");
    };
    const auto step = [this, play, frames, fail]() -> int32_t {
        try {
            // Checked again on every step, because the event loop runs in between and the file may
            // have been closed or a capture started.
            if (play->frame > frames || !file_open() || g_Capture_Running) return -1;
            cls_VideoFile_handler& f = *obj_QX3_Player;
            const int32_t frame = play->frame++;
            f.Read_RGB_sample(frame, true);
            f.Draw_Current_RGB_frame(*Picture_large);
            // Must come after the frame is read and before the timing check, which compares the
            // heat_time_mill it sets.
            Update_Frame_Time();
            // A frame whose time does not move on shows a timing fault in the recording.
            if (item_check_timing->isChecked() && play->have_previous &&
                time_.heat_time_mill <= play->previous) {
                QApplication::beep();
                return -1;
            }
            play->have_previous = true;
            play->previous = time_.heat_time_mill;
            kw::judging::Draw_Graphics(*this, true, false);
            P_Large_refresh();
            // A frame spans two slider positions, so frame 10 puts the slider on 20. The cap
            // covers a slider that ends before the doubled number.
            set_slider(std::min<int32_t>(2 * frame, Slider_play->maximum()));
            Update_frm_label();
            const int16_t key = First_Key_Down();
            if (key != 0 && !keeps_playing(key)) return -1;
            // The tick wraps: the due time is added the way the tick itself counts.
            const int32_t due = static_cast<int32_t>(
                static_cast<uint32_t>(m_Play_Start_mill) +
                static_cast<uint32_t>(static_cast<int64_t>(frame) * f.mill_per_frame()));
            // A late frame gives a negative difference and so a wait of 0: playback catches up by
            // drawing without pause and skips no frame.
            return std::max(0, platform::clock::tick_diff(due, Get_Mill_Time()));
        } catch (const platform::VbError& e) {
            // After an error the closing callback does not redraw, since drawing the same
            // recording again could fail again.
            play->refresh_at_end = false;
            fail("Error " + std::to_string(e.number()) + " (" + e.description() + ")");
        } catch (const std::exception& e) {
            play->refresh_at_end = false;
            fail("Error 0 (" + std::string(e.what()) + ")");
        }
        return -1;
    };
    // The callback may run after the window is gone; the pointer is then null and nothing is
    // touched.
    const QPointer<Frm_vazad_2> self(this);
    const int64_t serial = player_open_serial();
    play_job_->start(
        step,
        [self, play, serial] {
            if (!self) return;
            // Done however playback ended, even when another recording has been opened, or the
            // button would stay disabled.
            self->Cmd_play->setEnabled(true);
            // Its own recording only: another one opened meanwhile shows itself.
            if (play->refresh_at_end && player_open_serial() == serial) {
                self->Set_Focus();
                self->Slider_play_Scroll();
            }
        },
        player_open_serial);
}

// --- time of the shown field ---------------------------------------------------------

void Frm_vazad_2::Update_frm_label() {
    shown_field_ = Slider_play->value();
    Lbl_frameno->setText(QString::fromStdString(kw::viewer::field_number_text(*shown_field_)));
}

void Frm_vazad_2::Update_Frame_Time() {
    kw::trapped("Update_Frame_Time of Form frm_vazad_2", [&] {
        // Fills time_ from the player's current field and updates both time labels. Call it after
        // a field or frame has been read; before that it would show the time of the previous one.
        if (!obj_QX3_Player) return;
        cls_VideoFile_handler& f = *obj_QX3_Player;
        kw::viewer::FieldTimeInput in;
        in.start_hdmi_events = f.Start_HDMI_events(1);
        in.capture_hdmi_events = f.Capture_HDMI_events();
        in.start_mill = f.RGB_startmill();
        in.capture_mill = f.QX3_Capture_mill();
        in.capture_local = f.QX3_Capture_local();
        in.field_to_show = f.Field_To_Show();
        in.frame_count = item_timing_framecount->isChecked();
        // Equal frame and field periods mark a recording whose frames are not split into two
        // fields. A period of 0 does not count as equal.
        in.whole_frames = f.frame_period() > 0 && f.frame_period() == f.field_period();
        time_ = kw::viewer::compute_field_time(in);
        // A recording without its header's start shows each field's own clock time.
        if (g_Marathon_Mode || f.header_damaged()) {
            const std::string clock = Display_Mill_Time(time_.capture_local, false);
            lbl_elapsed_time->setText(QString::fromStdString(clock));
            // The window is updated only if it is already loaded, and only in marathon mode; a
            // damaged header alone changes just the label.
            if (auto* settime = kw::marathon::settime_window_if_loaded();
                settime && g_Marathon_Mode)
                settime->Set_Field_Time(clock, time_.capture_local);
        } else {
            lbl_elapsed_time->setText(
                QString::fromStdString(kw::viewer::elapsed_text(time_.heat_time_mill)));
        }
        Lbl_delta_time->setText(QString::fromStdString(
            kw::viewer::delta_text(time_.heat_time_mill, m_Delta_Reference_mill)));
    });
}

void Frm_vazad_2::Lbl_delta_time_Click() {
    if (!file_open()) return;
    kw::trapped("Lbl_delta_time_Click of Form frm_vazad_2", [&] {
        // Makes the shown field the reference for the delta label, then recomputes so that the
        // label changes at once.
        m_Delta_Reference_mill = time_.heat_time_mill;
        Update_Frame_Time();
    });
}

// The two menu items exclude each other, and that is kept by hand here and in
// Set_Timing_Frametimestamp. Update_Frame_Time reads only the framecount item, so the two must not
// drift apart. The choice is also saved in the settings.
void Frm_vazad_2::Set_Timing_Framecount() {
    item_timing_framecount->setChecked(true);
    item_timing_frametimestamp->setChecked(false);
    keys::write(keys::timing, "framecount");
}

void Frm_vazad_2::Set_Timing_Frametimestamp() {
    item_timing_frametimestamp->setChecked(true);
    item_timing_framecount->setChecked(false);
    keys::write(keys::timing, "frametimestamp");
}

void Frm_vazad_2::item_timing_framecount_Click() {
    Set_Timing_Framecount();
    // The timing source changes the time of the field already on screen, so it is drawn and timed
    // again.
    Slider_play_Scroll();
}

void Frm_vazad_2::item_timing_frametimestamp_Click() {
    Set_Timing_Frametimestamp();
    Slider_play_Scroll();
}

std::string Frm_vazad_2::GetFormattedTime(int32_t ms, int digits) {
    // Hours, minutes and seconds, to the given number of significant digits.
    if (digits < 1) digits = 1;
    // Widened before the sign is changed, because the lowest 32-bit value has no positive
    // counterpart in 32 bits.
    const int64_t total = ms < 0 ? -static_cast<int64_t>(ms) : ms;
    const int64_t hours = total / 3600000, minutes = total / 60000 % 60;
    const double seconds = (total % 60000) / 1000.0;
    std::string text;
    if (hours) text += std::to_string(hours) + " hr ";
    // Minutes are written after hours even when they are 0, so 3600000 ms reads "1 hr 0 min 0
    // sec".
    if (hours || minutes) text += std::to_string(minutes) + " min ";
    char buf[32];
    // The digits count for the seconds alone, and trailing zeros are dropped: 3723450 ms with 4
    // digits gives "1 hr 2 min 3.45 sec".
    std::snprintf(buf, sizeof buf, "%.*g sec", digits, seconds);
    text += buf;
    return (ms < 0 ? "-" : "") + text;
}

int32_t Frm_vazad_2::Run_time() const {
    return Get_Mill_Time();
}

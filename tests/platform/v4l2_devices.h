#pragma once
// What real capture devices answer, as tables for the scripted device layer.
#include <linux/videodev2.h>

#include <string>
#include <vector>

#include "platform/v4l2_io.h"

namespace kw::test::v4l2 {

using platform::v4l2::ScriptedDevice;
using platform::v4l2::ScriptedFormat;
using platform::v4l2::ScriptedIntervals;
using platform::v4l2::ScriptedSize;

inline ScriptedIntervals discrete(std::vector<v4l2_fract> list) {
    return {V4L2_FRMIVAL_TYPE_DISCRETE, std::move(list), {}};
}

inline v4l2_pix_format pix(uint32_t pf, uint32_t w, uint32_t h) {
    v4l2_pix_format p{};
    p.pixelformat = pf;
    p.width = w;
    p.height = h;
    p.bytesperline = ScriptedDevice::bytes_per_line(pf, w);
    p.sizeimage = p.bytesperline ? p.bytesperline * h : w * h * 2;
    return p;
}

// An HDMI-to-CSI bridge (tc358743 behind the unicam receiver): it enumerates no frame
// sizes or rates at all, only the timings of the signal at its input, here
// 1920x1080p50 (CEA-861: 2640 x 1125 total at 148.5 MHz). UYVY comes first, which we
// cannot read.
inline ScriptedDevice hdmi_grabber(const std::string& path = "/dev/video0") {
    ScriptedDevice d;
    d.path = path;
    d.card = "unicam";
    d.driver = "unicam";
    d.bus = "platform:fe801000.csi";
    d.formats = {{V4L2_PIX_FMT_UYVY, 0, {}, {}, {}},
                 {V4L2_PIX_FMT_YUYV, 0, {}, {}, {}},
                 {V4L2_PIX_FMT_RGB24, 0, {}, {}, {}}};
    v4l2_bt_timings bt{};
    bt.width = 1920;
    bt.height = 1080;
    bt.pixelclock = 148500000;
    bt.hfrontporch = 528;
    bt.hsync = 44;
    bt.hbackporch = 148;
    bt.vfrontporch = 4;
    bt.vsync = 5;
    bt.vbackporch = 36;
    d.dv = bt;
    d.current = pix(V4L2_PIX_FMT_UYVY, 1920, 1080);
    d.rate_control = false;  // the rate is the signal's
    return d;
}

// A UVC webcam (Logitech C920): discrete sizes and intervals per format, H.264 (which
// we skip) between YUYV and MJPG.
inline ScriptedDevice uvc_webcam(const std::string& path = "/dev/video2") {
    ScriptedDevice d;
    d.path = path;
    d.card = "HD Pro Webcam C920";
    d.driver = "uvcvideo";
    d.bus = "usb-0000:00:14.0-2";
    d.formats = {
        {V4L2_PIX_FMT_YUYV,
         V4L2_FRMSIZE_TYPE_DISCRETE,
         {{160, 120, discrete({{1, 30}, {1, 15}})},
          {640, 480, discrete({{1, 30}, {1, 15}})},
          {1920, 1080, discrete({{2, 15}, {1, 5}})}},
         {},
         {}},
        {V4L2_PIX_FMT_H264,
         V4L2_FRMSIZE_TYPE_DISCRETE,
         {{1920, 1080, discrete({{1, 30}})}},
         {},
         {}},
        {V4L2_PIX_FMT_MJPEG,
         V4L2_FRMSIZE_TYPE_DISCRETE,
         {{1280, 720, discrete({{1, 30}})}, {1920, 1080, discrete({{1, 30}, {1, 24}})}},
         {},
         {}},
    };
    d.current = pix(V4L2_PIX_FMT_YUYV, 640, 480);
    d.current_interval = v4l2_fract{1, 30};
    return d;
}

// A camera module behind an ISP (bcm2835 mmal): sizes as a stepwise range, rates as a
// continuous one; and a second format whose steps leave some common sizes out.
inline ScriptedDevice stepwise_camera(const std::string& path = "/dev/video0") {
    ScriptedDevice d;
    d.path = path;
    d.card = "mmal service 16.1";
    d.driver = "bcm2835 mmal";
    d.bus = "platform:bcm2835-v4l2-0";
    ScriptedFormat yuyv{V4L2_PIX_FMT_YUYV, V4L2_FRMSIZE_TYPE_STEPWISE, {}, {}, {}};
    yuyv.size_range = {32, 2592, 2, 32, 1944, 2};
    yuyv.range_intervals.type = V4L2_FRMIVAL_TYPE_CONTINUOUS;
    yuyv.range_intervals.range = {{1, 30}, {1, 1}, {1, 1}};
    ScriptedFormat bgr{V4L2_PIX_FMT_BGR24, V4L2_FRMSIZE_TYPE_STEPWISE, {}, {}, {}};
    bgr.size_range = {320, 1920, 16, 240, 1080, 16};
    bgr.range_intervals.type = V4L2_FRMIVAL_TYPE_STEPWISE;
    bgr.range_intervals.range = {{1, 60}, {1, 15}, {1, 60}};
    d.formats = {yuyv, bgr};
    d.current = pix(V4L2_PIX_FMT_YUYV, 1024, 768);
    return d;
}

// A capture card that enumerates no sizes or rates and has no timings: only its
// current format (PAL 720x576) and, when rate is set, its current rate.
inline ScriptedDevice silent_card(bool rate) {
    ScriptedDevice d;
    d.path = "/dev/video0";
    d.card = "USB2.0 PC CAMERA";
    d.driver = "em28xx";
    d.bus = "usb-0000:00:14.0-3";
    d.formats = {{V4L2_PIX_FMT_YUYV, 0, {}, {}, {}}};
    d.current = pix(V4L2_PIX_FMT_YUYV, 720, 576);
    if (rate) d.current_interval = v4l2_fract{1, 25};
    return d;
}

// A device that says nothing about its formats, not even the current one; it takes
// 640x480 and 1280x720 when asked.
inline ScriptedDevice mute_device() {
    ScriptedDevice d;
    d.path = "/dev/video0";
    d.card = "Generic grabber";
    d.driver = "gspca";
    d.formats = {{V4L2_PIX_FMT_MJPEG, 0, {{640, 480, {}}, {1280, 720, {}}}, {}, {}}};
    return d;
}

// The metadata node that a UVC camera has beside its video node: no capture.
inline ScriptedDevice uvc_metadata(const std::string& path) {
    ScriptedDevice d;
    d.path = path;
    d.card = "HD Pro Webcam C920";
    d.capabilities = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
    return d;
}

}  // namespace kw::test::v4l2

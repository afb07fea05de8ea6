// Diagnostics of the recording file object: the property reports a person reads, the
// speed tests of the frame pipeline and the header dumps.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "core/globals.h"
#include "core/system_info.h"
#include "header/xml_header.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/graphics.h"
#include "platform/vb_error.h"
#include "recording/dv_packs.h"
#include "recording/video_file_handler.h"

namespace {

// Line break of the reports, a carriage return with a line feed on every platform.
constexpr const char* kCrLf = "\r\n";
// The coding of DV frames as the reports name it; libdv decodes them.
constexpr const char* kDvCodecText = "dvsd";
// Bytes set aside for one DV frame, both as the speed tests' sample and as the size of each timed
// read.
constexpr size_t kDvPalFrame = 144000;

std::string flag(bool v) {
    return v ? "True" : "False";
}

// The file's length in bytes, taken at the time of the report.
int64_t file_length(const std::string& path) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(path, ec);
    // A file that cannot be measured counts as 0 bytes, so a report is still made instead of
    // failing on its first line.
    return ec ? 0 : static_cast<int64_t>(n);
}

// Counts 1048576 bytes to the megabyte: 5242880 bytes come to 5.
std::string megabytes(int64_t bytes) {
    return kw::number_text(static_cast<double>(bytes) / 1048576.0, 1);
}

// Raises the error a division by zero gives in VB (number 11), since a floating-point division
// here would yield infinity or no number instead of failing.
[[noreturn]] void division_by_zero() {
    throw platform::VbError(11, "cls_VideoFile_handler", "Division by zero");
}

}  // namespace

// Passing false makes the property fail with error 11 when there are no frames or no picture size;
// a caller writing an error report passes true and gets dashes.
std::string cls_VideoFile_handler::QX3_Properties() {
    return properties_text(false);
}

std::string cls_VideoFile_handler::properties_text(bool in_report) {
    if (rec_.path.empty()) return {};
    Cls_XML_header& h = header();
    const int64_t length = file_length(rec_.path);
    // Counts are 32-bit throughout: a heat may pass 32767 frames.
    const int32_t frames = h.Frames_count();
    const int32_t x = Width(), y = Height();
    // Widening x first keeps the whole product in 64 bits. Three bytes a pixel make 1244160 bytes
    // for 720 by 576.
    const int64_t picture_bytes = int64_t{x} * y * 3;
    // No frame or no size has no averages: the property itself fails, while an error
    // report still gets the other lines, the averages "-".
    std::string average_kb = "-", ratio = "-";
    if (frames != 0 && picture_bytes != 0) {
        // The whole file is divided by the frame count, header included, so the average lies a
        // little above that of the JPEG data. With 50000000 bytes, 1000 frames and 720 by 576 it
        // is 50000 bytes, shown as 48 kB and 4%: both values are cut down, not rounded.
        const double per_frame = static_cast<double>(length) / frames;
        average_kb =
            std::to_string(static_cast<int64_t>(std::floor(std::floor(per_frame) / 1024.0)));
        const auto r = static_cast<float>(per_frame / picture_bytes * 100.0);
        ratio = std::to_string(static_cast<int64_t>(std::floor(r)));
    } else if (!in_report) {
        division_by_zero();
    }
    // For a rotated recording the dimensions are given as seen after the turn: a width of 720 and
    // a height of 576 read "576*720 Rotated".
    const bool rotated = h.RGB_Rotated();
    const std::string lines[] = {
        "File size: " + megabytes(length) + " MB",
        "Average frame size : " + average_kb + " kB",
        "Average compression ratio : " + ratio + "%",
        "Frames : " + std::to_string(frames),
        "Segments : " + std::to_string(h.Segments_no()),
        "Rotated : " + flag(rotated),
        "Marathon : " + h.Marathon_mode(),
        "Dimensions : " + (rotated ? std::to_string(y) + "*" + std::to_string(x) + " Rotated"
                                   : std::to_string(x) + "*" + std::to_string(y)),
        "Fourcc : " + qx3_or_none().frame_code,
        "Codec : " + qx3_or_none().jpeg_codec,
        "Base Quality : " + std::to_string(qx3_or_none().jpeg_quality),
        "Reduced Quality instances : " + std::to_string(h.JPG_Reduced_Qual_num()),
        "JPG Threshold : " + h.RGB_Max_Seen_size() + "/" + h.RGB_Comp_Threshold(),
        "Max JPG : " + std::to_string(h.RGB_Compressed_max_Size()),
        "Min JPG : " + std::to_string(h.RGB_Compressed_min_Size()),
        "Measured fps : " + h.RGB_fps(),
        "Interlaced : " + flag(h.RGB_interlaced()),
        "Capture Computer : " + h.Comp_Name(),
        "Capture property : " + Capture_property(),
        "Capture .exe name : " + h.Exe_Name(),
        "Phidget serial : " + Phidget_serial(),
        "Comment : " + File_comment1(),
    };
    // The break goes before each line but the first, so the text does not end with one.
    std::string out;
    for (const auto& line : lines) {
        if (!out.empty()) out += kCrLf;
        out += line;
    }
    return out;
}

// Builds the report by the file's suffix, compared as it is spelled: AVI is known in small or
// capital letters, the others in small letters only. A suffix that matches none gets just the name
// and size, then the part for an XML header if the file has one.
std::string cls_VideoFile_handler::Property_String() {
    const int64_t length = file_length(rec_.path);
    const std::string& sfx = rec_.suffix;
    std::string out;
    if (sfx != "qx3")
        out = "File name : " + rec_.path + kCrLf + "File size= " + megabytes(length) + " mByte" +
              kCrLf;
    // Turns a period in milliseconds into a rate: 40 gives 25. The period must not be 0, so the
    // callers test it first.
    const auto fps = [&](int32_t period) { return kw::number_text(1000.0 / period, 1); };
    if (sfx == "dv") {
        out += "Num frames = " + std::to_string(rec_.timing.num_frames) + kCrLf;
        out += "Dimensions w*h = " + std::to_string(rec_.timing.width) + " * " +
               std::to_string(rec_.timing.height) + kCrLf;
        out += "NTSC: " + flag(rec_.timing.ntsc) + kCrLf;
        out += "Clip length = " + kw::number_text(rec_.timing.clip_length / 1000.0, 1) + " sec" +
               kCrLf;
    } else if (sfx == "avi" || sfx == "AVI") {
        // The frame count printed here comes from avi_info_, while the kilobytes per frame below
        // divide by rec_.timing.num_frames, which is why that one is tested for 0.
        out += "Num frames = " + std::to_string(avi_info_->NumFrames()) + kCrLf;
        out += "Dimensions w*h = " + std::to_string(rec_.timing.width) + " * " +
               std::to_string(rec_.timing.height) + kCrLf;
        out += "NTSC: " + flag(rec_.timing.ntsc) + kCrLf;
        out += "Fourcc = " + avi_info_->VideoCodec() + kCrLf;
        if (rec_.timing.frame_period > 0) out += "Fps = " + fps(rec_.timing.frame_period) + kCrLf;
        if (rec_.timing.num_frames > 0)
            out +=
                "kByte/frame =   " +
                kw::number_text(static_cast<double>(length) / rec_.timing.num_frames / 1024.0, 0) +
                kCrLf;
        out += "Has XML chunk = " + flag(Has_XML_header()) + kCrLf;
    } else if (sfx == "qx1" || sfx == "qx2") {
        out += "Num frames = " + std::to_string(rec_.timing.num_frames);
        // With several streams the count stands for each of them: 500 frames in two streams read
        // "500*2".
        if (Num_Video_streams() > 1) out += "*" + std::to_string(Num_Video_streams());
        out += kCrLf;
        out += "Num streams = " + std::to_string(Num_Video_streams()) + kCrLf;
        out += "Clip length = " + kw::number_text(rec_.timing.clip_length / 1000.0, 1) + " sec" +
               kCrLf;
        // Only the first stream is asked, and its answer decides both the extra dimensions and the
        // Rotated line.
        const bool turned = Stream_rotated(1);
        out += "Dimensions w*h = " + std::to_string(rec_.timing.width) + " * " +
               std::to_string(rec_.timing.height);
        if (turned)
            out += " Rotated dimensions = " + std::to_string(rec_.timing.height) + " * " +
                   std::to_string(rec_.timing.width);
        out += kCrLf;
        out += "NTSC: " + flag(rec_.timing.ntsc) + kCrLf;
        if (is_DV()) {
            // The header is parsed before the wide-screen question, which takes no argument and so
            // can only answer from what was parsed last.
            Parse_DV_header();
            out += "Wide-screen = " + flag(DV_Timecode_module::DV_Wide_Screen()) + kCrLf;
        }
        out += "Rotated = " + flag(turned) + kCrLf;
        out += std::string("Fourcc = ") + kDvCodecText + kCrLf;
        // A damaged header may give no period: no rate then rather than a division by 0.
        if (rec_.timing.frame_period > 0) out += "Fps = " + fps(rec_.timing.frame_period) + kCrLf;
        for (int16_t n = 1; n <= 3; ++n)
            out += "Comment" + std::to_string(n) + "= " + comment(n) + kCrLf;
        out += "Subject name = " + Subject_name() + kCrLf;
    } else if (sfx == "qx3") {
        Cls_XML_header& h = header();
        // Measured rate, frame count and interlacing come from the header here, but the dimensions
        // from rec_.timing, which open_damaged also fills when the header could not be used.
        out = "File_size: " + megabytes(length) + " MB" + kCrLf;
        out += "Progressive : " + flag(!h.RGB_interlaced()) + kCrLf;
        out += "Frames : " + std::to_string(h.Frames_count()) + kCrLf;
        out += "Dimensions : " + std::to_string(rec_.timing.width) + "*" +
               std::to_string(rec_.timing.height) + kCrLf;
        out += "Rotated : " + flag(RGB_Rotated()) + kCrLf;
        out += "Fourcc : " + qx3_or_none().frame_code + kCrLf;
        out += "Codec : " + qx3_or_none().jpeg_codec + kCrLf;
        out += "Quality : " + std::to_string(qx3_or_none().jpeg_quality) + kCrLf;
        out += "Measured fps : " + h.RGB_fps() + kCrLf;
        out += "Phidget serial  : " + Phidget_serial() + kCrLf;
        out += "Comment : " + File_comment1();
    }
    if (Has_XML_header()) {
        out += "Selection start/end = " + std::to_string(Selection_start()) + "/" +
               std::to_string(Selection_end()) + kCrLf;
        const std::string app = SpecApp();
        out += "Special application =  " + app + kCrLf;
        // The comparison uses a copy in capitals, so "Golf" and "golf" both get the swing lines
        // while the report keeps the spelling of the file. The unsigned char matters because
        // toupper is undefined for negative values.
        std::string upper = app;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (upper == "GOLF") {
            out += "Swing top at =  " + std::to_string(Top_field()) + kCrLf;
            out += "Swing impact at =  " + std::to_string(Impact_field()) + kCrLf;
        }
        // The offset is that of the second stream against the first, so it is printed only when
        // there are exactly two.
        if (Num_Video_streams() == 2)
            out += "Stream 2 offset =  " + std::to_string(header().Offset_fields(2)) + kCrLf;
    }
    return out;
}

void cls_VideoFile_handler::Dump_XML_String(const std::string& text) {
    const auto path = std::filesystem::path(g_Data_Folder) / "dumpxml.xml";
    // A shorter dump leaves nothing of the one before.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // Binary mode writes the text's line ends unchanged.
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing before the test flushes what is still buffered, so a disk that fills up at the last
    // moment is noticed too. A file that could not be opened ends in the same error, as the write
    // then does nothing.
    out.close();
    if (!out)
        throw platform::VbError(75, "cls_VideoFile_handler",
                                "Path/File access error: " + path.string());
}

// --- speed tests -----------------------------------------------------------------------

void cls_VideoFile_handler::Bench_Prepare() {
    // Sets up what the three picture tests share: a frame, a field and a turned picture of fixed
    // size, and the bytes to decode.
    pics_.make();
    pics_.settle_field();
    pics_.frame->Create(720, 576);
    // The sample is the open recording's first DV frame when it has one; otherwise an
    // empty PAL frame, which the decompression test reports as not decoded.
    bench_.sample.assign(kDvPalFrame, 0);
    if (rec_.file.is_open() && (is_DV() || is_raw_DV()) && rec_.timing.num_frames > 0) {
        try {
            if (Read_Frame(1, 1)) {
                size_t n = 0;
                const uint8_t* p = stream_frame(1, n);
                // Copies no more than the sample holds. A shorter frame, such as the 120000 bytes
                // of NTSC, leaves zeros in the rest.
                if (p != nullptr) std::copy_n(p, std::min(n, kDvPalFrame), bench_.sample.begin());
            }
        } catch (const platform::VbError&) {
            // An unreadable frame leaves the empty sample.
        }
    }
    pics_.field->Create(720, 576);
    pics_.turn_target->Create(576, 720);
    // Set last, so that if a step above throws, the next test prepares again from the start.
    bench_.prepared = true;
}

// First step of the timed pipeline: it decodes the sample into pics_.frame, which
// Benchmark_Deint_Once reads, and that one fills pics_.field for Benchmark_Rotate_Once. Each step
// prepares by itself when needed but works on whatever the pictures then hold.
void cls_VideoFile_handler::Benchmark_Decomp_Once() {
    if (!bench_.prepared) Bench_Prepare();
    pics_.settle_field();
    // The decoder is handed exactly the sample's bytes and never reads past them.
    bench_.draw_result = decode_dv(bench_.sample.data(), bench_.sample.size(), *pics_.frame);
}

void cls_VideoFile_handler::Benchmark_Deint_Once() {
    if (!bench_.prepared) Bench_Prepare();
    pics_.settle_field();
    // The selector runs opposite to the field number: field 2 gives 1, and any other value gives
    // 2.
    const int32_t selector = pos_.field_to_show == 2 ? 1 : 2;
    platform::graphics::deinterlaceFrame2(pics_.frame->DIBSectionBitsPtr(),
                                          pics_.field->DIBSectionBitsPtr(), pics_.field->Width(),
                                          pics_.field->Height(), selector);
}

void cls_VideoFile_handler::Benchmark_Rotate_Once() {
    if (!bench_.prepared) Bench_Prepare();
    pics_.settle_field();
    int32_t reserved = 0;
    // The fixed sides must agree with the sizes Bench_Prepare gives the field and the turned
    // picture; change them together.
    platform::graphics::Rotate90(pics_.field->DIBSectionBitsPtr(),
                                 pics_.turn_target->DIBSectionBitsPtr(), 720, 576, &reserved);
}

void cls_VideoFile_handler::benchmark_getfile() {
    if (!rec_.file.is_open())
        throw platform::VbError(52, "benchmark_getfile", "Bad file name or number");
    // Allocated before the clock starts, so that the time covers only seeking and reading.
    std::vector<uint8_t> frame(kDvPalFrame);
    // The 21st frame of a raw DV file; a shorter file reads what it holds there.
    constexpr int64_t kPosition = 2880000;
    // Kept so that the test leaves the open recording's position as it found it.
    const int64_t was = rec_.file.position();
    const int32_t start = platform::clock::tick_ms();
    // The count read is not looked at, so in a short file the time covers fewer bytes. Since the
    // place is the same each time, later reads may be served from the system's cache.
    for (int i = 0; i < 20; ++i) {
        rec_.file.seek(kPosition);
        rec_.file.read(frame.data(), frame.size());
    }
    const int32_t elapsed = platform::clock::tick_diff(platform::clock::tick_ms(), start);
    rec_.file.seek(was);
    // The mean in milliseconds over the 20 reads: 50 ms in all give 2.5. Dividing by 20.0 keeps
    // the fraction that whole numbers would lose.
    bench_.getfile_mean = elapsed / 20.0;
    platform::dialogs::MsgBox("Get time = " + kw::number_text(bench_.getfile_mean, 2),
                              platform::dialogs::vbOKOnly);
}

#include "header/xml_header.h"

#include <filesystem>
#include <fstream>
#include <new>

#include "core/build_info.h"
#include "core/error_trap.h"
#include "core/globals.h"
#include "core/text_utils.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "header/header_merge.h"
#include "header/header_text.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/vb_error.h"

namespace {

constexpr const char* kCrLf = "\r\n";
// The stored header has 32000 bytes of room; anything far beyond that is no header.
constexpr size_t kMaxLoadText = 1u << 20;
// A parse failure message shows at most this much of the offending line.
constexpr size_t kMaxSourceLine = 256;

// The serialised form: no indentation (the document's own CR LF text nodes lay it
// out), start and end tags for empty elements, CR LF after each top-level node.
constexpr unsigned kFormat = pugi::format_raw | pugi::format_no_empty_element_tags;
// Loading keeps whitespace-only texts and CR LF inside texts, so a load followed by a
// save gives back the same bytes.
constexpr unsigned kParse = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_wconv_attribute |
                            pugi::parse_ws_pcdata | pugi::parse_declaration | pugi::parse_comments |
                            pugi::parse_pi;

void crlf(pugi::xml_node parent) {
    parent.append_child(pugi::node_pcdata).set_value(kCrLf);
}

// Appends an element holding text (no text node when text is empty).
pugi::xml_node element(pugi::xml_node parent, const char* name, const std::string& text) {
    auto e = parent.append_child(name);
    if (!text.empty()) e.append_child(pugi::node_pcdata).set_value(text.c_str());
    return e;
}

// An element and the CR LF after it.
void field(pugi::xml_node parent, const std::string& name, const std::string& text) {
    element(parent, name.c_str(), text);
    crlf(parent);
}

std::string two(int v) {
    return std::string(1, static_cast<char>('0' + v / 10 % 10)) + static_cast<char>('0' + v % 10);
}

// "yy-mm-dd hh:mm:ss" of now.
std::string creation_date_text() {
    const auto t = platform::clock::now();
    return two(t.year % 100) + "-" + two(t.month) + "-" + two(t.day) + " " + two(t.hour) + ":" +
           two(t.minute) + ":" + two(t.second);
}

// The program's file name without its extension.
std::string exe_name_text() {
    const std::string path = Program_File_Path();
    return path.empty() ? std::string() : std::filesystem::path(path).stem().string();
}

// Hands a failure caught by an operation that always traps to the error report.
void report_caught(const std::string& place) {
    try {
        throw;
    } catch (const platform::VbError& e) {
        QXZ_Error_Handler(e.description(), e.number(), 0, place, "");
    } catch (const std::bad_alloc&) {
        QXZ_Error_Handler("Out of memory", 7, 0, place, "");
    } catch (const std::exception& e) {
        QXZ_Error_Handler(e.what(), 5, 0, place, "");
    } catch (...) {
        QXZ_Error_Handler("Unknown error", 5, 0, place, "");
    }
}

// Character position (from 1) of offset within its line, and that line's text.
void locate(const std::string& text, size_t offset, size_t& pos, std::string& line) {
    offset = std::min(offset, text.size());
    const size_t nl = offset == 0 ? std::string::npos : text.rfind('\n', offset - 1);
    const size_t start = nl == std::string::npos ? 0 : nl + 1;
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    pos = offset - start + 1;
    line = text.substr(start, std::min(end - start, kMaxSourceLine));
    if (!kw::header::is_valid_utf8(line)) line = kw::header::latin1_to_utf8(line);
}

}  // namespace

Cls_XML_header::Cls_XML_header() = default;

Cls_XML_header::~Cls_XML_header() {
    try {
        Trace_String("Cls_XML_header_Terminate");
    } catch (...) {
        // A trace must never stop the release.
    }
}

std::string Cls_XML_header::XML_string() {
    kw::trapped("XML_string of Class Module Cls_XML_header", [&] { DOM_serialize(); });
    return serialised_;
}

void Cls_XML_header::XML_string(const std::string& text) {
    kw::trapped("XML_string of Class Module Cls_XML_header", [&] { load(text); });
}

bool Cls_XML_header::Merge_Changes(const std::string& base_text, const std::string& changed_text) {
    if (!valid_) return false;
    Cls_XML_header base, changed;
    base.load(base_text);
    changed.load(changed_text);
    if (!base.valid() || !changed.valid()) return false;
    return kw::header::merge_changes(doc_.document_element(), base.doc_.document_element(),
                                     changed.doc_.document_element());
}

int32_t Cls_XML_header::Len_XML() {
    return static_cast<int32_t>(XML_string().size());
}

int16_t Cls_XML_header::XML_len() const {
    if (serialised_.size() > 32767)
        throw platform::VbError(6, "Cls_XML_header",
                                "Overflow: the header text is " +
                                    std::to_string(serialised_.size()) + " characters long");
    return static_cast<int16_t>(serialised_.size());
}

void Cls_XML_header::DOM_serialize() {
    serialised_.clear();
    try {
        serialised_ = serialize();
    } catch (...) {
        serialised_.clear();
        report_caught("DOM_serialize of Class Module Cls_XML_header");
    }
}

std::string Cls_XML_header::Get_DOM_string() const {
    return serialize();
}

namespace {

// Collects pugixml's output in a string.
struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override {
        text.append(static_cast<const char*>(data), size);
    }
};

}  // namespace

std::string Cls_XML_header::print_utf8() const {
    StringWriter out;
    out.text.reserve(serialised_.size() + 256);
    for (auto node : doc_.children()) {
        node.print(out, "", kFormat, pugi::encoding_utf8);
        out.text += kCrLf;
    }
    return std::move(out.text);
}

std::string Cls_XML_header::serialize() const {
    // A header as this program writes it is ISO-8859-1; a document that came in as UTF-8
    // goes back out as UTF-8, so that its own declaration still tells how to read it.
    return latin1_ ? kw::header::to_latin1(print_utf8()) : print_utf8();
}

pugi::xml_encoding Cls_XML_header::written_encoding(bool latin1) const {
    const auto first = doc_.first_child();
    if (first.type() != pugi::node_declaration) return pugi::encoding_utf8;
    StringWriter out;
    first.print(out, "", kFormat, pugi::encoding_utf8);
    std::string text = latin1 ? kw::header::to_latin1(out.text) : out.text;
    text += "<a/>";
    pugi::xml_document probe;
    const auto res = probe.load_buffer(text.data(), text.size(), kParse, pugi::encoding_auto);
    return res ? res.encoding : pugi::encoding_auto;
}

void Cls_XML_header::load(const std::string& text) {
    loaded_ = text;
    load_error_.clear();
    doc_.reset();
    std::string reason;
    size_t offset = 0;
    bool ok = false, latin1 = false;
    std::string printed;
    if (text.size() > kMaxLoadText) {
        reason = "header text too long";
        offset = kMaxLoadText;
    } else {
        const auto res = doc_.load_buffer(text.data(), text.size(), kParse, pugi::encoding_auto);
        size_t bad = 0;
        if (!res) {
            reason = res.description();
            offset = res.offset < 0 ? 0 : static_cast<size_t>(res.offset);
        } else if (res.encoding != pugi::encoding_latin1 && res.encoding != pugi::encoding_utf8) {
            // The header area holds single-byte text; UTF-16 or UTF-32 is no header.
            reason = "unsupported encoding";
        } else if (written_encoding(res.encoding == pugi::encoding_latin1) != res.encoding) {
            // The declaration as it would be written back must tell the same encoding,
            // or the stored text could not be read again.
            reason = "unclear encoding declaration";
        } else if (res.encoding == pugi::encoding_latin1) {
            ok = true;
            latin1 = true;
            // The parser reads the Windows bytes 0x80..0x9F as controls: read them as
            // the characters their writers typed, from the text taken as Windows-1252.
            if (kw::header::has_windows_bytes(text)) {
                const std::string utf8 = kw::header::latin1_to_utf8(text);
                doc_.reset();
                const auto again =
                    doc_.load_buffer(utf8.data(), utf8.size(), kParse, pugi::encoding_utf8);
                if (!again) {
                    ok = latin1 = false;
                    reason = again.description();
                }
            }
        } else if (!kw::header::is_valid_utf8(text, &bad)) {
            reason = "invalid UTF-8 byte sequence";
            offset = bad;
        } else {
            ok = true;
        }
        // The parser turns a character reference to no character (a surrogate, a value
        // past U+10FFFF) into bytes that are no text.
        if (ok) {
            printed = print_utf8();
            if (!kw::header::is_valid_utf8(printed)) {
                ok = latin1 = false;
                reason = "character reference to an invalid character";
            }
        }
        if (!ok) doc_.reset();  // the parser leaves what it read before the failure
    }
    latin1_ = latin1 || !ok;
    // The serialised text: the document as just printed, or empty.
    serialised_ = !ok ? std::string() : latin1 ? kw::header::to_latin1(printed) : printed;
    valid_ = ok;
    if (ok) return;

    size_t pos = 0;
    std::string line;
    locate(text, offset, pos, line);
    load_error_ = "XML parse failed! reason = " + reason + " line = " + std::to_string(pos) +
                  " srctext = " + line;
    if (!g_Error_Trapping) platform::dialogs::MsgBox(load_error_, platform::dialogs::vbOKOnly);
}

void Cls_XML_header::Create_Header(const kw::header::CaptureTexts& capture) {
    kw::trapped("Create_Header of Class Module Cls_XML_header", [&] {
        doc_.reset();
        latin1_ = true;
        auto decl = doc_.append_child(pugi::node_declaration);
        decl.append_attribute("version") = "1.0";
        decl.append_attribute("encoding") = "iso-8859-1";
        doc_.append_child(pugi::node_comment).set_value("XML file containing QXZ QX3 header");
        // The root counts as attached only once it is complete: a failure removes it,
        // leaving the declaration and the comment.
        auto root = doc_.append_child("QXZ_header");
        try {
            crlf(root);
            build_file_data(root, capture);
            // The sibling sections are built in their modes and attached only when their
            // switch is on as well; the stream headers go with the golf mode alone.
            if (g_Golf_Mode) {
                auto fd = root.child("file_data");
                Build_Stream_Header(fd, 1);
                Build_Stream_Header(fd, 2);
            }
            if (rgb_) {
                build_rgb_data(root);
                crlf(root);
            }
            if (g_Golf_Mode && golfing_) {
                Build_Golf(root);
                crlf(root);
            }
            if (g_Kelpwave_Mode) {
                crlf(root);
                if (kelpwave_) {
                    build_kelpwave(root);
                    crlf(root);
                }
            }
            if (g_Hond_Mode && houndrun_) {
                Build_Houndrun(root);
                crlf(root);
            }
        } catch (...) {
            doc_.remove_child(root);
            throw;
        }
        DOM_serialize();
    });
}

void Cls_XML_header::build_file_data(pugi::xml_node root, const kw::header::CaptureTexts& capture) {
    auto fd = root.append_child("file_data");
    crlf(fd);
    field(fd, "update_program", "program name");
    field(fd, "creation_date", creation_date_text());
    field(fd, "update_date", "not updated");
    field(fd, "last_capture_time", "");
    field(fd, "last_append_time", "");
    field(fd, "num_streams", "1");
    field(fd, "frame_header_size", "000");
    field(fd, "num_frames", "000");
    field(fd, "num_segments", "000");
    field(fd, "timing_bias", "000");
    field(fd, "b_rotated", "f");
    field(fd, "comp_name", g_Computer_Name);
    field(fd, "comp_captureinfo", "Unknown capture info!");
    field(fd, "capture_sample_size", "Unknown capture info!");
    field(fd, "comp_cpuinfo", g_CPU_Text);
    field(fd, "comp_cpubitness", g_CPU_Bitness);
    field(fd, "comp_physram", g_RAM_Text);
    field(fd, "comp_osbitness", g_OS_Bitness);
    field(fd, "capture_property", capture.capture_property);
    field(fd, "capture_source", "");
    field(fd, "actual_sample", capture.actual_sample);
    field(fd, "comp_manufacturer_model", m_Manufacturer_Model);
    field(fd, "phidget_serial", capture.phidget_serial);
    field(fd, "prog_id", g_Program_Name);
    field(fd, "exe_name", exe_name_text());
    field(fd, "prog_version", g_Error_Trapping ? "Compiled" : "IDE");
    field(fd, "prog_major", std::to_string(kw::build_info::version_major));
    field(fd, "prog_minor", std::to_string(kw::build_info::version_minor));
    field(fd, "prog_revision", std::to_string(kw::build_info::version_revision));
    field(fd, "compile_date", kw::build_info::build_stamp);
    field(fd, "computer_uptime", Get_Computer_Uptime());
    field(fd, "program_uptime", Get_Program_Uptime());
    field(fd, "exe_filedate", FileDate());  // "Not compiled" in a development run
    field(fd, "os_version", g_OS_Caption);
    field(fd, "subject_name", "0000");
    for (int i = 1; i <= 5; ++i) field(fd, "file_comment" + std::to_string(i), "0000");
    field(fd, "specapp1", "");
    field(fd, "specapp2", "");
    for (int i = 1; i <= 5; ++i) field(fd, "hdr_spare" + std::to_string(i), "0000");
}

void Cls_XML_header::build_rgb_data(pugi::xml_node parent) {
    auto rgb = parent.append_child("RGB_data");
    crlf(rgb);
    field(rgb, "RGB_X", "000");
    element(rgb, "RGB_Y", "000");  // no line break after it
    field(rgb, "RGB_image_size", "0000000");
    field(rgb, "RGB_max_seen_size", "0000000");
    field(rgb, "RGB_comp_threshold", "0000000");
    field(rgb, "RGB_compressed_max_size", "0000000");
    field(rgb, "RGB_compressed_buffer_size", "0000000");
    field(rgb, "RGB_compressed_min_size", "99999999");
    field(rgb, "RGB_sample_size", "0000000");
    field(rgb, "RGB_interlaced", "Y");
    field(rgb, "RGB_rotated", "Y");
    field(rgb, "RGB_preview_on", "Y");
    field(rgb, "RGB_fourcc", "none");
    field(rgb, "RGB_JPEG_Codec", "none");
    field(rgb, "RGB_fps", "000");
    field(rgb, "RGB_JPEG_Quality", "0000");
    field(rgb, "RGB_JPEG_Quality_num_reduced", "0000");
    crlf(rgb);
}

void Cls_XML_header::build_kelpwave(pugi::xml_node parent) {
    auto sec = parent.append_child("kelpwave");
    crlf(sec);
    field(sec, "is-Kelpwave", "y");
    field(sec, "marathon_mode", g_Marathon_Mode ? "y" : "n");
    for (const char* g : {"goal_x_1", "goal_y_1", "goal_x_2", "goal_y_2"}) field(sec, g, "000");
    for (int lane = 0; lane <= 15; ++lane) {
        field(sec, "lane_x_" + std::to_string(lane), "000");
        field(sec, "lane_y_" + std::to_string(lane), "000");
    }
    field(sec, "event_name", "nnn");
    field(sec, "b_lanes_visible", "t");
    field(sec, "b_lanes_flipped", "f");
    field(sec, "b_lanes_locked", "f");
    field(sec, "b_lanes_reversed", "f");
    field(sec, "num_lanes", "0");
    field(sec, "b_show_goalline", "f");
    field(sec, "num_heats", "1");
    field(sec, "start_lane", "1");
    Build_Heat_Data(sec, 1);
    crlf(sec);
}

pugi::xml_node Cls_XML_header::Build_Heat_Data(pugi::xml_node parent, int16_t heat) {
    auto rec = parent.append_child("heat_record");
    rec.append_attribute("id") = std::to_string(heat).c_str();
    crlf(rec);
    field(rec, "heat_ID", "");
    field(rec, "heat_comment", "");
    field(rec, "start_local_mill", "000");
    field(rec, "start_pc_mill", "000");
    field(rec, "start_hdmi_events", "000000");
    field(rec, "heat_correction_mill", "000");
    // The second heat_comment goes in here and is moved behind the lanes below, which
    // leaves its line break before lane 0.
    auto second = element(rec, "heat_comment", "nnn");
    crlf(rec);
    for (int16_t lane = 0; lane <= 15; ++lane) {
        Build_Lane_Result(rec, lane);
        crlf(rec);
    }
    rec.append_move(second);
    crlf(rec);
    return rec;
}

pugi::xml_node Cls_XML_header::Build_Lane_Result(pugi::xml_node parent, int16_t lane) {
    auto rec = parent.append_child("lane_record");
    rec.append_attribute("id") = std::to_string(lane).c_str();
    crlf(rec);
    element(rec, "heat_time_mill", "000");
    element(rec, "click_time_mill", "000");
    crlf(rec);
    // goal_field is moved behind the line break that follows it.
    auto goal = element(rec, "goal_field", "000");
    crlf(rec);
    rec.append_move(goal);
    crlf(rec);
    return rec;
}

void Cls_XML_header::Dump_XML_to_File(const std::string& file_name) {
    const auto path =
        (std::filesystem::path(g_Data_Folder) / (file_name.empty() ? "xmldump.xml" : file_name))
            .string();
    Kill_File(path);
    const std::string text = serialize();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) throw platform::VbError(75, "Cls_XML_header", "Path/File access error: " + path);
    platform::dialogs::MsgBox("XML header dumped to: " + path, platform::dialogs::vbOKOnly);
}

std::string Cls_XML_header::Bool_to_XML_string(bool value) {
    return value ? "t" : "f";
}

bool Cls_XML_header::XML_string_to_Bool(const std::string& text) {
    return text == "t" || text == "Y";
}

bool Cls_XML_header::names_Kelpwave(std::string_view text) {
    return text.find("Kelpwave") != std::string_view::npos ||
           text.find("kelpwave") != std::string_view::npos;
}

bool Cls_XML_header::is_document(std::string_view text) {
    pugi::xml_document doc;
    return !text.empty() && doc.load_buffer(text.data(), text.size()) && doc.document_element();
}

bool Cls_XML_header::is_Kelpwave() const {
    return names_Kelpwave(loaded_);
}

bool Cls_XML_header::is_Golf() const {
    return loaded_.find("<golf>") != std::string::npos;
}

bool Cls_XML_header::is_Equestrian() const {
    return is_Kelpwave();
}

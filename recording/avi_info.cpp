// The AVI file information reader.
#include "recording/avi_info.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/globals.h"
#include "core/trace.h"
#include "platform/dialogs.h"
#include "platform/vb_error.h"
#include "recording/binary_file.h"

namespace {

// Needs four readable bytes at p. Each byte is widened to unsigned before its shift, as a top byte
// of 0x80 or more shifted by 24 would overflow an int. The bytes 40 1F 00 00 give 8000. A stored
// value above 2147483647 comes back negative, which ReadFile uses to stop at an impossible chunk
// size.
int32_t le32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) |
                                (static_cast<uint32_t>(p[3]) << 24));
}

// The result stays unsigned, so a format tag such as 0xFFFE still equals its row in kAudioRows
// instead of turning negative.
uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// The length is given explicitly, so zero bytes stay in the string and the result has four
// characters whatever the bytes are. ReadFile relies on this when it compares a handler with four
// zero bytes.
std::string four(const uint8_t* p) {
    return std::string(reinterpret_cast<const char*>(p), 4);
}

// The lambda takes an unsigned char because tolower is undefined for negative values, which a
// plain char from a file could have.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Rows with an empty name carry the name of the row before them.
struct Row {
    // Four characters, with trailing spaces where the code is shorter. CodecToName compares codec
    // codes without regard to case, while GetInfoName compares info codes exactly.
    const char* code;
    // MakeCodecList fills in an empty name from the row before, so moving or inserting a codec row
    // can rename the blank rows after it. GetInfoName does no such filling, so the rows of
    // kInfoNames each need a name of their own.
    const char* name;
};

// clang-format off
const Row kCodecRows[] = {
    {"DIB ", ""}, {"RGB ", ""}, {"RAW ", ""},
    {"3IV1", "3ivx MPEG-4"}, {"3IV2", ""},
    {"AASC", "Autodesk Animator codec"}, {"AFLI", ""}, {"AFLC", ""},
    {"ABYR", "Kensington codec"}, {"AEMI", "Array VideoONE MPEG1-I capture"},
    {"AMPG", "Array VideoONE MPEG"}, {"ANIM", "Intel RDX"}, {"AP41", "AngelPotion Definitive"},
    {"ASV1", "Asus Video"}, {"ASV2", ""}, {"ASVX", "Asus Video 2.0"},
    {"AUR2", "Aura 2 codec - YUV 4:2:2"}, {"AURA", "Aura 1 codec - YUV 4:1:1"},
    {"BINK", "Bink Video"}, {"BT20", "Conexant Prosumer Video"}, {"BTCV", "Conexant Composite Video"},
    {"BW10", "Data Translation Broadway MPEG capture"}, {"CC12", "Intel YUV12 codec"},
    {"CDVC", "Canopus DV"}, {"CFCC", "Digital Processing Systems DPS Perception"},
    {"CGDI", "Microsoft Office 97 Camcorder Video"}, {"CHAM", "Winnov Caviara Champagne"},
    {"CJPG", "Creative WebCam JPEG"}, {"CPLA", "Weitek 4:2:0 YUV Planar"},
    {"CRAM", "Microsoft Video 1"}, {"MSVC", ""}, {"WHAM", ""},
    {"CVID", "Cinepak codec by Radius"}, {"CWLT", "Microsoft Color WLT DIB"}, {"GWLT", ""},
    {"CYUV", "Creative Labs YUV"}, {"CYUY", "ATI YUV"},
    {"DIV2", "Microsoft MPEG-4 V1/V2"}, {"DIV3", "DivX ;-) MPEG-4 Low-Motion"},
    {"DIV4", "DivX ;-) MPEG-4 Fast-Motion"}, {"DIV5", "DivX MPEG-4"}, {"DIVX", "DivX MPEG-4"},
    {"DMB1", "Matrox Rainbow Runner hardware compression"}, {"DMB2", "Paradigm MJPEG"},
    {"DSVD", "Pinacle systems DV"}, {"DVSD", ""}, {"DUCK", "Duck True Motion 1.0"},
    {"DVE2", "InSoft DVE-2 Videoconferencing"}, {"DVX1", "Lucent DVX1000SP Video Decoder"},
    {"DVX2", ""}, {"DVX3", ""}, {"DXT1", "DirectX Compressed Texture"}, {"DXT2", ""},
    {"DXT3", ""}, {"DXT4", ""}, {"DXT5", ""}, {"DXTC", ""},
    {"ELK0", "Elsa codec"}, {"ESCP", "Eidos Escape"}, {"ETV1", "eTreppid Video"}, {"ETV2", ""},
    {"ETVC", ""}, {"FLJP", "D-Vision Field Encoded Motion JPEG"}, {"FRWA", "SoftLab-Nsk Forward Motion JPEG w/ alpha channel"},
    {"FRWD", "SoftLab-Nsk Forward Motion JPEG"}, {"GLZW", "Motion LZW"}, {"GPEG", "Motion JPEG"},
    {"H260", "Intel ITU H.26n"}, {"H261", ""}, {"H262", ""}, {"H263", ""}, {"H264", ""},
    {"H265", ""}, {"H266", ""}, {"H267", ""}, {"H268", ""}, {"H269", ""},
    {"HFYU", "Huffman Lossless Codec"}, {"HMCR", "Rendition Motion Compensation Format"}, {"HMRR", ""},
    {"i263", "Intel ITU H.263"}, {"i420", "Intel Indeo 4"}, {"IAN ", "Intel RDX"},
    {"ICLB", "InSoft CellB Videoconferencing"}, {"IGOR", "Power DVD"}, {"IJPG", "Intergraph JPEG"},
    {"ILVC", "Intel Layered Video"}, {"ILVR", "ITU-T H.263+"}, {"IPDV", "Giga AVI DV"},
    {"IR21", "Intel Indeo 2.1"}, {"IV30", "Ligos Indeo 3"}, {"IV31", ""}, {"IV32", ""},
    {"IV33", ""}, {"IV34", ""}, {"IV35", ""}, {"IV36", ""}, {"IV37", ""}, {"IV38", ""},
    {"IV39", ""}, {"IV32", "Ligos Indeo 3.2"}, {"IV40", "Ligos Indeo Interactive"}, {"IV41", ""},
    {"IV42", ""}, {"IV43", ""}, {"IV44", ""}, {"IV45", ""}, {"IV46", ""}, {"IV47", ""},
    {"IV48", ""}, {"IV49", ""}, {"IV50", "Ligos Indeo 5"}, {"JPGL", "Pegasus Lossless Motion JPEG"},
    {"KMVC", "Karl Morton's Video Codec"}, {"LEAD", "LEAD Video Codec"}, {"Ljpg", "LEAD MJPEG Codec"},
    {"M263", "Microsoft H.263"}, {"M261", "Microsoft H.261"}, {"MC12", "ATI Motion Compensation Format"},
    {"MCAM", "ATI Motion Compensation Format"}, {"mJPG", "IBM Motion JPEG including Huffman Tables"},
    {"MJPG", "Motion JPEG"}, {"MP42", "Microsoft MPEG-4 V2"}, {"MP43", "Microsoft MPEG-4 V3"},
    {"MP4S", "Microsoft MPEG-4"}, {"MPEG", "Chromatic MPEG 1 Video I Frame"},
    {"MPG4", "Microsoft MPEG-4 V1"}, {"MPGI", "Sigma Design MPEG-1 I-frame"},
    {"MRCA", "FAST Multimedia Martin Regen Codec"}, {"MRLE", "Microsoft RLE"}, {"RLE ", ""},
    {"MTX1", "Matrox codec"}, {"MTX2", ""}, {"MTX3", ""}, {"MTX4", ""}, {"MTX5", ""},
    {"MTX6", ""}, {"MTX7", ""}, {"MTX8", ""}, {"MTX9", ""},
    {"MWV1", "Aware Motion Wavelets"}, {"nAVI", "nAVI video codec"}, {"NTN1", "Nogatech Video Compression 1"},
    {"NVS0", "NVidia Texture Format"}, {"NVS1", ""}, {"NVS2", ""}, {"NVS3", ""}, {"NVS4", ""},
    {"NVS5", ""}, {"NVT0", ""}, {"NVT1", ""}, {"NVT2", ""}, {"NVT3", ""}, {"NVT4", ""}, {"NVT5", ""},
    {"PDVC", "I-O Data Device Inc. DVC"}, {"PGVV", "Radius Video Vision"},
    {"PIM1", "Pegasus Imaging codec"}, {"PIM2", ""}, {"PIMJ", "Pegasus Lossless JPEG"},
    {"PVEZ", "Horizons Technology PowerEZ"}, {"PVMM", "PacketVideo MPEG-4"},
    {"PVW2", "Pegasus Wavelet Compression"}, {"qpeq", "Q-Team QPEG 1.1"}, {"QPEG", "Q-Team QPEG 1.0"},
    {"RGBT", "Computer Concepts 32-bit support"}, {"RT21", "Intel Indeo 2.1"},
    {"rv20", "RealVideo G2"}, {"rv30", "RealVideo 8"}, {"RVX ", "Intel RDX"},
    {"s422", "Tekram VideoCap C210 YUV 4:2:2"}, {"SDCC", "Sun Communication Digital Camera Codec"},
    {"SFMC", "Crystal Net SFM Codec"}, {"SMSC", "Radius proprietary"}, {"SMSD", ""},
    {"smsv", "WorldConnect Wavelet Video"}, {"SPIG", "Radius Spigot"},
    {"SQZ2", "Microsoft VXTreme Video Codec V2"}, {"SV10", "Sorenson Video R1"},
    {"STVA", "ST CMOS Imager Data (Bayer)"}, {"STVB", "ST CMOS Imager Data (Nudged Bayer)"},
    {"STVC", "ST CMOS Imager Data (Bunched)"}, {"STVX", "ST CMOS Imager Data (Extended)"},
    {"STVY", "ST CMOS Imager Data (Extended with Correction Data)"}, {"SVQ1", "Sorenson Video"},
    {"TLMS", "TeraLogic Motion Intraframe Codec"}, {"TLST", ""}, {"TMIC", ""},
    {"TM20", "Duck TrueMotion 2.0"}, {"TM2X", "Duck TrueMotion 2X"}, {"TMOT", "Horizons Technology TrueMotion Video Compression"},
    {"TR20", "Duck TrueMotion RT 2.0"}, {"TSCC", "TechSmith Screen Capture Codec"},
    {"TV10", "Tecomac Low-Bit Rate Codec"}, {"TVJP", "Pinnacle/Truevision Targa 2000"}, {"TVMJ", ""},
    {"TY2C", "Trident Decompression Driver"}, {"TY2N", "Trident Decompression Driver"}, {"TY0N", ""},
    {"UCOD", "eMajix.com ClearVideo"}, {"ULTI", "IBM Ultimotion"}, {"V261", "Lucent VX2000S"},
    {"VCR1", "ATI Video Codec 1"}, {"VCR2", "ATI Video Codec 2"}, {"VDOM", "VDOnet VDOWave"},
    {"VDOW", "VDOnet VDOLive"}, {"VDTZ", "Darim Vision VideoTizer YUV"}, {"VGPX", "Alaris VideoGramPiX"},
    {"VIDS", "Vitec Multimedia YUV 4:2:2 CCIR 601"}, {"VIVO", "Vivo H.263"},
    {"VIXL", "Miro Video XL"}, {"VLV1", "VideoLogic codec"}, {"VP30", "On2 VP3.0"}, {"VP31", ""},
    {"VX1K", "Lucent VX1000S Video Codec"}, {"VX2K", "Lucent VX2000S Video Codec"},
    {"VXSP", "Lucent VX1000SP Video Codec"}, {"VYU9", "ATI YUV"}, {"VYUY", ""},
    {"WBVC", "Winbond W9960"}, {"WINX", "Winnov Software Compression"}, {"WJPG", "Winbond JPEG"},
    {"WNV1", "Winnov Hardware Compression"}, {"x263", "Xirlink H.263"}, {"XLV0", "NetXL Video Decoder"},
    {"XMPG", "Xing MPEG"}, {"Y41P", "Brooktree YUV 4:1:1"}, {"Y8  ", "Grayscale video"},
    {"YC12", "Intel YUV 12 codec"}, {"YUV8", "Winnov Caviar YUV8"}, {"YUY2", "Raw YUV 4:2:2"},
    {"YUYV", "Canopus YUV"}, {"ZLIB", "Lossless Codec Library"}, {"ZPEG", "Metheus Video Zipper"},
    {"XVID", "XviD open source MPEG-4"},
};

// Pairs the format tag from the start of an audio stream's format chunk with a display name.
struct AudioRow {
    uint16_t tag;
    const char* name;
};

// Searched from the top by AudiCodecFromFormat. Tag 0 has a row, so a format chunk with no data,
// which reads as zeros, gets that name and not the fallback text.
const AudioRow kAudioRows[] = {
    {0, "Unknown Microsoft format"}, {1, "Microsoft PCM"}, {2, "Microsoft ADPCM"},
    {3, "Microsoft IEEE float"}, {4, "Compaq VSELP"}, {5, "IBM CVSD"}, {6, "CCITT A-Law"},
    {7, "CCITT u-Law"}, {8, "Microsoft DTS"}, {9, "Microsoft DRM"},
    {16, "OKI ADPCM"}, {17, "Intel ADPCM"}, {18, "Videologic MediaSpace ADPCM"},
    {19, "Sierra ADPCM"}, {20, "Antex G.723 ADPCM"}, {21, "DSP Solutions DigiSTD"},
    {22, "DSP Solutions DigiFIX"}, {23, "Dialogic OKI ADPCM"}, {24, "MediaVision ADPCM"},
    {25, "HP CU codec"},
    {32, "Yamaha ADPCM"}, {33, "Speech Compression Sonarc"}, {34, "DSP Group TrueSpeech"},
    {35, "Echo Speech EchoSC1"}, {36, "Audiofile AF36"}, {37, "APTX"}, {38, "Audiofile AF10"},
    {39, "Prosody 1612"}, {40, "LRC"},
    {48, "Dolby AC2"}, {49, "Microsoft GSM 6.10"}, {50, "MSNAudio"}, {51, "Antex ADPCME"},
    {52, "Control Resources VQLPC"}, {53, "DSP Solutions DigiREAL"}, {54, "DSP Solutions DigiADPCM"},
    {55, "Control Resources CR10"}, {56, "Natural MicroSystems VBXADPCM"},
    {57, "Crystal Semiconductor IMA ADPCM"}, {58, "EchoSC3"}, {59, "Rockwell ADPCM"},
    {60, "Rockwell DigiTalk"}, {61, "Xebec"},
    {64, "Antex G.721 ADPCM"}, {65, "Antex G.728 CELP"}, {66, "Microsoft MSG723"},
    {80, "Microsoft MPEG"}, {82, "RT24"}, {83, "PAC"}, {85, "MPEG Layer-3"},
    {89, "Lucent G.723"},
    {96, "Cirrus"}, {97, "ESS Technology ESPCM"}, {98, "Voxware"}, {99, "Canopus Atrac"},
    {100, "APICOM G.726 ADPCM"}, {101, "APICOM G.722 ADPCM"}, {103, "Microsoft DSAT display"},
    {105, "Voxware Byte Aligned"},
    {112, "Voxware AC8"}, {113, "Voxware AC10"}, {114, "Voxware AC16"}, {115, "Voxware AC20"},
    {116, "Voxware MetaVoice"}, {117, "Voxware MetaSound"}, {118, "Voxware RT29HW"},
    {119, "Voxware VR12"}, {120, "Voxware VR18"}, {121, "Voxware TQ40"},
    {128, "Softsound"}, {129, "Voxware TQ60"}, {130, "Microsoft MSRT24"}, {131, "AT&T G.729A"},
    {132, "Motion Pixels MVI MV12"}, {133, "DataFusion G.726"}, {134, "DataFusion GSM610"},
    {136, "Iterated Systems ISIAudio"}, {137, "Onlive"},
    {145, "Siemens SBC24"}, {146, "Sonic Foundry Dolby AC3 SPDIF"}, {147, "MediaSonic G.723"},
    {148, "Aculab Prosody 8kbps"}, {151, "ZyXEL ADPCM"}, {152, "Philips LPCBB"},
    {153, "Studer Packed"}, {160, "Malden PhonyTalk"},
    {256, "Rhetorex ADPCM"}, {257, "BeCubed IRAT"}, {273, "Vivo G.723"}, {274, "Vivo Siren"},
    {291, "DEC G.723"}, {293, "Sanyo LD ADPCM"},
    {304, "Sipro Lab ACEPLNET"}, {305, "Sipro Lab ACELP4800"}, {306, "Sipro Lab ACELP8V3"},
    {307, "Sipro Lab G.729"}, {308, "Sipro Lab G.729A"}, {309, "Sipro Lab Kelvin"},
    {320, "Dictaphone G.726 ADPCM"}, {336, "Qualcomm PureVoice"}, {337, "Qualcomm HalfRate"},
    {341, "Ring Zero Systems TUBGSM"}, {352, "Windows Media Audio V1"},
    {353, "Windows Media Audio V2"},
    {368, "Unisys NAP ADPCM"}, {369, "Unisys NAP ULAW"}, {370, "Unisys NAP ALAW"},
    {371, "Unisys NAP 16K"},
    {512, "Creative Labs ADPCM"}, {514, "Creative Labs FastSpeech8"},
    {515, "Creative Labs FastSpeech10"}, {528, "UHER ADPCM"}, {544, "Quarterdeck"},
    {560, "I-link VC"}, {576, "Aureal RAW Sport"}, {577, "ESST AC3"},
    {592, "Interactive Products HSX"}, {593, "Interactive Products RPELP"},
    {608, "Consistent CS2"}, {624, "Sony SCX"},
    {768, "Fujitsu FM Towns Snd"}, {1024, "Brooktree Digital"}, {1025, "Intel Music Coder"},
    {1026, "Ligos Indeo Audio"}, {1104, "QDesign Music"}, {1664, "AT&T VME VMPCM"},
    {1665, "AT&T TPC"},
    {4096, "Olivetti GSM"}, {4097, "Olivetti ADPCM"}, {4098, "Olivetti CELP"},
    {4099, "Olivetti SBC"}, {4100, "Olivetti OPR"}, {4352, "Lernout & Hauspie"},
    {5120, "Norris"}, {5376, "AT&T ISIAudio"}, {8192, "Creative Labs DVI ADPCM"},
    {0xFFFE, "Microsoft extensible"}, {0xFFFF, "Development stage codec"},
};

// Names for the keys gathered from the INFO list. Codes without a row still get a label from
// GetInfoName.
const Row kInfoNames[] = {
    {"INFO", "Info list"}, {"IARL", "Archival location"}, {"IART", "Artist"},
    {"ICMS", "Commissioned"}, {"ICMT", "Comments"}, {"ICOP", "Copyright"},
    {"ICRD", "Creation date"}, {"ICRP", "Cropped"}, {"IDIM", "Dimensions"},
    {"IDPI", "Dots per inch"}, {"IENG", "Engineer"}, {"IGNR", "Genre"}, {"IID3", "ID3 tag"},
    {"ITCH", "Technician"}, {"IKEY", "Keywords"}, {"ILGT", "Lightness"}, {"ILYC", "Lyrics"},
    {"IMED", "Medium"}, {"IMP3", "MP3"}, {"INAM", "Name/Title"}, {"IPLT", "Palette setting"},
    {"IPRD", "Product"}, {"ISBJ", "Subject"}, {"ISFT", "Software"}, {"ISHP", "Sharpness"},
    {"ISRC", "Source"}, {"ISRF", "Source form"}, {"DISP", "Sound Scheme title"},
};
// clang-format on

constexpr int64_t kTooLarge = 2147483647;

}  // namespace

clsAVIInfo::clsAVIInfo() {
    Trace_String("*ClsAVIInfo Initialize");
}

// ReadFile calls this before it reads, so a failed read doesn't show the previous file's details,
// and again when no movie list was found. read_error_ is left alone here, so a message set during
// the walk outlives that second call.
void clsAVIInfo::ClearInfo() {
    avi_valid_ = iavs_ = has_video_ = has_audio_ = false;
    width_ = height_ = frame_rate_ = play_length_ = num_frames_ = 0;
    num_streams_ = bit_depth_ = channels_ = 0;
    samples_per_sec_ = byte_per_sec_ = 0;
    video_codec_.clear();
    audio_codec_.clear();
    audio_format_.clear();
    filename_.clear();
    file_size_ = 0;
    index_offset_ = movie_offset_ = pad_bytes_ = 0;
    info_.clear();
}

// Null for an interleaved DV stream, whose format chunk is not read as a bitmap header, and before
// any video format has been read. Otherwise it points into this object, so the bytes change when
// ReadFile reads another file.
const uint8_t* clsAVIInfo::bmi_address() const {
    return iavs_ || !bmi_read_ ? nullptr : bmi_.data();
}

// Checks the fixed head of the file, then walks the chunks, noting offsets and stream formats on
// the way, and fills in the main header's figures only when a movie list was found. Returns true
// only in that case. An empty file or a wrong head returns false with read_error_ set; a missing
// or unreadable file raises a VbError, which is shown in a message box or passed on, depending on
// g_Error_Trapping.
bool clsAVIInfo::ReadFile(const std::string& path) {
    Trace_String("*clsAVIInfo ReadFile, begin");
    ClearInfo();
    read_error_.clear();
    bool result = false;
    kw::BinaryFile file;
    try {
        int64_t size = 0;
        // An empty path skips the file system and leaves size at 0, so it ends in the same message
        // as a file without data.
        if (!path.empty()) {
            std::error_code ec;
            if (!std::filesystem::exists(path, ec))
                throw platform::VbError(53, "ReadFile", "File not found");
            size = static_cast<int64_t>(std::filesystem::file_size(path, ec));
            if (ec) throw platform::VbError(75, "ReadFile", "Path/File access error");
        }
        if (size == 0) {
            read_error_ = "File not found or contains no data!";
            Trace_String("*clsAVIInfo ReadFile, end");
            return false;
        }
        if (!file.open(path, kw::BinaryFile::Mode::ReadOnly))
            throw platform::VbError(75, "ReadFile", "Path/File access error");
        // The 88 bytes are 32 bytes of RIFF, list and chunk headers followed by the 56 bytes of
        // main header data. A shorter file can't pass the test below.
        uint8_t head[88] = {};
        const size_t got = file.read(head, sizeof head);
        // The 1-based position of the main header's data, which starts at offset 32.
        aviinfo_addr_ = 33;
        if (got < sizeof head || four(head) != "RIFF" || four(head + 8) != "AVI " ||
            four(head + 12) != "LIST" || four(head + 20) != "hdrl" || four(head + 24) != "avih") {
            read_error_ = "Incorrect AVI header";
            avi_valid_ = false;
            file.close();
            Trace_String("*clsAVIInfo ReadFile, end");
            return false;
        }
        // Offsets from here are those of the AVI main header: frame period at 0, frame count at
        // 16, stream count at 24, suggested buffer at 28, width at 32 and height at 36.
        const uint8_t* avih = head + 32;
        const int32_t usec_per_frame = le32(avih);
        const int32_t total_frames = le32(avih + 16);
        const int32_t streams = le32(avih + 24);
        const int32_t suggested_buffer = le32(avih + 28);
        avi_valid_ = true;
        riff_size_ = le32(head + 4);

        // The first chunk after the 88 bytes already read. The position is 1-based as seek takes
        // it, so p - 1 is the file offset.
        int64_t p = 89;  // 1-based
        // Bytes of the INFO list still to be walked. While it is above zero, chunks with no other
        // meaning here are taken as info texts.
        int64_t info_left = 0;
        // Kept outside the loop because a stream's header chunk comes before its format chunk:
        // what "strh" leaves here decides how the next "strf" is read.
        std::string stream_type, handler;
        bool audio_read = false;
        // The audio figures wait in locals and reach the members only once a movie list is known
        // to exist. With several audio streams the last one read wins.
        int16_t a_channels = 0;
        int32_t a_rate = 0, a_bytes = 0;
        do {
            file.seek(p);
            uint8_t ch[8];
            // Fewer than eight bytes left means there is no further chunk header. This ends the
            // walk normally, and what was gathered so far still counts.
            if (file.read(ch, 8) != 8) break;
            const std::string id = four(ch);
            int64_t csize = le32(ch + 4);
            if (csize < 0) break;
            // RIFF chunks are padded to an even length, so a size of 13 takes up 14 bytes. Without
            // the rounding the next header would be read one byte too early.
            csize = (csize + 1) / 2 * 2;
            // What of the chunk's data the file holds: every read inside it stays there.
            const int64_t data_room = std::max<int64_t>(0, std::min(csize, size - (p - 1) - 8));
            bool pass_whole = false;
            if (id == "LIST") {
                uint8_t type[4] = {};
                file.read(type, 4);
                const std::string t = four(type);
                if (t == "movi") {
                    // The 0-based offset of the "movi" word itself, eight bytes past the start of
                    // the list header, whereas index_offset_ is the offset of the index chunk's
                    // own header.
                    movie_offset_ = static_cast<int32_t>(p - 1 + 8);
                    // The frame chunks inside are not walked; the whole list is stepped over, to
                    // reach an index or info list behind it.
                    pass_whole = true;
                } else if (t == "INFO") {
                    // The list size includes its four-byte type, which is not part of the info
                    // chunks.
                    info_left = csize - 4;
                }
            } else if (id == "strh") {
                uint8_t sh[48] = {};
                // The buffer starts as zeros, so a header chunk cut short gives zero bytes in the
                // stream type or handler and not leftovers of an earlier stream.
                file.read(sh, static_cast<size_t>(std::min<int64_t>(48, data_room)));
                stream_type = four(sh);
                handler = four(sh + 4);
            } else if (id == "strf") {
                if (stream_type == "vids") {
                    has_video_ = true;
                    video_codec_ = handler;
                    bmi_.fill(0);
                    // Reads the 40-byte bitmap header: bit count at 14, compression at 16, number
                    // of colours used at 32. The file position then stands at the palette, which
                    // the read further down depends on.
                    file.read(bmi_.data(), static_cast<size_t>(std::min<int64_t>(40, data_room)));
                    bmi_read_ = true;
                    const uint16_t bits = le16(bmi_.data() + 14);
                    palette_.clear();
                    if (bits <= 8) {
                        int64_t used = static_cast<uint32_t>(le32(bmi_.data() + 32));
                        // A count of 0 means the full palette for that depth, and 1 is treated
                        // alike. With 8 bits it becomes 256, written back into bmi_ so that users
                        // of bmi_address see the real number.
                        if (used < 2) {
                            used = int64_t{1} << bits;
                            const auto u = static_cast<int32_t>(used);
                            std::memcpy(bmi_.data() + 32, &u, 4);
                        }
                        // A palette has at most 2^bits entries and lies inside its chunk.
                        const int64_t fits = std::max<int64_t>(0, (data_room - 40) / 4);
                        // For 4 bits, a stated count of 500 and a chunk of 104 bytes, the limits
                        // are 16 by depth and (104 - 40) / 4 = 16 by room, so 16 entries are read.
                        // A chunk of 40 bytes or fewer gives an empty palette.
                        used = std::min({used, int64_t{1} << bits, fits});
                        palette_.assign(static_cast<size_t>(used), 0);
                        file.read(palette_.data(), palette_.size() * 4);
                    }
                    // Four zero bytes mean the stream header names no handler, so the compression
                    // code of the bitmap header is used. If that is zero too, CodecToName gives
                    // "Uncompressed".
                    if (handler == std::string(4, '\0'))
                        video_codec_ = LongToFourCC(le32(bmi_.data() + 16));
                } else if (stream_type == "auds") {
                    has_audio_ = true;
                    audio_codec_ = handler;
                    // The layout is that of the wave format structure: tag at 0, channels at 2,
                    // sample rate at 4, average bytes per second at 8. What the chunk does not
                    // hold stays zero.
                    uint8_t af[16] = {};
                    file.read(af, static_cast<size_t>(
                                      std::min<int64_t>(csize >= 16 ? 16 : 14, data_room)));
                    a_channels = static_cast<int16_t>(le16(af + 2));
                    a_rate = le32(af + 4);
                    a_bytes = le32(af + 8);
                    audio_read = true;
                    audio_format_ = AudiCodecFromFormat(le16(af));
                }
                // Sound and picture share one interleaved stream here, so no bitmap header is read
                // and the picture size is derived from the suggested buffer size. A buffer of
                // 144000 bytes gives 720 by 576 at 25. A size not listed leaves width, height and
                // rate at 0.
                if (stream_type == "iavs") {
                    iavs_ = true;
                    has_video_ = true;
                    // CodecToName ignores case, so this finds the "DVSD" row, which takes its name
                    // from the "DSVD" row before it.
                    video_codec_ = "dvsd";
                    num_frames_ = total_frames;
                    if (suggested_buffer == 120000 || suggested_buffer == 120008) {
                        width_ = 720;
                        height_ = 480;
                        frame_rate_ = 29;
                    } else if (suggested_buffer == 144000 || suggested_buffer == 144008) {
                        width_ = 720;
                        height_ = 576;
                        frame_rate_ = 25;
                    }
                }
            } else if (id == "idx1") {
                index_offset_ = static_cast<int32_t>(p - 1);
            } else if (id == "JUNK" || id == "JUNQ") {
                // Adds up the padding of the whole file. The sum is made in 64 bits and held at
                // the largest 32-bit value, so many large padding chunks cannot turn it negative.
                pad_bytes_ = static_cast<int32_t>(std::min<int64_t>(kTooLarge, pad_bytes_ + csize));
            } else if (info_left > 0) {
                // Sized by what the file really holds, not by the stated size, so a false size
                // can't cause a huge allocation. The text ends at its first zero byte, which also
                // drops the padding.
                std::string text(static_cast<size_t>(data_room), '\0');
                file.read(text.data(), text.size());
                info_.push_back({FourCCToLong(id), TrimNull(text)});
            }
            // Offsets are stored in 32 bits, so the walk stops when position and size together
            // reach 2147483647. At position 2000000000 a chunk of 200000000 bytes ends it. What
            // was found before stays, so ReadFile can still return true with this message set if
            // the movie list was already met.
            if (csize >= kTooLarge - p) {
                read_error_ = "File too large to parse";
                break;
            }
            if (id == "LIST") {
                // Lists other than the movie list are entered: 12 steps over the header and type
                // word, so the stream chunks nested inside come up as if they stood in one flat
                // row. Each pass moves on by at least 8 bytes, so the loop ends even on chunks of
                // size 0.
                p += pass_whole ? 8 + csize : 12;
            } else {
                p += csize + 8;
                // Each chunk inside the INFO list, padding included, uses up its rounded size plus
                // 8. With 22 bytes left, a text of 13 bytes takes 14 + 8 and closes the list, so
                // later chunks are no longer taken as info.
                if (info_left != 0) {
                    info_left -= csize + 8;
                    if (info_left < 1) info_left = 0;
                }
            }
        } while (p < size);

        // Without a movie list there is nothing to play, so whatever the headers gave is cleared
        // again and the result stays false.
        if (movie_offset_ != 0) {
            // For an interleaved DV stream the size and rate set during the walk must not be
            // overwritten by the main header's.
            if (!iavs_) {
                width_ = le32(avih + 32);
                height_ = le32(avih + 36);
                // A main header without a frame period gives no rate: the file is refused
                // as the division by it fails, not shown at a rate of 0.
                if (usec_per_frame == 0)
                    throw platform::VbError(11, "ReadFile", "Division by zero");
                // Whole frames per second with the fraction dropped: a period of 33367
                // microseconds gives 29, one of 40000 gives 25. A negative period gives 0.
                frame_rate_ = usec_per_frame > 0 ? 1000000 / usec_per_frame : 0;
                // Length in whole seconds: 300 frames of 33367 microseconds are 10.01 seconds,
                // stored as 10. The product can far exceed 32 bits, and converting such a double
                // to int32_t is undefined, so it is clamped first.
                play_length_ =
                    usec_per_frame > 0
                        ? static_cast<int32_t>(std::clamp(
                              std::nearbyint(usec_per_frame / 1e6 * total_frames), -2e9, 2e9))
                        : 0;
                num_frames_ = total_frames;
                num_streams_ = static_cast<int16_t>(streams);
            }
            bit_depth_ = static_cast<int16_t>(le16(bmi_.data() + 14));
            filename_ = path;
            file_size_ = size;
            if (audio_read) {
                channels_ = a_channels;
                samples_per_sec_ = a_rate;
                byte_per_sec_ = a_bytes;
            }
            result = true;
        } else {
            ClearInfo();
        }
        file.close();
    } catch (const platform::VbError& e) {
        // Closed before the error is passed on or shown, so the file isn't held open while a
        // message box waits.
        file.close();
        // With trapping off the caller gets the VbError itself. With it on, the user sees a
        // message and the caller gets false.
        if (!g_Error_Trapping) throw;
        if (e.number() == 75)
            platform::dialogs::MsgBox("Access error!");
        else
            platform::dialogs::MsgBox(e.description() + std::to_string(e.number()) + "0" +
                                      "ReadFile of Class Module clsAVIInfo");
        result = false;
    }
    Trace_String("*clsAVIInfo ReadFile, end");
    return result;
}

// Cuts at the first zero byte, not just at the end, so anything stored behind a terminator is
// lost. Text without one is returned whole.
std::string clsAVIInfo::TrimNull(const std::string& text) {
    const size_t z = text.find('\0');
    return z == std::string::npos ? text : text.substr(0, z);
}

// Builds the searchable list from kCodecRows, giving each blank row the name of the one before it.
// NumCodecs and CodecToName call it when the list is still empty.
void clsAVIInfo::MakeCodecList() {
    codecs_.clear();
    // Must come first: the table begins with blank names, which take "Uncompressed" from here, and
    // back() needs an element to exist.
    codecs_.push_back({std::string(4, '\0'), "Uncompressed"});
    for (const Row& r : kCodecRows) {
        std::string code = r.code;
        code.resize(4, ' ');
        codecs_.push_back({code, *r.name ? std::string(r.name) : codecs_.back().name});
    }
}

// The count includes the "Uncompressed" row that is not in the table, so it is one more than the
// number of rows there.
int16_t clsAVIInfo::NumCodecs() {
    if (codecs_.empty()) MakeCodecList();
    return static_cast<int16_t>(codecs_.size());
}

// Compares without case and returns the first match, so where a code stands twice the earlier row
// decides. A code that isn't four characters long gives an empty string, while an unlisted one
// gives "Unknown".
std::string clsAVIInfo::CodecToName(const std::string& code) {
    if (code.size() != 4) return "";
    if (codecs_.empty()) MakeCodecList();
    const std::string want = lower(code);
    for (const CodecRow& r : codecs_)
        if (lower(r.fourcc) == want) return r.name;
    return "Unknown";
}

std::string clsAVIInfo::AudiCodecFromFormat(uint16_t format_tag) {
    for (const AudioRow& r : kAudioRows)
        if (r.tag == format_tag) return r.name;
    return "Unknown audio format";
}

// Builds the text from the largest unit down, with each step leaving the remainder in t. 3661
// gives "1:01:01", 59 gives "00:59" and 90061 gives "1:01:01:01".
std::string clsAVIInfo::FormatTime(int32_t seconds) {
    int64_t t = seconds;
    std::string out;
    auto two = [](int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
    bool days = false;
    if (t >= 86400) {
        out += std::to_string(t / 86400) + ":";
        t %= 86400;
        days = true;
    }
    if (t >= 3600) {
        // Hours get a leading zero only when a day count stands before them.
        out += (days ? two(t / 3600) : std::to_string(t / 3600)) + ":";
        t %= 3600;
    }
    // A negative length passes both tests above unchanged and is shown as "00:00".
    if (t < 0) t = 0;
    return out + two(t / 60) + ":" + two(t % 60);
}

// The lowest byte becomes the first character, matching the byte order in the file, so this undoes
// FourCCToLong. Shifting the unsigned copy keeps the result defined for negative keys.
std::string clsAVIInfo::LongToFourCC(int32_t value) {
    const auto u = static_cast<uint32_t>(value);
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(u >> (8 * i));
    return s;
}

// Turns the four characters into the key that info_ is searched by: "ISFT" becomes 0x54465349.
// Text of another length gives 0.
int32_t clsAVIInfo::FourCCToLong(const std::string& text) {
    if (text.size() != 4) return 0;
    return le32(reinterpret_cast<const uint8_t*>(text.data()));
}

// Keys come in file order, repeats included. With no info texts the result is 0 and the caller's
// vector keeps its old contents, so the returned count has to be checked before the keys are used.
int32_t clsAVIInfo::GetInfoList(std::vector<int32_t>& keys) const {
    if (info_.empty()) return 0;
    keys.resize(info_.size());
    for (size_t i = 0; i < info_.size(); ++i) keys[i] = info_[i].key;
    return static_cast<int32_t>(info_.size());
}

// Returns the first text stored under the key. When a file repeats a key, the later texts can't be
// reached this way. An absent key and an empty text both give an empty string.
std::string clsAVIInfo::QueryInfo(int32_t key) const {
    for (const InfoTag& t : info_)
        if (t.key == key) return t.text;
    return "";
}

std::string clsAVIInfo::GetInfoName(int32_t key) {
    const std::string code = LongToFourCC(key);
    for (const Row& r : kInfoNames)
        if (code == r.code) return r.name;
    if (code[0] == 'I' || code[0] == 'i') return code.substr(1);
    return std::to_string(key);
}

/*
 * Checks the texts, file names and file writes of the result export, and how the target folder's
 * drive is described. Text building is compared byte for byte, from clock times up to a complete
 * CSV. Names are built from a heat label, a typed name or a recording's name, and must stay inside
 * the chosen folder. The write tests change folder permissions to force errors, and the drive test
 * passes in its own mount table and device tree, so it does not depend on the machine's drives.
 */
#include "race/result_export.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/vb_error.h"
#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace kw::results;

class Export : public kw::test::Fixture {};

TEST_F(Export, CsvOfAThreeRowHeatByteForByte) {
    const CsvHeader h{"Spring Cup", "A-1",      "2024-05-04 09:01:02",
                      "9:05:03,",   "9:07:10,", "judge-pc"};
    // The fourth row is blank and ends the list: the row "5" after it is not written, and "end"
    // follows at once. The leading space of a time is removed, and an empty last field drops its
    // semicolon too, as in "3;4;DNF".
    const std::vector<ExportRow> rows = {{"1", "5", " 00:58,12", "+0,00"},
                                         {"2", "3", " 01:00,02", "+1,90"},
                                         {"3", "4", "DNF", ""},
                                         {"", "", "", ""},
                                         {"5", "1", " 02:00,00", "+9,99"}};
    EXPECT_EQ(csv_text(h, rows),
              "Spring Cup;A-1;2024-05-04 09:01:02;9:05:03,;9:07:10,;judge-pc\r\n"
              "1;5;00:58,12;+0,00\r\n"
              "2;3;01:00,02;+1,90\r\n"
              "3;4;DNF\r\n"
              "end\r\n");
}

TEST_F(Export, HeaderTexts) {
    // Only a two-digit year gets "20" put in front; a date that already has four digits passes
    // through unchanged.
    EXPECT_EQ(full_creation_date("24-05-04 09:01:02"), "2024-05-04 09:01:02");
    EXPECT_EQ(full_creation_date("2024-05-04 09:01:02"), "2024-05-04 09:01:02");
    // The text is cut to eight characters. 32703120 ms is 9 h, 5 min, 3 s and 120 ms, or
    // "9:05:03,12", which leaves "9:05:03," with its comma. Below one hour the hour is dropped, so
    // the hundredths fit.
    EXPECT_EQ(clock_text(37425670), "10:23:45");
    EXPECT_EQ(clock_text(32703120), "9:05:03,");
    EXPECT_EQ(clock_text(303120), "05:03,12");
    EXPECT_EQ(last_capture_ms("37425670"), 37425670);
    // The export's field: a clock time within the day, else empty (no wrap into one).
    const struct {
        const char* stored;
        const char* shown;
    } last_captures[] = {{"37425670", "10:23:45"},
                         {"0", "00:00,00"},
                         {"86399999", "23:59:59"},
                         {"-5", ""},
                         {"86400000", ""},
                         {"", ""},
                         {"-86400000", ""},
                         {"999999999", ""},
                         {"x", ""}};
    // A day has 86400000 ms, so 86399999 is the last value shown. A multiple of the day such as
    // -86400000 must not turn into midnight, which "0" does show.
    for (const auto& c : last_captures) EXPECT_EQ(last_capture_text(c.stored), c.shown) << c.stored;
    // Unlike last_capture_text, which gives an empty text for "" and "x", last_capture_ms raises
    // error 13, a type mismatch, when the text is no usable whole number.
    for (const char* bad : {"", "12.5", "24-05-04 09:01:02", "1234567890123"}) {
        try {
            last_capture_ms(bad);
            ADD_FAILURE() << bad;
        } catch (const platform::VbError& e) {
            EXPECT_EQ(e.number(), 13) << bad;
        }
    }
}

TEST_F(Export, HeatPartOfARecordingName) {
    struct Case {
        const char* name;
        const char* part;
    } cases[] = {
        {"Spring CupHeat12 2024_05_04 10_00_00.qx3", "12 2024"},
        {"xheat7 2024_05.qx3", "7 2024"},
        {"HeatA heatB_1.qx3", "A heatB"},  // the last "Heat" counts first
        {"NoHeatName.qx3", ""},
        {"race 2024_05.qx3", ""},
    };
    // The part runs from behind "Heat" to the first underscore, so "Heat12 2024_05_04" gives "12
    // 2024". Lower-case "heat" is also found, but in "HeatA heatB_1" the capitalised one wins.
    // Without the word or without an underscore behind it the result is empty.
    for (const Case& c : cases) EXPECT_EQ(Heat_number_from_Filename(c.name), c.part) << c.name;
}

// Names from outside (a heat label, a typed name, a recording from another computer)
// never lead out of the export folder, and the folder keeps its own name.
TEST_F(Export, FileNamesStayInTheExportFolder) {
    // The folder name has a "-" on purpose: that character becomes "_" in a label, and the
    // replacement must not reach the folder.
    const fs::path folder = temp_dir() / "jo-ann";
    fs::create_directories(folder);
    const std::string f = folder.string();
    struct Case {
        std::string label, alternative, file;
    } cases[] = {
        {"A-1", "", "KW_Result_HeatA_1.csv"},
        {"A/1", "", "KW_Result_HeatA_1.csv"},
        {"../../etc/x", "", "KW_Result_Heat______etc_x.csv"},
        {"A-1", "Final A", "Final A.csv"},
        {"A-1", "../up", "___up.csv"},
        {"A-1", "a\\b,c:d", "a_b_c_d.csv"},
        // A name ending in "." keeps its suffix.
        {"A.", "", "KW_Result_HeatA..csv"},
        {"A-1", "Final.", "Final..csv"},
        {"..", "", "KW_Result_Heat__.csv"},
    };
    // Separators and ".." become one underscore per character, so "../../etc/x" starts with six of
    // them. A single dot stays. A typed alternative replaces the whole name, prefix included, and
    // goes through the same replacement.
    for (const Case& c : cases) {
        const std::string p = csv_path(f, c.label, c.alternative);
        EXPECT_EQ(fs::path(p).parent_path(), folder) << c.label << " " << c.alternative;
        EXPECT_EQ(fs::path(p).filename().string(), c.file) << c.label << " " << c.alternative;
    }
    // The XML name comes from the recording's file name alone: a "heat" in its folder
    // plays no part.
    EXPECT_EQ(fs::path(xml_path(f, "/data/heat_x/Cup 2024 Heat3 2024_05.qx3", "3")).filename(),
              "KW_Result_Heat3 2024.xml");
    // With neither a heat in the file name nor a Heat ID, the part is empty and the bare prefix
    // remains.
    EXPECT_EQ(fs::path(xml_path(f, "/data/heat_x/race.qx3", "")).filename(), "KW_Result_Heat.xml");
    EXPECT_EQ(fs::path(xml_path(f, "/data/heat/x/race.qx3", "")).parent_path(), folder);
}

// Every heat of a class has its own XML export and its own frame names: the heat part
// is the whole Heat ID, as the CSV export takes it, whenever the recording's name split it.
TEST_F(Export, HeatsOfOneClassNeverShareAnExport) {
    // Reading up to the first underscore would give "K1M" for both H1 and H2, and the second
    // export would replace the first. So an ID with separators is used whole, after the same
    // replacement as in the CSV name: "a/../b-1" becomes "a____b_1".
    const std::string f = temp_dir().string();
    struct Case {
        const char* recording;
        const char* heat_id;
        const char* part;
    } cases[] = {
        {"/d/CupHeatK1M_500_H1 26_12_14 10_20_30.qx3", "K1M-500-H1", "K1M_500_H1"},
        {"/d/CupHeatK1M_500_H2 26_12_14 10_25_30.qx3", "K1M-500-H2", "K1M_500_H2"},
        {"/d/CupHeatA_1 26_12_14.qx3", "A_1", "A_1"},
        {"/d/CupHeatF_A 26_12_14.qx3", "F:A,1", "F_A_1"},
        {"/d/CupHeat12 26_12_14.qx3", "12", "12 26"},  // no separator: the name as before
        {"/d/Heat/sub_1.qx3", "", ""},                 // the folder plays no part
        {"/d/CupHeatX_1.qx3", "a/../b-1", "a____b_1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recording);
        EXPECT_EQ(export_heat_part(c.recording, c.heat_id), c.part);
        // The file name must carry the same part that export_heat_part returns, so that names
        // built from either one match.
        EXPECT_EQ(fs::path(xml_path(f, c.recording, c.heat_id)).filename().string(),
                  std::string("KW_Result_Heat") + c.part + ".xml");
    }
}

TEST_F(Export, AFailedWriteKeepsTheEarlierFile) {
    const fs::path folder = temp_dir() / "out";
    fs::create_directories(folder);
    const std::string target = (folder / "KW_Result_HeatA.csv").string();
    write_file_whole(target, "good\r\n");
    EXPECT_EQ(kw::test::read_file(target), "good\r\n");
    {
        // The folder refuses new files: the write fails, the good file stays.
        kw::test::NoAccess locked(folder, fs::perms::owner_read | fs::perms::owner_exec);
        try {
            write_file_whole(target, "new\r\n");
            ADD_FAILURE() << "written into a locked folder";
        } catch (const platform::VbError& e) {
            // 75 is the error for a path that cannot be accessed, while 76 further down means that
            // the folder does not exist.
            EXPECT_EQ(e.number(), 75);
        }
    }
    EXPECT_EQ(kw::test::read_file(target), "good\r\n");
    // One entry means that only the target itself is in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
        << "no temporary file left behind";
    try {
        write_file_whole((temp_dir() / "missing" / "x.csv").string(), "x");
        ADD_FAILURE();
    } catch (const platform::VbError& e) {
        EXPECT_EQ(e.number(), 76);
    }
    write_file_whole(target, "newer\r\n");
    EXPECT_EQ(kw::test::read_file(target), "newer\r\n");
    EXPECT_FALSE(write_protected(target));
    // This comes last because it takes the write permission away from the target, which the writes
    // above still needed.
    fs::permissions(target, fs::perms::owner_read | fs::perms::group_read);
    EXPECT_TRUE(write_protected(target));
}

TEST_F(Export, DriveKindFromTheMountTable) {
    // A small copy of the system's block device tree. Its entries are whole disks, while the mount
    // table names partitions, so sdb1 has to be traced to sdb and nvme0n1p3 to nvme0n1.
    const fs::path sys = temp_dir() / "sys";
    fs::create_directories(sys / "block" / "sdb");
    fs::create_directories(sys / "block" / "nvme0n1");
    kw::test::write_file(sys / "block" / "sdb" / "removable", "1\n");
    kw::test::write_file(sys / "block" / "nvme0n1" / "removable", "0\n");
    const fs::path root = temp_dir() / "mnt";
    for (const char* d : {"usb", "share", "ram", "disk", "my stick"})
        fs::create_directories(root / d / "results");
    const std::string r = root.string();
    // The root entry "/" matches every folder too, so the longest matching mount point must win;
    // otherwise "usb" would count as part of the fixed disk. The mount table writes a space as
    // \040, which has to be decoded before "my stick" can match.
    const std::string mounts =
        "/dev/nvme0n1p2 / ext4 rw 0 0\n"
        "/dev/sdb1 " +
        r +
        "/usb vfat rw 0 0\n"
        "//server/races " +
        r +
        "/share cifs rw 0 0\n"
        "tmpfs " +
        r +
        "/ram tmpfs rw 0 0\n"
        "/dev/sdb2 " +
        r +
        "/my\\040stick exfat rw 0 0\n"
        "/dev/nvme0n1p3 " +
        r + "/disk ext4 rw 0 0\n";
    const auto kind = [&](const std::string& sub) {
        // The folder asked about lies one level below the mount point, so a plain comparison with
        // the mount points would not find it.
        return drive_text((root / sub / "results").string(), mounts, sys.string());
    };
    EXPECT_EQ(kind("usb"), "Removable");
    EXPECT_EQ(kind("my stick"), "Removable");
    // A network share is described by its source from the mount table instead of a kind.
    EXPECT_EQ(kind("share"), "//server/races");
    EXPECT_EQ(kind("disk"), "Local");
    EXPECT_EQ(kind("ram"), std::nullopt) << "a RAM disk leaves the box as it was";
    // A folder that does not exist gives no answer, although the root entry would cover its path.
    EXPECT_EQ(drive_text((root / "absent").string(), mounts, sys.string()), std::nullopt);
}

}  // namespace

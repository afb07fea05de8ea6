#pragma once
// The result exports without the window: the export file names, the CSV text, the clock
// texts of the header line, the heat part of a recording's name, writing a file whole
// (a temporary file renamed over the target) and the drive kind of the export folder
// from the mount table. Plain C++: tests read it like a table.
#include <optional>
#include <string>
#include <vector>

// The export folder in use (settings [Dedoz] export_folder) and the last export file.
extern std::string g_Export_Folder;
extern std::string g_Export_File;

namespace kw::results {

// The heat part of a recording's file name: from after the last "Heat" (else the last
// "heat") up to the first "_" after it; empty when either is missing.
std::string Heat_number_from_Filename(const std::string& name);

// "20" put in front of a creation date "yy-mm-dd hh:mm:ss" that does not begin with it.
std::string full_creation_date(const std::string& creation_date);
// Characters 2 to 9 of the start time text (Display_Start_Time): "10:23:45", "9:05:03,",
// "05:03,12".
std::string clock_text(int32_t local_ms);
// The header's last capture time as whole milliseconds; anything else raises error 13.
int32_t last_capture_ms(const std::string& text);
// The last capture of the export's header: clock_text of it, or empty when the header
// holds no whole number of milliseconds within a day there (a capture that never ended
// leaves it empty).
std::string last_capture_text(const std::string& text);

// A file name inside folder: separators, control characters and ".." of name (up to its
// suffix: the text from the last ".") are replaced (so it names nothing outside the
// folder), then, when safe_chars, every ':', '-' and ',' of it becomes '_'. The folder is
// kept as it stands. Raises error 52 (bad
// file name) when the result would still not lie directly in the folder.
std::string export_path(const std::string& folder, const std::string& name, bool safe_chars);
// The CSV file: "KW_Result_Heat" + heat label, or the alternative name when one is given.
std::string csv_path(const std::string& folder, const std::string& heat_label,
                     const std::string& alternative);
// The heat part of export names: the Heat ID with ':', '-' and ',' replaced by '_' (as the
// CSV name takes it) when the recording's name split it at a '_'; otherwise the heat part
// of the recording's file name (its folder plays no part).
std::string export_heat_part(const std::string& recording_path, const std::string& heat_id);
// The XML file: "KW_Result_Heat" + the heat part above + ".xml".
std::string xml_path(const std::string& folder, const std::string& recording_path,
                     const std::string& heat_id);

// One results row as the window shows it.
struct ExportRow {
    std::string place, lane, time, delta;
};

// The header line's six fields.
struct CsvHeader {
    std::string event_name, heat, creation_date, heat_start, last_capture, computer;
};

// The whole CSV file (UTF-8; the caller writes it as Windows-1252): the header line,
// one line per row (at most 12), "end"; every line ended by CR LF.
std::string csv_text(const CsvHeader& header, const std::vector<ExportRow>& rows);

// Whether the file exists and cannot be written (its read-only attribute).
bool write_protected(const std::string& path);
// Writes bytes as the whole file: first into a temporary file in the same folder, then
// renamed over path, so a failure leaves an earlier file as it was. Raises error 76 when
// the folder is missing, 75 for other failures.
void write_file_whole(const std::string& path, const std::string& bytes);

// What the export target shows for the folder's drive: "Removable", "Local", or the
// share name of a network drive; nothing for another kind (a RAM disk, a CD) or when the
// folder's drive cannot be told. mounts is a mount table (/proc/self/mounts), sys_root
// the folder holding block/<disk>/removable.
std::optional<std::string> drive_text(const std::string& folder, const std::string& mounts,
                                      const std::string& sys_root);
// The same for this machine's mount table.
std::optional<std::string> drive_text(const std::string& folder);

}  // namespace kw::results

#pragma once
// Text, path, file, byte-array and boolean-text utilities. Positions within texts
// count from 1; 0 means "not found". Compare mode 0 is exact, 1 ignores case.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class PictureBox;
}

// Text after the last "." of name, as it stands; empty when there is none.
std::string Get_File_Suffix(const std::string& name);
// Position of the last occurrence of search that ends at or before end (end <= 0: the
// whole text); 0 when none.
int32_t Find_Last_Before(const std::string& text, const std::string& search, int32_t end,
                         int32_t compare = 0);
// Position of the last occurrence of search at or after start; 0 when none.
int32_t Find_Last_Occurrence(int32_t start, const std::string& text, const std::string& search,
                             int32_t compare = 0);
// Mode 16: the folder part (with its trailing separator unless without_separator);
// mode 0: the file part; other modes: the path unchanged. '/' and '\' separate.
std::string ParsePath(const std::string& path, int16_t mode, bool without_separator = false);
// Makes a file name safe (changed in place and returned): from the third character on
// ':', '-' and ',' become '_'; path separators become '_' and a name of dots alone
// becomes '_', so the name cannot leave its folder. Pass a file name, not a path.
std::string& Make_Safe_File_Name(std::string& name);
// Size in bytes; 0 for an empty path.
int64_t Get_File_Size(const std::string& path);
// Date and time of the program file, or "Not compiled" in a development run.
std::string FileDate();
// The running program's file (empty when the system does not say).
std::string Program_File_Path();
// Its name without folder and extension ("Kelpwave_HDMI" when the system does not say).
std::string Program_File_Name();
// True for a regular file (through links): a folder, a named pipe or a device is no file.
bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);
// Deletes a file (a missing one is no failure; others go to the error report).
void Kill_File(const std::string& path);
// Copies the text's Windows-1252 bytes to the start of the array, zeroing the rest;
// a text longer than the array leaves it all zero; an empty text changes nothing.
void String_To_Bytes(const std::string& text, std::vector<uint8_t>& bytes);
// The array's Windows-1252 text up to its first NUL.
std::string Bytes_To_String(const std::vector<uint8_t>& bytes);
// Index of the first run of bytes equal to text, starting from index 1; 0 when none
// (also when the text would run past the end).
int32_t Find_Byte_Array(const std::vector<uint8_t>& bytes, const std::string& text);
// The four characters of a four-character code, lowest byte first.
std::string FourCC_To_String(int32_t code);
std::string FourCC_Bytes_To_String(int32_t code);
std::string Bool_To_Text(bool value);
// True only for the exact text "True".
bool Text_To_Bool(const std::string& text);
// 1 only for the exact text "Checked".
int16_t Checked_To_Value(const std::string& text);
int16_t Bool_To_Checkbox(bool value);
// The computer's (host) name.
std::string Get_Computer_Name();
// The folder of the system's shared libraries.
std::string Get_System_Directory();
// Largest Arial size from 110 down to 8 (steps of 2) at which text fits inside box; 8
// when none fits.
int16_t Max_Font(platform::PictureBox& box, const std::string& text);

// Removes every item of a collection.
template <class Collection>
void Empty_Collection(Collection& c) {
    c.clear();
}

namespace kw {
// What a path that exists is when it is no regular file: "a folder", "a named pipe", "a
// device", "a socket" or "no regular file"; "" for a regular file or nothing at all.
std::string not_a_file_kind(const std::string& path);
}  // namespace kw

namespace kw {

// Texts as the settings and the start-up convert them: whole numbers, halves to even; a
// text that is no number raises error 13 (Type mismatch), one out of range error 6
// (Overflow).
int32_t vb_clng(const std::string& text);
int16_t vb_cint(const std::string& text);

// A competitor number or a bound as a number: at most max_digits digits with blanks
// around; false for any other text.
bool padded_whole_number(const std::string& text, int64_t& n, size_t max_digits = 18);

}  // namespace kw

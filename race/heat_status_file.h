#pragma once
// Kelpwave_Heat_status.xml in the data folder: one heat's ID, its status text and the
// time the document was made. Written whole each time (ISO-8859-1, CR LF line breaks);
// nothing in the workstation reads it back.
#include <pugixml.hpp>
#include <string>

class Class_Heatstatus_file {
  public:
    // The file path is the data folder's Kelpwave_Heat_status.xml, fixed at creation.
    Class_Heatstatus_file();

    // A new document for the heat, replacing any earlier one; created_time is now.
    void Create_Heat_XML(const std::string& heat_id, const std::string& status);
    // Saves the document over the file: the earlier file stays whole when the write
    // fails. Raises error 91 without a document, 75/76 when the file cannot be written.
    void Write_Heat_status_file();
    // Heat "H55", "Initialized", written.
    void Write_Test();
    // Heat "H55", "Started", written.
    void Write_Test_2();
    // Sets the ID, status and created_time of the current document, then writes it.
    // Raises error 91 without a document.
    void Update_Heat_status(const std::string& heat_id, const std::string& status);

    const std::string& File_path() const { return path_; }
    // The file's bytes as the next write would save them.
    std::string XML() const;

  private:
    void require_document() const;
    pugi::xml_document doc_;
    bool has_doc_ = false;
    std::string path_;
};

namespace kw::station {
// "yy-mm-dd hh:mm:ss" of the local time now.
std::string heat_status_time_text();
// UTF-8 text as ISO-8859-1 bytes; characters beyond it become numeric character
// references, and bytes that are no UTF-8 become "?".
std::string utf8_to_latin1_xml(const std::string& utf8);
}  // namespace kw::station

#pragma once
// The error report: the one place where run-time failures are shown to the operator,
// with the program and machine facts, the operator's comments and five buttons.
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "platform/form.h"

// Reports one failure: description, number, line (0 when none), place ("Kill_File of
// Module Module_dependant") and extra text.
void QXZ_Error_Handler(const std::string& description, int32_t number, int16_t line,
                       const std::string& place, const std::string& extra = "");

class QXZ_error_form : public platform::Form {
  public:
    QXZ_error_form();

    void QXZ_Error_Handler(const std::string& description, int32_t number, int16_t line,
                           const std::string& place, const std::string& extra);
    // Lets pending window messages run once.
    void QXZ_Error_Trap();
    // Caption, title and machine facts.
    void QXZ_Error_Initialize();
    void MakeTopMost(platform::Form& form);
    void Cmd_continue_Click();
    void Cmd_exit_Click();
    void Cmd_mailto_Click();
    void Cmd_print_error_Click();
    void Cmd_save_log_Click();
    void Save_Error_Log();
    void Form_Load() override;
    void Form_QueryUnload(int& cancel, int unload_mode) override;

    // The report text with its CR LF line breaks.
    const std::string& report_text() const { return report_text_; }
    // The mail text that Send mail opens (percent-encoded mailto URL).
    std::string mail_text() const;
    // The block that Save in log file appends.
    std::string log_block() const;
    // The path of the last printed PDF (empty when printed to a printer or not at all).
    const std::string& last_pdf() const { return last_pdf_; }

    QLabel* Label1;
    QLabel* err_lbl;
    QGroupBox* Frame_Comments;
    QPlainTextEdit* Text_error_comments;
    QGroupBox* Frame_PC_techs;
    QLabel* Label_PC_info_caption;
    QLabel* Label_PC_info;
    QLabel* Label_Windows_Version_caption;
    QLabel* Label_Windows_Version;
    QPushButton* Cmd_print_error;
    QPushButton* Cmd_save_log;
    QPushButton* Cmd_mailto;
    QPushButton* Cmd_continue;
    QPushButton* Cmd_exit;
    QProgressBar* ProgressBar1;

  private:
    std::string version_text() const;
    std::string comments() const;
    void set_report_text(const std::string& text);
    std::string report_text_;
    std::string last_pdf_;
};

namespace kw {

// Hands a caught failure to the error report with place when error trapping is on;
// otherwise rethrows it (a development run stops where the failure happens). Call it
// from a catch block.
void report_or_rethrow(const std::string& place, int16_t line = 0, const std::string& extra = "");

// Runs body; a failure inside it goes to report_or_rethrow with place.
template <class Body>
void trapped(const std::string& place, Body&& body, int16_t line = 0,
             const std::string& extra = "") {
    try {
        body();
    } catch (...) {
        report_or_rethrow(place, line, extra);
    }
}

// Ends the process at once, without the shutdown steps. Tests replace it.
void end_program_at_once(int code = 0);
void set_end_program_handler(std::function<void(int)> handler);  // empty: the real exit

// Opens a URL with the desktop's handler (the mail program for mailto). Tests replace it.
bool open_url(const std::string& url);
void set_url_opener(std::function<bool(const std::string&)> opener);  // empty: the desktop

}  // namespace kw

#pragma once
// The error report window: the one place where run-time failures are shown to the
// operator, with the program and machine facts, the operator's comments and five
// buttons. Code that only traps and reports includes core/error_trap.h.
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <cstdint>
#include <string>

#include "core/error_trap.h"
#include "platform/form.h"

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
    bool eventFilter(QObject* watched, QEvent* event) override;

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

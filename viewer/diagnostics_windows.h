#pragma once
// Small windows of the replay window: the timing histogram, the file properties, the
// progress popup and the frame export.
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/step_job.h"
#include "platform/form.h"
#include "platform/picture_box.h"

namespace kw::viewer {

// Counters 1 to 100 of capture intervals in ms; an interval above 100 counts in 100.
// Intervals below 1 ms (no usable measurement) have no bar: they are counted in
// [0] only, so no interval reaches outside the counters.
using IntervalHistogram = std::array<int32_t, 101>;
IntervalHistogram count_intervals(const std::vector<int32_t>& intervals);

// Folder the frame export writes into: "Export" in the data folder.
std::string export_folder();
// "Heat" + heat + "_" + field with at least four digits + ".jpg".
std::string export_file_name(const std::string& heat, int32_t field);

}  // namespace kw::viewer

class Form_QX3_Timing : public platform::Form {
  public:
    Form_QX3_Timing();

    // Draws the bars of counts over what the picture holds.
    void Draw_Histogram(const kw::viewer::IntervalHistogram& counts);
    void Command_Print_Form_Click();
    // The window's image, title bar and border included, to the clipboard.
    void Command_Clipboard_Click();
    // Unloads the window: the drawing is lost.
    void Command_HIde_Form_Click();

    QGroupBox* Frame_filedata;
    QGroupBox* Frame_writing_computer;
    QLabel* Label_filename;
    QLabel* Label_File_info;
    QLabel* Label_CPU_info;
    QLabel* Label_bitness;
    QLabel* Label_Capture_iNFO;
    platform::PictureBox* Picture_timing;
    platform::PictureBox* Picture2;
    QPushButton* Command_Clipboard;
    QPushButton* Command_Print;
    QPushButton* Command_HIde_Form;
    QLabel* Label_printdata;

    bool printing() const { return print_job_->running(); }

  private:
    kw::StepJob* print_job_;  // the Print waits: a job of this window
};

class Frm_progress : public platform::Form {
  public:
    Frm_progress();
    void Form_Load() override;
    void Form_Resize() override;
    void Set_Caption(const std::string& text);
    void Set_Percent(int16_t percent);
    void Adapt_Font();

    QLineEdit* Text_caption;
    QProgressBar* ProgressBar1;
};

class Form_properties : public platform::Form {
  public:
    Form_properties();
    void Command_Print_Click();

    QLabel* Label_FileName;
    QPlainTextEdit* Text_properties;
    QPushButton* Command_OK;
    QPushButton* Command_Print;

    bool printing() const { return print_job_->running(); }

  private:
    kw::StepJob* print_job_;  // the Print waits: a job of this window
};

class Frm_export : public platform::Form {
  public:
    Frm_export();
    void Form_Load() override;
    void Form_QueryUnload(int& cancel, int unload_mode) override;
    // The pointer over the window is the default one again.
    void Form_MouseMove(int button, int shift, int x, int y);
    void Cmd_export_Click();
    // The clicked point becomes the replay window's field slider value.
    void Lbl_inpoint_Click();
    void Lbl_outpoint_Click();

    QLabel* Label1;
    QLabel* Lbl_inpoint;
    QLabel* Label2;
    QLabel* Lbl_outpoint;
    QPushButton* Cmd_export;
    bool exporting() const { return export_job_->running(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The marked fields the two labels show.
    void take_point(QLabel& label, std::optional<int32_t>& point);
    std::optional<int32_t> in_point_, out_point_;
    kw::StepJob* export_job_;  // one field a step; closing the window ends it
};

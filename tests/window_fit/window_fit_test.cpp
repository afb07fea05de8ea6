// Every window the program builds, shown as the program shows it, on a full HD and on a
// 1366 x 768 screen, in sprint and in marathon mode: each caption of a label, button,
// check box, option button or frame fits its control, no two controls overlap, no text
// is drawn over another (a frame's title over a label inside it, say), and the window
// fits the screen's available area.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTextDocumentFragment>
#include <filesystem>
#include <sstream>

#include "capture/diagnostics_windows.h"
#include "capture/source_selection_window.h"
#include "core/error_report.h"
#include "core/globals.h"
#include "core/program_shell.h"
#include "core/window_font.h"
#include "core/window_place.h"
#include "marathon/registration_window.h"
#include "marathon/settime_window.h"
#include "platform/form.h"
#include "platform/screens.h"
#include "platform/video.h"
#include "platform/video_simulated.h"
#include "results/results_window.h"
#include "shell/about_window.h"
#include "shell/options_window.h"
#include "shell/settings_window.h"
#include "shell/start_window.h"
#include "shell/wiring.h"
#include "station/capture_window.h"
#include "station/live_preview.h"
#include "tests/support/caption_fit.h"
#include "tests/support/fixture.h"
#include "tests/support/station_settings.h"
#include "tests/support/wired_program.h"
#include "viewer/auto_detect_window.h"
#include "viewer/diagnostics_windows.h"
#include "viewer/printing.h"
#include "viewer/replay_window.h"

namespace fs = std::filesystem;

namespace {

using kw::test::caption_fault;
using kw::test::plain;
using kw::test::text_width;
using kw::test::where;

struct Screen {
    const char* name;
    QRect geometry, available;
};
// Each with a desktop panel that windows may not take.
const Screen kScreens[] = {
    {"full_hd", QRect(0, 0, 1920, 1080), QRect(0, 32, 1920, 1048)},
    {"wxga", QRect(0, 0, 1366, 768), QRect(0, 0, 1366, 728)},
};
const Screen* g_screen = nullptr;
platform::ScreenArea fake_screen(const QWidget&) {
    return {g_screen->geometry, g_screen->available};
}

// Answers every dialog: the windows' loads may ask or warn, which is not what this
// test looks at.
struct AnyAnswer : platform::dialogs::Backend {
    platform::dialogs::Answer ask(const platform::dialogs::Request&, QWidget*) override {
        return {platform::dialogs::vbOK, ""};
    }
};

std::string rect_text(const QRect& r) {
    std::ostringstream o;
    o << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    return o.str();
}

bool is_control(const QWidget* w) {
    if (w->objectName().startsWith("qt_")) return false;
    return qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w) ||
           qobject_cast<const QGroupBox*>(w) || qobject_cast<const QFrame*>(w) ||
           w->inherits("QAbstractSpinBox") || w->inherits("QLineEdit") ||
           w->inherits("QComboBox") || w->inherits("QAbstractSlider") ||
           w->inherits("platform::PictureBox");
}

// Controls that hold others: their direct children are the controls to compare.
bool holds_controls(const QWidget* w) {
    return qobject_cast<const QGroupBox*>(w) || w->inherits("platform::PictureBox") ||
           (qobject_cast<const QFrame*>(w) && !qobject_cast<const QLabel*>(w) &&
            !w->inherits("QAbstractScrollArea"));
}

// Where a control draws its text, in its own coordinates; empty when it shows none.
QRect text_rect(const QWidget* w) {
    const QFontMetrics fm = w->fontMetrics();
    const QStyle* st = w->style();
    const auto block = [&](const QString& text) {
        return QSize(text_width(fm, text), fm.height() * static_cast<int>(text.count('\n') + 1));
    };
    if (auto* l = qobject_cast<const QLabel*>(w)) {
        if (!l->pixmap().isNull() || l->text().isEmpty()) return {};
        const QString text = l->textFormat() == Qt::RichText || Qt::mightBeRichText(l->text())
                                 ? QTextDocumentFragment::fromHtml(l->text()).toPlainText()
                                 : l->text();
        const QRect room =
            l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
        const QSize size =
            l->wordWrap() ? QSize(room.width(), l->heightForWidth(l->width())) : block(text);
        return QStyle::alignedRect(l->layoutDirection(), l->alignment(), size, room);
    }
    if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w)) {
        auto* b = qobject_cast<const QAbstractButton*>(w);
        if (b->text().isEmpty()) return {};
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        const QRect room =
            st->subElementRect(qobject_cast<const QCheckBox*>(w) ? QStyle::SE_CheckBoxContents
                                                                 : QStyle::SE_RadioButtonContents,
                               &opt, b);
        return QStyle::alignedRect(b->layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter,
                                   block(plain(b->text())), room);
    }
    if (auto* b = qobject_cast<const QPushButton*>(w)) {
        if (b->text().isEmpty()) return {};
        return QStyle::alignedRect(b->layoutDirection(), Qt::AlignCenter, block(plain(b->text())),
                                   b->rect());
    }
    if (auto* g = qobject_cast<const QGroupBox*>(w)) {
        if (g->title().isEmpty()) return {};
        QStyleOptionGroupBox opt;
        opt.initFrom(g);
        opt.text = g->title();
        opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        opt.textAlignment = g->alignment();
        return st->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
    }
    // Boxes the user types into or chooses from: their text may fill them.
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
        w->inherits("QAbstractSpinBox"))
        return w->rect();
    return {};
}

// A control's text as it is seen: cut off by the control and by every container.
struct ShownText {
    const QWidget* control;
    QRect rect;  // in the window's client area
};

QRect seen_in_window(const QWidget* w, const QWidget* window) {
    QRect r = text_rect(w) & w->rect();
    for (const QWidget* p = w; p && p != window && p->parentWidget() && !r.isEmpty();
         p = p->parentWidget()) {
        r.translate(p->pos());
        r &= p->parentWidget()->rect();
    }
    return r;
}

void walk(const QWidget* container, const QWidget* window, std::vector<std::string>& faults,
          std::vector<ShownText>& texts) {
    std::vector<const QWidget*> shown;
    for (QObject* o : container->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->isWindow() || !w->isVisibleTo(window) || !is_control(w)) continue;
        shown.push_back(w);
        if (const QRect r = seen_in_window(w, window); !r.isEmpty()) texts.push_back({w, r});
        const std::string f = caption_fault(w);
        if (!f.empty()) faults.push_back("caption " + f);
        // A control reaching past its container is cut off.
        if (!container->rect().adjusted(-1, -1, 1, 1).contains(w->geometry()))
            faults.push_back("outside " + where(w) + " " + rect_text(w->geometry()) + " in " +
                             rect_text(container->rect()));
        if (holds_controls(w)) walk(w, window, faults, texts);
    }
    // Places in twips round to pixels: controls that touch may share one pixel.
    const auto overlap = [](const QRect& a, const QRect& b) {
        const QRect both = a.intersected(b);
        return both.width() > 1 && both.height() > 1;
    };
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j)
            if (overlap(shown[i]->geometry(), shown[j]->geometry()))
                faults.push_back("overlap " + where(shown[i]) + " " +
                                 rect_text(shown[i]->geometry()) + " and " + where(shown[j]) + " " +
                                 rect_text(shown[j]->geometry()));
}

// No two texts of a window drawn over each other, whatever controls hold them.
void texts_apart(const std::vector<ShownText>& texts, std::vector<std::string>& faults) {
    for (size_t i = 0; i < texts.size(); ++i)
        for (size_t j = i + 1; j < texts.size(); ++j) {
            const QRect both = texts[i].rect & texts[j].rect;
            if (both.width() > 1 && both.height() > 1)
                faults.push_back("text over text " + where(texts[i].control) + " " +
                                 rect_text(texts[i].rect) + " and " + where(texts[j].control) +
                                 " " + rect_text(texts[j].rect));
        }
}

struct Case {
    const Screen* screen;
    bool marathon;
};

class WindowFit : public kw::test::Fixture, public ::testing::WithParamInterface<Case> {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        kw::use_window_fonts();
        g_screen = GetParam().screen;
        platform::set_screen_area_source(fake_screen);
        platform::dialogs::set_backend(&any_answer);
        platform::forms::set_modal_handler([](platform::Form& f) { f.hide(); });
        kw::test::set_up_station(xdg_data_home(), temp_dir(), GetParam().marathon);
        kw::test::wire_with_simulated_camera();
    }
    void TearDown() override {
        kw::test::unwire_with_simulated_camera();
        platform::forms::set_modal_handler(nullptr);
        Fixture::TearDown();
        platform::dialogs::set_backend(nullptr);
        platform::set_screen_area_source(nullptr);
    }
    AnyAnswer any_answer;
};

// Shows every window as the program does and returns them.
std::vector<platform::Form*> show_every_window() {
    using platform::form;
    form<Form_HDMI_marathon_Startup>().Show();
    form<Form_Kelpwave_settings>().Show();
    form<Form_Kelpwave_Full_Startup>().Show();
    // As its menu items open it: its texts filled.
    Do_about();
    form<Frm_vazad_2>().Show();
    if (g_Marathon_Mode) {
        form<Frm_vazad_2>().Set_Marathon_Start_Size();
        form<Frm_vazad_2>().Marathon_Options();
    }
    form<QXZ_error_form>().Show();
    form<Frm_results>().Show();
    form<Form_Auto_detect>().Show();
    form<Form_LCS_preview>().Show();
    form<Form_QX3_Timing>().Show();
    form<Frm_progress>().Show();
    form<Form_properties>().Show();
    form<Frm_export>().Show();
    form<Form_select_Video>().Show();
    form<Form_HDMI_performance>().Show();
    form<Form_Kelpwave_HDMI_debug>().Show();
    form<Form_calibrate>().Show();
    // Its activation arranges the window for the mode (the marathon replay button).
    kw::test::activate(form<Form_capture_multi_file>());
    form<Frm_fullscreen>().Show();
    form<Frm_fullscreen>().Set_Preview_Size();
    if (g_Marathon_Mode) {
        Show_Marathon_Forms(true);
        form<frm_dualentry>().Show();
    }
    platform::clock::pump_events();
    // The replay window brings the marathon windows back after the capture window.
    if (g_Marathon_Mode) {
        form<Frm_vazad_2>().Activate_Marathon();
        platform::clock::pump_events();
    }
    return platform::forms::loaded();
}

TEST_P(WindowFit, CaptionsFitNeitherControlsNorTextsOverlapAndWindowsFitTheScreen) {
    std::vector<std::string> faults;
    const QRect area = GetParam().screen->available;
    std::vector<std::string> names;
    for (platform::Form* f : show_every_window()) {
        if (!f->isVisible()) continue;
        names.push_back(f->Name());
        std::vector<ShownText> texts;
        walk(&f->client(), f, faults, texts);
        texts_apart(texts, faults);
        // With the title bar a window system adds. The window system keeps windows off
        // its panels (the program's default place is the screen's corner): the size must
        // fit the available area.
        const QRect outer = kw::outer_rect(*f);
        // A window the program placed keeps its title bar reachable.
        const bool fits = outer.width() <= area.width() && outer.height() <= area.height() &&
                          (!f->testAttribute(Qt::WA_Moved) ||
                           kw::title_bar_reachable(outer, GetParam().screen->geometry));
        if (!fits)
            faults.push_back("screen " + f->Name() + " " + rect_text(outer) + " not inside " +
                             rect_text(area));
    }
    std::string shown;
    for (const auto& n : names) shown += n + " ";
    // In marathon mode the results window is hidden.
    EXPECT_EQ(names.size(), GetParam().marathon ? 21u : 19u) << shown;
    if (GetParam().marathon) {
        // Opened together, the marathon windows do not cover each other.
        const QRect reg = kw::outer_rect(platform::form<Form_Kelpwave_marathon>());
        const QRect set = kw::outer_rect(platform::form<Frm_Kelpwave_Marathon_settime>());
        EXPECT_FALSE(reg.intersects(set)) << rect_text(reg) << " and " << rect_text(set);
        // The marathon arrangement of the capture window was walked.
        EXPECT_TRUE(platform::form<Form_capture_multi_file>()
                        .findChild<QPushButton*>("Command_marathon_replay")
                        ->isVisibleTo(&platform::form<Form_capture_multi_file>()));
    }
    std::string all;
    for (const auto& f : faults) all += f + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << all;
}

INSTANTIATE_TEST_SUITE_P(, WindowFit,
                         ::testing::Values(Case{&kScreens[0], false}, Case{&kScreens[0], true},
                                           Case{&kScreens[1], false}, Case{&kScreens[1], true}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.screen->name) +
                                    (info.param.marathon ? "_marathon" : "_sprint");
                         });

}  // namespace

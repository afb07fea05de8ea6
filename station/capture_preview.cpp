// The capture window's side of the live preview: its "Video preview" and "Allow preview
// while capturing" items, hiding the preview at New file and heat start, and painting
// every second frame into it.
#include <QApplication>
#include <QMenuBar>

#include "core/error_trap.h"
#include "core/globals.h"
#include "core/scoped_flag.h"
#include "core/trace.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "station/capture_window.h"
#include "station/live_preview.h"

namespace {

Frm_fullscreen* preview_if_loaded() {
    return static_cast<Frm_fullscreen*>(
        platform::forms::find(std::type_index(typeid(Frm_fullscreen))));
}

}  // namespace

void Form_capture_multi_file::item_preview_Click() {
    kw::trapped("item_preview_Click of Form Form_capture_multi_file", [&] {
        Trace_String("item_preview_Click");
        QAction* item = item_preview;
        if (m_Appending) {
            QApplication::beep();
            item->setChecked(!item->isChecked());  // the toggle is taken back
            return;
        }
        if (item->isChecked())
            do_Preview();
        else if (Frm_fullscreen* pv = preview_if_loaded())
            pv->Hide();
    });
}

void Form_capture_multi_file::do_Preview() {
    kw::trapped("do_Preview of Form Form_capture_multi_file", [&] {
        QAction* item = item_preview;
        if (item->isChecked()) {
            Frm_fullscreen& pv = platform::form<Frm_fullscreen>();
            pv.Show();
            pv.Set_Preview_Size();
            pv.Top(0);
            pv.item_full_preview->setChecked(true);
            g_Run_Mode = 1;
        } else {
            g_Run_Mode = 0;
            if (Frm_fullscreen* pv = preview_if_loaded()) pv->Hide();
        }
    });
}

void Form_capture_multi_file::Hide_Video_preview() {
    if (item_allow_preview->isChecked()) return;
    if (Frm_fullscreen* pv = preview_if_loaded()) pv->Hide();
    item_preview->setChecked(false);
}

void Form_capture_multi_file::Paint_Preview() {
    kw::trapped("Paint_Preview of Form Form_capture_multi_file", [&] {
        if (++m_Preview_Count < 2) return;
        m_Preview_Count = 0;
        Frm_fullscreen* pv = preview_if_loaded();
        if (!pv || !obj_Capture_HDMI_) return;
        obj_Capture_HDMI_->Draw_Cropped_DIB(*pv->Picture_preview);
        pv->Preview_Graphics();
        pv->Picture_preview->Refresh();
        // The pumps let the next frame's event in, which paints again: it does not pump
        // too, or a backlog of frames (a loaded machine) nests one event in the other
        // until the stack runs out.
        if (m_Preview_Pumping) return;
        const kw::ScopedFlag pumping(m_Preview_Pumping);
        pv->Handle_events();
        platform::clock::pump_events();
    });
}

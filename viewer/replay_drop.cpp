// Recordings dropped on the replay window.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <string>
#include <vector>

#include "viewer/replay_window.h"

// Takes a drag that carries any URLs; dropEvent then keeps the local files among them, and
// Form_OLEDragDrop opens the first and ignores the rest.
void Frm_vazad_2::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void Frm_vazad_2::dropEvent(QDropEvent* event) {
    std::vector<std::string> files;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
    Form_OLEDragDrop(files);
    event->acceptProposedAction();
}

void Frm_vazad_2::Form_OLEDragDrop(const std::vector<std::string>& files) {
    // A drop of web links alone arrives here as an empty list.
    if (files.empty()) return;
    Handle_Open_File(files.front());
}

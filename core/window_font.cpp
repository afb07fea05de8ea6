/*
 * Maps the face names the windows ask for to installed families, and breaks button captions by
 * measuring them.
 */
#include "core/window_font.h"

#include <QApplication>
#include <QPushButton>
#include <cstdlib>
#include <cstring>

namespace kw {

QFont window_font(const char* face, double points, bool bold) {
    const char* family = face;
    // A substring test, so both "MS Sans Serif" and "Microsoft Sans Serif" match; unlisted faces
    // pass through unchanged.
    if (std::strstr(face, "Sans Serif") || std::strcmp(face, "Arial") == 0)
        family = "Liberation Sans";
    else if (std::strcmp(face, "Times New Roman") == 0)
        family = "Liberation Serif";
    QFont f(family);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

void use_window_fonts() {
    QApplication::setFont(window_font("MS Sans Serif", 8, false));
}

// Call after the button has its final text, font and width, since all three are read here.
void wrap_caption(QPushButton* button) {
    const QString text = button->text();
    const QFontMetrics metrics(button->font());
    // Room for the button's frame and margins.
    if (metrics.horizontalAdvance(text) <= button->width() - 12) return;
    int best = -1;
    // On a tie the earlier blank stays: "ab cde f" has middle 4 and blanks at 2 and 6, so it
    // breaks at 2.
    for (int i = 0; i < text.size(); ++i)
        if (text[i] == ' ' &&
            (best < 0 || std::abs(i - text.size() / 2) < std::abs(best - text.size() / 2)))
            best = i;
    if (best < 0) return;
    QString wrapped = text;
    wrapped[best] = '\n';
    button->setText(wrapped);
}

}  // namespace kw

#pragma once
// Whether a control's caption fits it: the room its text needs in its font, beside the
// indicator of a check or option button, inside a button's bevel or a frame's title,
// against the room the control has. Shared by the window-fit walk and the race day,
// which checks a window holding the day's real data.
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTextDocumentFragment>
#include <sstream>
#include <string>

namespace kw::test {

inline QString plain(const QString& caption) {
    QString s = caption;
    s.replace("&&", "\x01");
    s.remove('&');
    s.replace("\x01", "&");
    return s;
}

inline int text_width(const QFontMetrics& fm, const QString& text) {
    int w = 0;
    for (const QString& line : text.split('\n')) w = std::max(w, fm.horizontalAdvance(line));
    return w;
}

inline std::string where(const QWidget* w) {
    std::string path;
    for (const QWidget* p = w; p && !p->isWindow(); p = p->parentWidget()) {
        const std::string n = p->objectName().isEmpty() ? std::string(p->metaObject()->className())
                                                        : p->objectName().toStdString();
        path = path.empty() ? n : n + "/" + path;
    }
    return w->window()->objectName().toStdString() + ": " + path;
}

// The room a caption needs, and what it has, in pixels; empty when it fits.
inline std::string caption_fault(const QWidget* w) {
    const QFontMetrics fm = w->fontMetrics();
    const QStyle* st = w->style();
    int need_w = 0, need_h = 0, have_w = w->width(), have_h = w->height();
    QString text;
    if (auto* l = qobject_cast<const QLabel*>(w)) {
        // A path has no bound: the label shows it whole in its tip.
        if (!l->pixmap().isNull() || l->text().isEmpty() || l->text().startsWith('/')) return "";
        text = l->textFormat() == Qt::RichText || Qt::mightBeRichText(l->text())
                   ? QTextDocumentFragment::fromHtml(l->text()).toPlainText()
                   : l->text();
        const QRect c = l->contentsRect();
        have_w = c.width() - 2 * l->margin();
        have_h = c.height() - 2 * l->margin();
        if (l->wordWrap()) {
            need_h = l->heightForWidth(l->width());
            have_h = l->height();
        } else {
            need_w = text_width(fm, text);
            need_h = fm.height() * static_cast<int>(text.count('\n') + 1);
        }
    } else if (auto* b = qobject_cast<const QCheckBox*>(w)) {
        text = plain(b->text());
        need_w = st->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w) +
                 st->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, w) +
                 text_width(fm, text);
        need_h = fm.height();
    } else if (auto* r = qobject_cast<const QRadioButton*>(w)) {
        text = plain(r->text());
        need_w = st->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, w) +
                 st->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, w) +
                 text_width(fm, text);
        need_h = fm.height();
    } else if (auto* p = qobject_cast<const QPushButton*>(w)) {
        text = plain(p->text());
        if (text.isEmpty()) return "";
        // The caption inside the button's bevel.
        need_w = text_width(fm, text) +
                 2 * st->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w) + 4;
        need_h = fm.height() * static_cast<int>(text.count('\n') + 1);
    } else if (auto* g = qobject_cast<const QGroupBox*>(w)) {
        text = plain(g->title());
        if (text.isEmpty()) return "";
        QStyleOptionGroupBox opt;
        opt.initFrom(g);
        opt.text = g->title();
        opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        opt.textAlignment = g->alignment();
        const QRect label =
            st->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
        need_w = label.left() + text_width(fm, text) + label.left();
        need_h = 0;
    } else {
        return "";
    }
    if (need_w <= have_w && need_h <= have_h) return "";
    std::ostringstream o;
    o << where(w) << " \"" << text.toStdString() << "\" needs " << need_w << "x" << need_h
      << ", has " << have_w << "x" << have_h;
    return o.str();
}

}  // namespace kw::test

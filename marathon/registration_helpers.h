#pragma once
// What the registration window's files share.
#include <QLineEdit>
#include <string>

namespace kw::marathon {

inline std::string text_of(const QLineEdit* box) {
    return box->text().toStdString();
}

}  // namespace kw::marathon

#pragma once
// Links of the buttons and the hyperlink label open with the desktop's
// handler for their kind (browser, mail program, file manager).

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace ws::detail {

// False when the target is empty or the desktop could not open it.
inline bool OpenLink(const QString& target) {
    if (target.isEmpty()) return false;
    const QUrl url = QUrl::fromUserInput(target);
    return url.isValid() && QDesktopServices::openUrl(url);
}

}  // namespace ws::detail

#pragma once
// Takes the links the desktop is asked to open for one URL scheme, so that
// tests see what a link opened without starting a browser.

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QUrl>

namespace ws::test {

class UrlRecorder : public QObject {
    Q_OBJECT

public:
    explicit UrlRecorder(const QString& scheme) : scheme_(scheme) {
        QDesktopServices::setUrlHandler(scheme_, this, "Open");
    }
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler(scheme_); }

    QList<QUrl> opened;

public slots:
    void Open(const QUrl& url) { opened.append(url); }

private:
    QString scheme_;
};

}  // namespace ws::test

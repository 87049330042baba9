#pragma once
// "About Tessaro": the product picture and the version line
// "TZ:<application>,  KSC:<controller>,  <reader board>,  Quillon:<version>".

#include "acq/appcore/CSystemConfiguration.h"

#include <QDialog>

class QLabel;

namespace app {

class CAboutDlgKSVet : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlgKSVet(const appcore::VersionTexts& versions, QWidget* parent = nullptr);
    static QString VersionLine(const appcore::VersionTexts& versions);
    QString ShownVersionLine() const;

private:
    QLabel* line_;
};

}  // namespace app

/*
 * Builds the about box from the splash picture for the application version, one line of component
 * versions that can be selected and copied, and an OK button.
 */
#include "acq/app/CAboutDlgKSVet.h"

#include "acq/app/CSplash.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace app {

CAboutDlgKSVet::CAboutDlgKSVet(const appcore::VersionTexts& versions, QWidget* parent)
    : QDialog(parent), line_(new QLabel(VersionLine(versions), this)) {
    setWindowTitle(QStringLiteral("About Tessaro"));
    auto* picture = new QLabel(this);
    picture->setPixmap(CSplash::Picture(QString::fromStdString(versions.application)));
    line_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(picture);
    layout->addWidget(line_);
    layout->addWidget(buttons);
}

// The texts are joined as they come, and the reader board's has no label of its own: 1, 2, 3 and 4
// give "TZ:1,  KSC:2,  3,  Quillon:4". An empty text leaves its label and comma standing.
QString CAboutDlgKSVet::VersionLine(const appcore::VersionTexts& v) {
    return QString::fromStdString("TZ:" + v.application + ",  KSC:" + v.controller + ",  " + v.readerBoard +
                                  ",  Quillon:" + v.quillon);
}

QString CAboutDlgKSVet::ShownVersionLine() const { return line_->text(); }

}  // namespace app

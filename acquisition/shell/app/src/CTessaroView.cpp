#include "app/CTessaroView.h"

namespace app {

CTessaroView::CTessaroView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("view"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
}

void CTessaroView::UnloadStudy() {}

}  // namespace app

// Tessaro, the acquisition program of the CR suite.

#include "app/CTessaroStartup.h"
#include "app/InputActivityFilter.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessaro"));
    app::InputActivityFilter activity;
    application.installEventFilter(&activity);
    app::CTessaroStartup startup(QCoreApplication::arguments());
    if (!startup.InitInstance()) return startup.ExitCode();
    return startup.ExitInstance(application.exec());
}

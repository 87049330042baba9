// Tessaro, the acquisition program of the CR suite.

#include "acq/app/CTessaroStartup.h"
#include "acq/app/InputActivityFilter.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kUsage =
    "usage: Tessaro [/nologo] [Qt options such as -platform NAME]\n"
    "  /nologo  no splash screen and no login prompt at start\n";

// --help is answered before any window system is needed; a flag the
// program does not know is refused with its name instead of being ignored.
int CheckArguments(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const bool isFlag = argument.size() > 1 && (argument[0] == '/' || argument[0] == '-');
        if (isFlag && argument.mid(1).compare(QStringLiteral("nologo"), Qt::CaseInsensitive) != 0) {
            std::fprintf(stderr, "Tessaro: %s: unknown option\n%s", argument.toLocal8Bit().constData(), kUsage);
            return 2;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    QApplication application(argc, argv);  // takes its own options (-platform, -style, ...) out first
    QApplication::setApplicationName(QStringLiteral("Tessaro"));
    if (const int rc = CheckArguments(QCoreApplication::arguments()); rc != 0) return rc;
    app::InputActivityFilter activity;
    application.installEventFilter(&activity);
    app::CTessaroStartup startup(QCoreApplication::arguments());
    if (!startup.InitInstance()) return startup.ExitCode();
    return startup.ExitInstance(application.exec());
}

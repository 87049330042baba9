// Kestrum, the workstation: the application object over the Qt event loop.

#include "ws/app/CDCMApp.h"
#include "ws/app/GuiPrompt.h"
#include "ws/app/StudyDocuments.h"

#include <QApplication>

#include <string>
#include <vector>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    ws::GuiPrompt prompt;
    platform::SetCurrentPrompt(&prompt);
    int code = 1;
    {
        ws::CDCMApp app;
        // The studies open in tabbed documents of the main frame.
        ws::StudyDocuments documents([&app] { return app.MainFrame(); }, [&app] { return app.OpeningRecentFile; });
        app.SetDocumentTemplate(&documents);
        std::vector<std::string> arguments(argv, argv + argc);
        if (app.InitInstance(arguments)) {
            QApplication::exec();
            code = app.ExitInstance();
        }
    }
    platform::SetCurrentPrompt(nullptr);
    return code;
}

#include "AppImageHost.h"

#include "ws/app/AppHelpers.h"

#include <QCursor>
#include <QGuiApplication>

namespace ws {
namespace {

class AppImageHost final : public IImageHost {
public:
    explicit AppImageHost(const std::string& tempFolder) : tempFolder_(tempFolder) {}

    // Undo files land beside the application's other temporary files, in
    // its private folder, which the exit sequence empties.
    std::string TempFolder() override { return tempFolder_; }
    void ShowStatusProgress(int percent, const char* text) override { ws::ShowStatusProgress(percent, text); }
    void BeginBusyCursor() override {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    void EndBusyCursor() override {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) QGuiApplication::restoreOverrideCursor();
    }

private:
    const std::string& tempFolder_;
};

}  // namespace

std::unique_ptr<IImageHost> MakeAppImageHost(const std::string& tempFolder) {
    return std::make_unique<AppImageHost>(tempFolder);
}

}  // namespace ws

/*
 * Gives the controls their strings, pictures, menus, messages and saved integers through one
 * replaceable host object. A built-in host, whose resource answers mean "nothing there", serves
 * until another is installed. LoadText and the profile functions ask ControlHost() on each call,
 * so a newly installed host takes effect at once.
 */
#include "ws/controls/ControlHost.h"

#include "platform/Registry.h"

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QMovie>
#include <QWidget>

namespace ws {

bool IControlHost::LoadString(unsigned, QString&) const { return false; }
bool IControlHost::LoadToolBar(int, ToolBarResource&) const { return false; }
QImage IControlHost::LoadBitmap(int) const { return {}; }
QImage IControlHost::LoadIcon(int) const { return {}; }
std::unique_ptr<QMenu> IControlHost::LoadMenu(int) const { return nullptr; }
std::unique_ptr<QMovie> IControlHost::LoadAnimation(int) const { return nullptr; }
std::string IControlHost::ProfileKey() const { return {}; }
QWidget* IControlHost::MainWindow() const { return QApplication::activeWindow(); }

void IControlHost::ShowMessage(const QString& text) const {
    QMessageBox::warning(MainWindow(), QApplication::applicationDisplayName(), text);
}

namespace {

// Built on first use, so ControlHost() can already be called while other static objects are being
// set up.
IControlHost& BuiltInHost() {
    static IControlHost host;
    return host;
}

IControlHost* installed = nullptr;

// Profile key "A" and section "View\" give "A\View"; an empty section gives "A" itself. An empty
// profile key stays empty, which the callers take as "no saved settings".
std::string SectionKey(std::string_view section) {
    std::string key = ControlHost().ProfileKey();
    if (key.empty()) return key;
    std::string_view rest = section;
    while (!rest.empty() && rest.back() == '\\') rest.remove_suffix(1);
    if (!rest.empty()) key.append("\\").append(rest);
    return key;
}

}  // namespace

// The pointer is kept but not owned, so the host must outlive its use here. Null brings the
// built-in host back.
void InstallControlHost(IControlHost* host) { installed = host; }

const IControlHost& ControlHost() { return installed != nullptr ? *installed : BuiltInHost(); }

QString LoadText(unsigned id) {
    QString text;
    return ControlHost().LoadString(id, text) ? text : QString();
}

int GetProfileInt(std::string_view section, std::string_view entry, int fallback) {
    const std::string key = SectionKey(section);
    if (key.empty()) return fallback;
    namespace reg = platform::registry;
    reg::Value value;
    if (reg::Registry::Open(reg::Hive::CurrentUser).GetValue(key, entry, value) != reg::kSuccess ||
        value.type != reg::ValueType::Dword)
        return fallback;
    // Undoes the cast in WriteProfileInt: -1 is stored as 0xFFFFFFFF and reads back as -1.
    return static_cast<int>(value.AsDword());
}

bool WriteProfileInt(std::string_view section, std::string_view entry, int value) {
    const std::string key = SectionKey(section);
    if (key.empty()) return false;
    namespace reg = platform::registry;
    return reg::Registry::Open(reg::Hive::CurrentUser).SetDword(key, entry, static_cast<std::uint32_t>(value)) ==
           reg::kSuccess;
}

}  // namespace ws

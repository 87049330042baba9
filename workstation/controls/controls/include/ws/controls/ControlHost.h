#pragma once
// What the reusable controls need of the program that hosts them: its
// string table, its resources (tool-bar button lists, bitmaps, icons, menus,
// animations), the registry place of its profile, its main window and its
// message boxes. The program installs its host once at start; until then
// (and in a program that installs none) a built-in host answers with no
// texts and no resources, remembers nothing and shows messages in a plain
// warning box.

#include <QImage>
#include <QString>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QMenu;
class QMovie;
class QWidget;

namespace ws {

// A tool-bar resource: the commands of its buttons in order (0 for a
// separator) and the size of one button image; the images themselves are the
// bitmap resource of the same id, one image after the other from the left.
struct ToolBarResource {
    int imageWidth = 0;
    int imageHeight = 0;
    std::vector<int> commands;
};

class IControlHost {
public:
    virtual ~IControlHost() = default;

    // The string table's text with this id; false when the table has none.
    virtual bool LoadString(unsigned id, QString& text) const;
    virtual bool LoadToolBar(int id, ToolBarResource& resource) const;
    // Null images when there is no such resource.
    virtual QImage LoadBitmap(int id) const;
    virtual QImage LoadIcon(int id) const;
    // A fresh menu tree; each command item's QAction::data() is its command id.
    virtual std::unique_ptr<QMenu> LoadMenu(int id) const;
    virtual std::unique_ptr<QMovie> LoadAnimation(int id) const;
    // "Software\<registry key>\<profile name>" under HKEY_CURRENT_USER, the
    // application profile; empty when the program keeps none.
    virtual std::string ProfileKey() const;
    virtual QWidget* MainWindow() const;
    virtual void ShowMessage(const QString& text) const;
};

// Installs the program's host (not owned; null puts the built-in one back).
void InstallControlHost(IControlHost* host);
const IControlHost& ControlHost();

// The string-table text, empty when there is none.
QString LoadText(unsigned id);

// Integers of the application profile, kept under
// HKEY_CURRENT_USER\<profile key>\<section>. Without a profile key reads
// give the fallback and writes do nothing (false).
int GetProfileInt(std::string_view section, std::string_view entry, int fallback);
bool WriteProfileInt(std::string_view section, std::string_view entry, int value);

}  // namespace ws

#pragma once
// The workstation's tool bar: large images with short labels under them,
// tooltips, drop-down buttons that open part of a menu, and a layout the
// user customises (its own dialog) that is kept in the registry and
// restored at the next start.
//
// Labels and tips come from the program's string table: for the text
// "tip\nlabel" of a command, the label is what follows the first line break
// (at most 5 characters) and the tip what comes before the last one (at
// most 79). The frame's function keys address the buttons by number:
// GetButtonCommand(111) is the first button that is not a separator.

#include "ws/toolbar/CAlphaImageList.h"

#include <QString>
#include <QToolBar>

#include <functional>
#include <string>
#include <vector>

class QToolButton;

namespace ws {

class IEToolBar : public QToolBar {
    Q_OBJECT

public:
    static constexpr int kFirstButtonNumber = 111;
    static constexpr int kSpareDropDowns = 5;
    static constexpr int kLabelLength = 5;
    static constexpr int kTipLength = 79;
    // "ButtonNumber" when the saved layout was made by a bar created with the reset flag.
    static constexpr int kResetMarker = 1000;
    static constexpr char kButtonNumberValue[] = "ButtonNumber";

    // A button as loaded from the resource, and whether it was on the bar then.
    struct ButtonInfo {
        int image = -1;
        int command = 0;  // 0 for a separator
        QString label;
        QString tip;
        bool onBar = true;
        bool IsSeparator() const { return command == 0; }
    };
    // A drop-down: the menu resource, a command inside the wanted submenu, the button's command.
    struct DropDown {
        int menu = 0;
        int inner = 0;
        int command = 0;
    };
    using CommandSink = std::function<void(int command)>;

    IEToolBar();
    // Saves the layout, as the bar's window going away does.
    ~IEToolBar() override;

    // Makes the bar in `parent` (at the top of a main window) from the
    // program's tool-bar resource and restores the user's layout from
    // HKEY_CURRENT_USER\<key>, value `valueName`, by the "ButtonNumber"
    // rules. Messages "Failed to create toolbar" / "Failed to load toolbar".
    bool CreateToolBar(QWidget* parent, int imageWidth, int imageHeight, int resourceId, bool alphaImages,
                       const std::string& key, const std::string& valueName, bool reset);

    // Gives the command's button a drop-down arrow opening the submenu of
    // menu `menuId` that holds `innerCommand`. A command whose button is
    // hidden gets one of the 5 spare entries; false when none is free or the
    // command has no button at all.
    bool SetDropDown(int command, int menuId, int innerCommand);
    // Opens the recorded submenu under the command's button; the chosen
    // command goes to `owner`. False when the command has no button on the bar.
    bool TrackDropDownMenu(int command, const CommandSink& owner);

    bool SaveLayout() const;
    bool RestoreLayout();

    // The command of button number n (from 111, separators not counted); 0 when there is none.
    int GetButtonCommand(int n) const;
    int CountButtons() const;

    // The customise dialog (modal). False when the bar has not been created.
    bool Customize();

    // What the customise dialog asks and tells.
    bool GetButtonInfo(int index, ButtonInfo& info) const;
    bool QueryInsert(int barIndex) const;
    bool QueryDelete(int barIndex) const;
    void EndAdjust();
    bool ResetButtons();
    void ToolBarChange();
    bool InsertButton(int barIndex, int command);
    bool DeleteButton(int barIndex);
    bool MoveButton(int from, int to);

    // The bar as it stands: commands in order, 0 for a separator.
    std::vector<int> Layout() const;
    int ButtonIndex(int command) const;  // -1 when it is not on the bar
    bool IsHidden(int command) const;    // one of the bar's buttons, taken off it
    QAction* CommandAction(int command) const;
    QToolButton* CommandButton(int command) const;
    const std::vector<ButtonInfo>& Buttons() const { return buttons_; }
    const std::vector<DropDown>& DropDowns() const { return dropDowns_; }
    const CAlphaImageList& ImageList() const { return images_; }
    const std::string& RegistryKey() const { return key_; }
    const std::string& ValueName() const { return valueName_; }

signals:
    void commandTriggered(int command);
    // The arrow of a drop-down button was pressed; the owner answers with TrackDropDownMenu.
    void dropDownArrowPressed(int command);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool LoadResource(int resourceId, bool alphaImages);
    void MakeActions(const std::vector<int>& commands, const QImage& bitmap, bool alphaImages);
    bool CheckMarker(bool reset);
    void BuildButtonInfo();
    void ApplyLayout(const std::vector<int>& layout);
    void ApplyDropDowns();
    const DropDown* FindDropDown(int command) const;
    int FreeDropDown(int from) const;

    int imageWidth_ = 32;
    int imageHeight_ = 32;
    bool created_ = false;
    std::vector<DropDown> dropDowns_;
    CAlphaImageList images_;
    std::vector<ButtonInfo> buttons_;
    std::vector<QAction*> commandActions_;  // one per command, in resource order
    std::vector<QAction*> separators_;      // the separators now on the bar
    std::string key_;
    std::string valueName_;
};

}  // namespace ws

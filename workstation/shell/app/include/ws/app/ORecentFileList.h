#pragma once
// The File menu's recent studies: the paths last opened, most recent
// first, each with its alias (the study's title), which the menu shows
// instead of the path. Kept in the registry profile, section
// "Recent File List": "File1", "File2", ... and "File1Alias", ... An entry
// without an alias does not survive a reading or writing of the list, and
// an entry whose file no longer opens is dropped when the list is read.
// GUI thread only.

#include <QString>

#include <map>
#include <string>
#include <vector>

class QAction;
class QMenu;

namespace ws {

class BasicApp;

inline constexpr char kRecentFileSection[] = "Recent File List";
inline constexpr char kRecentFileEntry[] = "File%d";
inline constexpr char kRecentAliasEntry[] = "%sAlias";
inline constexpr int kRecentFileDisplayLength = 30;
// At most this many stored entries are read.
inline constexpr int kRecentFilesRead = 7;

class ORecentFileList {
public:
    ORecentFileList(BasicApp& profile, int size);

    int Size() const { return size_; }
    // The entries in order, empty ones left out.
    std::vector<std::string> Entries() const;
    std::string AliasOf(const std::string& path) const;

    // The path at the top (an entry already listed moves there), the
    // entries past the size dropped.
    void Add(const std::string& path);
    void Remove(int index);
    void AddWithAlias(const std::string& alias, const std::string& path);
    void PruneAliases();
    void ReadList() { SerializeList(true); }
    void WriteList() { SerializeList(false); }
    void SerializeList(bool load);

    // The menu text of entry `index`: the alias as it is (its "&" marks a
    // mnemonic), else the path relative to `currentFolder` (at least the
    // file name, shortened to 30 characters) with every "&" doubled.
    QString DisplayName(int index, const std::string& currentFolder) const;
    // Replaces the recent items of `menu` (the placeholder's place): with
    // no entry the placeholder shows "No recent studies", greyed. The items
    // carry the command ids 57616, 57617, ...
    void UpdateMenu(QMenu& menu, QAction& placeholder, const std::string& currentFolder);

private:
    std::string EntryName(int n) const;

    BasicApp& profile_;
    int size_;
    std::vector<std::string> entries_;  // `size_` slots, "" for none
    std::map<std::string, std::string> aliases_;
    std::vector<QAction*> items_;
};

}  // namespace ws

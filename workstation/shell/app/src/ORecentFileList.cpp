/*
 * Keeps a fixed number of recent paths, newest first, along with an alias for each, and shows them
 * in a menu. Free slots are empty strings and stay packed at the end, so the first empty slot ends
 * the list. Adding with an alias saves to the profile at once, while loading drops entries that
 * have no alias or can't be read. PruneAliases brings paths and aliases into step before a save
 * and after a load. UpdateMenu rebuilds its items from the current slots on each call.
 */
#include "ws/app/ORecentFileList.h"

#include "ws/app/BasicApp.h"

#include <QAction>
#include <QMenu>

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace ws {
namespace {

constexpr int kFirstRecentCommand = 57616;
// The framework's recent-file list is never consulted past this many.
constexpr int kPruneLimit = 8;

bool Readable(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return file.good();
}

// Lengths are counted in bytes. A path that is too long keeps its first folder if the result fits:
// "/data/ct/head/scan.dcm" has its second slash at 5 and a file name of 8, so "/data/.../scan.dcm"
// takes 5 + 5 + 8 = 18. Otherwise just the file name is returned, even if that is itself over the
// limit.
std::string Shortened(std::string name) {
    if (static_cast<int>(name.size()) <= kRecentFileDisplayLength) return name;
    const std::size_t slash = name.rfind('/');
    const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
    const std::size_t first = name.find('/', 1);
    if (first != std::string::npos && first + 5 + file.size() <= static_cast<std::size_t>(kRecentFileDisplayLength))
        return name.substr(0, first + 1) + ".../" + file;
    return file;
}

}  // namespace

// At least one slot is kept, because Add and UpdateMenu use the first and last slots without
// checking for an empty vector.
ORecentFileList::ORecentFileList(BasicApp& profile, int size)
    : profile_(profile), size_(std::max(size, 1)), entries_(static_cast<std::size_t>(size_)) {}

std::string ORecentFileList::EntryName(int n) const {
    char name[32];
    std::snprintf(name, sizeof name, kRecentFileEntry, n);
    return name;
}

std::vector<std::string> ORecentFileList::Entries() const {
    std::vector<std::string> list;
    for (const std::string& e : entries_)
        if (!e.empty()) list.push_back(e);
    return list;
}

std::string ORecentFileList::AliasOf(const std::string& path) const {
    const auto it = aliases_.find(path);
    return it == aliases_.end() ? std::string() : it->second;
}

void ORecentFileList::Add(const std::string& path) {
    if (path.empty()) return;
    auto it = std::find(entries_.begin(), entries_.end(), path);
    if (it == entries_.end()) it = entries_.end() - 1;
    // Moves the found slot to the front and shifts the ones before it down. With A, B, C, adding C
    // gives C, A, B; adding D reuses the last slot and gives D, A, B, so the oldest falls out.
    std::rotate(entries_.begin(), it, it + 1);
    entries_.front() = path;
}

void ORecentFileList::Remove(int index) {
    if (index < 0 || index >= size_) return;
    entries_.erase(entries_.begin() + index);
    // Refills the end so that the vector keeps size_ slots, which the index checks rely on.
    entries_.emplace_back();
}

void ORecentFileList::AddWithAlias(const std::string& alias, const std::string& path) {
    if (path.empty()) return;
    Add(path);
    aliases_[path] = alias;
    WriteList();
}

void ORecentFileList::PruneAliases() {
    for (auto it = aliases_.begin(); it != aliases_.end();) {
        if (std::find(entries_.begin(), entries_.end(), it->first) == entries_.end()) it = aliases_.erase(it);
        else ++it;
    }
    // Within the first kPruneLimit slots a path without an alias is cleared; later slots are left
    // alone.
    for (int i = 0; i < std::min(size_, kPruneLimit); ++i)
        if (!aliases_.count(entries_[static_cast<std::size_t>(i)])) entries_[static_cast<std::size_t>(i)].clear();
    // Closes the gaps just made without changing the order of the remaining paths.
    std::stable_partition(entries_.begin(), entries_.end(), [](const std::string& e) { return !e.empty(); });
}

void ORecentFileList::SerializeList(bool load) {
    if (load) {
        std::fill(entries_.begin(), entries_.end(), std::string());
        aliases_.clear();
        std::vector<std::string> kept;
        for (int n = 1; n <= kRecentFilesRead; ++n) {
            const std::string name = EntryName(n);
            const std::string path = profile_.GetProfileString(kRecentFileSection, name);
            // The first empty path ends the stored list; a path that merely fails the next test is
            // skipped and reading goes on.
            if (path.empty()) break;
            const std::string alias = profile_.GetProfileString(kRecentFileSection, name + "Alias");
            if (alias.empty() || !Readable(path)) continue;
            aliases_[path] = alias;
            kept.push_back(path);
        }
        // Add puts each path in front, so going backwards restores the stored order. If more were
        // kept than there are slots, those stored last fall out, and PruneAliases then drops their
        // aliases.
        for (auto it = kept.rbegin(); it != kept.rend(); ++it) Add(*it);
        PruneAliases();
        return;
    }
    PruneAliases();
    for (int n = 1; n <= size_; ++n) {
        const std::string& path = entries_[static_cast<std::size_t>(n - 1)];
        const std::string name = EntryName(n);
        const auto alias = aliases_.find(path);
        if (path.empty() || alias == aliases_.end()) {
            // The empty value marks the end for the next load, so older entries stored beyond it
            // are not read.
            profile_.WriteProfileString(kRecentFileSection, name, "");
            break;
        }
        profile_.WriteProfileString(kRecentFileSection, name, path);
        profile_.WriteProfileString(kRecentFileSection, name + "Alias", alias->second);
    }
}

QString ORecentFileList::DisplayName(int index, const std::string& currentFolder) const {
    if (index < 0 || index >= size_) return {};
    const std::string& path = entries_[static_cast<std::size_t>(index)];
    if (path.empty()) return {};
    if (const auto alias = aliases_.find(path); alias != aliases_.end()) return QString::fromStdString(alias->second);
    std::string name = path;
    // The added slash makes the match stop at a folder boundary: "/data/ct" must not match
    // "/data/ct2/scan.dcm".
    const std::string folder = currentFolder.empty() || currentFolder.back() == '/' ? currentFolder : currentFolder + "/";
    if (!folder.empty() && name.compare(0, folder.size(), folder) == 0) name = name.substr(folder.size());
    QString text = QString::fromStdString(Shortened(name));
    // A single ampersand in menu text marks the shortcut key; doubled, it is shown as a character.
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return text;
}

void ORecentFileList::UpdateMenu(QMenu& menu, QAction& placeholder, const std::string& currentFolder) {
    for (QAction* item : items_) {
        menu.removeAction(item);
        delete item;
    }
    items_.clear();
    if (entries_.front().empty()) {
        placeholder.setText(QStringLiteral("No recent studies"));
        placeholder.setEnabled(false);
        placeholder.setVisible(true);
        return;
    }
    placeholder.setVisible(false);
    for (int i = 0; i < size_; ++i) {
        const QString name = DisplayName(i, currentFolder);
        if (name.isEmpty()) break;
        // The shortcut digit is the position modulo 10, so the tenth item gets 0. The item's data
        // counts from zero: the first carries kFirstRecentCommand itself.
        auto* item = new QAction(QStringLiteral("&%1 ").arg((i + 1) % 10) + name, &menu);
        item->setData(kFirstRecentCommand + i);
        // Inserting before the hidden placeholder keeps the items in list order at its place in
        // the menu.
        menu.insertAction(&placeholder, item);
        items_.push_back(item);
    }
}

}  // namespace ws

#pragma once
// The main frame's status bar: one group of five panes per monitor the
// frame spans, so that every monitor shows the message line, a progress
// bar, the store activity, the study database's kind and the dictionary
// state. Pane n of group g has index g * 5 + n. GUI thread only.

#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>

#include <string>
#include <vector>

namespace ws {

inline constexpr int kPanesPerMonitor = 5;
// The panes' indicator ids, in group order (0 is the message pane).
inline constexpr int kPaneMessage = 0;
inline constexpr int kPaneProgress = 101;
inline constexpr int kPaneStoreActivity = 106;
inline constexpr int kPaneDatabaseKind = 103;
inline constexpr int kPaneDictionary = 102;
inline constexpr int kPaneIds[kPanesPerMonitor] = {kPaneMessage, kPaneProgress, kPaneStoreActivity,
                                                   kPaneDatabaseKind, kPaneDictionary};
inline constexpr char kStoreActivityInitial[] = "   0/0  ";
inline constexpr char kDatabaseKindInitial[] = "FileDB";
inline constexpr char kDictionaryEnabled[] = "DICT ENABLED";
inline constexpr char kDictionaryDisabled[] = "DICT DISABLED";
// The progress pane is as wide as this many blanks.
inline constexpr int kProgressPaneBlanks = 60;
// The narrowest a message pane gets when the bar spans several monitors.
inline constexpr int kMinMessagePaneWidth = 50;

// The progress bar of one pane group.
class OProgress : public QProgressBar {
public:
    OProgress(int paneIndex, QWidget* parent);
    int PaneIndex() const { return paneIndex_; }
    // The percentage clamped to 0..100; a text (or percentage 0) also goes
    // to the message pane of every group through `bar`.
    void SetProgress(int percent, const char* text, class CMultiStatusBar& bar);

private:
    int paneIndex_;
};

class CMultiStatusBar : public QStatusBar {
public:
    explicit CMultiStatusBar(QWidget* parent = nullptr);

    // Builds monitorCount groups of the five panes; false for no monitor.
    bool Create(int monitorCount);
    int PaneCount() const { return static_cast<int>(panes_.size()); }
    int MonitorCount() const { return monitorCount_; }

    // The text goes into pane, pane + 5, pane + 10, ... of every group.
    void SetText(int pane, const std::string& text);
    // The first index holding the indicator id, -1 when none does.
    int CommandToIndex(int id) const;
    QString PaneText(int index) const;
    QWidget* Pane(int index) const;
    OProgress* Progress(int group) const;
    // Every group's bar, in group order.
    void SetProgress(int percent, const char* text);
    // With several monitors every message pane gets
    // (width - M * (S + 8 * G)) / M pixels, at least 50: S the widths of
    // panes 1 to 4 of the first group, G the gap between panes.
    void FitToWidth(int clientWidth);
    int Gap() const;
    // The widths of panes 1 to 4 of the first group.
    int SideWidth() const;

private:
    QWidget* container_ = nullptr;
    std::vector<QWidget*> panes_;
    std::vector<OProgress*> bars_;
    int monitorCount_ = 0;
};

}  // namespace ws

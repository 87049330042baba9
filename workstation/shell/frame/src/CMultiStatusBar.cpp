/*
 * Lays out a status bar that repeats the same group of panes for each monitor and keeps the groups
 * showing the same thing. Create builds the groups into one flat list, panes_, where the same pane
 * of the next monitor lies kPanesPerMonitor further on; SetText and FitToWidth rely on that
 * stride. Before Create the list is empty, and the lookups return null, -1 or an empty text.
 */
#include "ws/frame/CMultiStatusBar.h"

#include <QHBoxLayout>

#include <algorithm>

namespace ws {
namespace {

// A pane's label: sunken, one line, as wide as its initial text.
QLabel* MakeLabel(const char* text, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setContentsMargins(2, 0, 2, 0);
    label->setFixedWidth(label->sizeHint().width());
    return label;
}

}  // namespace

OProgress::OProgress(int paneIndex, QWidget* parent) : QProgressBar(parent), paneIndex_(paneIndex) {
    setRange(0, 100);
    setValue(0);
    setTextVisible(false);
}

void OProgress::SetProgress(int percent, const char* text, CMultiStatusBar& bar) {
    percent = std::clamp(percent, 0, 100);
    setValue(percent);
    // Null or empty text moves the bar but leaves the last message standing.
    if (text && *text) bar.SetText(kPaneMessage, text);
}

CMultiStatusBar::CMultiStatusBar(QWidget* parent) : QStatusBar(parent) { setSizeGripEnabled(false); }

bool CMultiStatusBar::Create(int monitorCount) {
    if (monitorCount <= 0) return false;
    monitorCount_ = monitorCount;
    container_ = new QWidget(this);
    auto* layout = new QHBoxLayout(container_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    const int progressWidth = fontMetrics().horizontalAdvance(QString(kProgressPaneBlanks, QLatin1Char(' ')));
    // Each turn adds five panes: message, progress and three labels. Their number must equal
    // kPanesPerMonitor and their order that of kPaneIds, or lookups hit the wrong pane. The second
    // monitor's progress is pane 6.
    for (int g = 0; g < monitorCount; ++g) {
        auto* message = new QLabel(container_);
        message->setContentsMargins(2, 0, 2, 0);
        message->setMinimumWidth(kMinMessagePaneWidth);
        // Ignored, so that a long message is cut off rather than widening the bar.
        message->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        layout->addWidget(message, 1);
        panes_.push_back(message);
        auto* progress = new OProgress(g * kPanesPerMonitor + 1, container_);
        progress->setFixedWidth(progressWidth);
        progress->setFixedHeight(message->sizeHint().height());
        layout->addWidget(progress);
        panes_.push_back(progress);
        bars_.push_back(progress);
        for (const char* text : {kStoreActivityInitial, kDatabaseKindInitial, kDictionaryDisabled}) {
            QLabel* label = MakeLabel(text, container_);
            layout->addWidget(label);
            panes_.push_back(label);
        }
    }
    addWidget(container_, 1);
    return true;
}

void CMultiStatusBar::SetText(int pane, const std::string& text) {
    // Pane 2 on two monitors writes panes 2 and 7. An index of -1 from CommandToIndex writes
    // nothing.
    for (int i = pane; i >= 0 && i < PaneCount(); i += kPanesPerMonitor) {
        if (auto* label = qobject_cast<QLabel*>(panes_[static_cast<std::size_t>(i)])) {
            label->setText(QString::fromStdString(text));
            // Painted at once, because the caller may be busy and not return to the event loop for
            // a while.
            label->repaint();
        }
    }
}

int CMultiStatusBar::CommandToIndex(int id) const {
    // Finds the pane in the first group, which is where SetText has to start to reach every
    // monitor.
    for (int i = 0; i < PaneCount(); ++i)
        if (kPaneIds[i % kPanesPerMonitor] == id) return i;
    return -1;
}

QString CMultiStatusBar::PaneText(int index) const {
    if (index < 0 || index >= PaneCount()) return {};
    auto* label = qobject_cast<QLabel*>(panes_[static_cast<std::size_t>(index)]);
    return label ? label->text() : QString();
}

QWidget* CMultiStatusBar::Pane(int index) const {
    return index >= 0 && index < PaneCount() ? panes_[static_cast<std::size_t>(index)] : nullptr;
}

OProgress* CMultiStatusBar::Progress(int group) const {
    return group >= 0 && group < static_cast<int>(bars_.size()) ? bars_[static_cast<std::size_t>(group)] : nullptr;
}

void CMultiStatusBar::SetProgress(int percent, const char* text) {
    for (OProgress* bar : bars_) bar->SetProgress(percent, text, *this);
}

int CMultiStatusBar::Gap() const { return container_ ? container_->layout()->spacing() : 0; }

int CMultiStatusBar::SideWidth() const {
    int width = 0;
    for (int i = 1; i < kPanesPerMonitor && i < PaneCount(); ++i) width += panes_[static_cast<std::size_t>(i)]->width();
    return width;
}

void CMultiStatusBar::FitToWidth(int clientWidth) {
    if (!container_ || monitorCount_ == 0) return;
    // On one monitor the layout's stretch sizes the message pane.
    if (monitorCount_ > 1) {
        const int m = monitorCount_;
        // Shares the width equally among the groups. With 3840 pixels, two monitors, side panes of
        // 300 and a gap of 2, each message gets (3840 - 2 * 316) / 2 = 1604.
        const int width = std::max(kMinMessagePaneWidth, (clientWidth - m * (SideWidth() + 8 * Gap())) / m);
        for (int g = 0; g < m; ++g) {
            QWidget* message = panes_[static_cast<std::size_t>(g * kPanesPerMonitor)];
            message->setFixedWidth(width);
            static_cast<QHBoxLayout*>(container_->layout())->setStretchFactor(message, 0);
        }
    }
}

}  // namespace ws

#pragma once
// Message boxes of the controller's dialogs. They all go through one
// replaceable handler: the default shows a modal QMessageBox, tests install
// a handler that records the message instead of blocking.

#include <QString>

#include <functional>

class QWidget;

namespace ksdialogs {

// Caption of every message box of the controller.
inline constexpr char kMessageCaption[] = "Tessaro";

enum class MessageIcon { Information, Error };

struct Message {
    QString caption;
    QString text;
    MessageIcon icon = MessageIcon::Information;
};

using MessageBoxHandler = std::function<void(QWidget* parent, const Message& message)>;

// Shows `text` with the caption "Tessaro" and waits for OK.
void ShowMessage(QWidget* parent, const QString& text, MessageIcon icon);
// Installs `handler`; an empty one brings back the QMessageBox.
void SetMessageBoxHandler(MessageBoxHandler handler);

}  // namespace ksdialogs

/*
 * Shows the dialogs' messages through one replaceable handler, by default a modal Qt box that
 * returns once it is closed.
 */
#include "dialogs/MessageBox.h"

#include <QMessageBox>

namespace ksdialogs {
namespace {

void ShowQtMessageBox(QWidget* parent, const Message& message) {
    QMessageBox box(message.icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::Information,
                    message.caption, message.text, QMessageBox::Ok, parent);
    box.exec();
}

MessageBoxHandler& Handler() {
    // Function-local, so it is built on first use whatever the order of static initialisation.
    static MessageBoxHandler handler = ShowQtMessageBox;
    return handler;
}

}  // namespace

void ShowMessage(QWidget* parent, const QString& text, MessageIcon icon) {
    Handler()(parent, Message{QString::fromLatin1(kMessageCaption), text, icon});
}

void SetMessageBoxHandler(MessageBoxHandler handler) {
    // An empty handler brings the Qt box back, so ShowMessage does not call an empty function.
    Handler() = handler ? std::move(handler) : MessageBoxHandler(ShowQtMessageBox);
}

}  // namespace ksdialogs

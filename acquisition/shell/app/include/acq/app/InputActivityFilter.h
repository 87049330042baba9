#pragma once
// Records the operator's input to this program (keys, mouse buttons, mouse
// moves and wheels) as the program's own last-input time, from which the
// automatic logout and the automatic deletion measure idle time.

#include <QObject>

namespace app {

class InputActivityFilter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace app

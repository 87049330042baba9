/*
 * Records key presses, mouse presses and moves, wheel turns and touches on the shared idle clock,
 * then lets the event go on to its target.
 */
#include "acq/app/InputActivityFilter.h"

#include "acq/appcore/CIdleClock.h"

#include <QEvent>

namespace app {

bool InputActivityFilter::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
        appcore::IdleClock().RecordInput();
        break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace app

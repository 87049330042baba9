#pragma once
// Runs the Qt event loop until a condition holds or a time limit passes.

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <chrono>

template <typename Condition>
bool RunEventsUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    QDeadlineTimer deadline(limit.count());
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

#include "ui/due_timer.h"

#include <algorithm>
#include <climits>

namespace tavrin::ui {

DueTimer::DueTimer(QObject* parent, std::function<void()> onDue) : QObject(parent) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, std::move(onDue));
}

void DueTimer::ArmAt(Clock::time_point due) {
    // Rounded up: a wait cut down to whole milliseconds would fire just before the due time.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
    timer_.start(static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(wait, 0, INT_MAX)));
}

void DueTimer::Stop() { timer_.stop(); }

}  // namespace tavrin::ui

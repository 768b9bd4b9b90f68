#pragma once
// A single-shot timer that is due at a point in time rather than after a delay: for callers
// whose schedule says when the next step is due (the preview's reconnect attempts). UI thread
// only; owned by its widget as a QObject child, so it goes with it and never calls a widget
// that is gone.

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

namespace tavrin::ui {

class DueTimer : public QObject {
    Q_OBJECT
  public:
    using Clock = std::chrono::steady_clock;

    // onDue runs on parent's thread, from its event loop, once for each ArmAt that comes due.
    DueTimer(QObject* parent, std::function<void()> onDue);

    // Due at `due`, replacing a time armed before. Never fires before `due`; a time already
    // past fires at the event loop's next pass, not inside this call.
    void ArmAt(Clock::time_point due);
    void Stop();
    bool armed() const { return timer_.isActive(); }

  private:
    QTimer timer_;
};

}  // namespace tavrin::ui

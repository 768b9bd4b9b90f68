#pragma once
// The one way from a worker thread to the UI thread.
//
// Post: fire and forget. The call runs on context's thread from its event loop; it is dropped
// (never run) when context is destroyed first.
//
// RunAndWait: runs the call on context's thread and waits for it to have run. Returns true
// when it ran, false when context was gone before it could run. Called on context's own
// thread it runs the call at once, so it never deadlocks there. It never holds a lock while it
// waits; the caller must not either, or a call that takes that lock deadlocks.
//
// In both, context must be alive when the call is made (a worker keeps a link to its window
// that the window clears under a lock, as `LoginDlg` does); it may go at any time afterwards.

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace tavrin::ui {

template <typename Fn>
void Post(QObject* context, Fn&& fn) {
    if (context == nullptr) return;
    QMetaObject::invokeMethod(context, std::forward<Fn>(fn), Qt::QueuedConnection);
}

namespace detail {

// Shared between the waiting thread and the posted call.
class CallOutcome {
  public:
    void Finish(bool ran) {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
            ran_ = ran;
        }
        done_.notify_all();
    }
    bool Wait() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return finished_; });
        return ran_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    bool ran_ = false;
};

// Owned by the posted call only: whether the call ran or Qt dropped it with its context, its
// destructor tells the waiter.
struct CallReporter {
    explicit CallReporter(std::shared_ptr<CallOutcome> o) : outcome(std::move(o)) {}
    ~CallReporter() { outcome->Finish(ran); }
    CallReporter(const CallReporter&) = delete;
    CallReporter& operator=(const CallReporter&) = delete;
    std::shared_ptr<CallOutcome> outcome;
    bool ran = false;
};

}  // namespace detail

template <typename Fn>
bool RunAndWait(QObject* context, Fn&& fn) {
    if (context == nullptr) return false;
    if (QThread::currentThread() == context->thread()) {
        fn();
        return true;
    }
    auto outcome = std::make_shared<detail::CallOutcome>();
    {
        auto reporter = std::make_shared<detail::CallReporter>(outcome);
        QMetaObject::invokeMethod(
            context,
            [reporter = std::move(reporter), fn = std::forward<Fn>(fn)]() mutable {
                fn();
                reporter->ran = true;
            },
            Qt::QueuedConnection);
    }
    return outcome->Wait();
}

}  // namespace tavrin::ui

#pragma once
// The one way from a worker thread to the UI thread: it replaces blocking queued connections,
// promise hand-offs, detached threads and ending the process over threads left running.
//
// Post: fire and forget. The call runs on context's thread from its event loop; it is dropped
// (never run) when context is destroyed first.
//
// RunAndWait: runs the call on context's thread and waits for it to have run. Returns true
// when it ran, false when context was gone before it could run. Called on context's own
// thread it runs the call at once, so it never deadlocks there. It never holds a lock while it
// waits; the caller must not either, or a call that takes that lock deadlocks.
//
// In both, context must be alive when the call is made; it may go at any time afterwards.
// A worker whose window may go first (and which the window joins or forgets on its way down)
// reaches it through a WindowLink instead.

#include <QCoreApplication>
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

// Posts fn to context (alive now) and returns what to wait on.
template <typename Fn>
std::shared_ptr<CallOutcome> PostReported(QObject* context, Fn&& fn) {
    auto outcome = std::make_shared<CallOutcome>();
    auto reporter = std::make_shared<CallReporter>(outcome);
    QMetaObject::invokeMethod(
        context,
        [reporter = std::move(reporter), fn = std::forward<Fn>(fn)]() mutable {
            fn();
            reporter->ran = true;
        },
        Qt::QueuedConnection);
    return outcome;
}

}  // namespace detail

template <typename Fn>
bool RunAndWait(QObject* context, Fn&& fn) {
    if (context == nullptr) return false;
    if (QThread::currentThread() == context->thread()) {
        fn();
        return true;
    }
    return detail::PostReported(context, std::forward<Fn>(fn))->Wait();
}

// A worker's way to a window that may go while the worker runs. Made on the UI thread; the
// window calls Close() (UI thread) first thing in its destructor, before it joins or forgets
// the worker. From then on calls are not made, calls still queued are dropped, and both
// return false, so a window joining its worker never waits on a worker that waits for it.
// A call made through the link runs on the UI thread only while the link is open, so the
// window it touches is alive. Shared between the window and its worker (shared_ptr).
class WindowLink {
  public:
    WindowLink() : relay_(new QObject), depth_(std::make_shared<int>(0)) {}
    ~WindowLink() { Close(); }
    WindowLink(const WindowLink&) = delete;
    WindowLink& operator=(const WindowLink&) = delete;

    // UI thread.
    void Close() {
        QObject* relay = nullptr;
        {
            std::lock_guard lock(mutex_);
            relay = std::exchange(relay_, nullptr);
        }
        if (relay == nullptr) return;
        // Dropping the queued calls destroys them, which wakes their waiters.
        QCoreApplication::removePostedEvents(relay);
        // Closed from inside one of the link's own calls, the relay is still in use.
        if (*depth_ == 0)
            delete relay;
        else
            relay->deleteLater();
    }
    bool Closed() const {
        std::lock_guard lock(mutex_);
        return relay_ == nullptr;
    }

    // Returns false when the link was closed (the call is not made).
    template <typename Fn>
    bool Post(Fn&& fn) {
        std::lock_guard lock(mutex_);
        if (relay_ == nullptr) return false;
        ui::Post(relay_, Counted(std::forward<Fn>(fn)));
        return true;
    }

    template <typename Fn>
    bool RunAndWait(Fn&& fn) {
        std::shared_ptr<detail::CallOutcome> outcome;
        {
            std::unique_lock lock(mutex_);
            if (relay_ == nullptr) return false;
            if (QThread::currentThread() == relay_->thread()) {
                lock.unlock();
                fn();
                return true;
            }
            // Posted under the lock, so Close() cannot delete the relay meanwhile; waited
            // for outside it.
            outcome = detail::PostReported(relay_, Counted(std::forward<Fn>(fn)));
        }
        return outcome->Wait();
    }

  private:
    template <typename Fn>
    auto Counted(Fn&& fn) {
        return [depth = depth_, fn = std::forward<Fn>(fn)]() mutable {
            ++*depth;
            fn();
            --*depth;
        };
    }

    mutable std::mutex mutex_;
    QObject* relay_;              // lives on the UI thread; its queued calls are the link's
    std::shared_ptr<int> depth_;  // UI thread: link calls running now
};

}  // namespace tavrin::ui

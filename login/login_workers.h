#pragma once
// The login dialogs' workers. Each login runs on a thread of its own that may outlive its
// dialog (a host that is slow to answer); one owner per program holds them all (the
// searcher's application object, the wall's main), so the program's end stops and joins them
// before libcurl is cleaned up.

#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <thread>

namespace tavrin::login {

class LoginWorkers {
  public:
    using Body = std::function<void(std::stop_token)>;

    LoginWorkers() = default;
    ~LoginWorkers();  // StopAll
    LoginWorkers(const LoginWorkers&) = delete;
    LoginWorkers& operator=(const LoginWorkers&) = delete;

    // All from the UI thread. Runs body on a new thread owned here.
    void Start(Body body);
    // Workers that have not ended yet.
    int Running() const;
    // Waits until every worker has ended, at most limitMs; true when none runs.
    bool WaitAll(int limitMs);
    // Asks every worker to stop (it then saves and starts nothing) and joins them all; a
    // request under way ends at once.
    void StopAll();

  private:
    struct Worker {
        std::jthread thread;
        bool ended = false;  // under mutex_
    };
    void joinEnded();  // not under mutex_

    mutable std::mutex mutex_;
    std::condition_variable ended_;
    std::list<Worker> workers_;
    int running_ = 0;
};

}  // namespace tavrin::login

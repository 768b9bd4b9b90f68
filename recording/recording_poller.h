#pragma once
// PollRecordingState: asks the host for "getalarmstatus" every interval and reports a change
// of the low 16 bits, so the record button's caption follows the host. The thread body is
// PollOnce run by a StoppableLoop.

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

#include "protocol/stoppable_loop.h"
#include "recording/polled_host.h"

namespace tavrin::recording {

inline constexpr int kPollIntervalMs = 5000;

// The record button's caption for a status value: bit 0x10 means the host is recording.
const char* RecordCaptionFor(std::uint16_t status);

class RecordingPoller {
  public:
    // The request: SetParamWithReply's result code and value text for "getalarmstatus". It
    // ends at once (any result but 0) when `stop` is asked to stop: Stop() does that.
    using QueryFn =
        std::function<int(const DeviceCredentials&, std::string& value, std::stop_token stop)>;
    // Called on the poller thread with the new caption; must not block on the UI thread.
    using CaptionFn = std::function<void(const char* caption)>;

    RecordingPoller(PolledHost& state, QueryFn query, CaptionFn onCaption,
                    int intervalMs = kPollIntervalMs);
    ~RecordingPoller();  // stops and joins
    RecordingPoller(const RecordingPoller&) = delete;
    RecordingPoller& operator=(const RecordingPoller&) = delete;

    void Start();  // alarmStatus <- 0, then polls on its own thread
    // Wakes the sleep, ends a request under way, joins; no poll runs after it returns.
    void Stop();

    // One pass without the sleep (the thread body's step; also driven by tests).
    void PollOnce(std::stop_token stop = {});

  private:
    PolledHost& state_;
    QueryFn query_;
    CaptionFn onCaption_;
    int intervalMs_;
    std::uint16_t lastShown_ = 0;
    std::string reply_;
    StoppableLoop loop_;  // last: stopped before the fields above go
};

}  // namespace tavrin::recording

/*
 * Polls one host's status on the loop's thread and publishes it in the shared PolledHost. Each
 * pass runs the query, stores the low 16 bits for other readers and calls the caption callback
 * when they differ from the last value.
 */
#include "recording/recording_poller.h"

#include "protocol/host_vocabulary.h"
#include "protocol/text_codec.h"

namespace tavrin::recording {

const char* RecordCaptionFor(std::uint16_t status) {
    return (status & host::kRecordingBit) != 0 ? "停止录制" : "开始录制";
}

RecordingPoller::RecordingPoller(PolledHost& state, QueryFn query, CaptionFn onCaption,
                                 int intervalMs)
    : state_(state),
      query_(std::move(query)),
      onCaption_(std::move(onCaption)),
      intervalMs_(intervalMs) {}

RecordingPoller::~RecordingPoller() { Stop(); }

void RecordingPoller::Start() {
    if (loop_.Running()) return;
    // Reset before the loop starts, so a first status of 0 calls no caption callback.
    state_.alarmStatus = 0;
    lastShown_ = 0;
    reply_.clear();
    loop_.Start(std::chrono::milliseconds(intervalMs_),
                [this](std::stop_token stop) { PollOnce(std::move(stop)); });
}

void RecordingPoller::Stop() { loop_.Stop(); }

void RecordingPoller::PollOnce(std::stop_token stop) {
    if (state_.pollEnabled == 0) return;
    // A copy taken under the credentials' lock: a host-address change never overlaps it.
    const DeviceCredentials credentials = state_.credentials.Snapshot();
    // A failed or stopped request leaves the last status and caption standing.
    if (query_(credentials, reply_, std::move(stop)) != 0) return;
    const auto status = static_cast<std::uint16_t>(AtoiPrefix(reply_));
    state_.alarmStatus = status;
    // The whole status is compared, so 0x10 changing to 0x11 sends the same caption again.
    if (status == lastShown_) return;
    lastShown_ = status;
    if (onCaption_) onCaption_(RecordCaptionFor(status));
}

}  // namespace tavrin::recording

#pragma once
// `serve`'s picture checks, at their own pace: every host once an interval, their starts
// spread evenly over it (never all at once), at most `atOnce` checks (preview streams) at a
// time, and within `CapBandwidth`'s bytes a second when one is set (a start waits for room,
// never dropped). It keeps each host's last result and its last snapshot (one JPEG a host, in
// memory, of at most kMaxSnapshotBytes) for /metrics, /probe, the web monitor and /snapshot.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "ctl/http_request.h"
#include "ctl/metrics_text.h"
#include "ctl/picture_bandwidth.h"
#include "ctl/picture_check.h"
#include "ctl/picture_decoder.h"
#include "ctl/web_monitor.h"
#include "ctl/worker_pool.h"
#include "protocol/stoppable_loop.h"

namespace tavrin::ctl {

inline constexpr int kDefaultPictureIntervalSeconds = 60;
inline constexpr std::size_t kMaxSnapshotBytes = 512 * 1024;

// One check's outcome: the report and the snapshot's bytes ("" : none).
struct PictureResult {
    picture::PictureReport report;
    std::string jpeg;
};

// Checks with tavrin-picture, its snapshots written to a private directory (mode 0700, made
// at construction, removed with it) and read back, each file removed once read. With
// `atOnce` (the most checks the caller makes at a time) the checks share one long-lived
// process (PictureDecoder), each one in flight when it ends checked again alone; without, a
// process a check.
class SnapshotChecker {
  public:
    SnapshotChecker(std::string program, PictureCheckOptions options, std::size_t atOnce = 0);
    ~SnapshotChecker();
    SnapshotChecker(const SnapshotChecker&) = delete;
    SnapshotChecker& operator=(const SnapshotChecker&) = delete;

    // Thread-safe; a stop request ends the check at once.
    PictureResult Check(const std::string& address, std::stop_token stop = {}) const;

  private:
    std::string program_;
    PictureCheckOptions options_;  // snapshotDir: the private directory ("" : none made)
    std::unique_ptr<PictureDecoder> decoder_;
};

class PicturePoller {
  public:
    using Check = std::function<PictureResult(const std::string& address, std::stop_token stop)>;
    // The hosts to check; nothing while they are not known yet (the first poll under way).
    using Addresses = std::function<std::optional<std::vector<std::string>>()>;

    PicturePoller(Check check, Addresses addresses, int intervalMs, std::size_t atOnce);
    ~PicturePoller();  // stops and joins
    PicturePoller(const PicturePoller&) = delete;
    PicturePoller& operator=(const PicturePoller&) = delete;

    // Before Start: the checks read at most bytesPerSecond on average (0: no cap but atOnce);
    // a host not measured yet reserves what a check of checkSeconds may read.
    void CapBandwidth(double bytesPerSecond, int checkSeconds);
    void Start();
    // Wakes the waits, ends the checks under way (their children killed) and joins.
    void Stop();
    // One interval's round: every host checked once, host i of n started interval * i / n
    // after the round began (the thread's step; also driven by tests). Waits for the hosts to
    // be known first.
    void RunRound(std::stop_token stop = {});

    // Thread-safe; called on the serving thread.
    std::string Metrics() const;
    std::optional<std::string> ProbeMetrics(const std::string& address) const;
    std::map<std::string, RoomPicture> Pictures() const;
    // The last snapshot as an answer (image/jpeg, Last-Modified, Cache-Control); nothing
    // when the host has none.
    std::optional<HttpReply> Snapshot(const std::string& address) const;
    std::vector<HostPicture> Results() const;

  private:
    struct Kept {
        HostPicture picture;
        std::string jpeg;
        std::int64_t snapshotTime = 0;
    };
    void Keep(PictureResult result);
    // Waits until the cap has room for the host's check and reserves it: the bytes reserved,
    // nothing when stopped first.
    std::optional<double> ReserveBandwidth(const std::string& address, std::stop_token stop,
                                           bool& waited);

    Check check_;
    Addresses addresses_;
    int intervalMs_;
    std::unique_ptr<PictureBandwidth> bandwidth_;  // none: no cap
    bool saidHeldBack_ = false;                    // the round's thread alone
    mutable std::mutex mutex_;                     // guards kept_, lastRoundSeconds_
    std::map<std::string, Kept> kept_;
    double lastRoundSeconds_ = -1;  // -1: no round ended yet
    WorkerPool pool_;
    StoppableLoop loop_;  // last: stopped before the fields above go
};

}  // namespace tavrin::ctl

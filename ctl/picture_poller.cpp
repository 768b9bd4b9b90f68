/*
 * Checks the hosts' preview streams in rounds and keeps the latest result and JPEG of each for the
 * metrics and HTTP replies. A round takes the current host list, spreads the starts over the
 * interval and runs the checks on a pool, each first waiting for bandwidth when a cap is set. A
 * check goes to the shared decoder process, or to a process of its own when that gives no answer;
 * its snapshot passes through a private directory into memory. Results are stored under a mutex
 * that the reading methods take too, so they serve from memory and never wait for a check.
 */
#include "ctl/picture_poller.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "protocol/unique_fd.h"

namespace tavrin::ctl {
namespace {

using Clock = std::chrono::steady_clock;

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// The file's bytes, at most max; "" when it cannot be read or is larger.
std::string ReadSmallFile(const std::string& path, std::size_t max) {
    // O_NOFOLLOW refuses a symbolic link as the file itself, so a link left under a snapshot's
    // name yields "" and not the contents of its target.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) return "";
    std::string bytes;
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return "";
        if (n == 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
        // Tested as the bytes come in, so an oversized file costs at most one buffer beyond max. A
        // file of exactly max bytes is accepted.
        if (bytes.size() > max) return "";
    }
    return bytes;
}

// "Tue, 05 Jan 2027 03:27:49 GMT"
std::string HttpDate(std::int64_t unixTime) {
    const auto t = static_cast<std::time_t>(unixTime);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char text[40];
    // The day and month names follow the process's locale; HTTP needs the English ones, which the
    // default C locale gives.
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return text;
}

// The private directory and what it still holds: the room pictures of checks given up (a stop,
// a check over its time) after their snapshot was written but before it was read.
void RemoveSnapshotDirectory(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    if (DIR* entries = ::fdopendir(fd)) {  // owns fd from here
        while (const dirent* e = ::readdir(entries))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                ::unlinkat(fd, e->d_name, 0);  // the entry, never what a link names
        ::closedir(entries);
    } else {
        ::close(fd);
    }
    ::rmdir(dir.c_str());
}

}  // namespace

SnapshotChecker::SnapshotChecker(std::string program, PictureCheckOptions options,
                                 std::size_t atOnce)
    : program_(std::move(program)), options_(std::move(options)) {
    // With atOnce 0 there is no shared process, and Check runs each stream in a process of its
    // own.
    if (atOnce > 0) decoder_ = std::make_unique<PictureDecoder>(program_, atOnce);
    const char* tmp = std::getenv("TMPDIR");
    // A TMPDIR that is not an absolute path is ignored. mkdtemp writes the chosen name over the
    // X's in place, so dir holds the real path afterwards.
    std::string dir =
        std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/tavrinctl-snapshots-XXXXXX";
    options_.snapshotDir = ::mkdtemp(dir.data()) ? dir : "";  // mkdtemp makes it 0700
    if (options_.snapshotDir.empty())
        std::fprintf(stderr, "tavrinctl: no directory for snapshots; checks without them\n");
}

SnapshotChecker::~SnapshotChecker() {
    decoder_.reset();  // its process ended before its directory goes
    if (!options_.snapshotDir.empty()) RemoveSnapshotDirectory(options_.snapshotDir);
}

PictureResult SnapshotChecker::Check(const std::string& address, std::stop_token stop) const {
    std::optional<picture::PictureReport> shared =
        decoder_ ? decoder_->Check(address, options_, stop) : std::nullopt;
    // Lost with the shared process (or none): alone, so that a stream that crashed the decoder
    // ends its own check only (undecodable) and the others are judged as they are.
    PictureResult result{
        shared ? std::move(*shared) : CheckPicture(program_, address, options_, stop), ""};
    std::string& path = result.report.snapshot;
    // Only a file in the own directory is read (and removed).
    const std::string& dir = options_.snapshotDir;
    // The path must be the directory, a slash and one plain name. For /tmp/d, /tmp/d/a.jpg passes,
    // while /tmp/d/ (no name), /tmp/dx/a.jpg (another directory) and /tmp/d/x/a.jpg (a second
    // slash) do not.
    if (!path.empty() && !dir.empty() && path.size() > dir.size() + 1 &&
        path.compare(0, dir.size() + 1, dir + "/") == 0 &&
        path.find('/', dir.size() + 1) == std::string::npos) {
        result.jpeg = ReadSmallFile(path, kMaxSnapshotBytes);
        ::unlink(path.c_str());
    }
    // Cleared in every case, since the path is of no use to a caller: the picture travels as bytes
    // in result.jpeg.
    path.clear();
    return result;
}

PicturePoller::PicturePoller(Check check, Addresses addresses, int intervalMs, std::size_t atOnce)
    : check_(std::move(check)),
      addresses_(std::move(addresses)),
      intervalMs_(intervalMs),
      pool_(atOnce) {}

PicturePoller::~PicturePoller() { Stop(); }

// To be called before Start: the pool's tasks read bandwidth_ without a lock, so it must not be
// replaced during a round. Zero or less means no cap.
void PicturePoller::CapBandwidth(double bytesPerSecond, int checkSeconds) {
    bandwidth_ = bytesPerSecond > 0 ? std::make_unique<PictureBandwidth>(
                                          bytesPerSecond, checkSeconds, pool_.size(), Clock::now())
                                    : nullptr;
}

void PicturePoller::Start() {
    loop_.Start(
        std::chrono::milliseconds(intervalMs_), [this](std::stop_token stop) { RunRound(stop); },
        LoopPace::kFromEachStart);
}

void PicturePoller::Stop() { loop_.Stop(); }

// One round, run by loop_. While the host list is not available yet, it is asked for again every
// 200 ms, and the round's clock starts only once there is one. An empty list is a valid answer: it
// clears kept_ and starts no check, so the division by n below is not reached.
void PicturePoller::RunRound(std::stop_token stop) {
    std::optional<std::vector<std::string>> hosts;
    while (!(hosts = addresses_()))
        if (!SleepUnlessStopped(stop, 200)) return;
    const Clock::time_point start = Clock::now();
    const std::size_t n = hosts->size();
    {
        // Hosts the fleet no longer has are forgotten.
        const std::lock_guard lock(mutex_);
        for (auto i = kept_.begin(); i != kept_.end();) {
            bool known = false;
            for (const std::string& a : *hosts) known = known || a == i->first;
            i = known ? std::next(i) : kept_.erase(i);
        }
    }
    std::atomic<bool> heldBack{false};  // a start waited for the bandwidth cap
    pool_.Run(n, [&](std::size_t i) {
        // Spreads the starts evenly: with 60000 ms and 4 hosts they are due at 0, 15000, 30000 and
        // 45000 ms. The product is taken in 64 bits, as 300000 ms times host 10000 would overflow
        // an int. A check whose time has passed, because the workers were busy, starts at once.
        const auto due = start + std::chrono::milliseconds(static_cast<std::int64_t>(intervalMs_) *
                                                           static_cast<std::int64_t>(i) /
                                                           static_cast<std::int64_t>(n));
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
        if (wait > 0 && !SleepUnlessStopped(stop, static_cast<int>(wait))) return;
        bool waited = false;
        std::optional<double> reserved;
        // With a cap set, an empty reservation means a stop came during the wait, so the check is
        // not made.
        if (bandwidth_ && !(reserved = ReserveBandwidth((*hosts)[i], stop, waited))) return;
        if (waited) heldBack = true;
        PictureResult result = check_((*hosts)[i], stop);
        // The reservation was an estimate; once the check is over, it is settled against the bytes
        // really read, also after a stop.
        if (reserved)
            bandwidth_->Settle(*reserved, PictureBandwidth::BytesRead(result.report), Clock::now());
        // A check cut short by a stop says nothing about the host, so it must not replace the last
        // real result.
        if (!stop.stop_requested()) Keep(std::move(result));
    });
    if (stop.stop_requested()) return;
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    {
        const std::lock_guard lock(mutex_);
        lastRoundSeconds_ = took;
    }
    // Said once in the poller's life, and only if the cap delayed a start, as slow checks alone
    // can also make a round overrun. With 300000 ms, a round of 312 s is over. heldBack is set
    // only where bandwidth_ exists, so using it below is valid.
    if (heldBack && took * 1000 > intervalMs_ && !saidHeldBack_) {
        saidHeldBack_ = true;
        std::fprintf(stderr,
                     "tavrinctl: a round of picture checks took %.0f s, over --picture-interval "
                     "(%d s): --picture-bandwidth (%g Mbit/s) holds them back\n",
                     took, intervalMs_ / 1000, bandwidth_->bytesPerSecond() * 8 / 1e6);
    }
}

// Asks with the bytes the host's last kept check read, or with no figure for a host not yet kept.
// A zero wait means the check may start; otherwise it sleeps and asks again. nullopt only on a
// stop.
std::optional<double> PicturePoller::ReserveBandwidth(const std::string& address,
                                                      std::stop_token stop, bool& waited) {
    std::optional<double> known;
    {
        const std::lock_guard lock(mutex_);
        if (const auto k = kept_.find(address); k != kept_.end())
            known = PictureBandwidth::BytesRead(k->second.picture.report);
    }
    for (;;) {
        const auto wait = bandwidth_->Reserve(known, Clock::now());
        if (wait == Clock::duration::zero()) return bandwidth_->Reservation(known);
        waited = true;
        // Rounded up, since a wait of 0.4 ms cut to 0 would make the loop spin. The limit of 60000
        // ms keeps the value within an int; a longer wait just takes several turns.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
        if (!SleepUnlessStopped(stop, static_cast<int>(std::min<std::int64_t>(ms, 60000))))
            return std::nullopt;
    }
}

// The change time moves on the first check or when the state differs from the kept one, and a
// not-checked report does not move it. Black at 200 after ok at 100 sets it to 200; black again at
// 300 leaves it there, while lastCheck becomes 300.
void PicturePoller::Keep(PictureResult result) {
    const std::int64_t now = Now();
    const std::lock_guard lock(mutex_);
    Kept& k = kept_[result.report.address];
    const bool first = k.picture.lastCheck == 0;
    if (result.report.state != picture::PictureState::kNotChecked &&
        (first || k.picture.report.state != result.report.state))
        k.picture.lastChange = now;
    k.picture.report = std::move(result.report);
    k.picture.lastCheck = now;
    // A check without a picture leaves the older JPEG and its time in place, so Snapshot goes on
    // serving the last one, dated when it was taken.
    if (!result.jpeg.empty()) {
        k.jpeg = std::move(result.jpeg);
        k.snapshotTime = now;
    }
}

std::vector<HostPicture> PicturePoller::Results() const {
    const std::lock_guard lock(mutex_);
    std::vector<HostPicture> all;
    all.reserve(kept_.size());
    for (const auto& [address, k] : kept_) all.push_back(k.picture);
    return all;
}

// The lock is let go before Results(), which takes it itself. A check may finish in between, so
// the two parts can be from slightly different moments.
std::string PicturePoller::Metrics() const {
    double lastRound = -1;
    {
        const std::lock_guard lock(mutex_);
        lastRound = lastRoundSeconds_;
    }
    return RenderPictureMetrics(Results()) + RenderPicturePassMetrics(lastRound);
}

// nullopt for a host with no kept result: not checked yet, or dropped from the host list.
std::optional<std::string> PicturePoller::ProbeMetrics(const std::string& address) const {
    std::vector<HostPicture> one;
    {
        const std::lock_guard lock(mutex_);
        const auto k = kept_.find(address);
        if (k == kept_.end()) return std::nullopt;
        one.push_back(k->second.picture);
    }
    return RenderPictureMetrics(one);
}

std::map<std::string, RoomPicture> PicturePoller::Pictures() const {
    const std::lock_guard lock(mutex_);
    std::map<std::string, RoomPicture> all;
    for (const auto& [address, k] : kept_)
        all[address] = {std::string(picture::StateName(k.picture.report.state)), k.snapshotTime};
    return all;
}

std::optional<HttpReply> PicturePoller::Snapshot(const std::string& address) const {
    const std::lock_guard lock(mutex_);
    const auto k = kept_.find(address);
    if (k == kept_.end() || k->second.jpeg.empty()) return std::nullopt;
    HttpReply r;
    r.status = "200 OK";
    r.type = "image/jpeg";
    r.body = k->second.jpeg;
    // Private: the rooms' pictures show people. Unchanged until the host's next check.
    r.extraHeaders =
        "Last-Modified: " + HttpDate(k->second.snapshotTime) +
        "\r\nCache-Control: private, max-age=" + std::to_string(std::max(1, intervalMs_ / 1000)) +
        "\r\n";
    return r;
}

}  // namespace tavrin::ctl

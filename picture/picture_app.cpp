/*
 * Checks the preview streams of hosts and prints a JSON line for each report, either one host
 * after another or as a server for requests on standard input. RunPicture parses the options, caps
 * the address space, starts libavformat's network layer and then takes one of the two ways. Both
 * lead to CheckHost, which probes the stream and may write a snapshot. CheckServer parses its
 * requests with the same ParsePictureOptions as the command line, and runs the checks on threads
 * that share one mutex for their bookkeeping and output.
 */
#include "picture/picture_app.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "cli/option_table.h"
#include "picture/snapshot.h"
#include "picture/stream_probe.h"
#include "protocol/preview_address.h"
#include "protocol/program_settings.h"

namespace tavrin::picture {
namespace {

constexpr const char* kProgram = "tavrin-picture";

// Address space of the process at most, a last line behind each check's own bounds (its
// bytes, its frame and picture sizes): the process maps about 200 MB (the libraries, 25 MB
// of it resident), a check at most its stream's bytes twice over (libavformat's H.264 parser
// gathers a frame whatever its size), a picture's frames, a thread's stack and a malloc arena.
constexpr rlim_t kAddressSpaceBase = 256ull * 1024 * 1024;
constexpr rlim_t kAddressSpacePerCheck = 256ull * 1024 * 1024;
// A request line is a few hundred bytes; a longer one is refused unread.
constexpr std::size_t kMaxRequestLine = 64 * 1024;

// Takes the whole text or nothing: "5s" fails because strtod stops at the s, and out keeps its old
// value. The range test is a negated one so that "nan", for which both comparisons are false, is
// refused too.
bool Number(const std::string& text, double min, double max, double& out) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(v >= min && v <= max)) return false;
    out = v;
    return true;
}

// A host as a name or dotted address: nothing that changes the URL or the snapshot's path.
bool HostName(const std::string& h) {
    // The loop below lets no '/', ':' or '@' through, so a host can add neither a directory, a
    // port nor a user name. The cast keeps isalnum defined for bytes above 127.
    if (h.empty() || h.size() > 253 || h[0] == '-' || h[0] == '.') return false;
    for (const char c : h)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
    return h.find("..") == std::string::npos;
}

// Ties an environment variable and a config key to the JudgeSettings field they fill, so that one
// loop in ParsePictureOptions can read and range-check the whole table.
struct Threshold {
    const char* variable;
    const char* key;
    double JudgeSettings::*field;
    double min, max;
};

constexpr Threshold kThresholds[] = {
    {"TAVRIN_PICTURE_BLACK_PIXEL", "picture-black-pixel", &JudgeSettings::blackPixel, 0, 1},
    {"TAVRIN_PICTURE_BLACK_RATIO", "picture-black-ratio", &JudgeSettings::blackRatio, 0, 1},
    {"TAVRIN_PICTURE_BLACK_SECONDS", "picture-black-seconds", &JudgeSettings::blackSeconds, 0, 60},
    {"TAVRIN_PICTURE_FREEZE_DIFFERENCE", "picture-freeze-difference",
     &JudgeSettings::freezeDifference, 0, 1},
    {"TAVRIN_PICTURE_FREEZE_SECONDS", "picture-freeze-seconds", &JudgeSettings::freezeSeconds, 0,
     60},
};

// One host's check with the options' settings, its snapshot written when asked for; `claims`
// those of the checks running beside it in this process, if any.
PictureReport CheckHost(const PictureOptions& o, const std::string& host,
                        ConnectionClaims* claims = nullptr) {
    ProbeSettings settings;
    settings.url = PreviewAddress(host, o.port);
    settings.seconds = o.seconds;
    // Opening gets three seconds at most and never more than the whole check: 6 gives 3, 2 gives
    // 2.
    settings.openSeconds = std::min(3.0, o.seconds);
    settings.judge = o.judge;
    settings.claims = claims;
    ProbeResult result = ProbeStream(settings);
    result.report.address = host;
    // A snapshot that fails costs a line on standard error at most; the report keeps the state the
    // probe gave it.
    if (!o.snapshotDir.empty() && result.lastPicture) {
        const std::vector<std::uint8_t> jpeg = EncodeSnapshot(*result.lastPicture, o.width);
        std::string why;
        if (!jpeg.empty()) result.report.snapshot = WriteSnapshot(o.snapshotDir, host, jpeg, why);
        if (!why.empty()) std::fputs(cli::ErrorLine(kProgram, why).c_str(), stderr);
    }
    return result.report;
}

// --checks-from-stdin: reads requests until standard input ends, each check on a thread of
// its own (at most checksAtOnce; one over is answered not-checked at once), each answer
// written whole under a mutex; at the end it waits for the checks under way.
class CheckServer {
  public:
    // Keeps a reference, so the options must outlive the server.
    explicit CheckServer(const PictureOptions& o) : own_(o) {}
    ~CheckServer() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] { return running_ == 0; });
        lock.unlock();
        // Each worker has let go of mutex_ after lowering running_, so nothing but its return is
        // left to wait for.
        threads_.clear();  // joins
    }
    CheckServer(const CheckServer&) = delete;
    CheckServer& operator=(const CheckServer&) = delete;

    void Run() {
        // A read may bring half a request or several, so line and tooLong carry over from one read
        // to the next. Only a newline starts a request.
        std::string line;
        bool tooLong = false;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(0, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] != '\n') {
                    // Bytes past the limit are dropped up to the newline, so memory stays bounded
                    // and the next request begins at its own first byte.
                    if (line.size() < kMaxRequestLine)
                        line += buf[i];
                    else
                        tooLong = true;
                    continue;
                }
                if (!tooLong) Start(line);
                line.clear();
                tooLong = false;
            }
        }
    }

  private:
    // Runs on the reading thread. A line that cannot be parsed gives no id to answer under, so it
    // is reported on standard error; the later refusals are answers with the request's id.
    void Start(const std::string& line) {
        std::string error;
        const std::optional<CheckRequest> request = ParseRequestLine(line, error);
        if (!request) {
            std::fputs(cli::ErrorLine(kProgram, "a request that is " + error).c_str(), stderr);
            return;
        }
        // No settings source is passed, so the thresholds come back as defaults and are replaced
        // by the server's own further down.
        std::optional<PictureOptions> o = ParsePictureOptions(request->arguments, nullptr, error);
        // A request with --help ends here too, since its options come back without hosts.
        if (o && (o->hosts.size() != 1 || o->checksFromStdin)) {
            error = "a request checks one host";
            o.reset();
        }
        if (!o) {
            PictureReport r;
            r.address = request->arguments.empty() ? "?" : request->arguments.back();
            r.detail = "bad request: " + error;
            Answer({request->id, r});
            return;
        }
        o->judge = own_.judge;
        // Held to the end of Start, so testing running_, raising it and listing the thread are one
        // step, and a check that ends at once must wait before lowering the count. Answer would
        // lock mutex_ a second time, hence the direct WriteAnswer below.
        const std::lock_guard lock(mutex_);
        if (running_ >= static_cast<std::size_t>(own_.checksAtOnce)) {
            PictureReport r;
            r.address = o->hosts.front();
            r.detail = "more than " + std::to_string(own_.checksAtOnce) + " checks at once";
            WriteAnswer({request->id, r});
            return;
        }
        ++running_;
        // Threads of checks that ended are joined before another starts.
        std::erase_if(threads_, [](const Worker& w) { return w.done->load(); });
        // Shared by the thread and its list entry, because entries move when the vector grows or
        // is thinned out.
        auto done = std::make_shared<std::atomic<bool>>(false);
        // The id and the options are copied into the thread, as Start's locals may be gone while
        // the check still runs.
        threads_.push_back({std::jthread([this, id = request->id, options = *o, done] {
                                const PictureReport report =
                                    CheckHost(options, options.hosts.front(), &claims_);
                                // Answered before running_ drops, so the destructor cannot finish
                                // waiting with a report unwritten, and before the lock below,
                                // because Answer takes mutex_ itself.
                                Answer({id, report});
                                const std::lock_guard lock(mutex_);
                                // What the check took goes back to the system while none runs.
                                if (--running_ == 0) ::malloc_trim(0);
                                // Set while mutex_ is held: Start reads the flag and joins under
                                // the same mutex, so a thread it sees as done no longer needs it
                                // and the join cannot deadlock.
                                done->store(true);
                                idle_.notify_all();
                            }),
                            done});
    }

    void Answer(const CheckAnswer& answer) {
        const std::lock_guard lock(mutex_);
        WriteAnswer(answer);
    }
    // Under mutex_: the line whole, never interleaved with another.
    static void WriteAnswer(const CheckAnswer& answer) {
        std::fputs((AnswerLine(answer) + "\n").c_str(), stdout);
        std::fflush(stdout);
    }

    // A jthread joins when it is destroyed, so erasing an entry waits for its thread to return.
    struct Worker {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    const PictureOptions& own_;
    std::mutex mutex_;  // guards running_, threads_ and standard output
    std::condition_variable idle_;
    std::size_t running_ = 0;
    ConnectionClaims claims_;  // outlives the threads of the checks that use it
    std::vector<Worker> threads_;
};

// The seconds setter keeps a reference to o, so o must outlive the returned table. It returns an
// empty string for an accepted value, else the words of the error.
std::vector<cli::Option> PictureOptionTable(PictureOptions& o) {
    const auto seconds = [&o](const std::string& v) {
        return Number(v, 1, 120, o.seconds) ? "" : "takes a number from 1 to 120";
    };
    return {
        {"--port", "N", "the hosts' RTSP port", cli::SetNumber(o.port, 1, 65535), "", "8557"},
        {"--seconds", "S", "each check at most, opening the stream included", seconds, "", "6"},
        {"--snapshot", "DIR", "the last key frame of each host written as DIR/HOST.jpg",
         cli::SetText(o.snapshotDir), "", ""},
        {"--width", "N", "the snapshots' width (never enlarged)", cli::SetNumber(o.width, 16, 3840),
         "", "320"},
        {"--verbose", "", "libavformat's messages on standard error", cli::SetSwitch(o.verbose), "",
         ""},
        {"--checks-from-stdin", "",
         "no hosts given: checks asked on standard input, a JSON line each, each checked on a "
         "thread of its own, its report written when it ends, with the request's id",
         cli::SetSwitch(o.checksFromStdin), "", ""},
        {"--checks-at-once", "N", "with --checks-from-stdin: checks at a time at most",
         cli::SetNumber(o.checksAtOnce, 1, 256), "", "1"},
    };
}

}  // namespace

std::string PictureUsage() {
    PictureOptions scratch;  // the help's options set nothing
    return "Usage: tavrin-picture [OPTIONS] HOST...\n\n"
           "The picture of each host's preview stream: ok, black, frozen, no-video, undecodable\n"
           "or unreachable, one JSON line a host in the order given. tavrinctl runs it.\n\n"
           "Options:\n" +
           cli::OptionsHelp(PictureOptionTable(scratch)) +
           "\nExit status: 0 every picture ok, 1 one was not, 2 bad input (nothing checked).\n";
}

std::optional<PictureOptions> ParsePictureOptions(const std::vector<std::string>& args,
                                                  const SettingFn& setting, std::string& error,
                                                  bool* help) {
    PictureOptions o;
    // The thresholds are read before the command line, so a bad one is an error even when --help
    // is given.
    for (const Threshold& t : kThresholds) {
        const std::optional<std::string> value =
            setting ? setting(t.variable, t.key) : std::nullopt;
        if (value && !Number(*value, t.min, t.max, o.judge.*t.field)) {
            error = std::string(t.variable) + ": takes a number from " +
                    std::to_string(static_cast<int>(t.min)) + " to " +
                    std::to_string(static_cast<int>(t.max));
            return std::nullopt;
        }
    }
    const cli::Parsed parsed = cli::ParseOptions(PictureOptionTable(o), args, {kProgram, "", true});
    if (!parsed.error.empty()) {
        error = parsed.error;
        return std::nullopt;
    }
    if (help) *help = parsed.help;
    // Help returns before the host checks, so it works with no hosts named.
    if (parsed.help) return o;
    for (const std::string& host : parsed.arguments) {
        if (!HostName(host)) {
            // At most 40 characters of the argument are echoed, which keeps the error short.
            error = "not a host address: '" + host.substr(0, 40) + "'";
            return std::nullopt;
        }
    }
    o.hosts = parsed.arguments;
    if (o.checksFromStdin && !o.hosts.empty()) {
        error = "--checks-from-stdin takes its hosts on standard input";
        return std::nullopt;
    }
    if (!o.checksFromStdin && o.hosts.empty()) {
        error = "no hosts";
        return std::nullopt;
    }
    return o;
}

int RunPicture(int argc, char** argv) {
    std::string error;
    bool help = false;
    const std::optional<PictureOptions> parsed = ParsePictureOptions(
        std::vector<std::string>(argv + 1, argv + argc),
        [](const char* variable, const char* key) { return SettingValue(variable, key); }, error,
        &help);
    if (!parsed) {
        std::fputs(cli::ErrorLine(kProgram, error).c_str(), stderr);
        return 2;
    }
    if (help) {
        std::fputs(PictureUsage().c_str(), stdout);
        return 0;
    }
    const PictureOptions& o = *parsed;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // One check's share for the plain form, one for each possible thread for the server: 4 at once
    // give 256 + 4 * 256 = 1280 MB. Sanitizer builds go without the limit, as their shadow memory
    // reserves far more address space.
    const rlim_t space =
        kAddressSpaceBase +
        kAddressSpacePerCheck * static_cast<rlim_t>(o.checksFromStdin ? o.checksAtOnce : 1);
    const rlimit limit{space, space};
    setrlimit(RLIMIT_AS, &limit);
#endif
    av_log_set_level(o.verbose ? AV_LOG_INFO : AV_LOG_QUIET);
    avformat_network_init();
    int status = 0;
    if (o.checksFromStdin) {
        // The temporary is destroyed at the end of this statement, and its destructor waits for
        // the running checks, so none is left when the network layer is shut down below.
        CheckServer(o).Run();
    } else {
        for (const std::string& host : o.hosts) {
            const PictureReport report = CheckHost(o, host);
            // One picture that is not ok sets the status for the whole run; the remaining hosts
            // are still checked.
            if (report.state != PictureState::kOk) status = 1;
            std::printf("%s\n", ReportLine(report).c_str());
            // Flushed for each host, so a reader on a pipe has this report before the next check
            // begins.
            std::fflush(stdout);
        }
    }
    avformat_network_deinit();
    // A write error on standard output overrides the checks' result, so lost reports do not end as
    // 0.
    return std::ferror(stdout) ? 4 : status;
}

}  // namespace tavrin::picture

/*
 * Turns the results of the last pass and of the picture checks into Prometheus text, without
 * asking a host anything itself. The Render functions each fill a local Page and hand its string
 * to the caller. HostSeries serves both the page of the whole fleet and that of one host, so a
 * host reads the same on both. An unknown value loses its sample while the HELP and TYPE lines
 * stay, so that missing is not mistaken for 0. Nothing here takes a lock: FleetPoller calls
 * RenderMetrics and RenderProbeMetrics with its mutex held, which keeps hosts and totals from the
 * same pass.
 */
#include "ctl/metrics_text.h"

#include <cstdio>
#include <functional>
#include <optional>

#include "ctl/process_metrics.h"
#include "protocol/host_code_page.h"

namespace tavrin::ctl {
namespace {

// Six significant digits: 0.25 stays 0.25, but 1700000000 would come out as 1.7e+09. Unix times
// and counts therefore go through std::to_string instead.
std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

std::string Bool(bool v) { return v ? "1" : "0"; }

// The text format wants the lines of a family together under its HELP and TYPE, so a caller
// finishes one family before it opens the next. That is why the loops below run over the hosts
// inside a family, not over the families inside a host.
class Page {
  public:
    explicit Page(std::size_t reserve) { text_.reserve(reserve); }
    void Family(const char* name, const char* type, const char* help) {
        text_.append("# HELP ").append(name).append(" ").append(help).append("\n");
        text_.append("# TYPE ").append(name).append(" ").append(type).append("\n");
    }
    // labels goes between the braces as it stands, so the caller has already escaped its values
    // with LabelValue and set the commas. Empty labels give a bare name without braces.
    void Sample(const char* name, const std::string& labels, const std::string& value) {
        text_.append(name);
        if (!labels.empty()) text_.append("{").append(labels).append("}");
        text_.append(" ").append(value).append("\n");
    }
    // One family of one series per host; a host whose value is unknown has none.
    void PerHost(const std::vector<const HostStatus*>& hosts, const char* name, const char* help,
                 const std::function<std::optional<std::string>(const HostStatus&)>& value) {
        Family(name, "gauge", help);
        for (const HostStatus* h : hosts)
            if (const auto v = value(*h)) Sample(name, AddressLabel(*h), *v);
    }
    // The first label of a host's series; callers append further ones, each with its own leading
    // comma.
    static std::string AddressLabel(const HostStatus& h) {
        return "address=\"" + LabelValue(h.address) + "\"";
    }
    std::string& text() { return text_; }

  private:
    std::string text_;
};

// Takes pointers so that one host or all of them can be rendered without copying a HostStatus;
// they must stay valid during the call. With no hosts, the per-host families are left with their
// headers alone.
void HostSeries(Page& page, const std::vector<const HostStatus*>& hosts,
                const MetricsOptions& options) {
    page.Family("tavrin_host_info", "gauge",
                "What the host is called: its identifier, title and model (labels), always 1.");
    for (const HostStatus* h : hosts) {
        std::string labels = Page::AddressLabel(*h);
        // An empty name is left out, as Prometheus treats an empty label like a missing one. A
        // host with only a model gets address and model. The pairs hold pointers, so the strings
        // are not copied.
        for (const auto& [name, value] :
             {std::pair{"identifier", &h->identifier}, std::pair{"title", &h->title},
              std::pair{"model", &h->model}})
            if (!value->empty())
                labels.append(",")
                    .append(name)
                    .append("=\"")
                    .append(LabelValue(*value))
                    .append("\"");
        page.Sample("tavrin_host_info", labels, "1");
    }
    page.PerHost(hosts, "tavrin_host_up",
                 "Whether the host answered its last probe (HTTP or UDP liveness).",
                 [](const HostStatus& h) { return Bool(h.up()); });
    page.PerHost(hosts, "tavrin_host_login_configured",
                 "Whether the exporter has a login for the host.",
                 [](const HostStatus& h) { return Bool(h.login != LoginState::kNone); });
    page.PerHost(hosts, "tavrin_host_login_accepted",
                 "Whether the host accepted the login at the last probe; absent when it did not "
                 "say (down, no login configured, an answer that is no verdict).",
                 [](const HostStatus& h) -> std::optional<std::string> {
                     // Only these two states are a verdict. Writing 0 for the others would make a
                     // host that is down look like one that refused the login.
                     if (h.login == LoginState::kAccepted || h.login == LoginState::kRefused)
                         return Bool(h.loginAccepted());
                     return std::nullopt;
                 });
    page.PerHost(hosts, "tavrin_host_recording",
                 "Whether the host was recording (getalarmstatus bit 0x10); absent when not read.",
                 [](const HostStatus& h) -> std::optional<std::string> {
                     // A negative status means it was not read; 0 is a real reading and gives a
                     // sample.
                     if (h.alarmStatus < 0) return std::nullopt;
                     return Bool(h.recording());
                 });
    page.Family("tavrin_host_storage_ready", "gauge",
                "Whether the host's storage was ready (value 3) at the last probe; absent when "
                "not read.");
    // Up to two series a host, each dropped on its own when negative: usb at kStorageReady and hdd
    // at -1 give one sample, usb with 1.
    for (const HostStatus* h : hosts)
        for (const auto& [storage, value] : {std::pair{"usb", h->usb}, std::pair{"hdd", h->hdd}})
            if (value >= 0)
                page.Sample("tavrin_host_storage_ready",
                            Page::AddressLabel(*h) + ",storage=\"" + storage + "\"",
                            Bool(value == kStorageReady));
    page.PerHost(hosts, "tavrin_host_last_seen_timestamp_seconds",
                 "Unix time the host last answered; absent when never.",
                 [](const HostStatus& h) -> std::optional<std::string> {
                     if (h.lastSeen <= 0) return std::nullopt;
                     return std::to_string(h.lastSeen);
                 });
    page.PerHost(hosts, "tavrin_host_first_seen_timestamp_seconds",
                 "Unix time the host was first seen (kept across restarts); absent when never.",
                 [](const HostStatus& h) -> std::optional<std::string> {
                     if (h.firstSeen <= 0) return std::nullopt;
                     return std::to_string(h.firstSeen);
                 });
    page.PerHost(hosts, "tavrin_host_probe_duration_seconds",
                 "How long the last probe of the host took.",
                 [](const HostStatus& h) { return Number(h.probeMs / 1000.0); });
    page.Family("tavrin_storage_expected", "gauge",
                "Storage the rooms are meant to have (the exporter's setting), always 1.");
    // A setting, not a reading: it has no address label and is the same on the page of one host as
    // on that of the fleet.
    for (const std::string& storage : options.expectedStorage)
        page.Sample("tavrin_storage_expected", "storage=\"" + LabelValue(storage) + "\"", "1");
}

// When the values on the page were read: absent before the first pass.
void LastPoll(Page& page, const PollTotals& totals) {
    page.Family("tavrin_last_poll_timestamp_seconds", "gauge",
                "Unix time the last pass over the hosts ended; absent before the first.");
    if (totals.polls > 0)
        page.Sample("tavrin_last_poll_timestamp_seconds", "", std::to_string(totals.lastPollTime));
}

}  // namespace

// Makes text fit to stand between the quotes of a label, whatever bytes a host sent. Backslash,
// quote and newline get the format's escapes, other control characters become '?', and bytes that
// are not UTF-8 become U+FFFD. Without this a quote in a title would end the label early and spoil
// the page.
std::string LabelValue(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = WellFormedUtf8Length(text, i);
        // Only one byte is skipped, so reading resumes at the next one: a stray 0xff before "A"
        // gives U+FFFD and then "A".
        if (n == 0) {
            out += "\xef\xbf\xbd";  // U+FFFD
            ++i;
            continue;
        }
        const auto c = static_cast<unsigned char>(text[i]);
        // The control characters U+0080 to U+009F take two bytes, 0xc2 and then 0x80 to 0x9f.
        // U+0085 (c2 85) becomes one '?', while the no-break space U+00A0 (c2 a0) is kept.
        const bool c1 = n == 2 && c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0;
        if (n == 1 && c == '\\')
            out += "\\\\";
        else if (n == 1 && c == '"')
            out += "\\\"";
        else if (n == 1 && c == '\n')
            out += "\\n";
        else if ((n == 1 && (c < 0x20 || c == 0x7f)) || c1)
            out += '?';
        else
            out.append(text, i, n);
        // Steps over the whole character, so a multi-byte one is copied or replaced as a unit.
        i += n;
    }
    return out;
}

std::string RenderMetrics(const std::vector<HostStatus>& hosts, const PollTotals& totals,
                          const MetricsOptions& options) {
    // Only a first guess at the size, to spare reallocations; a longer page still grows. 60 hosts
    // reserve 2048 + 42000 = 44048 bytes.
    Page page(2048 + hosts.size() * 700);
    std::vector<const HostStatus*> all;
    all.reserve(hosts.size());
    for (const HostStatus& h : hosts) all.push_back(&h);
    HostSeries(page, all, options);

    // For values that hold from the start, the counters among them: they read 0 before the first
    // pass.
    const auto single = [&](const char* name, const char* type, const char* help,
                            const std::string& value) {
        page.Family(name, type, help);
        page.Sample(name, "", value);
    };
    // Before the first pass nothing is known of the hosts or of a pass: those series are left
    // out, not 0, so that neither a count nor the time since the last pass reads as a fault.
    const bool polled = totals.polls > 0;
    // Hosts down in the last pass alone, whereas failedProbes adds up over the passes: two hosts
    // down for three passes are 2 here and 6 there.
    std::size_t down = 0;
    for (const HostStatus& h : hosts) down += h.up() ? 0 : 1;
    const auto known = [&](const char* name, const char* type, const char* help,
                           const std::string& value) {
        page.Family(name, type, help);
        if (polled) page.Sample(name, "", value);
    };
    known("tavrin_hosts", "gauge",
          "Number of hosts the exporter probes; absent before the first pass.",
          std::to_string(hosts.size()));
    known("tavrin_hosts_down", "gauge",
          "Number of hosts whose last probe failed; absent before the first pass.",
          std::to_string(down));
    single("tavrin_probe_failures_total", "counter",
           "Host probes that found the host down, since the exporter started.",
           std::to_string(totals.failedProbes));
    single("tavrin_polls_total", "counter", "Passes over the hosts since the exporter started.",
           std::to_string(totals.polls));
    single("tavrin_discovery_dropped_total", "counter",
           "Discovery answers of hosts not known that no pass asked in full: not naming their "
           "sender, over the limit of new hosts, or failing the cheap check.",
           std::to_string(totals.discoveryDropped.total()));
    known("tavrin_poll_duration_seconds", "gauge",
          "How long the last pass over the hosts took; absent before the first.",
          Number(totals.lastPollSeconds));
    LastPoll(page, totals);
    single("tavrin_poll_interval_seconds", "gauge",
           "Seconds from the start of one pass to the start of the next (the setting).",
           Number(options.pollIntervalSeconds));
    page.Family("tavrinctl_build_info", "gauge", "The tavrinctl version serving, always 1.");
    page.Sample("tavrinctl_build_info", "version=\"" + LabelValue(options.version) + "\"", "1");
    // Joined as finished text, so its families must not repeat a name used above.
    page.text() += ProcessMetrics();
    // text() gives a reference to the member, which a plain return would copy; the page is not
    // used after this.
    return std::move(page.text());
}

// One host's series and the time of the pass they come from. The fleet's counts, the build and the
// process figures are left to RenderMetrics.
std::string RenderProbeMetrics(const HostStatus& host, const PollTotals& totals,
                               const MetricsOptions& options) {
    Page page(2048);
    HostSeries(page, {&host}, options);
    LastPoll(page, totals);
    return std::move(page.text());
}

std::string RenderPictureMetrics(const std::vector<HostPicture>& pictures) {
    using picture::PictureReport;
    using picture::PictureState;
    Page page(1024 + pictures.size() * 900);
    const auto label = [](const HostPicture& p) {
        return "address=\"" + LabelValue(p.report.address) + "\"";
    };
    // Gates the state, the codec, the gauges and the time of the last change, so a host without a
    // verdict shows none of them.
    const auto checked = [](const HostPicture& p) {
        return p.report.state != PictureState::kNotChecked;
    };
    const char* state = "tavrin_host_picture_state";
    page.Family(state, "gauge",
                "The picture's state at the last check, one series a state (ok, black, frozen, "
                "no-video, undecodable, unreachable), 1 for the current one; absent before the "
                "first check and while the checker fails itself.");
    // A frozen picture gives frozen 1 and the other five 0. A state added to the enum needs a
    // place in this list too, or a host in it would show only zeros.
    for (const HostPicture& p : pictures) {
        if (!checked(p)) continue;
        for (const PictureState s :
             {PictureState::kOk, PictureState::kBlack, PictureState::kFrozen,
              PictureState::kNoVideo, PictureState::kUndecodable, PictureState::kUnreachable})
            page.Sample(state, label(p) + ",state=\"" + std::string(picture::StateName(s)) + "\"",
                        Bool(p.report.state == s));
    }
    page.Family("tavrin_host_picture_codec_info", "gauge",
                "The video codec of the preview stream at the last check (label), always 1.");
    for (const HostPicture& p : pictures)
        if (checked(p) && !p.report.codec.empty())
            page.Sample("tavrin_host_picture_codec_info",
                        label(p) + ",codec=\"" + LabelValue(p.report.codec) + "\"", "1");
    // A negative value stands for unknown and is left out; 0 is written, so a frame rate of 0 does
    // show.
    const auto gauge = [&](const char* name, const char* help,
                           const std::function<double(const PictureReport&)>& value) {
        page.Family(name, "gauge", help);
        for (const HostPicture& p : pictures)
            if (const double v = value(p.report); checked(p) && v >= 0)
                page.Sample(name, label(p), Number(v));
    };
    gauge("tavrin_host_picture_frames_per_second",
          "Frame rate of the preview stream at the last check, from its timestamps.",
          [](const PictureReport& r) { return r.frameRate; });
    // The mark for unknown is passed on undivided and so stays below gauge's limit of 0. 4000000
    // bits a second become 500000 bytes.
    gauge("tavrin_host_picture_bytes_per_second",
          "Bytes a second of the preview stream's video (its bit rate / 8).",
          [](const PictureReport& r) { return r.bitRate < 0 ? -1 : r.bitRate / 8; });
    gauge("tavrin_host_picture_width_pixels", "Width of the last picture decoded.",
          [](const PictureReport& r) { return r.width; });
    gauge("tavrin_host_picture_height_pixels", "Height of the last picture decoded.",
          [](const PictureReport& r) { return r.height; });
    gauge("tavrin_host_picture_key_frame_interval_seconds",
          "Seconds between key frames of the preview stream.",
          [](const PictureReport& r) { return r.keyFrameInterval; });
    // field picks which time is shown, and 0 means never. The last check is shown without asking
    // for a verdict, so a check that ended without one still moves its time; the last change needs
    // one.
    const auto time = [&](const char* name, const char* help, bool onlyChecked,
                          std::int64_t HostPicture::*field) {
        page.Family(name, "gauge", help);
        for (const HostPicture& p : pictures)
            if (p.*field > 0 && (!onlyChecked || checked(p)))
                page.Sample(name, label(p), std::to_string(p.*field));
    };
    time("tavrin_host_picture_last_check_timestamp_seconds",
         "Unix time the host's last picture check ended.", false, &HostPicture::lastCheck);
    time("tavrin_host_picture_last_change_timestamp_seconds",
         "Unix time the host's picture state last changed (or was first found).", true,
         &HostPicture::lastChange);
    return std::move(page.text());
}

std::string RenderPicturePassMetrics(double lastRoundSeconds) {
    Page page(512);
    const char* name = "tavrin_picture_pass_duration_seconds";
    page.Family(name, "gauge",
                "How long the last round of picture checks took, every host once; over the "
                "picture interval when --streams or the bandwidth cap holds it back; absent "
                "before the first.");
    // A negative duration means no round has ended yet and leaves the headers alone.
    if (lastRoundSeconds >= 0) page.Sample(name, "", Number(lastRoundSeconds));
    return std::move(page.text());
}

}  // namespace tavrin::ctl

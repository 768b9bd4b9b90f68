/*
 * Runs one simulated device state behind HTTP, UDP and RTSP. Requests and datagrams arrive through
 * the handlers given to the servers in the constructor, and the RTSP picture follows the state
 * through SetLayout. HandleHttp checks the login and passes parameter queries to HandleVb, which
 * can start a reboot or an address move. A move has two halves: PrepareMove opens the new address
 * before the reply leaves, FinishMove drops the old one afterwards. A reboot goes from
 * ScheduleReboot through BeginReboot to EndReboot on GLib timers, so it needs a running main loop.
 * Start comes first, because it stores the ports that later rebinds reuse.
 */
#include "hostsim/simulated_host.h"

#include <arpa/inet.h>
#include <strings.h>

#include <sys/time.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "hostsim/address_mover.h"
#include "protocol/host_vocabulary.h"
#include "protocol/http_get.h"
#include "protocol/udp_messages.h"

namespace tavrin::hostsim {
namespace {

constexpr const char* kRealm = "Basic realm=\"Tavrin\"";

// Collects six bits per character and emits a byte whenever eight are there: "YTpi" gives 24, 19,
// 41, 34, which come out as "a:b".
std::string Base64Decode(std::string_view in) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    int bits = 0, buffer = 0;
    for (char c : in) {
        const int v = value(c);
        // The padding sign '=' has no value here, so it ends the decoding like any foreign
        // character; what was decoded before it is still returned.
        if (v < 0) break;
        buffer = (buffer << 6) | v;
        bits += 6;
        // After two characters 12 bits are waiting: the upper 8 go out and 4 stay for the next
        // round. Bits already sent remain higher up in buffer, hence the mask.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xff);
        }
    }
    return out;
}

std::array<std::uint8_t, 4> AddressBytes(const std::string& text) {
    std::array<std::uint8_t, 4> bytes{};
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) == 1) std::memcpy(bytes.data(), &a.s_addr, 4);
    return bytes;
}

HttpResponse Plain(int status, std::string reason, std::string body) {
    HttpResponse r;
    r.status = status;
    r.reason = std::move(reason);
    r.headers = {{"Content-Type", "text/plain"}};
    r.body = std::move(body);
    return r;
}

}  // namespace

// options_ is declared before state_ and udp_, so it is already filled when their initializers
// read it. The handlers capture this, which holds because the class cannot be copied. No port is
// opened until Start.
SimulatedHost::SimulatedHost(HostOptions options)
    : options_(std::move(options)),
      state_(HostState::FromOptions(options_)),
      http_([this](const HttpRequest& r) { return HandleHttp(r); }),
      udp_([this](const UdpDatagram& d) { return HandleUdp(d); }, options_.udpLateMs) {}

SimulatedHost::~SimulatedHost() = default;

// Stops at the first step that fails, with the reason in error. The ready file comes last, so a
// reader that finds it can rely on the ports it lists being bound.
bool SimulatedHost::Start(std::string& error) {
    if (!log_.Open(options_.logFile)) {
        error = "cannot open the log " + options_.logFile;
        return false;
    }
    // The bound port is kept apart from the requested one, because moves and reboots must listen
    // on the same port again.
    httpPort_ = http_.Listen(state_.address, options_.httpPort, error);
    if (httpPort_ < 0) return false;
    udpPort_ = udp_.Bind(options_.udpBind, options_.udpPort, error);
    if (udpPort_ < 0) return false;
    if (!options_.noRtsp) {
        // Opening the file here only tests that it can be read, so a wrong path fails at start and
        // not when the first viewer connects. An empty name means the encoded test picture.
        if (const auto& file = options_.video.encodedFile;
            !file.empty() && !std::ifstream(file, std::ios::binary)) {
            error = "cannot read the encoded picture " + file;
            return false;
        }
        rtsp_ = std::make_unique<RtspService>(options_.video);
        rtspPort_ = rtsp_->Start(state_.address, options_.rtspPort, error);
        if (rtspPort_ < 0) return false;
        rtsp_->SetLayout(state_.displayMode, state_.channelId);
        // rtsp_ is declared after log_ and state_, so it is destroyed before them, and its
        // destructor clears this observer. Moving the member up would let a late viewer event
        // reach a log that is gone.
        rtsp_->SetObserver(
            [this](const std::string& event, const std::string& peer) { LogEvent(event, peer); });
    }
    LogEvent("start", state_.address);
    WriteReadyFile();
    return true;
}

// The time is in whole milliseconds since the epoch: 12 s and 345678 us give 12345. The factor is
// a long long so that the product is computed in 64 bits.
void SimulatedHost::LogEvent(const std::string& event, const std::string& detail) {
    timeval now{};
    gettimeofday(&now, nullptr);
    log_.Write(JsonLine()
                   .Text("event", event)
                   .Text("detail", detail)
                   .Text("address", state_.address)
                   .Number("ms", now.tv_sec * 1000LL + now.tv_usec / 1000));
}

// Does nothing during a reboot, when the service is already down. rtspStopped_ outlives a reboot:
// EndReboot leaves a service stopped here alone until StartRtsp is called.
void SimulatedHost::StopRtsp() {
    if (!rtsp_ || rtspStopped_ || rebooting_) return;
    rtsp_->Shutdown();
    rtspStopped_ = true;
    LogEvent("rtsp-stop", state_.address);
}

void SimulatedHost::StartRtsp() {
    if (!rtsp_ || !rtspStopped_ || rebooting_) return;
    std::string error;
    // Uses the port of the first start, so viewers find the service where it was. On failure
    // rtspStopped_ stays set and a later call can try again.
    if (rtsp_->Start(state_.address, rtspPort_, error) < 0) {
        LogEvent("rtsp-start-failed", error);
        return;
    }
    rtspStopped_ = false;
    LogEvent("rtsp-start", state_.address);
}

// Lines are applied in file order and independently: one that fails is logged and the next is
// still tried. Every call reads the file from its beginning.
void SimulatedHost::ReadControl() {
    std::ifstream in(options_.controlFile);
    if (options_.controlFile.empty() || !in) {
        LogEvent("control-failed", "no control file");
        return;
    }
    for (std::string line; std::getline(in, line);) {
        // getline removes only the line feed, so a file with CR LF endings would otherwise leave a
        // '\r' in the value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        // "size 640x360" splits into "size" and "640x360". Without a space the whole line is the
        // word and the value is empty.
        const auto space = line.find(' ');
        const std::string word = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        bool done = false;
        if (word == "picture") {
            const auto mode = ParsePictureMode(value);
            // The checks run left to right: an unknown mode or a host without RTSP ends here as
            // false, before the pointer is used.
            done = mode && rtsp_ && rtsp_->SetPicture(*mode);
        } else if (word == "size") {
            int width = 0, height = 0;
            done = ParseVideoSize(value, width, height) && rtsp_ && rtsp_->SetSize(width, height);
        }
        LogEvent(done ? "picture" : "control-failed", line);
    }
}

// Ignored when reboots are switched off, during a reboot, and while one is pending, so two
// requests within the 100 ms cause a single reboot.
void SimulatedHost::ScheduleReboot() {
    if (options_.rebootSeconds <= 0 || rebooting_ || rebootTimer_) return;
    // A moment for the confirmation to leave first.
    rebootTimer_.Reset(g_timeout_add(
        100,
        [](gpointer self) -> gboolean {
            auto* host = static_cast<SimulatedHost*>(self);
            // The id is given up first, because GLib removes this source itself on G_SOURCE_REMOVE
            // and BeginReboot stores the next timer in the same member.
            host->rebootTimer_.Forget();
            host->BeginReboot();
            return G_SOURCE_REMOVE;
        },
        this));
}

void SimulatedHost::BeginReboot() {
    // Set before anything closes and cleared only by EndReboot; in between, ScheduleReboot,
    // StopRtsp and StartRtsp do nothing.
    rebooting_ = true;
    LogEvent("reboot-down", std::to_string(options_.rebootSeconds) + " s");
    RemoveReadyFile(options_.readyFile);
    http_.StopAll();
    // Read before Close, while the socket is still bound. A move may have changed it, so
    // options_.udpBind could be out of date.
    udpAddress_ = udp_.boundAddress();
    udp_.Close();
    if (rtsp_) rtsp_->Shutdown();
    rebootTimer_.Reset(g_timeout_add(
        static_cast<guint>(options_.rebootSeconds) * 1000U,
        [](gpointer self) -> gboolean {
            auto* host = static_cast<SimulatedHost*>(self);
            host->rebootTimer_.Forget();
            host->EndReboot();
            return G_SOURCE_REMOVE;
        },
        this));
}

// Brings the services back at the current address on their old ports. A failed bind is logged but
// holds up neither the other services nor the ready file.
void SimulatedHost::EndReboot() {
    std::string error;
    if (http_.Listen(state_.address, httpPort_, error) < 0) LogEvent("rebind-failed", error);
    if (udp_.Bind(udpAddress_, udpPort_, error) < 0) LogEvent("rebind-failed", "udp " + error);
    if (rtsp_ && !rtspStopped_ && rtsp_->Start(state_.address, rtspPort_, error) < 0)
        LogEvent("rebind-failed", "rtsp " + error);
    rebooting_ = false;
    LogEvent("reboot-up", state_.address);
    WriteReadyFile();
}

// Match needs exactly one Authorization header whose value equals the expected one byte for byte.
// The user name is decoded apart from that, so the log also shows the name of a failed login.
SimulatedHost::Auth SimulatedHost::CheckAuth(const HttpRequest& request, std::string& user) const {
    const auto values = request.Values("Authorization");
    if (values.empty()) return Auth::Missing;
    const std::string& value = values.front();
    if (value.rfind("Basic ", 0) == 0) {
        const std::string decoded = Base64Decode(std::string_view(value).substr(6));
        if (const auto colon = decoded.find(':'); colon != std::string::npos)
            user = decoded.substr(0, colon);
    }
    std::string expected = MakeBasicAuthHeader(options_.user, options_.password);
    // MakeBasicAuthHeader gives a whole header line; cutting the name in front and the line end
    // behind leaves the bare value to compare.
    expected = expected.substr(std::string("Authorization: ").size());
    expected.resize(expected.size() - 2);  // CR LF
    return values.size() == 1 && value == expected ? Auth::Match : Auth::Mismatch;
}

// Every request is logged before it is answered, also one that gets no reply because of
// httpSilent.
HttpResponse SimulatedHost::HandleHttp(const HttpRequest& request) {
    std::string user;
    const Auth auth = CheckAuth(request, user);
    // The password travels in the Authorization header: the log keeps only its shape.
    auto headers = request.headers;
    // Works on the copy, as the request itself stays unchanged. "Basic YTpi" is logged as "Basic
    // <redacted 10 bytes>"; the count covers the whole value, scheme included. Header names
    // compare without case, as HTTP requires.
    for (auto& [name, value] : headers)
        if (strcasecmp(name.c_str(), "Authorization") == 0)
            value = std::string(value.rfind("Basic ", 0) == 0 ? "Basic " : "") + "<redacted " +
                    std::to_string(value.size()) + " bytes>";
    log_.Write(JsonLine()
                   .Text("proto", "http")
                   .Text("peer", request.peer)
                   .Text("local", request.local)
                   .Text("request_line", request.requestLine)
                   .Pairs("headers", headers)
                   .Text("auth", auth == Auth::Match     ? "match"
                                 : auth == Auth::Missing ? "missing"
                                                         : "mismatch")
                   .Text("auth_user", user));

    HttpResponse response;
    const std::size_t q = request.target.find('?');
    const std::string path = request.target.substr(0, q);
    // A view into request.target, which outlives the call. Without '?' path is the whole target
    // and the query is empty.
    const std::string_view query = q == std::string::npos
                                       ? std::string_view()
                                       : std::string_view(request.target).substr(q + 1);
    // refuseLogin turns down even the right password, while the log still says "match".
    const bool authorized = auth == Auth::Match && !options_.refuseLogin;

    if (options_.httpSilent) {
        response.silent = true;
        return response;
    }
    // The method is tested before the login, so a POST gets 405 with or without a password.
    if (request.method != "GET") {
        response = Plain(405, "Method Not Allowed", "Method Not Allowed\r\n");
    } else if (path == "/vb.htm") {
        if (!authorized) {
            response = Plain(401, "Unauthorized", "Unauthorized\r\n");
            response.headers.emplace_back("WWW-Authenticate", kRealm);
        } else {
            response = HandleVb(query);
        }
    } else if (path == "/away-redirect.htm" && !options_.away.empty()) {
        response = Plain(302, "Found", "Found\r\n");
        response.headers.emplace_back("Location", options_.away);
    } else if (auto page = [&] {
                   auto p = RenderPage(state_, path);
                   return p ? p : RenderAwayPage(state_, path, options_.away);
               }()) {
        // pagesOpen lifts the login for pages only; /vb.htm above still asks for it.
        if (!authorized && !options_.pagesOpen) {
            response.status = 401;
            response.reason = "Unauthorized";
            response.headers = {{"Content-Type", "text/html; charset=UTF-8"},
                                {"WWW-Authenticate", kRealm}};
            response.body =
                "<!DOCTYPE html>\n<html><head><meta charset=\"UTF-8\"><title>401</title></head>"
                "<body><h1>401 Unauthorized</h1></body></html>\n";
        } else {
            response.headers = {{"Content-Type", "text/html; charset=UTF-8"}};
            response.body = std::move(*page);
        }
    } else {
        response = Plain(404, "Not Found", "Not Found\r\n");
    }
    // These fields shape how the reply is sent and apply to error replies too. They leave
    // afterClose alone, which HandleVb may have set for a move.
    response.delayMs = options_.httpDelayMs;
    response.split = options_.splitReply;
    response.reset = options_.httpReset;
    response.trickleMs = options_.httpTrickleMs;
    response.holdOpen = options_.httpHoldOpen;
    return response;
}

HttpResponse SimulatedHost::HandleVb(std::string_view query) {
    // Both early replies return before HandleVbQuery, so the query changes nothing in the state.
    if (options_.htmlReply) {
        HttpResponse r;
        r.headers = {{"Content-Type", "text/html"}};
        r.body = "<html><head><title>Tavrin</title></head><body><p>OK</p></body></html>\r\n";
        return r;
    }
    if (options_.noOk) return Plain(200, "OK", kRefusedBody);

    // A query that asks for a restart shows only as a raised counter, so the value before it is
    // needed for the comparison below.
    const int restarts = state_.restartCount;
    VbOutcome outcome = HandleVbQuery(state_, query);
    for (const std::string& change : outcome.changes) LogEvent("set", change);
    // Sent after every query, changed or not, so the picture cannot drift from the state.
    if (rtsp_) rtsp_->SetLayout(state_.displayMode, state_.channelId);
    if (state_.restartCount != restarts) ScheduleReboot();
    HttpResponse r = Plain(200, "OK", outcome.body);
    // Bytes a host should never send: control and high bytes after the value, then a zero
    // byte and an HTML tag behind it; or far more than a reply buffer holds.
    if (options_.binaryReply) r.body += std::string("\x01\x7f\x80\xfe\xff\0<html>\x00\x9c", 11);
    // Adds 1048576 digits behind the normal body.
    if (options_.oversizeReply) r.body += std::string(1 << 20, '7');
    if (outcome.moveTo) {
        // Copied because PrepareMove overwrites state_.address. The handler below captures both
        // addresses by value, since it runs after this function has returned.
        const std::string from = state_.address;
        const std::string to = *outcome.moveTo;
        std::string error;
        if (!PrepareMove(to, error)) {
            LogEvent("move-failed", to + ": " + error);
            // Replaces the whole body, including any bytes added above. state_.address is still
            // the old one here, so the host goes on serving there.
            r.body = kRefusedBody;
            return r;
        }
        // The reply goes out from the old address; the old address goes once it is read.
        r.afterClose = [this, from, to] { FinishMove(from, to); };
    }
    return r;
}

// Only a failed address assignment or HTTP listener stops the move; UDP and RTSP failures are
// logged and the move goes on. With noReturn nothing listens at the new address, yet the move
// counts as done.
bool SimulatedHost::PrepareMove(const std::string& to, std::string& error) {
    const std::string& iface = options_.iface;
    if (!iface.empty() && !AddAddress(iface, to, options_.prefix, error)) return false;
    if (!options_.noReturn) {
        // Listen at the new address before the old one goes, so that a client that asks
        // there right after our answer finds the host.
        if (http_.Listen(to, httpPort_, error) < 0) {
            std::string ignored;
            // Takes back the address added above. Its own error goes to ignored, so that the
            // caller still gets the reason why listening failed.
            if (!iface.empty()) DeleteAddress(iface, to, options_.prefix, ignored);
            return false;
        }
        if (udp_.boundAddress() == state_.address && udp_.Bind(to, udpPort_, error) < 0)
            LogEvent("rebind-failed", "udp " + error);
        if (rtsp_ && rtsp_->Start(to, rtspPort_, error) < 0)
            LogEvent("rebind-failed", "rtsp " + error);
    }
    // From here on log entries and UDP answers carry the new address, although the old listener
    // stays until FinishMove.
    state_.address = to;
    return true;
}

void SimulatedHost::FinishMove(const std::string& from, const std::string& to) {
    // The listener goes before the address it is bound to is taken off the interface.
    http_.StopListening(from);
    if (!options_.iface.empty()) {
        std::string error;
        if (!DeleteAddress(options_.iface, from, options_.prefix, error))
            LogEvent("unassign-failed", error);
    }
    // With answering_ false, HandleUdp answers nothing and the ready file written below holds just
    // its first line.
    if (options_.noReturn) {
        http_.StopAll();
        udp_.Close();
        if (rtsp_) rtsp_->Stop();
        answering_ = false;
    }
    LogEvent("move", from + " -> " + to);
    WriteReadyFile();
}

// The answer stays empty when the datagram is not recognised. kind records the outcome for the
// log, which gets an entry for each datagram handled.
std::string SimulatedHost::HandleUdp(const UdpDatagram& d) {
    const std::string text(ReplyText(d.data));
    std::string answer;
    std::string kind = "none";
    const std::string& self = state_.address;
    if (!answering_) {
        kind = "none";
    } else if (d.data == DiscoveryProbe() || text == ReplyText(DiscoveryProbe())) {
        NetworkInfoReply info;
        info.address = AddressBytes(self);
        info.hostAddress = info.address;
        info.identifier = {0x00, 0x1c, 0x27, info.address[1], info.address[2], info.address[3]};
        info.value17 = static_cast<std::uint8_t>(state_.prefix);
        info.address24 = AddressBytes(state_.netmask);
        info.address28 = AddressBytes(state_.gateway);
        info.text = state_.title.substr(0, 35);
        info.value84 = 1;
        const auto bytes = info.Encode();
        answer.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // Brings the reply to exactly udpReplySize bytes: a larger size pads with zeros, a smaller
        // one cuts the message off.
        answer.resize(static_cast<std::size_t>(options_.udpReplySize), '\0');
        kind = "info";
    } else if (text == self + ",are you alive?") {
        answer = options_.udpLowercase ? self + ":yes" : LivenessAnswer(self);
        // Text answers end with a zero byte that is part of the datagram.
        answer += '\0';
        kind = "yes";
    } else if (const auto comma = text.rfind(','); options_.udpImpostor &&
                                                   comma != std::string::npos &&
                                                   text.substr(comma) == ",are you alive?") {
        // An impostor: answers for the address asked, from its own.
        answer = LivenessAnswer(text.substr(0, comma)) + '\0';
        kind = "impostor";
    } else {
        for (const std::string_view word : host::kCommandWords) {
            const auto comma = text.find(',');
            if (options_.udpImpostor && comma != std::string::npos &&
                text.substr(comma + 1) == word && text.substr(0, comma) != self) {
                answer = CommandDone(text.substr(0, comma)) + '\0';
                kind = "impostor";
            }
            if (text == self + "," + std::string(word)) {
                answer = options_.udpLowercase ? self + ":done" : CommandDone(self);
                answer += '\0';
                kind = "done";
                LogEvent("command", std::string(word));
                if (word == host::kRebootWord) ScheduleReboot();
            }
        }
    }
    // Tested after the commands, so a silent host still logs a command and still reboots; just the
    // answer is held back.
    if (!answer.empty() && options_.udpSilent) {
        answer.clear();
        kind = "silent";
    }
    log_.Write(JsonLine()
                   .Text("proto", "udp")
                   .Text("peer", d.peer)
                   .Text("local", udp_.boundAddress() + ":" + std::to_string(udpPort_))
                   .Text("to", d.destination)
                   .Number("length", static_cast<long long>(d.data.size()))
                   .Text("hex", HexBytes(d.data))
                   .Text("text", text)
                   .Text("answer", kind));
    return answer;
}

// Writes a temporary file and renames it over the old one. On POSIX the rename replaces the target
// in one step, so a reader sees the old content or the new, not half of it.
void SimulatedHost::WriteReadyFile() {
    if (options_.readyFile.empty()) return;
    const std::string temp = options_.readyFile + ".tmp";
    {
        // The block closes the stream, and so flushes it, before the rename.
        std::ofstream out(temp, std::ios::trunc);
        out << "ready\n";
        if (answering_) {
            out << "http " << state_.address << " " << httpPort_ << "\n";
            out << "udp " << udp_.boundAddress() << " " << udpPort_ << "\n";
            if (rtsp_) out << "rtsp " << state_.address << " " << rtspPort_ << "\n";
        }
    }
    std::rename(temp.c_str(), options_.readyFile.c_str());
}

void RemoveReadyFile(const std::string& path) {
    if (!path.empty()) std::remove(path.c_str());
}

}  // namespace tavrin::hostsim

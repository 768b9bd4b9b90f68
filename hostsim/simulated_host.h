#pragma once
// The whole simulated recording host: device state, HTTP parameter interface and pages,
// UDP port, RTSP picture, the log, and the move to a new address.

#include <memory>
#include <string>

#include "hostsim/host_options.h"
#include "hostsim/host_state.h"
#include "hostsim/http_server.h"
#include "hostsim/request_log.h"
#include "hostsim/rtsp_service.h"
#include "hostsim/udp_responder.h"

namespace tavrin::hostsim {

class SimulatedHost {
  public:
    explicit SimulatedHost(HostOptions options);
    ~SimulatedHost();
    SimulatedHost(const SimulatedHost&) = delete;
    SimulatedHost& operator=(const SimulatedHost&) = delete;

    // Opens the log and every listener, then writes the ready file.
    bool Start(std::string& error);

    // The RTSP service alone goes away (every viewer dropped) and comes back, as when it
    // restarts on a real host.
    void StopRtsp();
    void StartRtsp();

    // Reads the control file (--control-file) and applies each line to the picture every viewer
    // gets: "picture live|black|frozen|absent", "size WxH". Each change is logged as a
    // "picture" event, each line it cannot follow as "control-failed".
    void ReadControl();

  private:
    enum class Auth { Missing, Match, Mismatch };

    HttpResponse HandleHttp(const HttpRequest& request);
    HttpResponse HandleVb(std::string_view query);
    std::string HandleUdp(const UdpDatagram& datagram);
    Auth CheckAuth(const HttpRequest& request, std::string& user) const;
    bool PrepareMove(const std::string& to, std::string& error);
    void FinishMove(const std::string& from, const std::string& to);
    void WriteReadyFile();
    void LogEvent(const std::string& event, const std::string& detail);
    // A reboot: every service away for --reboot-seconds, then back.
    void ScheduleReboot();
    void BeginReboot();
    void EndReboot();

    HostOptions options_;
    HostState state_;
    RequestLog log_;
    HttpServer http_;
    UdpResponder udp_;
    std::unique_ptr<RtspService> rtsp_;
    int httpPort_ = 0;
    int udpPort_ = 0;
    int rtspPort_ = 0;
    bool answering_ = true;  // false after a move with --no-return
    bool rebooting_ = false;
    bool rtspStopped_ = false;
    std::string udpAddress_;  // where UDP was bound before a reboot
    SourceId rebootTimer_;
};

// Removes the ready file again (at exit).
void RemoveReadyFile(const std::string& path);

}  // namespace tavrin::hostsim

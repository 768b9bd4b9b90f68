#pragma once
// A stand-in RTSP host on loopback that answers from a script, for the preview's tests: every
// request with 200 OK (CSeq echoed), DESCRIBE with the given session description, SETUP with
// the interleaved transport; or, with a redirect location, every request with 302 to that
// place. It never sends a media packet. Plain C++, no Qt; its thread is joined by its owner.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback_listener.h"

namespace tavrin::test {

class ScriptedRtspHost {
  public:
    ScriptedRtspHost(std::string sdp, std::string redirectTo)
        : sdp_(std::move(sdp)), redirectTo_(std::move(redirectTo)) {
        thread_ = std::thread([this] { Serve(); });
    }
    ~ScriptedRtspHost() {
        stop_ = true;
        thread_.join();
    }
    std::string url() const {
        return "rtsp://127.0.0.1:" + std::to_string(listener_.port()) +
               "/PSIA/Streaming/channels/2?videoCodecType=H.264";
    }

  private:
    void Serve() {
        std::vector<int> clients;
        std::vector<std::string> pending;
        for (int round = 0; round < 400 && !stop_; ++round) {  // at most 20 s
            std::vector<pollfd> fds{{listener_.fd(), POLLIN, 0}};
            for (int c : clients) fds.push_back({c, POLLIN, 0});
            if (poll(fds.data(), fds.size(), 50) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                clients.push_back(accept(listener_.fd(), nullptr, nullptr));
                pending.emplace_back();
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN)) continue;
                char buf[2048];
                const ssize_t n = recv(fds[i].fd, buf, sizeof buf, 0);
                if (n <= 0) continue;
                std::string& in = pending[i - 1];
                in.append(buf, static_cast<size_t>(n));
                for (size_t end; (end = in.find("\r\n\r\n")) != std::string::npos;) {
                    const std::string reply = Answer(in.substr(0, end));
                    in.erase(0, end + 4);
                    send(fds[i].fd, reply.data(), reply.size(), MSG_NOSIGNAL);
                }
            }
        }
        for (int c : clients) close(c);
    }
    std::string Answer(const std::string& request) const {
        std::string cseq = "0";
        if (const size_t at = request.find("CSeq:"); at != std::string::npos)
            cseq = request.substr(at + 5, request.find("\r\n", at) - at - 5);
        std::string head = "CSeq:" + cseq + "\r\n";
        if (!redirectTo_.empty())
            return "RTSP/1.0 302 Found\r\n" + head + "Location: " + redirectTo_ + "\r\n\r\n";
        if (request.rfind("DESCRIBE", 0) == 0)
            return "RTSP/1.0 200 OK\r\n" + head +
                   "Content-Type: application/sdp\r\nContent-Length: " +
                   std::to_string(sdp_.size()) + "\r\n\r\n" + sdp_;
        if (request.rfind("SETUP", 0) == 0)
            head += "Session: 1234\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n";
        return "RTSP/1.0 200 OK\r\n" + head + "Public: OPTIONS, DESCRIBE, SETUP, PLAY\r\n\r\n";
    }
    std::string sdp_;
    std::string redirectTo_;
    tavrin::test::LoopbackListener listener_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace tavrin::test

#pragma once
// A stand-in RTSP host on loopback that answers from a script, for the preview's tests: every
// request with 200 OK (CSeq echoed), DESCRIBE with the given session description, SETUP with
// the interleaved transport; or, with a redirect location, every request with 302 to that
// place. It sends no media packet, unless asked for noise: then after PLAY, on the interleaved
// channel 0 of that connection, an H.264 picture (RTP payload type 96) every 20 ms whose slice
// header parses and whose rest is random, what a broken or hostile host makes decoders
// complain about. Plain C++, no Qt; its thread is joined by its owner.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback_listener.h"

namespace tavrin::test {

class ScriptedRtspHost {
  public:
    enum class Media { None, Noise };

    ScriptedRtspHost(std::string sdp, std::string redirectTo, Media media = Media::None)
        : sdp_(std::move(sdp)), redirectTo_(std::move(redirectTo)), media_(media) {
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
    // Noise pictures sent so far, to all clients.
    int picturesSent() const { return picturesSent_; }

  private:
    void Serve() {
        std::vector<int> clients;
        std::vector<std::string> pending;
        std::vector<bool> playing;
        for (int round = 0; round < 1000 && !stop_; ++round) {  // at most 20 s
            for (size_t i = 0; i < clients.size(); ++i)
                if (playing[i]) SendNoisePicture(clients[i]);
            std::vector<pollfd> fds{{listener_.fd(), POLLIN, 0}};
            for (int c : clients) fds.push_back({c, POLLIN, 0});
            if (poll(fds.data(), fds.size(), 20) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                clients.push_back(accept(listener_.fd(), nullptr, nullptr));
                pending.emplace_back();
                playing.push_back(false);
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN)) continue;
                char buf[2048];
                const ssize_t n = recv(fds[i].fd, buf, sizeof buf, 0);
                if (n <= 0) continue;
                std::string& in = pending[i - 1];
                in.append(buf, static_cast<size_t>(n));
                for (size_t end; (end = in.find("\r\n\r\n")) != std::string::npos;) {
                    const std::string request = in.substr(0, end);
                    const std::string reply = Answer(request);
                    in.erase(0, end + 4);
                    send(fds[i].fd, reply.data(), reply.size(), MSG_NOSIGNAL);
                    if (media_ == Media::Noise && request.rfind("PLAY", 0) == 0)
                        playing[i - 1] = true;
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
    // One picture, one RTP packet: an IDR slice of the stream's parameter sets (picture
    // parameter set 0, first macroblock 0) that is random from its fourth byte on.
    void SendNoisePicture(int fd) {
        std::string rtp = {'\x80', static_cast<char>(0x80 | 96)};  // marker: a whole picture
        for (int shift : {8, 0}) rtp += static_cast<char>((sequence_ >> shift) & 0xff);
        for (int shift : {24, 16, 8, 0}) rtp += static_cast<char>((timestamp_ >> shift) & 0xff);
        rtp += std::string("\x12\x34\x56\x78", 4);  // SSRC
        rtp += "\x65\x88\x84";
        for (int i = 0; i < 1200; ++i) {
            noise_ = noise_ * 6364136223846793005ull + 1442695040888963407ull;
            const char byte = static_cast<char>(noise_ >> 56);
            rtp += byte == 0 ? '\x01' : byte;  // no start code inside the slice
        }
        ++sequence_;
        timestamp_ += 1800;  // 20 ms at 90 kHz
        std::string frame = {'$', '\0', static_cast<char>(rtp.size() >> 8),
                             static_cast<char>(rtp.size() & 0xff)};
        frame += rtp;
        if (send(fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
            static_cast<ssize_t>(frame.size()))
            ++picturesSent_;
    }

    std::string sdp_;
    std::string redirectTo_;
    Media media_;
    std::atomic<int> picturesSent_{0};
    std::uint16_t sequence_ = 1;
    std::uint32_t timestamp_ = 0;
    std::uint64_t noise_ = 0x9e3779b97f4a7c15ull;
    tavrin::test::LoopbackListener listener_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace tavrin::test

#pragma once
// A scripted RTSP host on loopback for the picture checks: it answers OPTIONS, DESCRIBE (H.264,
// optionally with parameter sets in the description), SETUP (interleaved on the connection)
// and PLAY, then sends what its mode says, paced, until the client goes or the owner stops it:
//   kReplay    the access units given (Annex B H.264, e.g. made by ffmpeg), 25 a second, over
//              and over: a still room's noisy camera, or one frame repeated;
//   kGarbage   IDR slices of random bytes, 25 a second, no parameter sets anywhere;
//   kHugeSps   a sequence parameter set of the given size (in the description and before
//              every IDR slice), a picture parameter set and IDR slices;
//   kTrickle   an interleaved header announcing a large packet, then one byte every 100 ms;
//   kFlood     one IDR slice that never ends: fragments of 60000 bytes, about 150 MB a
//              second.
// It records what it sent, so a test proves the attack ran. Plain C++; its thread is joined.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback_listener.h"

namespace tavrin::test {

enum class Hostility { kReplay, kGarbage, kHugeSps, kTrickle, kFlood };

// The access units of an Annex B stream (single-slice pictures): each ends with its slice.
inline std::vector<std::vector<std::string>> AccessUnits(const std::string& annexB) {
    std::vector<std::string> nals;
    std::size_t at = annexB.find(std::string("\0\0\1", 3));
    while (at != std::string::npos) {
        const std::size_t start = at + 3;
        std::size_t next = annexB.find(std::string("\0\0\1", 3), start);
        std::size_t end = next == std::string::npos ? annexB.size() : next;
        while (end > start && annexB[end - 1] == '\0') --end;  // a four-byte start code
        if (end > start) nals.push_back(annexB.substr(start, end - start));
        at = next;
    }
    std::vector<std::vector<std::string>> units(1);
    for (const std::string& nal : nals) {
        units.back().push_back(nal);
        const int type = nal[0] & 0x1F;
        if (type >= 1 && type <= 5) units.emplace_back();
    }
    units.pop_back();
    return units;
}

// Bits of an H.264 NAL unit, with the emulation prevention bytes put in at the end.
class NalWriter {
  public:
    void Bits(std::uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) Bit((value >> i) & 1u);
    }
    void Ue(std::uint32_t v) {  // Exp-Golomb
        const std::uint32_t x = v + 1;
        int bits = 0;
        while ((x >> bits) > 1) ++bits;
        Bits(0, bits);
        Bits(x, bits + 1);
    }
    std::string Finish(std::uint8_t header) {  // the stop bit, aligned, escaped
        Bit(1);
        while (used_ != 0) Bit(0);
        std::string out(1, static_cast<char>(header));
        int zeros = 0;
        for (const std::uint8_t b : bytes_) {
            if (zeros >= 2 && b <= 3) {
                out += '\x03';
                zeros = 0;
            }
            out += static_cast<char>(b);
            zeros = b == 0 ? zeros + 1 : 0;
        }
        return out;
    }

  private:
    void Bit(unsigned b) {
        if (used_ == 0) bytes_.push_back(0);
        bytes_.back() |= static_cast<std::uint8_t>(b << (7 - used_));
        used_ = (used_ + 1) % 8;
    }
    std::vector<std::uint8_t> bytes_;
    int used_ = 0;
};

// Baseline profile, frame numbers of 4 bits, picture order type 2, mbs x mbs macroblocks.
inline std::string SpsOf(std::uint32_t widthMbs, std::uint32_t heightMbs) {
    NalWriter w;
    w.Bits(66, 8);    // profile_idc
    w.Bits(0xC0, 8);  // constraint flags
    w.Bits(51, 8);    // level_idc
    w.Ue(0);          // seq_parameter_set_id
    w.Ue(0);          // log2_max_frame_num_minus4
    w.Ue(2);          // pic_order_cnt_type
    w.Ue(1);          // max_num_ref_frames
    w.Bits(0, 1);     // gaps_in_frame_num_value_allowed_flag
    w.Ue(widthMbs - 1);
    w.Ue(heightMbs - 1);
    w.Bits(1, 1);  // frame_mbs_only_flag
    w.Bits(1, 1);  // direct_8x8_inference_flag
    w.Bits(0, 1);  // frame_cropping_flag
    w.Bits(0, 1);  // vui_parameters_present_flag
    return w.Finish(0x67);
}

inline std::string Pps() {
    NalWriter w;
    w.Ue(0);       // pic_parameter_set_id
    w.Ue(0);       // seq_parameter_set_id
    w.Bits(0, 2);  // entropy_coding_mode_flag, bottom_field_pic_order_in_frame_present_flag
    w.Ue(0);       // num_slice_groups_minus1
    w.Ue(0);       // num_ref_idx_l0_default_active_minus1
    w.Ue(0);       // num_ref_idx_l1_default_active_minus1
    w.Bits(0, 3);  // weighted_pred_flag, weighted_bipred_idc
    w.Ue(0);       // pic_init_qp_minus26 (se 0)
    w.Ue(0);       // pic_init_qs_minus26
    w.Ue(0);       // chroma_qp_index_offset
    w.Bits(1, 1);  // deblocking_filter_control_present_flag
    w.Bits(0, 2);  // constrained_intra_pred_flag, redundant_pic_cnt_present_flag
    return w.Finish(0x68);
}

// An IDR slice header and random slice data.
inline std::string IdrSlice(std::mt19937& random, std::size_t dataBytes) {
    NalWriter w;
    w.Ue(0);       // first_mb_in_slice
    w.Ue(7);       // slice_type: I, all of the picture
    w.Ue(0);       // pic_parameter_set_id
    w.Bits(0, 4);  // frame_num
    w.Ue(0);       // idr_pic_id
    w.Bits(0, 2);  // no_output_of_prior_pics_flag, long_term_reference_flag
    w.Ue(0);       // slice_qp_delta
    w.Ue(1);       // disable_deblocking_filter_idc
    for (std::size_t i = 0; i < dataBytes; ++i) w.Bits(random() & 0xFF, 8);
    return w.Finish(0x65);
}

inline std::string Base64(const std::string& in) {
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < in.size(); i += 3) {
        std::uint32_t v = static_cast<std::uint8_t>(in[i]) << 16;
        if (i + 1 < in.size()) v |= static_cast<std::uint8_t>(in[i + 1]) << 8;
        if (i + 2 < in.size()) v |= static_cast<std::uint8_t>(in[i + 2]);
        out += k[(v >> 18) & 63];
        out += k[(v >> 12) & 63];
        out += i + 1 < in.size() ? k[(v >> 6) & 63] : '=';
        out += i + 2 < in.size() ? k[v & 63] : '=';
    }
    return out;
}

class HostileRtspHost {
  public:
    explicit HostileRtspHost(std::vector<std::vector<std::string>> units)
        : mode_(Hostility::kReplay), units_(std::move(units)) {
        thread_ = std::thread([this] { Serve(); });
    }
    explicit HostileRtspHost(Hostility mode, int spsSize = 16384) : mode_(mode) {
        if (mode == Hostility::kHugeSps)
            sps_ = SpsOf(static_cast<std::uint32_t>(spsSize / 16),
                         static_cast<std::uint32_t>(spsSize / 16));
        thread_ = std::thread([this] { Serve(); });
    }
    ~HostileRtspHost() {
        stop_ = true;
        thread_.join();
    }
    int port() const { return listener_.port(); }
    bool played() const { return played_; }
    std::int64_t bytesSent() const { return sent_; }

  private:
    void Serve() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!stop_ && std::chrono::steady_clock::now() < until) {
            pollfd p{listener_.fd(), POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const int client = accept(listener_.fd(), nullptr, nullptr);
            if (client < 0) continue;
            Talk(client, until);
            close(client);
        }
    }

    void Talk(int client, std::chrono::steady_clock::time_point until) {
        std::string in;
        while (!stop_ && !played_ && std::chrono::steady_clock::now() < until) {
            pollfd p{client, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char buf[2048];
            const ssize_t n = recv(client, buf, sizeof buf, 0);
            if (n <= 0) return;
            in.append(buf, static_cast<std::size_t>(n));
            for (std::size_t end; (end = in.find("\r\n\r\n")) != std::string::npos;) {
                const std::string request = in.substr(0, end);
                in.erase(0, end + 4);
                if (!Send(client, Answer(request))) return;
                if (request.rfind("PLAY", 0) == 0) played_ = true;
            }
        }
        std::mt19937 random(7);
        std::uint16_t seq = 0;
        std::uint32_t timestamp = 0;
        bool first = true;
        std::size_t frame = 0;
        std::string block(60000, '\0');
        for (char& c : block) c = static_cast<char>(random() & 0xFF);
        while (!stop_ && played_ && std::chrono::steady_clock::now() < until) {
            bool ok = true;
            switch (mode_) {
                case Hostility::kReplay: {
                    const std::vector<std::string>& unit = units_[frame++ % units_.size()];
                    for (std::size_t i = 0; ok && i < unit.size(); ++i)
                        ok = Nal(client, seq, timestamp, unit[i], i + 1 == unit.size());
                    break;
                }
                case Hostility::kGarbage:
                    ok = Rtp(client, seq, timestamp, IdrSlice(random, 2000), true);
                    break;
                case Hostility::kHugeSps:
                    ok = Rtp(client, seq, timestamp, sps_, false) &&
                         Rtp(client, seq, timestamp, Pps(), false) &&
                         Rtp(client, seq, timestamp, IdrSlice(random, 2000), true);
                    break;
                case Hostility::kTrickle:
                    ok = Send(client, first ? std::string("$\0\xff\xff", 4) : std::string("x"));
                    std::this_thread::sleep_for(std::chrono::milliseconds(60));
                    break;
                case Hostility::kFlood: {
                    // FU-A: indicator (NRI 3, type 28), header (start once, type 5), data.
                    std::string fragment("\x7c", 1);
                    fragment += first ? '\x85' : '\x05';
                    fragment += block;
                    ok = Rtp(client, seq, 0, fragment, false);
                    std::this_thread::sleep_for(std::chrono::microseconds(300));
                    break;
                }
            }
            first = false;
            if (!ok) return;
            if (mode_ == Hostility::kGarbage || mode_ == Hostility::kHugeSps ||
                mode_ == Hostility::kReplay) {
                timestamp += 3600;
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
            }
        }
    }

    // One NAL unit: in a packet of its own, or in FU-A fragments when it is too large for one.
    bool Nal(int client, std::uint16_t& seq, std::uint32_t timestamp, const std::string& nal,
             bool last) {
        constexpr std::size_t kMax = 60000;
        if (nal.size() <= kMax) return Rtp(client, seq, timestamp, nal, last);
        const char indicator = static_cast<char>((nal[0] & 0xE0) | 28);
        for (std::size_t at = 1; at < nal.size(); at += kMax) {
            const bool start = at == 1, end = at + kMax >= nal.size();
            std::string fragment(1, indicator);
            fragment += static_cast<char>((start ? 0x80 : 0) | (end ? 0x40 : 0) | (nal[0] & 0x1F));
            fragment += nal.substr(at, kMax);
            if (!Rtp(client, seq, timestamp, fragment, last && end)) return false;
        }
        return true;
    }

    bool Rtp(int client, std::uint16_t& seq, std::uint32_t timestamp, const std::string& payload,
             bool marker) {
        std::string packet = "$";
        packet += '\0';
        const std::size_t length = 12 + payload.size();
        packet += static_cast<char>(length >> 8);
        packet += static_cast<char>(length & 0xFF);
        packet += '\x80';
        packet += static_cast<char>((marker ? 0x80 : 0) | 96);
        packet += static_cast<char>(seq >> 8);
        packet += static_cast<char>(seq & 0xFF);
        ++seq;
        for (int shift = 24; shift >= 0; shift -= 8)
            packet += static_cast<char>((timestamp >> shift) & 0xFF);
        packet += std::string("\x12\x34\x56\x78", 4);
        return Send(client, packet + payload);
    }

    bool Send(int client, const std::string& data) {
        std::size_t done = 0;
        while (done < data.size() && !stop_) {
            pollfd p{client, POLLOUT, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = send(client, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        sent_ += static_cast<std::int64_t>(done);
        return done == data.size();
    }

    std::string Answer(const std::string& request) const {
        std::string cseq = "0";
        if (const std::size_t at = request.find("CSeq:"); at != std::string::npos)
            cseq = request.substr(at + 5, request.find("\r\n", at) - at - 5);
        std::string head = "CSeq:" + cseq + "\r\n";
        if (request.rfind("DESCRIBE", 0) == 0) {
            std::string fmtp = "a=fmtp:96 packetization-mode=1";
            if (!sps_.empty())
                fmtp += ";sprop-parameter-sets=" + Base64(sps_) + "," + Base64(Pps());
            const std::string sdp =
                "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=hostile\r\nt=0 0\r\n"
                "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n" +
                fmtp + "\r\na=control:track1\r\n";
            return "RTSP/1.0 200 OK\r\n" + head +
                   "Content-Type: application/sdp\r\nContent-Length: " +
                   std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
        }
        if (request.rfind("SETUP", 0) == 0)
            head += "Session: 1234\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n";
        return "RTSP/1.0 200 OK\r\n" + head + "Public: OPTIONS, DESCRIBE, SETUP, PLAY\r\n\r\n";
    }

    Hostility mode_;
    std::vector<std::vector<std::string>> units_;
    std::string sps_;
    LoopbackListener listener_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> played_{false};
    std::atomic<std::int64_t> sent_{0};
    std::thread thread_;
};

}  // namespace tavrin::test

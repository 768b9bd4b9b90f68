#pragma once
// The tests' one launcher of tavrin-hostsim: a child process with its listeners on one
// address (port 0: an ephemeral one the host picks itself, read back from its ready file),
// waited for through that ready file, stopped with SIGTERM and reaped. It never outlives the
// test (PR_SET_PDEATHSIG). Plain C++, no Qt.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tavrin::test {

struct HostsimRun {
    std::string binary;
    std::string address = "127.0.0.1";  // HTTP, UDP (bound there too) and RTSP
    int httpPort = 0;                   // 0: ephemeral
    int udpPort = 0;                    // 0: ephemeral
    int rtspPort = -1;                  // 0: ephemeral, -1: the host's default
    bool rtsp = true;                   // false: --no-rtsp
    std::string logFile;                // empty: no log
    std::string readyFile;              // required: how the launcher knows the host is up
    std::string outputFile;             // its stdout and stderr; empty: the test's own
    std::vector<std::string> extra;     // more arguments, after the ones above
    int readyTimeoutMs = 30000;         // a first GStreamer start builds its plugin registry
};

class HostsimProcess {
  public:
    HostsimProcess() = default;
    ~HostsimProcess() { stop(); }
    HostsimProcess(const HostsimProcess&) = delete;
    HostsimProcess& operator=(const HostsimProcess&) = delete;

    // Starts the host (stopping an earlier one) and waits until its ready file is there.
    // False when it ended first (a bad command line, a port taken) or was not ready in time.
    bool start(const HostsimRun& run) {
        stop();
        std::remove(run.readyFile.c_str());
        std::vector<std::string> args{run.binary,
                                      "--address",
                                      run.address,
                                      "--udp-bind",
                                      run.address,
                                      "--http-port",
                                      std::to_string(run.httpPort),
                                      "--udp-port",
                                      std::to_string(run.udpPort),
                                      "--ready-file",
                                      run.readyFile};
        if (!run.rtsp) {
            args.emplace_back("--no-rtsp");
        } else if (run.rtspPort >= 0) {
            args.emplace_back("--rtsp-port");
            args.push_back(std::to_string(run.rtspPort));
        }
        if (!run.logFile.empty()) {
            args.emplace_back("--log");
            args.push_back(run.logFile);
        }
        args.insert(args.end(), run.extra.begin(), run.extra.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(127);
            if (!run.outputFile.empty()) {
                const int out = open(run.outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
                if (out >= 0) {
                    dup2(out, 1);
                    dup2(out, 2);
                }
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
        for (int waited = 0; waited < run.readyTimeoutMs; waited += 20) {
            if (readPorts(run.readyFile)) return true;
            if (!running()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // SIGTERM (SIGKILL after 5 s), then reaped. The wait status; -1 when no host ran.
    int stop() {
        if (pid_ <= 0) return -1;
        kill(pid_, SIGCONT);  // a test may have stopped it
        kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 500; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

    bool running() {
        if (pid_ <= 0) return false;
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
        return pid_ > 0;
    }
    void signal(int sig) const {
        if (pid_ > 0) kill(pid_, sig);
    }
    pid_t pid() const { return pid_; }
    // The ports the host listens on, from its ready file; 0 for one it does not serve.
    int httpPort() const { return httpPort_; }
    int udpPort() const { return udpPort_; }
    int rtspPort() const { return rtspPort_; }

  private:
    bool readPorts(const std::string& readyFile) {
        std::ifstream ready(readyFile);  // written whole, then renamed into place
        if (!ready) return false;
        httpPort_ = udpPort_ = rtspPort_ = 0;
        for (std::string line; std::getline(ready, line);) {
            std::istringstream fields(line);
            std::string word, address;
            int port = 0;
            if (!(fields >> word >> address >> port)) continue;
            if (word == "http") httpPort_ = port;
            if (word == "udp") udpPort_ = port;
            if (word == "rtsp") rtspPort_ = port;
        }
        return true;
    }

    pid_t pid_ = -1;
    int httpPort_ = 0;
    int udpPort_ = 0;
    int rtspPort_ = 0;
};

}  // namespace tavrin::test

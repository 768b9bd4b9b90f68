#pragma once
// A progress bar on standard error for work that takes more than a second, drawn only when
// standard error is a terminal, and wiped when the work is done.

#include <chrono>
#include <cstddef>
#include <string>

namespace tavrin::ctl {

class Progress {
  public:
    explicit Progress(const char* what);
    ~Progress();  // wipes the bar
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // share from 0 to 1, detail after the bar.
    void Show(double share, const std::string& detail);
    // "done/count" after the bar.
    void Count(std::size_t done, std::size_t count);
    void Clear();

  private:
    const char* what_;
    bool enabled_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The detail of a scan probing addresses one by one: "3/256 addresses, 2 found".
std::string ProbedText(std::size_t probed, std::size_t count, std::size_t found);

}  // namespace tavrin::ctl

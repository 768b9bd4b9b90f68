#include "ctl/process_metrics.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tavrin::ctl {
namespace {

std::string Read(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void Family(std::string& page, const char* name, const char* type, const char* help, double value) {
    char number[40];
    std::snprintf(number, sizeof number, "%.17g", value);
    page.append("# HELP ").append(name).append(" ").append(help).append("\n");
    page.append("# TYPE ").append(name).append(" ").append(type).append("\n");
    page.append(name).append(" ").append(number).append("\n");
}

double Number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

}  // namespace

std::string ProcessMetrics() {
    std::string page;
    const std::string stat = Read("/proc/self/stat");
    // The command name (field 2) may hold spaces and parentheses: fields count from its end.
    const std::size_t close = stat.rfind(')');
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    if (close != std::string::npos && ticks > 0) {
        std::istringstream rest(stat.substr(close + 2));
        std::vector<std::string> f;  // f[0] is field 3 (state)
        for (std::string word; rest >> word;) f.push_back(word);
        if (f.size() > 21) {
            const double utime = Number(f[11]), stime = Number(f[12]);
            const double start = Number(f[19]);
            const double vsize = Number(f[20]), rss = Number(f[21]);
            Family(page, "process_cpu_seconds_total", "counter",
                   "Total user and system CPU time spent in seconds.", (utime + stime) / ticks);
            Family(page, "process_virtual_memory_bytes", "gauge", "Virtual memory size in bytes.",
                   vsize);
            Family(page, "process_resident_memory_bytes", "gauge", "Resident memory size in bytes.",
                   rss * static_cast<double>(::sysconf(_SC_PAGESIZE)));
            const std::string boot = Read("/proc/stat");
            const std::size_t at = boot.find("\nbtime ");
            if (at != std::string::npos)
                Family(page, "process_start_time_seconds", "gauge",
                       "Start time of the process since unix epoch in seconds.",
                       Number(boot.substr(at + 7)) + start / ticks);
        }
    }
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        double open = -1;  // the directory's own descriptor is not counted
        while (const dirent* entry = ::readdir(fds))
            if (entry->d_name[0] != '.') ++open;
        ::closedir(fds);
        Family(page, "process_open_fds", "gauge", "Number of open file descriptors.", open);
    }
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
        Family(page, "process_max_fds", "gauge", "Maximum number of open file descriptors.",
               static_cast<double>(files.rlim_cur));
    return page;
}

}  // namespace tavrin::ctl

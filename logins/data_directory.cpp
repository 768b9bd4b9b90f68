#include "logins/data_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tavrin::logins {

std::string DataDirectory() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && xdg[0] == '/') {
        return std::string(xdg) + "/tavrin";
    }
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "") + "/.local/share/tavrin";
}

LoginStore ChooseLoginStore(const std::string& dataDirectory) {
    const std::string here = "./nothing.db";
    const std::string data = dataDirectory + "/nothing.db";
    struct stat hereStat {};
    struct stat dataStat {};
    const bool hereExists = ::stat(here.c_str(), &hereStat) == 0 && S_ISREG(hereStat.st_mode);
    const bool dataExists = ::stat(data.c_str(), &dataStat) == 0 && S_ISREG(dataStat.st_mode);
    if (!hereExists) return {data, {}};
    const bool same = dataExists && hereStat.st_dev == dataStat.st_dev &&
                      hereStat.st_ino == dataStat.st_ino;  // started in the data directory
    return {here, dataExists && !same ? data : std::string()};
}

std::string LoginStoreNote(const LoginStore& store, const std::string& how) {
    if (store.other.empty()) return {};
    return "logins from " + store.path + "; " + store.other + " also exists, not read (" + how +
           " reads it)";
}

std::optional<std::string> EnterDataDirectory() {
    const std::string dir = DataDirectory();
    for (std::size_t slash = dir.find('/', 1); slash != std::string::npos;
         slash = dir.find('/', slash + 1)) {
        ::mkdir(dir.substr(0, slash).c_str(), 0700);
    }
    if ((::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) || ::chdir(dir.c_str()) != 0) {
        std::fprintf(stderr, "data directory %s cannot be used: %s\n", dir.c_str(),
                     std::strerror(errno));
        return std::nullopt;
    }
    return dir;
}

}  // namespace tavrin::logins

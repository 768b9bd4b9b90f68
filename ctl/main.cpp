// tavrinctl: every recording host of a campus from one terminal, and into Prometheus.

#include <curl/curl.h>

#include <clocale>

#include "ctl/ctl_app.h"
#include "protocol/core_dumps.h"

int main(int argc, char** argv) {
    tavrin::KeepSecretsOutOfCoreDumps();  // first: no password read yet
    std::setlocale(LC_ALL, "");
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const int status = tavrin::ctl::RunCtl(argc, argv);
    curl_global_cleanup();
    return status;
}

#include "cli/program_start.h"

#include <curl/curl.h>

#include <clocale>
#include <csignal>

#include "protocol/core_dumps.h"

namespace tavrin::cli {

ProgramStart::ProgramStart(unsigned steps) {
    if ((steps & kCoreDumpsOff) != 0) KeepSecretsOutOfCoreDumps();
    if ((steps & kLocale) != 0) std::setlocale(LC_ALL, "");
    if ((steps & kIgnoreBrokenPipes) != 0) std::signal(SIGPIPE, SIG_IGN);
    if ((steps & kCurl) != 0) curl_ = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
}

ProgramStart::~ProgramStart() {
    if (curl_) curl_global_cleanup();
}

}  // namespace tavrin::cli

#pragma once
// Pieces of the dialog tests beside the shared fixtures: answers for a stand-in host with odd
// values, and a main window whose dialogs reach the test's hosts.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QTest>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "console/main_window.h"
#include "tests/support/box_recorder.h"
#include "tests/support/host_fixture.h"
#include "tests/support/loopback_http_server.h"

namespace tavrin::test {

// A script that answers "/vb.htm?paratest=NAME" with "OK NAME=VALUE\r\n" for values the
// simulated host will not hold (host names, short or empty values, leading zeros); every other
// request gets "NG".
inline HttpScript ParatestAnswers(std::map<std::string, std::string> values) {
    HttpScript script;
    script.answer = [values = std::move(values)](const std::string& request) {
        std::string body = "NG\r\n";
        const std::string prefix = "GET /vb.htm?paratest=";
        if (request.rfind(prefix, 0) == 0) {
            const std::string name =
                request.substr(prefix.size(), request.find(' ', prefix.size()) - prefix.size());
            if (auto v = values.find(name); v != values.end())
                body = "OK " + name + "=" + v->second + "\r\n";
        }
        return HttpResponse(body);
    };
    return script;
}

// The console's main window on a host address, in normal mode, as the program makes it
// (poller included; in a window without video the preview has nothing to draw into).
inline std::unique_ptr<console::CplayerGUIDlg> MainWindowFor(const QString& address) {
    console::HostLogin login{address.toStdString(), "admin", "123456", 0};
    console::ConsoleSeams seams;
    seams.httpPort = TestHttpPort();
    return std::make_unique<console::CplayerGUIDlg>(std::optional<console::HostLogin>(login),
                                                    seams);
}

}  // namespace tavrin::test

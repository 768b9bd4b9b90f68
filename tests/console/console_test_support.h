#pragma once
// The console's Qt tests' main, beside the shared fixtures.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QApplication>
#include <QCoreApplication>
#include <QTest>

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/box_recorder.h"
#include "tests/support/host_fixture.h"
#include "tests/support/loopback_http_server.h"

namespace tavrin::test {}  // namespace tavrin::test

// QTEST_MAIN with the dialog-unit metrics of 96 dpi.
#define CONSOLE_TEST_MAIN(TestObject)            \
    int main(int argc, char** argv) {            \
        QApplication app(argc, argv);            \
        app.setAttribute(Qt::AA_Use96Dpi, true); \
        TestObject tc;                           \
        QTEST_SET_MAIN_SOURCE_PATH               \
        return QTest::qExec(&tc, argc, argv);    \
    }

// What QApplication is given: the program name and a platform, never the program's own
// arguments; xcb on a Wayland session unless a platform was chosen.
#include "ui/qt_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/scratch.h"

using tavrin::test::ScopedEnv;
using tavrin::ui::QtArguments;
using Strings = std::vector<std::string>;

namespace {

// Runs a table of command lines through QtArguments, one row at a time, each with its own values
// for the two environment variables. A row names both sides of the split: the options that Qt's
// argv must hold after the program name, and the arguments left for the program itself. Both
// variables are set before the object is built, so no row inherits the choice of the row before
// it.
struct Case {
    const char* what;
    Strings command;  // with the program name
    const char* wayland;
    const char* platform;  // QT_QPA_PLATFORM
    Strings qt;            // options Qt gets
    Strings own;
};

TEST(QtArguments, OnlyTheProgramNameAndThePlatformReachQt) {
    // Contains a word that Qt would take as an option of its own, so a row fails if the program's
    // arguments leak into Qt's argv.
    const Strings console{"TavrinPlayer", "10.0.0.2", "-platformpluginpath", "-", "0"};
    const Strings xcb{"-platform", "xcb"};
    const ScopedEnv wayland("WAYLAND_DISPLAY", nullptr), platform("QT_QPA_PLATFORM", nullptr);
    for (const Case& c : {
             Case{"X11 session",
                  console,
                  nullptr,
                  nullptr,
                  {},
                  Strings(console.begin() + 1, console.end())},
             Case{"Wayland, nothing chosen", console, "wayland-0", nullptr, xcb,
                  Strings(console.begin() + 1, console.end())},
             Case{"Wayland, empty choice", console, "wayland-0", "", xcb,
                  Strings(console.begin() + 1, console.end())},
             Case{"Wayland, QT_QPA_PLATFORM chosen",
                  console,
                  "wayland-0",
                  "wayland",
                  {},
                  Strings(console.begin() + 1, console.end())},
             Case{"Wayland, -platform chosen",
                  {"TavrinSearcher", "-platform", "wayland", "--data-dir"},
                  "wayland-0",
                  nullptr,
                  {"-platform", "wayland"},
                  {"--data-dir"}},
             Case{"Qt's options as the program's",
                  {"TavrinPlayer", "10.0.0.2", "-stylesheet", "-platform", "offscreen", "-style",
                   "x"},
                  nullptr,
                  nullptr,
                  {},
                  {"10.0.0.2", "-stylesheet", "-platform", "offscreen", "-style", "x"}},
             Case{"-platform without a name",
                  {"TavrinSearcher", "-platform"},
                  nullptr,
                  nullptr,
                  {},
                  {"-platform"}},
             Case{"program name only", {"TavrinSearcher"}, "wayland-0", nullptr, xcb, {}},
         }) {
        SCOPED_TRACE(c.what);
        wayland.Set(c.wayland);
        platform.Set(c.platform);
        std::vector<char*> argv;
        // argv needs writable characters and the table is const. The pointers lead into these
        // strings, so the copy has to stay alive and unresized while argv is in use.
        Strings copy = c.command;
        for (std::string& a : copy) argv.push_back(a.data());
        // The closing null is not counted in the argc passed below, the same layout that main
        // receives.
        argv.push_back(nullptr);
        QtArguments qt(static_cast<int>(copy.size()), argv.data());
        EXPECT_EQ(qt.qtOptions(), c.qt);
        // Fatal on a mismatch, because the loop below indexes the expected options by argc: with
        // "-platform xcb" argc is 3 and i - 1 reaches 1.
        ASSERT_EQ(qt.argc(), static_cast<int>(c.qt.size()) + 1);
        EXPECT_EQ(std::string(qt.argv()[0]), c.command[0]);
        for (int i = 1; i < qt.argc(); ++i) EXPECT_EQ(std::string(qt.argv()[i]), c.qt[i - 1]);
        EXPECT_EQ(qt.argv()[qt.argc()], nullptr);
        EXPECT_EQ(qt.takeProgramArguments(), c.own);
    }
}

}  // namespace

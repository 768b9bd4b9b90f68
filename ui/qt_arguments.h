#pragma once
// What a program gives QApplication: its name and the platform, never its own arguments.
// Qt takes options such as -platformpluginpath or -stylesheet from anywhere in the command
// line, so a user name passed to the console would otherwise change how Qt starts.
//
// A platform is chosen with QT_QPA_PLATFORM or with "-platform NAME" as the first two
// arguments (the programs' own arguments never start with that pair). Without a choice on a
// Wayland session (WAYLAND_DISPLAY set) the platform is xcb, XWayland: libvlc draws the
// preview into an X11 window, and the searcher follows for one look.

#include <string>
#include <utility>
#include <vector>

namespace tavrin::ui {

class QtArguments {
  public:
    QtArguments(int argc, char** argv);
    QtArguments(const QtArguments&) = delete;
    QtArguments& operator=(const QtArguments&) = delete;

    // For QApplication: argc() and argv() stay valid while this object lives.
    int& argc() { return argc_; }
    char** argv() { return pointers_.data(); }
    // The program's own arguments (after the program name and a chosen platform), moved
    // out: this object keeps no copy of a password given on the command line.
    std::vector<std::string> takeProgramArguments() { return std::move(own_); }
    // What Qt gets after the program name: empty, or "-platform" and a name.
    std::vector<std::string> qtOptions() const;

  private:
    std::vector<std::string> qt_;  // program name, then Qt's options
    std::vector<char*> pointers_;
    std::vector<std::string> own_;
    int argc_ = 0;
};

}  // namespace tavrin::ui

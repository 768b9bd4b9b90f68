#pragma once
// CplayerGUIApp: the console's start-up from its command line to the end of the main window.

#include "console/command_line.h"

namespace tavrin::console {

// The application: from the command line to the end of the main window.
class CplayerGUIApp {
  public:
    CplayerGUIApp(int& argc, char** argv) : argc_(argc), argv_(argv) {}
    // Message title, then the main window run modally; returns the process's exit code
    // when the window has closed.
    int InitInstance();

  private:
    int& argc_;
    char** argv_;
};

}  // namespace tavrin::console

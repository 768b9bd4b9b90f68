#pragma once
// The searcher's application object: brings up the main window, runs it modally, and ends
// the program when it closes. It owns the login workers, which may outlive their dialogs.

#include "login/login_workers.h"

namespace tavrin::searcher {

class CGuiCtrlPointApp {
  public:
    // Needs the QApplication to exist. Returns false, as the program then ends.
    bool InitInstance();
    // The program's end, while the QApplication still exists: stops and joins the login
    // workers (before curl_global_cleanup).
    int ExitInstance();

    login::LoginWorkers& loginWorkers() { return loginWorkers_; }

  private:
    login::LoginWorkers loginWorkers_;
};

// The one application object of the process.
CGuiCtrlPointApp& TheApp();

}  // namespace tavrin::searcher

#pragma once
// The searcher's application object: brings up the main window, runs it modally, and ends
// the program when it closes.

namespace tavrin::searcher {

class CGuiCtrlPointApp {
  public:
    // Needs the QApplication to exist. Returns false, as the program then ends.
    bool InitInstance();
};

// The one application object of the process.
CGuiCtrlPointApp& TheApp();

}  // namespace tavrin::searcher

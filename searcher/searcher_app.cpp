#include "searcher/searcher_app.h"

#include <QCoreApplication>

#include "searcher/main_window.h"
#include "searcher/searcher_resources.h"
#include "ui/message_box.h"

namespace tavrin::searcher {

namespace {
CGuiCtrlPointApp theApp;
}

CGuiCtrlPointApp& TheApp() { return theApp; }

bool CGuiCtrlPointApp::InitInstance() {
    // The settings key the application wizard names; nothing is read or written under it.
    QCoreApplication::setOrganizationName(QStringLiteral("应用程序向导生成的本地应用程序"));
    ui::SetMessageTitle(LoadSearcherString(AFX_IDS_APP_TITLE));
    {
        CGuiCtrlPointDlg dlg;
        dlg.OnInitDialog();
        dlg.exec();  // the modal result is not looked at
    }                // the list threads are joined with the window
    return false;
}

int CGuiCtrlPointApp::ExitInstance() {
    loginWorkers_.StopAll();
    return 0;
}

}  // namespace tavrin::searcher

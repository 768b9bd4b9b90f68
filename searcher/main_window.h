#pragma once
// The searcher's main window (dialog 102): the host list view, the five buttons, and the
// window-side state the other searcher parts read. OnInitDialog brings it up; the three list
// threads run from there until the window closes, when they are stopped and joined.

#include <QDialog>
#include <QIcon>
#include <atomic>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "hostlist/host_loops.h"

class QMenu;
class QTreeWidget;

namespace tavrin::searcher {

using hostlist::LoopPeriods;

inline constexpr int IDD_GUICTRLPOINT_DIALOG = 102;
// Control ids of dialog 102.
enum MainWindowControlId : int {
    IDC_LIST_DEVICES = 1026,
    IDC_BTN_SEARCH = 1027,
    IDC_BTN_CLEAR = 1028,
    IDC_BTN_AUTOREFRESH = 1029,
    IDC_BTN_CONFIG_IE = 1030,
    IDC_BTN_MANUAL_LOGIN = 1031,
};
// The About item of the window menu.
inline constexpr int IDM_ABOUTBOX = 0x10;

class CGuiCtrlPointDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CGuiCtrlPointDlg(LoopPeriods periods = {}, QWidget* parent = nullptr);
    ~CGuiCtrlPointDlg() override;

    // The window's initialisation: columns, start-up directory, VLC directory, the three
    // threads, the credential store. false when the current directory cannot be read (the
    // window stays usable, without threads or database).
    bool OnInitDialog();

    // The credential database's full path, in the code page's bytes; empty until the
    // initialisation has read the start-up directory.
    const std::string& databasePath() const { return databasePath_; }
    int autoRefresh() const { return autoRefresh_.load(); }
    QTreeWidget* listView() const { return listView_; }
    // The window menu (Qt on X11 has no system menu to extend): the window's context menu.
    QMenu* systemMenu() const { return systemMenu_; }
    bool threadsRunning() const { return !threads_.empty(); }

    // UI thread: deletes every row, then one row per listed host.
    void ShowDeviceList();
    void OnBnClickedSearch();
    void OnBnClickedClear();
    void OnBnClickedAutoRefresh();
    void OnBnClickedConfigIE();
    void OnBnClickedManualLogin();
    void OnDblclkList();
    void OnSysCommand(int id);
    // Stops and joins the list threads; closing the window does it.
    void StopThreads();

  protected:
    // Opens the About dialog modally (a seam for tests).
    virtual void OpenAboutDialog();
    // UI thread, from the discovery loop whenever whether its probe can go out changes: at
    // the start of each outage one box says there is no network interface (none while one is
    // still open); discovery keeps probing meanwhile. A seam for tests.
    virtual void OnInterfacesChanged(bool usable);
    void done(int result) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Each button's handler (ui::OnClicked).
    void connectCommands();
    void OpenLoginDialog(const std::string& hostAddress);
    std::string SelectedAddress() const;
    void StartThreads();

    LoopPeriods periods_;
    QIcon icon_;
    QTreeWidget* listView_ = nullptr;
    QMenu* systemMenu_ = nullptr;
    std::string databasePath_;
    std::atomic<int> autoRefresh_{0};
    int autoRefreshPresses_ = 0;
    bool interfaceBoxOpen_ = false;
    std::vector<std::jthread> threads_;
};

}  // namespace tavrin::searcher

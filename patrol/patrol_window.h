#pragma once
// The wall (window title "Tavrin巡课"): equal tiles filling the window, one page of hosts at a
// time. Pages switch by hand (PageUp/PageDown, arrows) or every --rotate seconds; before a
// rotation the next page's streams start so their pictures are there when it shows. Without
// addresses the hosts come from the host list's discovery loop and are sorted in as they
// answer; while no network interface can carry the probe, the wall says so (where the tiles
// would be, and in the status line) and goes on probing. A double-click on a tile (or Enter)
// opens the host's console.
//
// Threads: the UI thread, the discovery loop (owned here, stopped and joined first thing in
// the destructor), one recording poller per started tile (owned by the tile), libvlc's.

#include <QWidget>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "hostlist/host_list.h"
#include "login/login_workers.h"
#include "logins/login_book.h"
#include "patrol/host_roster.h"
#include "patrol/patrol_options.h"
#include "patrol/tile_view.h"
#include "preview/preview_log.h"
#include "preview/vlc_handle.h"
#include "ui/ui_thread.h"

class QLabel;
class QTimer;

namespace tavrin::patrol {

inline constexpr const char* kWindowTitle = "Tavrin巡课";
// How long before a rotation the next page's streams start: a key frame a second and about
// 0.5 s to the first picture.
inline constexpr int kPrefetchLeadMs = 2500;

class PatrolWindow : public QWidget {
    Q_OBJECT
  public:
    // logins: for the tiles' recording state and the console; databasePath: the searcher's
    // store, read again for a console and used by the login dialog; loginWorkers: the login
    // dialogs' workers, which outlive the window.
    PatrolWindow(const PatrolOptions& options, logins::LoginBook logins, std::string databasePath,
                 login::LoginWorkers& loginWorkers, libvlc_instance_t* vlc);
    ~PatrolWindow() override;

    int page() const { return page_; }
    int pageCount() const;
    GridSize grid() const;
    // The tiles of the page shown, in order.
    std::vector<TileView*> shownTiles() const;
    TileView* tileFor(const std::string& address) const;

    void showPage(int page);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void mergeDiscovered();
    QString emptyText() const;
    void relayout();
    void updateActive();
    void rotate();
    void armRotation();
    void openConsole(const QString& address);
    TileView* ensureTile(const std::string& address);

    PatrolOptions options_;
    logins::LoginBook logins_;
    std::string databasePath_;
    login::LoginWorkers& loginWorkers_;
    TileSettings settings_;
    HostRoster roster_;
    std::map<std::string, TileView*> tiles_;  // children of the wall
    int page_ = 0;
    bool prefetching_ = false;
    QWidget* wall_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* empty_ = nullptr;
    QTimer* rotateTimer_ = nullptr;
    QTimer* prefetchTimer_ = nullptr;
    QTimer* discoveredTimer_ = nullptr;
    std::shared_ptr<ui::WindowLink> link_ = std::make_shared<ui::WindowLink>();
    std::unique_ptr<preview::PreviewLog> vlcLog_;  // outlives the tiles' players
    hostlist::DeviceList discovered_;
    // Whether the discovery probe can go out: written by the discovery loop, read with the
    // hosts it found; the value the window shows.
    std::atomic<bool> interfacesUsable_{true};
    bool interfacesShownUsable_ = true;
    std::jthread discovery_;  // last: stopped before what it fills goes
};

}  // namespace tavrin::patrol

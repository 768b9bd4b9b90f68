#include "patrol/patrol_window.h"

#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "hostlist/host_loops.h"
#include "login/console_launch.h"
#include "login/login_dialog.h"
#include "patrol/patrol_icon.h"

namespace tavrin::patrol {

namespace {
// New hosts of the discovery loop are looked for this often.
constexpr int kDiscoveredPollMs = 500;
}  // namespace

PatrolWindow::PatrolWindow(const PatrolOptions& options, logins::LoginBook logins,
                           std::string databasePath, login::LoginWorkers& loginWorkers,
                           libvlc_instance_t* vlc)
    : options_(options),
      logins_(std::move(logins)),
      databasePath_(std::move(databasePath)),
      loginWorkers_(loginWorkers),
      roster_(options.addresses) {
    setWindowTitle(QString::fromUtf8(kWindowTitle));
    setWindowIcon(PatrolIcon());
    setObjectName(QStringLiteral("patrol"));
    setStyleSheet(QStringLiteral("QWidget#patrol{background:black;}"));
    settings_.vlc = vlc;
    settings_.keyframes = options_.keyframes;
    // The plugin's errors tell a tile why its stream ended; they name the host's address.
    // VLC_VERBOSE prints libvlc's messages as it says (TAVRIN_PATROL_VLC_LOG: all of them),
    // else nothing is printed.
    if (vlc != nullptr) {
        vlcLog_ = std::make_unique<preview::PreviewLog>(
            vlc,
            std::getenv("TAVRIN_PATROL_VLC_LOG") != nullptr ? 2 : preview::PrintedVlcVerbosity());
        settings_.log = vlcLog_.get();
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    wall_ = new QWidget(this);
    wall_->setObjectName(QStringLiteral("wall"));
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    status_->setStyleSheet(QStringLiteral("background:#101010;color:#c0c0c0;padding:1px 6px;"));
    layout->addWidget(wall_, 1);
    layout->addWidget(status_, 0);
    empty_ = new QLabel(wall_);
    empty_->setObjectName(QStringLiteral("empty"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setStyleSheet(QStringLiteral("color:#d0d0d0;font-size:18px;"));

    rotateTimer_ = new QTimer(this);
    rotateTimer_->setSingleShot(true);
    connect(rotateTimer_, &QTimer::timeout, this, [this] { rotate(); });
    prefetchTimer_ = new QTimer(this);
    prefetchTimer_->setSingleShot(true);
    connect(prefetchTimer_, &QTimer::timeout, this, [this] {
        prefetching_ = true;
        updateActive();
    });
    resize(1280, 720);

    if (roster_.discovering()) {
        discoveredTimer_ = new QTimer(this);
        connect(discoveredTimer_, &QTimer::timeout, this, [this] { mergeDiscovered(); });
        discoveredTimer_->start(kDiscoveredPollMs);
        discovery_ = std::jthread([this](std::stop_token stop) {
            hostlist::DiscoveryLoop(std::move(stop), discovered_, hostlist::LoopPeriods{},
                                    [this](bool usable) { interfacesUsable_ = usable; });
        });
    }
    relayout();
    armRotation();
}

PatrolWindow::~PatrolWindow() {
    discovery_.request_stop();
    if (discovery_.joinable()) discovery_.join();
    link_->Close();
    // Every player goes before the log callback does: no message reaches a gone window.
    for (auto& [address, tile] : tiles_) tile->Stop();
    vlcLog_.reset();
}

int PatrolWindow::pageCount() const { return PageCount(roster_.size(), grid().tiles()); }

GridSize PatrolWindow::grid() const {
    return options_.grid ? *options_.grid : DefaultGrid(roster_.size());
}

std::vector<TileView*> PatrolWindow::shownTiles() const {
    std::vector<TileView*> shown;
    const PageSpan span = PageOf(page_, roster_.size(), grid().tiles());
    for (std::size_t i = span.first; i < span.first + span.count; ++i)
        shown.push_back(tileFor(roster_.addresses()[i]));
    return shown;
}

TileView* PatrolWindow::tileFor(const std::string& address) const {
    const auto it = tiles_.find(address);
    return it == tiles_.end() ? nullptr : it->second;
}

TileView* PatrolWindow::ensureTile(const std::string& address) {
    if (TileView* tile = tileFor(address)) return tile;
    DeviceCredentials login;
    if (const logins::Login* l = logins_.For(address)) login = {l->userName, l->password, address};
    auto* tile = new TileView(address, settings_, std::move(login), wall_);
    tile->hide();
    connect(tile, &TileView::openRequested, this, &PatrolWindow::openConsole);
    tiles_.emplace(address, tile);
    return tile;
}

void PatrolWindow::showPage(int page) {
    page_ = StepPage(page, 0, pageCount());
    prefetching_ = false;
    relayout();
    armRotation();
}

void PatrolWindow::relayout() {
    const GridSize g = grid();
    const int pages = pageCount();
    page_ = StepPage(page_, 0, pages);
    const int w = wall_->width(), h = wall_->height();
    // A page's tiles in their cells; the next page's too, hidden, so that its streams, started
    // before its turn, bring frames of the size they will show at.
    auto place = [&](int page, std::set<TileView*>* placed) {
        const PageSpan span = PageOf(page, roster_.size(), g.tiles());
        for (std::size_t i = 0; i < span.count; ++i) {
            TileView* tile = ensureTile(roster_.addresses()[span.first + i]);
            const int cell = static_cast<int>(i);
            const int column = cell % g.columns, row = cell / g.columns;
            const int x0 = w * column / g.columns, x1 = w * (column + 1) / g.columns;
            const int y0 = h * row / g.rows, y1 = h * (row + 1) / g.rows;
            tile->setGeometry(x0, y0, x1 - x0, y1 - y0);
            if (placed) placed->insert(tile);
        }
    };
    std::set<TileView*> shown;
    if (options_.rotateSeconds > 0 && pages > 1) place(StepPage(page_, 1, pages), nullptr);
    place(page_, &shown);
    for (auto& [address, tile] : tiles_) tile->setVisible(shown.count(tile) != 0);
    // The keys go to a tile of the page shown (Enter opens it, Tab moves on): the first one
    // unless one of them has the focus.
    if (!shown.empty() &&
        std::none_of(shown.begin(), shown.end(), [](TileView* t) { return t->hasFocus(); })) {
        const PageSpan span = PageOf(page_, roster_.size(), g.tiles());
        tileFor(roster_.addresses()[span.first])->setFocus(Qt::OtherFocusReason);
    }
    empty_->setGeometry(0, 0, w, h);
    empty_->setText(emptyText());
    empty_->setVisible(roster_.size() == 0);
    QString status = QString::fromUtf8("第 %1/%2 页  %3 台主机  %4x%5")
                         .arg(page_ + 1)
                         .arg(pages)
                         .arg(roster_.size())
                         .arg(g.columns)
                         .arg(g.rows);
    if (options_.rotateSeconds > 0)
        status += QString::fromUtf8("  轮巡 %1 秒").arg(options_.rotateSeconds);
    if (options_.keyframes) status += QString::fromUtf8("  仅关键帧");
    if (!interfacesShownUsable_) status += QString::fromUtf8("  没有可用的网络接口");
    status_->setText(status);
    updateActive();
}

// The page shown plays; so does the next one shortly before a rotation brings it.
void PatrolWindow::updateActive() {
    if (!isVisible()) return;  // the tiles' sizes are known once the window shows
    const int perPage = grid().tiles();
    std::set<std::string> active;
    auto addPage = [&](int page) {
        const PageSpan span = PageOf(page, roster_.size(), perPage);
        for (std::size_t i = span.first; i < span.first + span.count; ++i)
            active.insert(roster_.addresses()[i]);
    };
    addPage(page_);
    if (prefetching_ && pageCount() > 1) addPage(StepPage(page_, 1, pageCount()));
    for (const std::string& address : active) ensureTile(address)->Start();
    for (auto& [address, tile] : tiles_)
        if (active.count(address) == 0) tile->Stop();
}

void PatrolWindow::armRotation() {
    rotateTimer_->stop();
    prefetchTimer_->stop();
    if (options_.rotateSeconds <= 0 || pageCount() < 2) return;
    const int periodMs = options_.rotateSeconds * 1000;
    rotateTimer_->start(periodMs);
    prefetchTimer_->start(std::max(0, periodMs - kPrefetchLeadMs));
}

void PatrolWindow::rotate() { showPage(StepPage(page_, 1, pageCount())); }

void PatrolWindow::mergeDiscovered() {
    const bool usable = interfacesUsable_;
    const bool merged = roster_.Merge(discovered_.Addresses());
    if (!merged && usable == interfacesShownUsable_) return;
    interfacesShownUsable_ = usable;
    relayout();
    if (merged && !rotateTimer_->isActive()) armRotation();
}

// The wall's placeholder while it has no host. Discovery keeps probing without an interface,
// so the text goes back to searching as soon as one comes up.
QString PatrolWindow::emptyText() const {
    if (!roster_.discovering()) return QString::fromUtf8("没有主机");
    if (!interfacesShownUsable_)
        return QString::fromUtf8("没有可用的网络接口（接上网络后自动搜索）");
    return QString::fromUtf8("正在搜索主机…（未发现主机）");
}

void PatrolWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_PageDown:
        case Qt::Key_Right:
        case Qt::Key_Down:
            showPage(StepPage(page_, 1, pageCount()));
            return;
        case Qt::Key_PageUp:
        case Qt::Key_Left:
        case Qt::Key_Up:
            showPage(StepPage(page_, -1, pageCount()));
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

void PatrolWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    relayout();
}

void PatrolWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

// The remembered login starts the console with the password on its standard input; without
// one the login dialog asks for it.
void PatrolWindow::openConsole(const QString& addressText) {
    const std::string address = addressText.toStdString();
    if (options_.credentialsFile.empty()) {
        logins::LoginBook fresh;  // a login the dialog remembered since the start counts
        fresh.ReadStore(databasePath_);
        logins_ = std::move(fresh);
    }
    if (const logins::Login* login = logins_.For(address)) {
        if (!tavrin::login::StartConsoleLogin(address, login->userName, login->password))
            std::fprintf(stderr, "TavrinPatrol: %s could not be started\n",
                         tavrin::login::kConsoleProgramName);
        return;
    }
    auto* dialog = new login::LoginDlg(address, databasePath_, loginWorkers_, this);
    dialog->show();
}

}  // namespace tavrin::patrol

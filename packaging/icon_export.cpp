// Build step: writes the programs' drawn icons as hicolor PNGs.
//   tavrin-icon-export OUTDIR  ->  OUTDIR/hicolor/NxN/apps/tavrin-{searcher,player,patrol}.png
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <cstdio>
#include <functional>

#include "console/program_icon.h"
#include "searcher/searcher_resources.h"

#ifdef TAVRIN_HAVE_PATROL
#include "patrol/patrol_icon.h"
#endif

namespace {

// Every size the hicolor theme's applications folders list, 16 to 256 pixels.
constexpr int kThemeSizes[] = {16, 24, 32, 48, 64, 128, 256};

bool Export(const std::function<QPixmap(int)>& draw, const QString& name, const QString& out) {
    bool ok = true;
    for (const int size : kThemeSizes) {
        const QPixmap pixmap = draw(size);
        const QString dir = QStringLiteral("%1/hicolor/%2x%2/apps").arg(out).arg(size);
        ok = ok && pixmap.width() == size && QDir().mkpath(dir) &&
             pixmap.save(dir + "/" + name + ".png", "PNG");
    }
    return ok;
}

// The icon's own image of that size (drawn for it, not scaled).
std::function<QPixmap(int)> ImagesOf(const QIcon& icon) {
    return [icon](int size) { return icon.pixmap(QSize(size, size)); };
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tavrin-icon-export OUTDIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    // The player's window icon has the five images of its resource; the theme's other sizes
    // are drawn from the same picture.
    bool ok = Export(ImagesOf(tavrin::searcher::SearcherIcon()), QStringLiteral("tavrin-searcher"),
                     out) &&
              Export(tavrin::console::DrawProgramIcon, QStringLiteral("tavrin-player"), out);
#ifdef TAVRIN_HAVE_PATROL
    ok = ok && Export(ImagesOf(tavrin::patrol::PatrolIcon()), QStringLiteral("tavrin-patrol"), out);
#endif
    return ok ? 0 : 1;
}

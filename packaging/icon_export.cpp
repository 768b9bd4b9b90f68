// Build step: writes the programs' drawn icons as hicolor PNGs.
//   tavrin-icon-export OUTDIR  ->  OUTDIR/hicolor/NxN/apps/tavrin-{searcher,player,patrol}.png
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <cstdio>

#include "console/program_icon.h"
#include "searcher/searcher_resources.h"

#ifdef TAVRIN_HAVE_PATROL
#include "patrol/patrol_icon.h"
#endif

namespace {

bool Export(const QIcon& icon, const QString& name, const QString& out) {
    bool ok = !icon.availableSizes().isEmpty();
    for (const QSize& size : icon.availableSizes()) {
        const QString dir =
            QStringLiteral("%1/hicolor/%2x%3/apps").arg(out).arg(size.width()).arg(size.height());
        ok = ok && QDir().mkpath(dir) && icon.pixmap(size).save(dir + "/" + name + ".png", "PNG");
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tavrin-icon-export OUTDIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    bool ok = Export(tavrin::searcher::SearcherIcon(), QStringLiteral("tavrin-searcher"), out) &&
              Export(tavrin::console::ProgramIcon(), QStringLiteral("tavrin-player"), out);
#ifdef TAVRIN_HAVE_PATROL
    ok = ok && Export(tavrin::patrol::PatrolIcon(), QStringLiteral("tavrin-patrol"), out);
#endif
    return ok ? 0 : 1;
}

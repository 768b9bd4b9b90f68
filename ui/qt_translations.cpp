#include "ui/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace tavrin::ui {

QtTranslations::QtTranslations(const QLocale& locale) {
    // qtbase holds the widgets' texts; Debian ships it in qt6-translations-l10n.
    loaded_ = qtbase_.load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (loaded_) QCoreApplication::installTranslator(&qtbase_);
}

QtTranslations::~QtTranslations() {
    if (loaded_) QCoreApplication::removeTranslator(&qtbase_);
}

}  // namespace tavrin::ui

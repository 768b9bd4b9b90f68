#pragma once
// Qt's own texts (the message boxes' 确定/是/否, the line edits' context menus) in the
// operator's language, as the boxes of the system follow it. Held by main beside the
// QApplication, for as long as it lives.

#include <QLocale>
#include <QTranslator>

namespace tavrin::ui {

class QtTranslations {
  public:
    // Installs Qt's translation for locale's languages from Qt's translations directory. A
    // language Qt has no translation for keeps Qt's English texts.
    explicit QtTranslations(const QLocale& locale = QLocale::system());
    ~QtTranslations();
    QtTranslations(const QtTranslations&) = delete;
    QtTranslations& operator=(const QtTranslations&) = delete;

  private:
    QTranslator qtbase_;
    bool loaded_ = false;
};

}  // namespace tavrin::ui

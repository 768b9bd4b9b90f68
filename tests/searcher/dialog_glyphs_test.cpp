// The searcher's dialogs draw every caption whole in their dialog font: the Chinese glyphs'
// bottom strokes are not cut by the 8-unit labels (登录's 地址 and 用户名).
#include <QApplication>
#include <QtTest>
#include <functional>
#include <memory>

#include "login/login_dialog.h"
#include "searcher/about_searcher.h"
#include "searcher/searcher_resources.h"
#include "tests/support/box_recorder.h"
#include "tests/support/glyph_fit.h"
#include "ui/dialog_template.h"

using namespace tavrin;

using test::DialogMaker;
using test::FromTemplate;

class TestDialogGlyphs : public QObject {
    Q_OBJECT
  private slots:
    void captionsWhole_data() {
        QTest::addColumn<DialogMaker>("make");
        QTest::newRow("login") << FromTemplate(login::LoginDlg::Template());
        QTest::newRow("main") << FromTemplate(searcher::MainDialogTemplate());
        QTest::newRow("about") << DialogMaker([]() -> std::unique_ptr<QWidget> {
            const test::BoxRecorder boxes;
            return searcher::MakeSearcherAbout(nullptr, TAVRIN_SEARCHER_PROGRAM);
        });
    }
    void captionsWhole() {
        QFETCH(DialogMaker, make);
        const QStringList cut = test::CutCaptionsOfRow(
            make, QStringLiteral(TAVRIN_ARTIFACTS_DIR "/dialog-glyphs/searcher-"));
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
    }
};

QTEST_MAIN(TestDialogGlyphs)
#include "dialog_glyphs_test.moc"

// The console's dialogs draw every caption whole in their dialog font (Chinese glyphs not cut
// by their labels' height, no caption wrapping out of its control).
#include <QApplication>
#include <QtTest>
#include <functional>
#include <memory>

#include "console/browser/browser_dialog.h"
#include "console/console_resources.h"
#include "console/network_dialog.h"
#include "tests/support/glyph_fit.h"
#include "ui/about_dialog.h"
#include "ui/dialog_template.h"

using namespace tavrin;

using test::DialogMaker;
using test::FromTemplate;

// Each data row holds a function that makes a dialog rather than the dialog itself, and the check
// runs once per row. It hands that function to the shared caption helper and passes only if the
// list of cut captions comes back empty. Three rows wrap a bare template, while the about box is
// built as its real class.
class TestDialogGlyphs : public QObject {
    Q_OBJECT
  private slots:
    void captionsWhole_data() {
        QTest::addColumn<DialogMaker>("make");
        QTest::newRow("main") << FromTemplate(console::MainDialogTemplate());
        QTest::newRow("network") << FromTemplate(console::NetworkDialogTemplate());
        QTest::newRow("browser") << FromTemplate(console::BrowserDialogTemplate());
        // As the window's system menu builds it.
        QTest::newRow("about") << DialogMaker([]() -> std::unique_ptr<QWidget> {
            using namespace console;
            // The lambda is wrapped in DialogMaker because a test column accepts only its declared
            // type. The null parent leaves the returned unique_ptr as the sole owner.
            return std::make_unique<ui::CAboutDlg>(
                AboutDialogTemplate(),
                std::vector<ui::LinkControl>{
                    {IDC_ABOUT_MAIL, QString::fromUtf8(kAuthorAddress), ui::LinkKind::Mail},
                    {IDC_ABOUT_VLC, QString::fromUtf8(kVlcHomePage), ui::LinkKind::Web},
                    {IDC_ABOUT_WXSQLITE, QString::fromUtf8(kWxSqlitePage), ui::LinkKind::Web}},
                QIcon(), nullptr);
        });
    }
    void captionsWhole() {
        QFETCH(DialogMaker, make);
        const QStringList cut = test::CutCaptionsOfRow(
            make, QStringLiteral(TAVRIN_ARTIFACTS_DIR "/dialog-glyphs/console-"));
        // Joining the list puts all cut captions of a dialog into one failure message.
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
    }
};

QTEST_MAIN(TestDialogGlyphs)
#include "dialog_glyphs_test.moc"

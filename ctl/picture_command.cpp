// `picture`: every host's preview stream checked (tavrin-picture, a child process a host, at
// most --streams at once), one row each: state, codec, size, frame rate, bit rate, key-frame
// interval; --snapshot writes a JPEG a host.

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>

#include "ctl/command_setup.h"
#include "ctl/commands.h"
#include "ctl/output_formats.h"
#include "ctl/picture_check.h"
#include "ctl/progress.h"
#include "ctl/text_table.h"

namespace tavrin::ctl {
namespace {

using picture::PictureReport;
using picture::PictureState;

constexpr std::size_t kNarrowWidth = 80;

struct PictureRow {
    HostStatus host;
    PictureReport picture;
};

// A negative value means not measured and becomes null, so no reader takes it for a number. The
// scale sets the decimals kept: 29.97003 with 100 gives round(2997.003) / 100 = 29.97.
Json Rounded(double v, double scale) {
    return v < 0 ? Json() : Json(std::round(v * scale) / scale);
}

// The one list of fields for JSON and CSV both: PrintPictures takes the CSV header from the keys
// and the cells from the values, so a field added here shows up in both. Each key has to be there
// for each row, null when unknown; a key left out of some rows would shift their CSV cells.
Json PictureJson(const PictureRow& r) {
    const PictureReport& p = r.picture;
    return Json{{"address", r.host.address},
                {"title", r.host.title},
                {"up", r.host.up()},
                {"state", picture::StateName(p.state)},
                {"detail", p.detail},
                {"codec", p.codec.empty() ? Json() : Json(p.codec)},
                {"width", Nullable(p.width)},
                {"height", Nullable(p.height)},
                {"frame_rate", Rounded(p.frameRate, 100)},
                {"bit_rate", p.bitRate < 0 ? Json() : Json(std::llround(p.bitRate))},
                {"key_frame_interval", Rounded(p.keyFrameInterval, 1000)},
                {"snapshot", p.snapshot.empty() ? Json() : Json(p.snapshot)},
                {"check_seconds", Rounded(p.seconds, 1000)}};
}

std::string Fixed(double v, const char* format) {
    if (v < 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

void PrintPictures(std::FILE* out, const std::vector<PictureRow>& rows, Format format) {
    if (format == Format::kJson) {
        Json all = Json::array();
        for (const PictureRow& r : rows) all.push_back(PictureJson(r));
        std::fprintf(out, "%s\n", JsonText(all, 2).c_str());
        return;
    }
    if (format == Format::kCsv) {
        std::vector<std::string> names;
        // An empty row's keys are the column names, so the header needs no host. The object is a
        // named local because items() only refers to it; a temporary would be gone before the loop
        // reads it.
        const Json header = PictureJson(PictureRow{});
        for (const auto& [key, value] : header.items()) names.push_back(key);
        TextTable table(std::move(names));
        for (const PictureRow& r : rows) {
            std::vector<std::string> row;
            const Json fields = PictureJson(r);
            // Null becomes an empty cell. A string goes in bare, as its JSON text would carry
            // quotes.
            for (const auto& [key, value] : fields.items())
                row.push_back(value.is_null()     ? ""
                              : value.is_string() ? value.get<std::string>()
                                                  : JsonText(value));
            table.Add(std::move(row));
        }
        table.PrintCsv(out);
        return;
    }
    // 80 columns: the note (why, else the title) gets what the others leave.
    const std::vector<std::string> header{"ADDRESS", "PICTURE", "CODEC", "SIZE",
                                          "FPS",     "KBIT/S",  "GOP"};
    // Two passes: the note's width depends on the widest cell of the other columns in all rows, so
    // the cells are collected and measured before they go into the table.
    std::vector<std::vector<std::string>> cells;
    std::vector<std::size_t> widths(header.size(), 0);
    const auto measure = [&](const std::vector<std::string>& row) {
        for (std::size_t i = 0; i < widths.size(); ++i)
            widths[i] = std::max(widths[i], DisplayWidth(row[i]));
    };
    measure(header);
    for (const PictureRow& r : rows) {
        const PictureReport& p = r.picture;
        // Dividing the bit rate by 1000 keeps its sign, so an unknown one still prints as "-";
        // 2500000 prints as 2500. The cells must match the header in order and number, as measure
        // walks both by one index.
        cells.push_back(
            {r.host.address, std::string(picture::StateName(p.state)),
             p.codec.empty() ? "-" : p.codec,
             p.width > 0 ? std::to_string(p.width) + "x" + std::to_string(p.height) : "-",
             Fixed(p.frameRate, "%.1f"), Fixed(p.bitRate / 1000, "%.0f"),
             Fixed(p.keyFrameInterval, "%.1f s")});
        measure(cells.back());
    }
    // Each column takes its widest cell plus 2: widths of 12, 7, 5, 9, 4, 6 and 5 make 48 + 14 =
    // 62, which leaves 18 for the note.
    std::size_t used = 0;
    for (std::size_t w : widths) used += w + 2;
    // Testing used + 5 first keeps the unsigned subtraction from wrapping round when the columns
    // alone pass 80. At 74 used the note gets 6; from 75 on it gets 5, even if the row then runs
    // past 80.
    const std::size_t noteWidth = used + 5 < kNarrowWidth ? kNarrowWidth - used : 5;
    std::vector<std::string> withNote = header;
    withNote.emplace_back("NOTE");
    TextTable table(std::move(withNote));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string& note =
            rows[i].picture.detail.empty() ? rows[i].host.title : rows[i].picture.detail;
        cells[i].push_back(note.empty() ? "-" : FitWidth(note, noteWidth));
        table.Add(std::move(cells[i]));
    }
    table.PrintAligned(out);
}

// "5 hosts: 3 ok, 1 black, 1 unreachable"
std::string PictureSummary(const std::vector<PictureRow>& rows) {
    std::map<std::string, std::size_t> counts;
    for (const PictureRow& r : rows) ++counts[std::string(picture::StateName(r.picture.state))];
    std::string text = std::to_string(rows.size()) + " host" + (rows.size() == 1 ? "" : "s") + ":";
    const char* order[] = {"ok",          "black",       "frozen",     "no-video",
                           "undecodable", "unreachable", "not-checked"};
    bool first = true;
    for (const char* state : order) {
        // Looking up a state that no host has adds it with 0, which is skipped here. A state name
        // not in the list above would count in the host total but show nowhere, so a new state
        // needs its name there.
        if (counts[state] == 0) continue;
        text += (first ? " " : ", ") + std::to_string(counts[state]) + " " + state;
        first = false;
    }
    return text;
}

// The snapshot directory, made when missing (owner and group only: the rooms' pictures show
// people); "" when it is fine, else why not.
std::string SnapshotDirectory(const std::string& dir) {
    if (dir.empty()) return "";
    // Makes the last level only; a missing parent is an error. EEXIST is no failure yet: the name
    // may be a directory or a plain file, which the stat below tells apart. An existing directory
    // keeps its mode.
    if (::mkdir(dir.c_str(), 0750) != 0 && errno != EEXIST)
        return "--snapshot: cannot make " + dir + ": " + std::strerror(errno);
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "--snapshot: " + dir + " is no directory";
    if (::access(dir.c_str(), W_OK) != 0) return "--snapshot: cannot write in " + dir;
    return "";
}

}  // namespace

// Setup and the snapshot directory are checked before any host is polled, so a wrong option costs
// no waiting. The exit code is settled last: kExitTrouble without the picture program,
// kExitHostsFailed when any host is in a state other than ok, else kExitOk, also for an empty
// list.
int DoPicture(const CtlOptions& o) {
    Setup setup;
    if (const int rc = Prepare(o, setup, true)) return rc;
    if (const std::string wrong = SnapshotDirectory(o.snapshotDir); !wrong.empty())
        return Refuse(wrong);
    NoteLogins(setup);
    const std::string program = FindPictureProgram();

    // The hosts as status finds them (the same targets, the same caps on what discovery adds).
    std::vector<HostStatus> hosts;
    {
        WorkerPool pool(static_cast<std::size_t>(o.parallel));
        Fleet fleet(SourceOf(o, setup), setup.logins, o.limits, pool, InventoryOf(o));
        hosts = PollWithProgress(fleet, "picture");
    }
    std::vector<PictureRow> rows(hosts.size());
    for (std::size_t i = 0; i < hosts.size(); ++i) rows[i].host = hosts[i];
    if (program.empty()) {
        std::fprintf(stderr, "tavrinctl: %s\n", NoPictureProgramText().c_str());
        for (PictureRow& r : rows) {
            r.picture.address = r.host.address;
            r.picture.state = PictureState::kNotChecked;
            r.picture.detail = "tavrin-picture is not installed";
        }
    } else {
        PictureCheckOptions check;
        check.seconds = o.pictureSeconds;
        check.snapshotDir = o.snapshotDir;
        check.snapshotWidth = o.snapshotWidth;
        WorkerPool streams(static_cast<std::size_t>(o.streams));
        Progress progress("picture");
        // Each task writes only the picture of its own row, and rows is not resized meanwhile, so
        // the workers need no lock between them.
        streams.Run(
            rows.size(),
            [&](std::size_t i) {
                rows[i].picture = CheckPicture(program, rows[i].host.address, check);
            },
            [&](std::size_t done, std::size_t count) { progress.Count(done, count); });
    }
    const Format format = o.format == Format::kWideTable ? Format::kTable : o.format;
    PrintPictures(stdout, rows, format);
    // Only under the table: a summary line after JSON or CSV would break it for a program that
    // reads it.
    if (format == Format::kTable) std::printf("%s\n", PictureSummary(rows).c_str());
    if (program.empty()) return kExitTrouble;
    for (const PictureRow& r : rows)
        if (r.picture.state != PictureState::kOk) return kExitHostsFailed;
    return kExitOk;
}

}  // namespace tavrin::ctl

/*
 * Registers a callback for a libvlc instance's log, prints the messages its verbosity admits and
 * passes a problem found in a text to the owner's function. The callback gets the reader's own
 * address as its data, so the reader has to stay in place until its destructor unsets the
 * callback. The two environment functions differ only when VLC_VERBOSE is unset or empty: 0
 * against kPrintNothing.
 */
#include "preview/vlc_log.h"

#include <vlc/vlc.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace tavrin::preview {

namespace {

bool Printed(int verbosity, int level) {
    // A notice ranks below a warning in libvlc's numbering yet needs no more verbosity than an
    // error, so it is tested by name. At verbosity -1 even an error, which needs 0, stays
    // unprinted.
    const int needs = level >= LIBVLC_ERROR || level == LIBVLC_NOTICE ? 0
                      : level == LIBVLC_WARNING                       ? 1
                                                                      : 2;
    return verbosity >= needs;
}

// As libvlc writes the level after the object type: nothing for information.
const char* LevelName(int level) {
    if (level >= LIBVLC_ERROR) return " error";
    if (level == LIBVLC_WARNING) return " warning";
    return level == LIBVLC_NOTICE ? "" : " debug";
}

}  // namespace

int VlcVerbosityFromEnvironment() {
    const char* set = std::getenv("VLC_VERBOSE");
    return set != nullptr && *set != '\0' ? std::atoi(set) : 0;
}

int PrintedVlcVerbosity() {
    const char* set = std::getenv("VLC_VERBOSE");
    return set != nullptr && *set != '\0' ? std::atoi(set) : kPrintNothing;
}

VlcLogReader::VlcLogReader(libvlc_instance_t* instance, int verbosity, NoticeFn onNotice)
    : instance_(instance), verbosity_(verbosity), onNotice_(std::move(onNotice)) {
    if (instance_ != nullptr) libvlc_log_set(instance_, &VlcLogReader::OnMessage, this);
}

VlcLogReader::~VlcLogReader() {
    if (instance_ != nullptr) libvlc_log_unset(instance_);
}

// libvlc's threads, for every message of the instance: only those printed and the few object
// types that can tell a problem are formatted.
void VlcLogReader::OnMessage(void* data, int level, const libvlc_log_t* context, const char* format,
                             va_list arguments) {
    const auto* reader = static_cast<const VlcLogReader*>(data);
    const char* type = nullptr;
    const char* header = nullptr;
    uintptr_t id = 0;
    libvlc_log_get_object(context, &type, &header, &id);
    const bool printed = Printed(reader->verbosity_, level);
    const bool telling = type != nullptr && MayTellPreviewProblem(type);
    if (!printed && !telling) return;
    char text[1024];
    // The text is formatted from a copy, which leaves the caller's argument list unread. vsnprintf
    // cuts a longer message to 1023 bytes and still terminates it.
    va_list copy;
    va_copy(copy, arguments);
    std::vsnprintf(text, sizeof text, format, copy);
    va_end(copy);
    const char* module = nullptr;
    const char* file = nullptr;
    unsigned line = 0;
    libvlc_log_get_context(context, &module, &file, &line);
    if (printed)
        std::fprintf(stderr, "[%016" PRIxPTR "] %s %s%s: %s\n", id, module ? module : "?",
                     type ? type : "?", LevelName(level), text);
    // Past this line type is not null, because telling requires it; only module needs a fallback
    // below.
    if (!telling || !reader->onNotice_) return;
    const VlcNotice notice = ReadVlcMessage(level, module ? module : "", type, text);
    if (notice.problem != PreviewProblem::None) reader->onNotice_(notice);
}

}  // namespace tavrin::preview

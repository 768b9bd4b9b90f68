#pragma once
// The one reader of a libvlc instance's log: it replaces libvlc's own printing to stderr
// (kept at the verbosity asked for) and hands what a message tells a preview (ReadVlcMessage)
// to its owner. The callback runs on libvlc's threads.

#include <cstdarg>
#include <functional>

#include "preview/preview_notice.h"

struct libvlc_instance_t;
struct vlc_log_t;

namespace tavrin::preview {

// What is printed to stderr: nothing (-1), as libvlc does (0: errors and notices), also the
// warnings (1), everything (2).
inline constexpr int kPrintNothing = -1;
// VLC_VERBOSE's value, as libvlc reads it (0 when unset).
int VlcVerbosityFromEnvironment();
// What a program's previews print: VLC_VERBOSE's value when it is set, else nothing.
int PrintedVlcVerbosity();

class VlcLogReader {
  public:
    // Called on libvlc's threads for every message that tells a problem; it must not block on
    // the UI thread (post).
    using NoticeFn = std::function<void(const VlcNotice& notice)>;

    VlcLogReader(libvlc_instance_t* instance, int verbosity, NoticeFn onNotice);
    // Unsets the callback: none runs once this has returned. Before the instance goes.
    ~VlcLogReader();
    VlcLogReader(const VlcLogReader&) = delete;
    VlcLogReader& operator=(const VlcLogReader&) = delete;

  private:
    static void OnMessage(void* data, int level, const ::vlc_log_t* context, const char* format,
                          va_list arguments);

    libvlc_instance_t* instance_;
    int verbosity_;
    NoticeFn onNotice_;
};

}  // namespace tavrin::preview

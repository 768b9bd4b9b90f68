#include "preview/preview_log.h"

#include <algorithm>

#include "preview/live_preview.h"
#include "ui/ui_thread.h"

namespace tavrin::preview {

PreviewLog::PreviewLog(libvlc_instance_t* instance, int verbosity, QObject* parent)
    : QObject(parent),
      reader_(std::make_unique<VlcLogReader>(instance, verbosity,
                                             [this](const VlcNotice& notice) { heard(notice); })) {}

PreviewLog::~PreviewLog() { reader_.reset(); }

void PreviewLog::Add(LivePreview* preview) {
    std::lock_guard lock(mutex_);
    listeners_.push_back({preview, preview->host()});
}

void PreviewLog::Remove(LivePreview* preview) {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [preview](const Listener& l) { return l.preview == preview; });
}

// libvlc's threads: each preview it concerns gets it with its player of now. A preview is
// listed only while it lives (it removes itself on the UI thread, under the lock), and a
// call posted to it is dropped if it goes first.
void PreviewLog::heard(const VlcNotice& notice) {
    std::lock_guard lock(mutex_);
    if (notice.host.empty())
        ui::Post(this, [this, notice] {
            if (notice.problem == PreviewProblem::NoDecoder && !notice.codec.empty())
                codecsMissing_.insert(notice.codec);
            if (notice.problem == PreviewProblem::NoVideoOutput) windowOutputMissing_ = true;
        });
    for (const Listener& listener : listeners_) {
        if (!notice.host.empty() && listener.host != notice.host) continue;
        LivePreview* preview = listener.preview;
        const unsigned generation = preview->generation_.load();
        // Posted after the instance's facts above: the preview reads them when it runs.
        ui::Post(preview, [preview, generation, notice] { preview->noticed(generation, notice); });
    }
}

}  // namespace tavrin::preview

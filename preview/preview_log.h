#pragma once
// The one reader of a libvlc instance's log for the previews that play through it: what a
// message tells goes to the preview it concerns, on the UI thread, tagged with that
// preview's player of the moment (a late message of an older player is not taken for the
// newer one's). The plugin's messages name their host and go to the previews of that host;
// libvlc's own (a decoder or window module missing) concern the instance, are kept for its
// life (it loads its modules once) and go to all.

#include <QObject>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "preview/preview_notice.h"
#include "preview/vlc_log.h"

struct libvlc_instance_t;

namespace tavrin::preview {

class LivePreview;

class PreviewLog : public QObject {
    Q_OBJECT
  public:
    // UI thread, before the instance's first player. verbosity: what goes to stderr (vlc_log.h).
    PreviewLog(libvlc_instance_t* instance, int verbosity, QObject* parent = nullptr);
    // UI thread, after every preview on it has stopped and before the instance goes.
    ~PreviewLog() override;

    // What the instance said of its modules (UI thread).
    bool DecoderMissing(const std::string& codec) const { return codecsMissing_.count(codec) > 0; }
    bool WindowOutputMissing() const { return windowOutputMissing_; }

    // UI thread: a started preview hears from here until it is removed.
    void Add(LivePreview* preview);
    void Remove(LivePreview* preview);

  private:
    struct Listener {
        LivePreview* preview;
        std::string host;  // of its address
    };
    // libvlc's threads.
    void heard(const VlcNotice& notice);

    std::set<std::string> codecsMissing_;  // UI thread, as VLC's four letters ("h264")
    bool windowOutputMissing_ = false;
    std::mutex mutex_;  // guards listeners_ (read by libvlc's threads, changed on the UI thread)
    std::vector<Listener> listeners_;
    std::unique_ptr<VlcLogReader> reader_;  // last: its callback reads the above
};

}  // namespace tavrin::preview

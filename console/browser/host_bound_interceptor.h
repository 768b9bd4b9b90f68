#pragma once
// Stops, before it is sent, every request of a host-bound profile that leaves its origins.

#include <QWebEngineUrlRequestInterceptor>

namespace tavrin::console {

class HostBoundProfile;

// Installed on the profile, not on a page: a shared worker's or a beacon's request belongs to
// no page, and a redirect's next hop comes here again. Runs on the UI thread.
class HostBoundInterceptor : public QWebEngineUrlRequestInterceptor {
  public:
    explicit HostBoundInterceptor(const HostBoundProfile* profile);
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

  private:
    const HostBoundProfile* profile_;
};

}  // namespace tavrin::console

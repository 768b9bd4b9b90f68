#pragma once
// Stops, before it is sent, every request of a host-bound page that leaves the page's origins.

#include <QWebEngineUrlRequestInterceptor>

namespace tavrin::console {

class HostBoundPage;

// Stops every request of the page's view that leaves the page's origins (images, scripts,
// frames), before it is sent.
class HostBoundInterceptor : public QWebEngineUrlRequestInterceptor {
  public:
    explicit HostBoundInterceptor(HostBoundPage* page);
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

  private:
    HostBoundPage* page_;
};

}  // namespace tavrin::console

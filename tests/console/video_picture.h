#pragma once
// What the console's video area shows, for the preview tests.

#include <QImage>
#include <QScreen>
#include <algorithm>

#include "console/main_window.h"

namespace tavrin::test {

// Spread of the grey levels over a grid of samples: 0 for a uniform (e.g. black) picture.
inline int Spread(const QImage& image) {
    int low = 255, high = 0;
    for (int y = 2; y < image.height(); y += image.height() / 24 + 1)
        for (int x = 2; x < image.width(); x += image.width() / 32 + 1) {
            const int g = qGray(image.pixel(x, y));
            low = std::min(low, g);
            high = std::max(high, g);
        }
    return high - low;
}

inline QImage GrabVideo(console::CplayerGUIDlg& w) {
    return w.screen()->grabWindow(w.videoArea()->winId()).toImage();
}

}  // namespace tavrin::test

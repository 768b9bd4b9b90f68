#pragma once
// What the console's video area shows, for the preview tests.

#include <QImage>
#include <QScreen>
#include <algorithm>
#include <cmath>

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

// WCAG 2 contrast ratio of two colours: (L1 + 0.05) / (L2 + 0.05), L the relative luminance.
inline double ContrastRatio(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

inline QImage GrabVideo(console::CplayerGUIDlg& w) {
    return w.screen()->grabWindow(w.videoArea()->winId()).toImage();
}

}  // namespace tavrin::test

#pragma once
// The console's program icon (resource 128), drawn in every hicolor size from 16 to
// 256 pixels.

#include <QIcon>

namespace tavrin::console {

QIcon ProgramIcon();

}  // namespace tavrin::console

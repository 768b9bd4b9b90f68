#pragma once
// The console's program icon (resource 128), drawn in 128, 64, 48, 32 and 16 pixels.

#include <QIcon>

namespace tavrin::console {

QIcon ProgramIcon();

}  // namespace tavrin::console

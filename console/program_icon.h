#pragma once
// The console's program icon (resource 128), drawn in 128, 64, 48, 32 and 16 pixels.

#include <QIcon>
#include <QPixmap>

namespace tavrin::console {

QIcon ProgramIcon();
// The same picture at any size (the desktop's icon theme wants 24 and 256 as well).
QPixmap DrawProgramIcon(int size);

}  // namespace tavrin::console

#pragma once
// TavrinPatrol's program icon: four screens of a wall, one of them recording, drawn in every
// hicolor size from 16 to 256 pixels.

#include <QIcon>

namespace tavrin::patrol {

QIcon PatrolIcon();

}  // namespace tavrin::patrol

#pragma once
// 配置IE: allow the host pages' controls in the five zones and switch the pop-up manager off.

class QWidget;

namespace tavrin::browsersecurity {

// Gives 0 when all eleven values of the zone were written and flushed, -1 otherwise.
int AllowZoneActions(int zone);
// The 配置IE button; shows its messages on parent.
void ConfigureBrowserSecurity(QWidget* parent);

}  // namespace tavrin::browsersecurity

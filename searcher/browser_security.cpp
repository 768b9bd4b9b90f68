/*
 * AllowZoneActions answers -1 for every argument, and ConfigureBrowserSecurity leaves its widget
 * untouched.
 */
#include "browser_security.h"

namespace tavrin::searcher {

int AllowZoneActions(int) { return -1; }
void ConfigureBrowserSecurity(QWidget*) {}

}  // namespace tavrin::searcher

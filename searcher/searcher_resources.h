#pragma once
// The searcher's resources: dialog 102, its strings and its icon.

#include <QIcon>
#include <QString>

#include "ui/dialog_template.h"

namespace tavrin::searcher {

inline constexpr int IDR_MAINFRAME = 139;        // the application icon
inline constexpr int IDS_ABOUTBOX = 101;         // the window menu's About item
inline constexpr int AFX_IDS_APP_TITLE = 57344;  // title of every message box

// The searcher's string table (empty for an unknown id).
QString LoadSearcherString(int id);

// Dialog 102, the main window.
const ui::DialogTemplate& MainDialogTemplate();

// Icon 139, drawn rather than shipped as a bitmap: a recording host's lens under a
// magnifying glass.
QIcon SearcherIcon();

}  // namespace tavrin::searcher

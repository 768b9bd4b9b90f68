#pragma once
// The searcher's About dialog (dialog 100), opened modally from the window menu.

#include <memory>
#include <string>

#include "about_dlg.h"

class QWidget;

namespace tavrin::searcher {

inline constexpr int kVersionLineControl = 1032;

// The searcher's form of dialog 100.
const ui::DialogTemplate& SearcherAboutTemplate();
// Its four links, in rectangle order: mail, VLC, wxSQLite3, source code.
std::vector<ui::LinkControl> SearcherAboutLinks();

// Builds the dialog for the program file at modulePath and fills its version line; when the
// file has no version resource, "None VerSion Supprot" is shown first and the line stays
// empty.
std::unique_ptr<ui::CAboutDlg> MakeSearcherAbout(QWidget* parent, const std::string& modulePath);

// Runs the About dialog of the running program modally on parent and returns when it is
// closed.
void ShowSearcherAbout(QWidget* parent);

}  // namespace tavrin::searcher

#pragma once
// The searcher's About dialog (dialog 100), opened modally from the window menu.

#include <memory>
#include <string>

#include <QString>

#include "ui/about_dialog.h"

class QWidget;

namespace tavrin::searcher {

// Control ids of the searcher's dialog 100.
enum AboutControlId : int {
    IDC_ABOUT_OK = 1,
    IDC_ABOUT_MAIL = 1030,
    IDC_ABOUT_VERSION = 1032,
    IDC_ABOUT_VLC_LABEL = 1042,
    IDC_ABOUT_VLC = 1043,
    IDC_ABOUT_WXSQLITE_LABEL = 1044,
    IDC_ABOUT_WXSQLITE = 1045,
    IDC_ABOUT_SOURCE = 1046,
};

// The searcher's form of dialog 100.
const ui::DialogTemplate& SearcherAboutTemplate();
// The installed documentation beside the program at modulePath: <bindir>/../share/doc/
// tavrin-desktop, what the 源代码 link shows and opens (a link only where it exists).
QString InstalledDocumentation(const std::string& modulePath);

// Its four links, in rectangle order: mail, VLC, wxSQLite3, source code (the documentation
// directory docs).
std::vector<ui::LinkControl> SearcherAboutLinks(const QString& docs);

// Builds the dialog for the program file at modulePath and fills its version line; when the
// file has no version resource, "None VerSion Supprot" is shown first and the line stays
// empty.
std::unique_ptr<ui::CAboutDlg> MakeSearcherAbout(QWidget* parent, const std::string& modulePath);

// Runs the About dialog of the running program modally on parent and returns when it is
// closed.
void ShowSearcherAbout(QWidget* parent);

}  // namespace tavrin::searcher

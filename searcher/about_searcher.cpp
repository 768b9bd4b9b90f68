/*
 * Builds the searcher's About dialog from a fixed template, a list of links and the version line
 * of the program file. MakeSearcherAbout joins them: it derives the documentation directory from
 * the program's path, puts it into a copy of the template and into the links, then fills in the
 * version. ShowSearcherAbout does this for the running program and blocks until the dialog closes.
 */
#include "searcher/about_searcher.h"

#include <QDir>
#include <QFileInfo>

#include "platform/version_resource.h"
#include "searcher/searcher_resources.h"
#include "ui/message_box.h"

namespace tavrin::searcher {

using ui::ControlKind;

namespace {

// Each constant serves both as the text in the template and as the target in the link list, so
// what is shown and what is opened stay the same.
const QString kMail = QStringLiteral("dev@example.com");
const QString kVlcPage = QStringLiteral("https://www.videolan.org/");
const QString kWxSqlitePage = QStringLiteral("https://utelle.github.io/wxsqlite3/");

}  // namespace

const ui::DialogTemplate& SearcherAboutTemplate() {
    // Built once on the first call and shared by later ones. The version and source texts are left
    // empty here because they depend on the program file.
    static const ui::DialogTemplate tpl{
        100,
        QStringLiteral("关于Tavrin搜索器"),
        291,
        158,
        QStringLiteral("MS Shell Dlg"),
        9,
        {
            {-1, ControlKind::Icon, {}, 28, 13, 20, 20},
            {-1, ControlKind::StaticText, QStringLiteral("Tavrin搜索器"), 65, 19, 42, 8},
            {IDC_ABOUT_VERSION, ControlKind::StaticText, {}, 117, 18, 48, 8},
            {-1, ControlKind::StaticText,
             QStringLiteral("Copyright (C) 2026 Tavrin 开发组，保留所有权利。"), 33, 40, 192, 11},
            {-1, ControlKind::StaticText, QStringLiteral("作者:"), 33, 59, 17, 8},
            {IDC_ABOUT_MAIL, ControlKind::StaticText, kMail, 83, 59, 54, 8},
            {IDC_ABOUT_VLC_LABEL, ControlKind::StaticText, QStringLiteral("VLC官网:"), 33, 76, 29,
             8},
            {IDC_ABOUT_VLC, ControlKind::StaticText, kVlcPage, 83, 76, 83, 8},
            {IDC_ABOUT_WXSQLITE_LABEL, ControlKind::StaticText, QStringLiteral("WXSQLITE3:"), 33,
             93, 42, 8},
            {IDC_ABOUT_WXSQLITE, ControlKind::StaticText, kWxSqlitePage, 83, 93, 176, 8},
            {-1, ControlKind::StaticText, QStringLiteral("源代码:"), 33, 110, 24, 8},
            {IDC_ABOUT_SOURCE, ControlKind::StaticText, {}, 83, 110, 131, 8},
            {IDC_ABOUT_OK, ControlKind::DefaultPushButton, QStringLiteral("确定"), 234, 137, 50,
             14},
        },
    };
    return tpl;
}

QString InstalledDocumentation(const std::string& modulePath) {
    const QFileInfo program(QString::fromLocal8Bit(modulePath));
    // absolutePath() drops the file name and cleanPath folds the "..":
    // /opt/tavrin/bin/TavrinSearcher gives /opt/tavrin/share/doc/tavrin-desktop. The folding works
    // on the text alone, so symbolic links are not resolved and the directory need not exist.
    return QDir::cleanPath(program.absolutePath() + QStringLiteral("/../share/doc/tavrin-desktop"));
}

std::vector<ui::LinkControl> SearcherAboutLinks(const QString& docs) {
    // Each id must be that of a control in the template, since the id is what ties a link to its
    // text.
    return {
        {IDC_ABOUT_MAIL, kMail, ui::LinkKind::Mail},
        {IDC_ABOUT_VLC, kVlcPage, ui::LinkKind::Web},
        {IDC_ABOUT_WXSQLITE, kWxSqlitePage, ui::LinkKind::Web},
        {IDC_ABOUT_SOURCE, docs, ui::LinkKind::File},
    };
}

std::unique_ptr<ui::CAboutDlg> MakeSearcherAbout(QWidget* parent, const std::string& modulePath) {
    // The source code's page is the documentation installed with the program.
    const QString docs = InstalledDocumentation(modulePath);
    // A copy, as the shared template is const and the path belongs to this dialog alone.
    ui::DialogTemplate tpl = SearcherAboutTemplate();
    for (ui::ControlTemplate& c : tpl.controls) {
        if (c.id == IDC_ABOUT_SOURCE) c.text = docs;
    }
    auto dialog =
        std::make_unique<ui::CAboutDlg>(tpl, SearcherAboutLinks(docs), SearcherIcon(), parent);
    std::string line;
    if (platform::ReadFileVersionLine(modulePath, line))
        dialog->setVersionText(IDC_ABOUT_VERSION, QString::fromStdString(line));
    else
        ui::ShowMessage(parent, QStringLiteral("None VerSion Supprot"), ui::BoxButtons::Ok);
    return dialog;
}

void ShowSearcherAbout(QWidget* parent) {
    // The program's own file, through the 200-character buffer the version line reads it with.
    auto dialog = MakeSearcherAbout(parent, platform::GetModuleFileNameA(4096));
    // exec() runs its own event loop until the dialog is closed; the unique_ptr then deletes the
    // dialog, ahead of its parent.
    dialog->exec();
}

}  // namespace tavrin::searcher

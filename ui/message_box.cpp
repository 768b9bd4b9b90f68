#include "ui/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <mutex>

#include "ui/ui_thread.h"

namespace tavrin::ui {
namespace {

std::mutex g_mutex;
QString g_title;
BoxResponder g_responder;

QMessageBox::Icon ToQt(BoxIcon icon) {
    switch (icon) {
        case BoxIcon::None:
            return QMessageBox::NoIcon;
        case BoxIcon::Information:
            return QMessageBox::Information;
        case BoxIcon::Warning:
            return QMessageBox::Warning;
        case BoxIcon::Error:
            return QMessageBox::Critical;
        case BoxIcon::Question:
            return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// UI thread only.
BoxAnswer ShowOnUiThread(QWidget* parent, const BoxRequest& request) {
    BoxResponder responder;
    {
        std::lock_guard lock(g_mutex);
        responder = g_responder;
    }
    if (responder) return responder(request);

    QMessageBox box(ToQt(request.icon), request.title, request.text, QMessageBox::NoButton, parent);
    box.setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    if (request.buttons == BoxButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    const int result = box.exec();
    if (request.buttons == BoxButtons::Ok) return BoxAnswer::Ok;
    return result == QMessageBox::Yes ? BoxAnswer::Yes : BoxAnswer::No;
}

}  // namespace

BoxAnswer ShowMessage(QWidget* parent, const QString& text, BoxButtons buttons, BoxIcon icon) {
    const BoxRequest request{text, MessageTitle(), buttons, icon};
    const BoxAnswer noAnswer = buttons == BoxButtons::YesNo ? BoxAnswer::No : BoxAnswer::Ok;
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return noAnswer;
    if (QThread::currentThread() == app->thread()) return ShowOnUiThread(parent, request);

    // From a worker: ask the UI thread and wait for the answer. The parent may be gone by
    // the time the call runs; then the box has no parent.
    BoxAnswer answer = noAnswer;
    QPointer<QWidget> guardedParent(parent);
    RunAndWait(app, [&] { answer = ShowOnUiThread(guardedParent.data(), request); });
    return answer;
}

void SetMessageTitle(const QString& title) {
    std::lock_guard lock(g_mutex);
    g_title = title;
}

QString MessageTitle() {
    std::lock_guard lock(g_mutex);
    return g_title;
}

void SetBoxResponder(BoxResponder responder) {
    std::lock_guard lock(g_mutex);
    g_responder = std::move(responder);
}

}  // namespace tavrin::ui

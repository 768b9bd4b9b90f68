#pragma once
// The one layer through which both programs show modal message boxes: fixed texts, the
// program's name as title, OK or Yes/No. Tests install a responder that records every box
// and answers it instead of a person.

#include <QString>
#include <QWidget>
#include <functional>

namespace tavrin::ui {

enum class BoxButtons { Ok, YesNo };
enum class BoxIcon { None, Information, Warning, Error, Question };
enum class BoxAnswer { Ok, Yes, No };

struct BoxRequest {
    QString text;
    QString title;
    BoxButtons buttons = BoxButtons::Ok;
    BoxIcon icon = BoxIcon::None;
};

// Shows a modal box on the UI thread and returns the answer. Called from another thread, it
// blocks that thread on a queued call until the box is answered (never call it holding a lock).
BoxAnswer ShowMessage(QWidget* parent, const QString& text, BoxButtons buttons = BoxButtons::Ok,
                      BoxIcon icon = BoxIcon::None);
inline bool AskYesNo(QWidget* parent, const QString& text) {
    return ShowMessage(parent, text, BoxButtons::YesNo, BoxIcon::Question) == BoxAnswer::Yes;
}

// The title every box carries (set once by main: "Tavrin播放器" / "Tavrin搜索器").
void SetMessageTitle(const QString& title);
QString MessageTitle();

// Test seam: when set, boxes are not shown; the responder sees each request (on the UI
// thread) and gives the answer. Pass an empty function to restore real boxes.
using BoxResponder = std::function<BoxAnswer(const BoxRequest&)>;
void SetBoxResponder(BoxResponder responder);

}  // namespace tavrin::ui

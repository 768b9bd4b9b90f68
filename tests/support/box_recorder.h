#pragma once
// Records every message box a test causes and answers it, so tests read prompts instead of
// clicking them.

#include <QStringList>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "ui/message_box.h"

namespace tavrin::test {

struct RecordedBox {
    ui::BoxRequest request;
    QStringList state;  // whatever the recorder's snapshot function returned at that moment
};

// OK boxes are answered with OK, Yes/No boxes with the next queued answer (Yes when none is
// queued). snapshot, when given, is called as each box appears.
class BoxRecorder {
  public:
    explicit BoxRecorder(std::function<QStringList()> snapshot = {})
        : snapshot_(std::move(snapshot)) {
        ui::SetBoxResponder([this](const ui::BoxRequest& request) {
            boxes.push_back({request, snapshot_ ? snapshot_() : QStringList()});
            if (request.buttons == ui::BoxButtons::Ok) return ui::BoxAnswer::Ok;
            if (answers.empty()) return ui::BoxAnswer::Yes;
            const ui::BoxAnswer a = answers.front();
            answers.pop_front();
            return a;
        });
    }
    ~BoxRecorder() { ui::SetBoxResponder({}); }
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    void setSnapshot(std::function<QStringList()> snapshot) { snapshot_ = std::move(snapshot); }
    QStringList texts() const {
        QStringList list;
        for (const RecordedBox& box : boxes) list << box.request.text;
        return list;
    }

    std::vector<RecordedBox> boxes;
    std::deque<ui::BoxAnswer> answers;

  private:
    std::function<QStringList()> snapshot_;
};

}  // namespace tavrin::test

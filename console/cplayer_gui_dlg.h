#pragma once
// The console's main window (dialog 102): video area, command buttons, ConsoleState.

#include <QDialog>
#include <string>

#include "console_state.h"

namespace tavrin::console {

class CplayerGUIDlg : public QDialog {
    Q_OBJECT
public:
    explicit CplayerGUIDlg(HostLogin login, QWidget* parent = nullptr);
    ~CplayerGUIDlg() override;

    ConsoleState& state() { return state_; }

    // Preview start / stop. Callable from any thread: a call from another thread runs on the
    // UI thread and waits for it; starts and stops never overlap.
    void StartPreview();
    void StopPreview();

private:
    ConsoleState state_;
};

}  // namespace tavrin::console

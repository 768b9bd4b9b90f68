#pragma once
// AuthPromptDlg: the prompt for a page's authentication request.

#include <QDialog>

class QAuthenticator;
class QLineEdit;
class QUrl;

namespace tavrin::console {

// The operator's answer to a page's authentication request, asked the way a browser does:
// the prompt names the whole origin that asks and its realm.
// The texts entered go only into the request's authenticator; nothing is kept or logged.
class AuthPromptDlg : public QDialog {
    Q_OBJECT
  public:
    AuthPromptDlg(const QUrl& url, const QString& realm, QWidget* parent);
    ~AuthPromptDlg() override;

    QLineEdit* userEdit() const { return user_; }
    QLineEdit* passwordEdit() const { return password_; }

    // Runs the prompt for one request and fills (or cancels) the authenticator.
    static void Answer(const QUrl& url, QAuthenticator* authenticator, QWidget* parent);

  private:
    QLineEdit* user_ = nullptr;
    QLineEdit* password_ = nullptr;
};

}  // namespace tavrin::console

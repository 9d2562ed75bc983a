// The login prompt: POP3 server, user ID, password, body lines to fetch per
// message and reply time-out in seconds. The caller sets the five members,
// runs the dialog with exec() and, when it ends with Accepted, reads them
// back; the dialog itself neither reads nor writes the settings.
//
// The fields take any text. The members are CP932, so OK refuses a text
// with a character that has no CP932 form: a box says so and the first such
// character is selected, rather than the character being changed silently
// (a password changed that way could never match). A field the user left as
// it was shown gives back the member's bytes unchanged.
//
// It opens centred on the window it belongs to, with the cursor in the
// first field still empty of server and user ID, else in the password.
#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;

class CLoginDlg : public QDialog {
    Q_OBJECT

public:
    explicit CLoginDlg(QWidget* parent = nullptr);

    // CP932 texts and the two numbers. They are written into the fields each
    // time the dialog is shown and read back only when OK is accepted.
    std::string m_strPassword;
    std::string m_strServer;
    std::string m_strUser;
    int m_nBodyLines = 0;
    int m_nTimeout = 120;

    // OK, from the button or the Enter key: refused without a word while the
    // server, the user ID or the password is empty; otherwise the fields are
    // checked and, when all are good, copied into the members and the dialog
    // ends with Accepted.
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* AddLabel(const char* text, int x, int y, int cx);
    QLineEdit* AddEdit(const char* name, int y, int cx, QLabel* label);
    QPushButton* AddButton(const char* name, const char* text, int x);

    void WriteFields();
    // Centred on the window it belongs to (or the screen, without one).
    void CentreOnOwner();
    // Reads the fields into the members, in the order password, server,
    // user ID, body lines, time-out. At the first bad field it tells the
    // user, puts the focus on it and returns false, the members unchanged.
    bool ReadFields();
    bool ReadText(QLineEdit* edit, const std::string& shown, std::string& out);
    bool ReadInteger(QLineEdit* edit, int& out);
    void Refuse(QLineEdit* edit, const char* message, int start, int length);

    QLineEdit* m_pServer = nullptr;
    QLineEdit* m_pUser = nullptr;
    QLineEdit* m_pPassword = nullptr;
    QLineEdit* m_pBodyLines = nullptr;
    QLineEdit* m_pTimeout = nullptr;
    // The texts last written into the three text fields.
    std::string m_strShownPassword;
    std::string m_strShownServer;
    std::string m_strShownUser;
};

// A decimal integer as the login fields take it: an optional sign and one
// or more ASCII digits, nothing else, within the range of int.
bool ParseDecimalInt(const QString& text, int& value);

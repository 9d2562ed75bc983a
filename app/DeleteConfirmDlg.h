// The confirmation of a deletion, for ﾏｰｸしたﾒｰﾙの削除 and 受信済みメールの
// 削除 alike: the warning that deleted mail never comes back, how many
// messages and bytes are about to go, and whether a copy of each is kept
// first, with the folder (a Maildir) the copies go to and a button to
// choose another. OK is the default button, so Return confirms; Esc
// cancels.
//
// The caller sets the members, runs the dialog with exec() and, when it
// ends with Accepted, reads back the choice of copies and folder.
#pragma once

#include <QDialog>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;

class CDeleteConfirmDlg : public QDialog {
    Q_OBJECT

public:
    explicit CDeleteConfirmDlg(QWidget* parent = nullptr);

    std::string m_strWarning;  // CP932
    std::string m_strSummary;  // CP932
    bool m_bKeepCopies = false;
    std::string m_strFolder;  // the file system's bytes

    // OK: with copies ticked the folder must be named; it is taken as an
    // absolute path ("~" for the home folder).
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void WriteFields();
    void FollowCheckBox();
    void ChooseFolder();

    QLabel* m_pWarning = nullptr;
    QLabel* m_pSummary = nullptr;
    QCheckBox* m_pKeepCopies = nullptr;
    QLabel* m_pFolderLabel = nullptr;
    QLineEdit* m_pFolder = nullptr;
    QPushButton* m_pBrowse = nullptr;
    QLabel* m_pNote = nullptr;
};

// The path a folder field names: "~" and "~/..." are the home folder, a
// relative path counts from the working folder; the result is clean and
// absolute. Empty for an empty or blank text.
QString FolderFromField(const QString& text);

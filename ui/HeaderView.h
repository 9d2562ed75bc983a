// The preview pane: the lower pane of the main window. It shows the header
// lines of the message that is current in the message list and, while the
// document's body switch is on, the fetched body lines under them.
//
// Hints: 0 empties the pane, -1 shows the message shown now again (after the
// body switch changed), n shows message n (record n - 1).
//
// The pane takes a new text at once but lays it out only when the program
// is next idle (or when it is read, typed into or clicked), so that a burst
// of hints (a rebuild of the list announces every row) costs one layout; the
// readable text is only made then, for the message shown at that time.
//
// While the document's readable switch is on, the header lines are shown
// unfolded with their encoded words decoded, and the body decoded by MIME
// (see mail/ReadableMail.h), every character as it is. When the lines
// fetched end before the text, the pane says so and offers 続きを取得 with a
// button (the command, Ctrl+L, works from anywhere): the body shown is then
// the lines that fetched (see CSpoolixDoc::FetchMoreLines), raw or readable.
//
// The pane tells the document which message it shows (SetPreviewMail).
//
// A message fetched whole (全文を表示) is shown whole in its place, raw or
// readable as the view is set, until another message becomes current or
// the table changes; the table keeps the record as listed.
//
// A plain multi-line text pane: no wrapping, both scroll bars, tab stops of
// 32 dialog units, the selection kept visible without the focus. The user
// may type (up to 1048575 characters); what is typed is used nowhere and
// replaced at the next update.
#pragma once

#include <QPlainTextEdit>
#include <memory>
#include <string>

class QPushButton;

#include "fw/Document.h"
#include "fw/UiServices.h"

class CMailHeader;
class CSpoolixDoc;

class CHeaderView : public QPlainTextEdit, public CView {
    Q_OBJECT

public:
    // The most the user may bring the text to by typing or pasting.
    static constexpr int kTypingLimit = 1048575;

    // ui gives the box for a failed conversion; it outlives the view.
    explicit CHeaderView(IUiServices& ui, QWidget* parent = nullptr);
    ~CHeaderView() override;

    CSpoolixDoc* GetDocument() const;
    void OnUpdate(CView* sender, long hint, void* hintObject) override;

    // One-based number of the message shown; 0 when the pane is empty.
    int GetShownMail() const { return m_nShownMail; }
    // The text of the pane, line breaks as "\n".
    QString GetText();
    // The 続きを取得 button of the pane, shown while the readable text says
    // the lines fetched end before the text.
    QPushButton* FetchMoreButton() const { return m_pFetchMore; }

    // Shows whole, the message number (one-based) fetched whole, in place
    // of its listed record, until another message becomes current.
    void ShowWholeMail(int number, std::unique_ptr<CMailHeader> whole);
    // One-based number of the message shown whole; 0 for none.
    int GetWholeMail() const { return m_pWhole ? m_nWholeMail : 0; }

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Replaces the whole text with a CP932 text, or with the readable text
    // of the message shown.
    void SetText(std::string sjis);
    void ShowReadableWhenLaidOut();
    void PostApplyText();
    // textNotReached: the lines fetched end before the text, and more can be
    // fetched.
    std::string ReadableText(bool* offerMore) const;
    void PlaceFetchMoreButton();
    // Lays out the text given last, if it is not yet.
    void ApplyText();
    void ApplyTextBefore(const QEvent* event);
    std::string Converted(const std::string& text);
    // The whole message in the pane, raw or readable; and its readable text.
    void ShowWhole();
    std::string WholeReadableText() const;
    // Characters the user may still add in place of the selection.
    int Room() const;
    void UpdateTabStops();

    IUiServices& m_ui;
    int m_nShownMail = 0;
    std::string m_strPendingText;
    bool m_bPendingReadable = false;
    bool m_bTextPending = false;
    bool m_bApplyPosted = false;
    QPushButton* m_pFetchMore = nullptr;
    std::unique_ptr<CMailHeader> m_pWhole;  // the message fetched whole, if any
    int m_nWholeMail = 0;
};

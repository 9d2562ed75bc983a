/*
 * Turns update hints into the text of the preview pane in two stages. OnUpdate picks the record
 * and leaves either a CP932 string or just the wish for readable text, and a queued ApplyText puts
 * the result on screen, decoding readable text at that moment from the message then current. A
 * message handed to ShowWholeMail stands in for its listed record in both stages until a hint
 * names another one. Events that act on the text run ApplyText first, so they never meet a stale
 * text. Typing, pasting and input method commits are each measured against Room before they reach
 * the base class.
 */
#include "ui/HeaderView.h"

#include <QApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPushButton>
#include <QResizeEvent>
#include <algorithm>
#include <new>

#include "fw/Text.h"
#include "mail/CodePage.h"
#include "mail/DisplaySafe.h"
#include "mail/JisToSjis.h"
#include "mail/ReadableMail.h"
#include "mail/ReadableMail.h"
#include "mailbox/SpoolixDoc.h"
#include "ui/HtmlText.h"
#include "ui/QtText.h"

namespace {

const char kNoMemory[] = "メモリが足りません。\nシフトJISへの変換は失敗しました";
const char kFetchMore[] = "続きを取得 (Ctrl+L)";

// Tab stops every 32 dialog units: a dialog unit is a quarter of the
// average character width.
constexpr double kTabStopChars = 32 / 4.0;

// A CP932 text for the pane: each CR LF (or lone CR or LF) is one line
// break, and no control character of the message reaches the screen.
QString ForDisplay(const std::string& sjis) {
    // PaneText works on UTF-8, so the CP932 bytes are decoded before it sees them and its result
    // is read back as UTF-8.
    return QString::fromStdString(PaneText(FromSjis(sjis).toStdString()));
}

}  // namespace

CHeaderView::CHeaderView(IUiServices& ui, QWidget* parent) : QPlainTextEdit(parent), m_ui(ui) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setUndoRedoEnabled(false);

    QFont fixed(QStringLiteral("IPAGothic"));
    // Monospace takes over where IPAGothic is not installed; the style hint and the fixed pitch
    // steer any further substitution.
    fixed.setFamilies({QStringLiteral("IPAGothic"), QStringLiteral("Monospace")});
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setFixedPitch(true);
    setFont(fixed);
    // Called here as well as from changeEvent, because setFont sends no FontChange when the font
    // turns out to be the one already set.
    UpdateTabStops();

    // The selection looks the same with and without the focus.
    QPalette colours = palette();
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText}) {
        colours.setColor(QPalette::Inactive, role, colours.color(QPalette::Active, role));
    }
    setPalette(colours);

    // A child of the viewport, so it floats over the text, is placed in viewport coordinates and
    // is deleted along with the pane.
    m_pFetchMore = new QPushButton(QString::fromUtf8(kFetchMore), viewport());
    m_pFetchMore->setFont(QApplication::font());
    // A click on the button must not take the keyboard focus away from the widget that has it.
    m_pFetchMore->setFocusPolicy(Qt::NoFocus);
    m_pFetchMore->setCursor(Qt::ArrowCursor);
    m_pFetchMore->hide();
    connect(m_pFetchMore, &QPushButton::clicked, this, [this] {
        // GetPreviewMail gives the zero-based index that OnUpdate stored in the document, not the
        // one-based m_nShownMail.
        if (CSpoolixDoc* doc = GetDocument()) doc->FetchMoreLines(doc->GetPreviewMail());
    });
}

// Defined here because m_pWhole needs the complete CMailHeader to delete it, and the header has
// just a forward declaration.
CHeaderView::~CHeaderView() = default;

// Takes ownership of whole, which must not be null since ShowWhole reads it. Both numbers are set
// alike, so that OnUpdate recognises the message: after ShowWholeMail(5, ...) the hints 5 and -1
// keep it and the hint 6 drops it.
void CHeaderView::ShowWholeMail(int number, std::unique_ptr<CMailHeader> whole) {
    m_pWhole = std::move(whole);
    m_nWholeMail = number;
    m_nShownMail = number;
    ShowWhole();
}

void CHeaderView::ShowWhole() {
    const CSpoolixDoc* doc = GetDocument();
    if (doc && doc->m_bReadable) {
        ShowReadableWhenLaidOut();
        return;
    }
    // Header and body, as the body lines are shown.
    SetText(Converted(m_pWhole->m_strHeader + "\r\n" + m_pWhole->m_strBody));
}

std::string CHeaderView::WholeReadableText() const {
    // Ten line ends give a request for 11 lines, which also covers a last line without a line end.
    const auto lines = std::count(m_pWhole->m_strBody.begin(), m_pWhole->m_strBody.end(), '\n');
    try {
        // More lines asked for than it has: the body is not cut.
        return ReadableMailText(*m_pWhole, true, static_cast<int>(lines) + 1, HtmlToPlainText);
    } catch (const std::bad_alloc&) {
        // ApplyText reads the result as UTF-8, so the raw header has to be converted from CP932
        // here.
        return SjisToUtf8(m_pWhole->m_strHeader);
    }
}

CSpoolixDoc* CHeaderView::GetDocument() const {
    // Null when the view has no document or one of another class, which is why the callers test
    // the result.
    return dynamic_cast<CSpoolixDoc*>(CView::GetDocument());
}

void CHeaderView::OnUpdate(CView* /*sender*/, long hint, void* /*hintObject*/) {
    // Records added to the table change nothing the preview shows.
    if (hint == CSpoolixDoc::kHintRecordsAdded) return;
    // From here on -1 is the number shown now. In an empty pane that is 0, so showing again ends
    // in the emptying branch below.
    if (hint == -1) hint = m_nShownMail;
    // m_nWholeMail keeps its old number after the reset; it counts only while m_pWhole is set, as
    // GetWholeMail checks.
    if (hint != m_nWholeMail || hint == 0) m_pWhole.reset();  // another message, or a new table
    CSpoolixDoc* doc = GetDocument();
    if (hint == 0) {
        SetText({});
        m_nShownMail = 0;
        if (doc) doc->SetPreviewMail(-1);
        return;
    }
    m_nShownMail = static_cast<int>(hint);
    if (doc) doc->SetPreviewMail(m_nShownMail - 1);
    const CMailHeader* record = doc ? doc->GetMail(m_nShownMail - 1) : nullptr;
    // The number stays in m_nShownMail although there is no record, so a later -1 looks for the
    // same message again.
    if (!record) {
        SetText({});
        return;
    }
    if (m_pWhole) {
        ShowWhole();
        return;
    }
    if (doc->m_bReadable) {
        ShowReadableWhenLaidOut();
        return;
    }
    std::string text = record->m_strHeader;
    if (doc->m_bShowBody) {
        text += "\r\n";
        text += doc->ShownBody(*record);
        text = Converted(text);
    }
    // Appended after the conversion, so that the note itself does not pass through the ISO-2022-JP
    // decoding.
    if (const int cut = doc->ShownLinesCut(*record); cut > 0) text += "\r\n" + LinesCutNote(cut);
    SetText(std::move(text));
}

// The whole text through the ISO-2022-JP conversion; the text unchanged when
// there is no memory for it.
std::string CHeaderView::Converted(const std::string& text) {
    try {
        return JisToSjis(std::string_view(text));
    } catch (const std::bad_alloc&) {
        AfxMessageBox(m_ui, Sjis(kNoMemory), MB_OK);
        return text;
    }
}

void CHeaderView::SetText(std::string sjis) {
    m_strPendingText = std::move(sjis);
    // The request made last wins: a raw text cancels a readable one still waiting, and
    // ShowReadableWhenLaidOut does the reverse.
    m_bPendingReadable = false;
    PostApplyText();
}

// The readable text is made only when it is laid out: a burst of hints
// decodes one message, not every message announced.
void CHeaderView::ShowReadableWhenLaidOut() {
    m_strPendingText.clear();
    m_bPendingReadable = true;
    PostApplyText();
}

// Two flags are needed because the text can be laid out early. m_bTextPending says a text waits,
// m_bApplyPosted that a queued call is on its way. Five hints in a row thus queue one call. With
// this as the context object, Qt drops the call if the view is destroyed first.
void CHeaderView::PostApplyText() {
    m_bTextPending = true;
    if (m_bApplyPosted) return;
    m_bApplyPosted = true;
    QMetaObject::invokeMethod(
        this, [this] { ApplyText(); }, Qt::QueuedConnection);
}

void CHeaderView::ApplyText() {
    m_bApplyPosted = false;
    // A queued call may arrive after GetText or an event has laid the text out. Without this
    // return it would overwrite what the user has typed since.
    if (!m_bTextPending) return;
    m_bTextPending = false;
    bool offerMore = false;
    setPlainText(m_bPendingReadable ? QString::fromStdString(ReadableText(&offerMore))
                                    : ForDisplay(m_strPendingText));
    m_strPendingText.clear();
    // A raw text leaves offerMore false, so the button disappears with it. Visibility comes before
    // placing, which skips a hidden button.
    m_pFetchMore->setVisible(offerMore);
    PlaceFetchMoreButton();
}

std::string CHeaderView::ReadableText(bool* offerMore) const {
    if (m_pWhole) return WholeReadableText();
    const CSpoolixDoc* doc = GetDocument();
    const int index = m_nShownMail - 1;
    const CMailHeader* record = doc ? doc->GetMail(index) : nullptr;
    if (!record) return {};
    try {
        CReadableRequest request;
        request.withBody = doc->m_bShowBody;
        request.requestedLines = doc->ShownBodyLines(*record);
        // A pointer to the document's own string, not a copy: it has to stay unchanged until
        // ReadableMailText returns.
        request.body = &doc->ShownBody(*record);
        request.linesCut = doc->ShownLinesCut(*record);
        request.moreOffered = doc->CanFetchMoreLines(index);
        bool textNotReached = false;
        std::string text = ReadableMailText(*record, request, HtmlToPlainText, &textNotReached);
        *offerMore = textNotReached && request.moreOffered;
        return text;
    } catch (const std::bad_alloc&) {
        return SjisToUtf8(record->m_strHeader);  // too large to decode: the raw header
    }
}

// At the top right corner of the text, clear of the scroll bar.
void CHeaderView::PlaceFetchMoreButton() {
    // isHidden looks at the button's own flag, so the button is also placed while the window
    // around it is not on screen yet.
    if (m_pFetchMore->isHidden()) return;
    const QSize size = m_pFetchMore->sizeHint();
    const int margin = 6;
    // In a viewport 500 wide a button 140 wide starts at 500 - 140 - 6 = 354; in a very narrow
    // pane it starts at 0.
    m_pFetchMore->setGeometry(std::max(0, viewport()->width() - size.width() - margin), margin,
                              size.width(), size.height());
}

void CHeaderView::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    PlaceFetchMoreButton();
}

QString CHeaderView::GetText() {
    ApplyText();
    return toPlainText();
}

// What the user does acts on the text given last.
void CHeaderView::ApplyTextBefore(const QEvent* event) {
    // Nothing to do for most events. ShortcutOverride is in the list below because Qt sends it
    // ahead of the KeyPress for the same key.
    if (!m_bTextPending) return;
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::ContextMenu:
        case QEvent::FocusIn:
            ApplyText();
            break;
        default:
            break;
    }
}

// Key, input method and focus events pass through here, while mouse events of a scroll area arrive
// at its viewport; hence the same call in viewportEvent.
bool CHeaderView::event(QEvent* event) {
    ApplyTextBefore(event);
    return QPlainTextEdit::event(event);
}

bool CHeaderView::viewportEvent(QEvent* event) {
    ApplyTextBefore(event);
    return QPlainTextEdit::viewportEvent(event);
}

// With 100 characters, 10 of them selected, the room is 1048575 - 100 + 10 = 1048485. The result
// can be negative, as a message set by ApplyText is not held to the limit.
int CHeaderView::Room() const {
    const QTextCursor cursor = textCursor();
    const int length = document()->characterCount() - 1;  // without the final paragraph mark
    return kTypingLimit - length + (cursor.selectionEnd() - cursor.selectionStart());
}

void CHeaderView::keyPressEvent(QKeyEvent* event) {
    const QString typed = event->text();
    // Backspace, Delete, the arrows and Ctrl combinations yield no text or a control character, so
    // they still work when the pane is full.
    const bool adds = !typed.isEmpty() && (typed.at(0).isPrint() || typed == QLatin1String("\r") ||
                                           typed == QLatin1String("\t"));
    if (adds && !isReadOnly() && static_cast<int>(typed.size()) > Room()) {
        event->accept();  // full: the key is swallowed
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void CHeaderView::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    const int room = std::max(0, Room());
    QString text = source->text();
    if (text.size() > room) {
        text.truncate(room);
        // The cut may fall inside a surrogate pair; the first half left at the end would be no
        // valid character.
        if (!text.isEmpty() && text.back().isHighSurrogate()) text.chop(1);
    }
    // insertText replaces the selection, which is why Room counts the selected characters as free.
    textCursor().insertText(text);
    ensureCursorVisible();
}

void CHeaderView::inputMethodEvent(QInputMethodEvent* event) {
    const int room = std::max(0, Room());
    if (event->commitString().size() <= room) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    QString commit = event->commitString().left(room);
    if (!commit.isEmpty() && commit.back().isHighSurrogate()) commit.chop(1);
    // An event's commit string is shortened by building a new event; the composition text, its
    // attributes and the replacement range are carried over unchanged.
    QInputMethodEvent cut(event->preeditString(), event->attributes());
    cut.setCommitString(commit, event->replacementStart(), event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&cut);
}

void CHeaderView::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange) UpdateTabStops();
}

void CHeaderView::UpdateTabStops() {
    // Eight average character widths: at 7.5 pixels each, a stop every 60 pixels.
    setTabStopDistance(QFontMetricsF(font()).averageCharWidth() * kTabStopChars);
}

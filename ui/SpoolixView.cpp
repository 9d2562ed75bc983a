#include "ui/SpoolixView.h"

#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <climits>
#include <cstdio>
#include <iterator>
#include <limits>

#include "fw/Commands.h"
#include "fw/Text.h"
#include "mail/DisplaySafe.h"
#include "mail/HeaderText.h"
#include "mail/MailAddress.h"
#include "mail/MailDate.h"
#include "mailbox/DeletionPlan.h"
#include "mailbox/ListedText.h"
#include "mailbox/SpoolixDoc.h"
#include "ui/MailSortFilter.h"
#include "ui/QtText.h"

namespace {

constexpr unsigned kUnmarked = INDEXTOSTATEIMAGEMASK(1);
constexpr unsigned kMarked = INDEXTOSTATEIMAGEMASK(2);

const char kStateImages[] = ":/list/stateimages.bmp";
constexpr int kStateImageWidth = 16;

enum Column { kNumber, kRead, kSize, kDeleteMark, kDate, kSender, kSubject };

struct ColumnInfo {
    const char* header;  // UTF-8
    int width;
};
const ColumnInfo kColumns[] = {
    {"番号", 50},  {"状態", 60},    {"容量", 60},  {"削除", 40},
    {"日時", 100}, {"発信人", 100}, {"題名", 500},
};

const char kStatusHowToMark[] = "ﾀﾞﾌﾞﾙｸﾘｯｸまたは[ｽﾍﾟｰｽ]ｷｰで削除ﾏｰｸの設定/解除";
const char kStatusMarked[] = "削除マークの付いたメール: %d 通";
const char kAskLargeSize[] = "この容量(KB)以上のメールに削除マークを付けます:";

// The fixed cell texts, as the list shows them (from their CP932 form).
struct FixedTexts {
    QString read = FromSjis(Sjis("受信済"));
    QString unread = FromSjis(Sjis("------"));
    QString unmarked = FromSjis(Sjis("----"));
    QString marked = FromSjis(Sjis("削除"));
    QString unconfirmed = FromSjis(Sjis("未確認"));
};
const FixedTexts& Texts() {
    static const FixedTexts texts;
    return texts;
}

QString Formatted(const char* format, long value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return QString::fromLatin1(text);
}

// The size in KB as the size column shows it.
long ShownKb(int32_t size) { return (static_cast<long>(size) + 1023) / 1024; }

}  // namespace

CSpoolixView::CSpoolixView(IUiServices& ui, QWidget* parent)
    : CListViewEx(parent),
      m_ui(ui),
      m_pOrder(new CMailSortFilter(this)),
      m_pWorker(std::make_unique<CRowTextWorker>()),
      m_disposal(this) {
    m_pOrder->SetTextColumns({kSender, kSubject});
    m_pOrder->SetKeyOf([this](int row, int column) { return SortKey(row, column); }, {kDate});
    SetRowOrder(m_pOrder);
    // A row's texts are made when it is first shown, sorted or searched.
    SetItemTextSource([this](int row, std::vector<QString>& cells) { MakeRowTexts(row, cells); });
    // What sorting and finding compare is made by the worker thread as the
    // rows come, and taken in while the program is idle, a slice at a time,
    // so that the first sort or find by text seldom waits for it.
    m_pTextMaker = new QTimer(this);
    m_pTextMaker->setInterval(0);
    connect(m_pTextMaker, &QTimer::timeout, this, [this] { MakeTextsWhileIdle(); });
    SetShowSelectionAlways(true);
    header()->setSortIndicatorShown(true);
    header()->setSortIndicator(-1, Qt::AscendingOrder);

    OnCommand(ID_EDIT_TOGGLE_MARK, [this] { OnToggleMark(); });
    OnCommand(ID_EDIT_DELETE_MARKED, [this] { OnDeleteMarked(); });
    OnUpdateCommandUI(ID_EDIT_DELETE_MARKED, [this](CCmdUI& cmd) { OnUpdateDeleteMarked(cmd); });
    OnCommand(ID_EDIT_MARK_SAME_SENDER, [this] { OnMarkSameSender(); });
    OnUpdateCommandUI(ID_EDIT_MARK_SAME_SENDER,
                      [this](CCmdUI& cmd) { cmd.Enable(CurrentMessageRow() >= 0); });
    OnCommand(ID_EDIT_MARK_SHOWN, [this] { OnMarkShown(); });
    OnUpdateCommandUI(ID_EDIT_MARK_SHOWN, [this](CCmdUI& cmd) { cmd.Enable(GetShownCount() > 0); });
    OnCommand(ID_EDIT_MARK_LARGE, [this] { OnMarkLarge(); });
    OnUpdateCommandUI(ID_EDIT_MARK_LARGE, [this](CCmdUI& cmd) { cmd.Enable(GetItemCount() > 0); });
    OnCommand(ID_EDIT_UNMARK_ALL, [this] { OnUnmarkAll(); });
    OnUpdateCommandUI(ID_EDIT_UNMARK_ALL, [this](CCmdUI& cmd) { cmd.Enable(GetMarkedCount() > 0); });
}

CSpoolixView::~CSpoolixView() = default;

CSpoolixDoc* CSpoolixView::GetDocument() const {
    return dynamic_cast<CSpoolixDoc*>(CView::GetDocument());
}

void CSpoolixView::OnInitialUpdate() {
    CView::OnInitialUpdate();
    if (GetColumnCount() > 0) return;  // set up already
    // Without the images the rows show no check boxes; nothing else changes.
    m_StateImages.Create(kStateImages, kStateImageWidth, 1, QColor(255, 0, 0));
    SetImageList(&m_StateImages, LVSIL_STATE);
    for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i) {
        InsertColumn(i, LVCFMT_LEFT, kColumns[i].width, FromSjis(Sjis(kColumns[i].header)));
    }
    SetWholeRow(true);
}

void CSpoolixView::OnUpdate(CView* /*sender*/, long hint, void* /*hintObject*/) {
    if (hint == -1) return;
    if (hint == CSpoolixDoc::kHintRecordsAdded) {
        ShowAddedRows();
        return;
    }
    Rebuild();
}

void CSpoolixView::MakeTextsWhileIdle() {
    // While a pass runs, the slices share the turns of the window with its
    // paints, and the turns come every 25 ms: they are shorter then.
    const CSpoolixDoc* doc = GetDocument();
    const bool adding = doc && doc->IsPassRunning();
    const qint64 kSliceMs = adding ? 4 : 8;
    QElapsedTimer slice;
    slice.start();
    const int count = GetItemCount();
    const bool took = TakeWorkersRows(slice, kSliceMs);
    GiveRowsToWorker(slice, kSliceMs);
    while (m_nTextsMadeTo < count && m_pOrder->IsPrepared(m_nTextsMadeTo)) ++m_nTextsMadeTo;
    // A row the worker was not given (or whose work was forgotten) is made here.
    const bool waiting = m_pWorker->Outstanding() > 0;
    while (!waiting && m_nTextsMadeTo < count && slice.elapsed() < kSliceMs) {
        m_pOrder->Prepare(m_nTextsMadeTo++);
    }
    // Then the order of the texts, while no listing adds rows.
    bool more = false;
    while (m_nTextsMadeTo >= count && !adding && slice.elapsed() < kSliceMs) {
        if (!(more = m_pOrder->PrepareOrder())) break;
    }
    if (m_nTextsMadeTo >= count && !more) {
        m_pTextMaker->stop();
        return;
    }
    // While only the worker has something to do, the window looks for its
    // results now and then rather than at every turn.
    m_pTextMaker->setInterval(waiting && !took ? 2 : 0);
}

void CSpoolixView::GiveRowsToWorker(const QElapsedTimer& slice, qint64 sliceMs) {
    // The worker holds the copies of some thousands of rows at most.
    constexpr int kBatch = 256;
    constexpr int kMostOutstanding = 8192;
    const CSpoolixDoc* doc = GetDocument();
    if (!doc) return;
    const int count = GetItemCount();
    int outstanding = m_pWorker->Outstanding();
    while (m_nGivenTo < count && outstanding < kMostOutstanding && slice.elapsed() < sliceMs) {
        std::vector<CRowTextWorker::Fields> batch;
        batch.reserve(kBatch);
        for (; m_nGivenTo < count && static_cast<int>(batch.size()) < kBatch; ++m_nGivenTo) {
            const CMailHeader* record = doc->GetMail(m_nGivenTo);
            if (record && !m_pOrder->IsPrepared(m_nGivenTo)) {
                batch.push_back(CRowTextWorker::FieldsOf(m_nGivenTo, *record));
            }
        }
        outstanding += static_cast<int>(batch.size());
        m_pWorker->Give(std::move(batch));
    }
}

bool CSpoolixView::TakeWorkersRows(const QElapsedTimer& slice, qint64 sliceMs) {
    constexpr size_t kBatch = 256;
    const int count = GetItemCount();
    bool took = false;
    while (slice.elapsed() < sliceMs) {
        std::vector<CRowTextWorker::Made> made = m_pWorker->Take(kBatch);
        if (made.empty()) break;
        took = true;
        TakeMadeRows(made, count);
    }
    return took;
}

void CSpoolixView::TakeMadeRows(std::vector<CRowTextWorker::Made>& made, int count) {
    for (CRowTextWorker::Made& row : made) {
        if (row.row >= count) continue;
        m_pOrder->TakeText(row.row, kSender, std::move(row.sender), std::move(row.senderFolded));
        m_pOrder->TakeText(row.row, kSubject, std::move(row.subject), std::move(row.subjectFolded));
        m_pOrder->TakeKey(row.row, kDate, row.date);
        if (static_cast<int>(m_senderAddresses.size()) < count) m_senderAddresses.resize(count);
        m_senderAddresses[row.row] = std::move(row.senderAddress);
    }
}

void CSpoolixView::TakeEverythingMade() {
    // What the worker made so far need not be made again by a sort or find
    // that cannot wait for the rest.
    QElapsedTimer unbounded;
    unbounded.start();
    TakeWorkersRows(unbounded, std::numeric_limits<qint64>::max());
}

void CSpoolixView::RestartWorker() {
    m_pWorker->Restart();
    m_nGivenTo = 0;
    m_disposal.Dispose(m_senderAddresses);
}

bool CSpoolixView::IsFromAddress(int row, const std::string& address) const {
    if (row >= 0 && row < static_cast<int>(m_senderAddresses.size()) && m_senderAddresses[row]) {
        return *m_senderAddresses[row] == address;
    }
    const CSpoolixDoc* doc = GetDocument();
    const CMailHeader* record = doc ? doc->GetMail(row) : nullptr;
    return record && SenderAddress(record->m_strFrom) == address;
}

bool CSpoolixView::HasRowsToPrepare() const { return m_pTextMaker->isActive(); }

void CSpoolixView::ShowAddedRows() {
    const CSpoolixDoc* doc = GetDocument();
    const int first = GetItemCount();
    const int added = doc ? doc->GetRecordCount() - first : 0;
    if (added <= 0) return;
    AppendItems(added, [this](int row) { return MarkStateOf(row); });
    FitColumnsToValues(first);
    m_pTextMaker->start(0);
    emit ShownCountChanged(GetShownCount(), GetItemCount());
}

void CSpoolixView::OnUpdateDone(CView* /*sender*/, long /*hint*/) {
    if (!m_bAnnounceAfterUpdate) return;
    m_bAnnounceAfterUpdate = false;
    AnnounceFocusedRow();
}

void CSpoolixView::AnnounceFocusedRow() {
    const int row = GetFocusedRow();
    if (row < 0) return;
    m_nCurrentRow = row;
    if (CDocument* doc = CView::GetDocument()) doc->UpdateAllViews(this, row + 1L, nullptr);
}

void CSpoolixView::Rebuild() {
    CSpoolixDoc* doc = GetDocument();
    // What the rows were before the pass, to find their messages again.
    const CCarryOver* carry = doc ? doc->GetCarryOver() : nullptr;
    const int current = carry ? CurrentMessageRow() : -1;

    // Filling the rows announces none of them: the current row comes after.
    // Their texts are made when they are first needed. The records stand
    // at the table's first entries; an interrupted listing leaves empty
    // entries only after them.
    const int count = doc ? doc->GetRecordCount() : 0;
    if (carry && carry->m_bRowsShown && GetItemCount() <= count) {
        // The rows of the listing stand, with the texts made for them; what
        // is left to prepare goes on while the program is idle.
        ShowAddedRows();
        if (count > 0) m_pTextMaker->start(0);
        FinishRebuild(carry, current);
        return;
    }
    // Of the rows that stay, what sorting and finding compare goes with them.
    std::vector<std::optional<std::string>> addresses;
    if (carry) {
        m_pOrder->KeepRowsThroughReset(carry->m_newIndexOf);
        addresses = CMailSortFilter::Carried(m_senderAddresses, carry->m_newIndexOf);
    }
    Quietly([&] {
        SetRedraw(false);
        DeleteAllItems();
        m_nCurrentRow = -1;
        AppendItems(count, [this](int row) { return MarkStateOf(row); });
        SetRedraw(true);
    });
    m_nWidestKb = 0;
    FitColumnsToValues(0);
    m_nTextsMadeTo = 0;
    RestartWorker();
    m_senderAddresses = std::move(addresses);
    if (count > 0) m_pTextMaker->start(0);
    FinishRebuild(carry, current);
}

void CSpoolixView::FinishRebuild(const CCarryOver* carry, int current) {
    const CSpoolixDoc* doc = GetDocument();
    // A new listing or a deletion starts in number order with every row
    // shown (a deletion ends the review of the marks); a refresh keeps both.
    const bool endsReview = m_bMarkedOnly && (!carry || !carry->m_bKeepOrder);
    if (!carry || !carry->m_bKeepOrder) {
        m_nSortColumn = -1;
        m_bMarkedOnly = false;
    }
    ApplySort();
    ApplyRowChoice();
    RestoreCurrentRow(RowAfterRebuild(carry, current));
    // The preview is told after it has emptied for the rebuild.
    m_bAnnounceAfterUpdate = GetFocusedRow() >= 0;
    emit ShownCountChanged(GetShownCount(), GetItemCount());
    emit MarksChanged(GetMarkedCount());
    emit ListingShown(GetItemCount(), doc ? std::max(doc->GetMailCount(), GetItemCount()) : 0);
    if (endsReview) emit MarkedOnlySwitched(false);
}

void CSpoolixView::FitColumnsToValues(int firstNewRow) {
    const CSpoolixDoc* doc = GetDocument();
    for (int row = firstNewRow; doc && row < GetItemCount(); ++row) {
        if (const CMailHeader* record = doc->GetMail(row)) {
            m_nWidestKb = std::max(m_nWidestKb, ShownKb(record->m_nSize));
        }
    }
    FitColumnToText(kNumber, Formatted("%3ld", std::max(GetItemCount(), 1)));
    FitColumnToText(kSize, Formatted("%5ldKB", m_nWidestKb));
}

int CSpoolixView::RowAfterRebuild(const CCarryOver* carry, int formerRow) const {
    if (carry && formerRow >= 0) {
        const int former = static_cast<int>(carry->m_newIndexOf.size());
        // The message itself, else the next one still there, else the one before.
        for (int row = formerRow; row < former; ++row) {
            const int now = carry->NewIndexOf(row);
            if (now >= 0 && IsRowShown(now)) return now;
        }
        for (int row = std::min(formerRow, former) - 1; row >= 0; --row) {
            const int now = carry->NewIndexOf(row);
            if (now >= 0 && IsRowShown(now)) return now;
        }
    }
    return RowAtPosition(0);
}

int CSpoolixView::CurrentMessageRow() const {
    if (m_nCurrentRow >= 0 && m_nCurrentRow < GetItemCount()) return m_nCurrentRow;
    return GetNextItem(-1, LVNI_FOCUSED);
}

void CSpoolixView::RestoreCurrentRow(int row) {
    if (row < 0 || !IsRowShown(row)) return;
    Quietly([&] {
        SetItemState(-1, 0, LVIS_SELECTED);
        SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    });
    ScrollRowIntoView(row);
}

unsigned CSpoolixView::MarkStateOf(int row) const { return IsMarked(row) ? kMarked : kUnmarked; }

void CSpoolixView::MakeRowTexts(int row, std::vector<QString>& cells) const {
    const CSpoolixDoc* doc = GetDocument();
    const CMailHeader* record = doc ? doc->GetMail(row) : nullptr;
    if (!record || cells.size() <= kSubject) return;
    const FixedTexts& texts = Texts();
    cells[kNumber] = Formatted("%3ld", row + 1L);
    cells[kRead] = record->m_bUnconfirmed ? texts.unconfirmed
                   : record->m_bRead      ? texts.read
                                          : texts.unread;
    cells[kSize] = Formatted("%5ldKB", ShownKb(record->m_nSize));
    cells[kDeleteMark] = doc->IsMarked(row) ? texts.marked : texts.unmarked;
    // No control character of the message reaches a cell: a line break or
    // a tab there is one space.
    cells[kDate] = QString::fromStdString(CellText(FromSjis(record->m_strDate).toStdString()));
    // Sender and subject show every character, also those without a CP932 form.
    cells[kSender] = QString::fromStdString(SenderCell(*record));
    cells[kSubject] = QString::fromStdString(SubjectCell(*record));
}

void CSpoolixView::SelectRow(int row) {
    if (row != m_nCurrentRow) {
        m_nCurrentRow = row;
        if (CDocument* doc = CView::GetDocument()) doc->UpdateAllViews(this, row + 1L, nullptr);
    }
    // While a listing fills the list, the status line shows its progress.
    const CSpoolixDoc* doc = GetDocument();
    if (doc && doc->IsPassRunning()) return;
    static const std::string howToMark = Sjis(kStatusHowToMark);
    m_ui.SetStatusText(howToMark);
}

bool CSpoolixView::IsMarked(int row) const {
    const CSpoolixDoc* doc = GetDocument();
    return doc && doc->IsMarked(row);
}

int CSpoolixView::GetMarkedCount() const {
    const CSpoolixDoc* doc = GetDocument();
    return doc ? doc->GetMarkedCount() : 0;
}

void CSpoolixView::SetRowMark(int row, bool marked) {
    CSpoolixDoc* doc = GetDocument();
    if (!doc || row < 0 || row >= GetItemCount() || doc->IsMarked(row) == marked) return;
    doc->SetMark(row, marked);
    ShowRowMark(row);
}

void CSpoolixView::ShowRowMark(int row) {
    const bool marked = IsMarked(row);
    SetItemState(row, marked ? kMarked : kUnmarked, LVIS_STATEIMAGEMASK);
    // A row whose texts are not made yet makes its mark's text with them.
    if (HasItemTexts(row)) SetItemText(row, kDeleteMark, marked ? Texts().marked : Texts().unmarked);
}

template <typename Wanted>
void CSpoolixView::MarkRowsWhere(Wanted wanted) {
    Quietly([&] {
        for (int row = 0; row < GetItemCount(); ++row) {
            if (wanted(row)) SetRowMark(row, true);
        }
    });
    ShowMarkedCount();
}

void CSpoolixView::ShowMarkedCount() {
    const int marked = GetMarkedCount();
    m_ui.SetStatusText(FormatSjis(kStatusMarked, marked));
    emit MarksChanged(marked);
}

void CSpoolixView::OnMarkSameSender() {
    CSpoolixDoc* doc = GetDocument();
    const CMailHeader* current = doc ? doc->GetMail(CurrentMessageRow()) : nullptr;
    if (!current) return;
    const std::string address = SenderAddress(current->m_strFrom);
    MarkRowsWhere([&](int row) {
        const CMailHeader* record = doc->GetMail(row);
        if (!record) return false;
        if (address.empty()) return record->m_strFrom == current->m_strFrom;
        return IsFromAddress(row, address);
    });
}

void CSpoolixView::OnMarkShown() {
    MarkRowsWhere([&](int row) { return IsRowShown(row); });
}

void CSpoolixView::OnMarkLarge() {
    CSpoolixDoc* doc = GetDocument();
    if (!doc) return;
    int kb = m_nLargeKb;
    if (!m_ui.AskNumber(Sjis(kAskLargeSize), kb, 1, INT_MAX / 1024)) return;
    m_nLargeKb = kb;
    MarkRowsWhere([&](int row) {
        const CMailHeader* record = doc->GetMail(row);
        return record && ShownKb(record->m_nSize) >= kb;
    });
}

void CSpoolixView::OnUnmarkAll() {
    if (CSpoolixDoc* doc = GetDocument()) doc->ClearMarks();
    Quietly([&] {
        for (int row = 0; row < GetItemCount(); ++row) ShowRowMark(row);
    });
    ShowMarkedCount();
}

std::optional<qint64> CSpoolixView::SortKey(int row, int column) const {
    const CSpoolixDoc* doc = GetDocument();
    const CMailHeader* record = doc ? doc->GetMail(row) : nullptr;
    if (!record) return row;
    switch (column) {
        case kRead:
            return record->m_bRead ? 1 : 0;
        case kSize:
            return record->m_nSize;
        case kDeleteMark:
            return IsMarked(row) ? 1 : 0;
        case kDate:
            if (const std::optional<int64_t> date = ParseMailDate(record->m_strDate)) return *date;
            return std::nullopt;
        default:
            return row;
    }
}

void CSpoolixView::ChooseSortColumn(int column) {
    const bool again = column == m_nSortColumn && m_sortOrder == Qt::AscendingOrder;
    SortBy(column, again ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void CSpoolixView::SortBy(int column, Qt::SortOrder order) {
    m_nSortColumn = column;
    m_sortOrder = order;
    ApplySort();
}

void CSpoolixView::ApplySort() {
    TakeEverythingMade();
    Quietly([&] { m_pOrder->sort(m_nSortColumn, m_sortOrder); });
    header()->setSortIndicator(m_nSortColumn, m_sortOrder);
    if (const int focused = GetNextItem(-1, LVNI_FOCUSED); focused >= 0) ScrollRowIntoView(focused);
}

void CSpoolixView::SetFindText(const QString& text) {
    TakeEverythingMade();
    Quietly([&] { m_pOrder->SetFindText(text); });
    AfterRowChoice();
}

void CSpoolixView::AfterRowChoice() {
    if (const int focused = GetFocusedRow(); focused >= 0) {
        ScrollRowIntoView(focused);
    } else if (GetShownCount() > 0) {
        // The current row was hidden: the first row shown takes its place.
        RestoreCurrentRow(RowAtPosition(0));
        AnnounceFocusedRow();
    }
    emit ShownCountChanged(GetShownCount(), GetItemCount());
}

QString CSpoolixView::FindText() const { return m_pOrder->FindText(); }

void CSpoolixView::SetMarkedOnly(bool on) {
    if (on == m_bMarkedOnly) return;
    m_bMarkedOnly = on;
    ApplyRowChoice();
    AfterRowChoice();
    emit MarkedOnlySwitched(on);
}

void CSpoolixView::ApplyRowChoice() {
    Quietly([&] {
        if (!m_bMarkedOnly) {
            if (m_pOrder->HasRowFilter()) m_pOrder->SetRowFilter(nullptr);
            return;
        }
        // The marks as they are now: the choice does not follow later changes.
        std::vector<bool> marked(GetItemCount());
        for (int row = 0; row < GetItemCount(); ++row) marked[row] = IsMarked(row);
        m_pOrder->SetRowFilter([marked = std::move(marked)](int row) {
            return row >= 0 && row < static_cast<int>(marked.size()) && marked[row];
        });
    });
}

void CSpoolixView::ToggleRowMark(int row) {
    SetRowMark(row, !IsMarked(row));
    emit MarksChanged(GetMarkedCount());
}

void CSpoolixView::OnToggleMark() {
    const int focused = GetFocusedRow();
    if (focused >= 0 && !GetItemState(focused, LVIS_SELECTED)) {
        // The row the user is on, not a selection left somewhere else.
        Quietly([&] {
            SetItemState(-1, 0, LVIS_SELECTED);
            SetItemState(focused, LVIS_SELECTED, LVIS_SELECTED);
        });
        ToggleRowMark(focused);
        return;
    }
    const int count = GetItemCount();
    for (int row = 0; row < count; ++row) {
        if (GetItemState(row, LVIS_SELECTED)) SetRowMark(row, !IsMarked(row));
    }
    emit MarksChanged(GetMarkedCount());
}

bool CSpoolixView::ConfirmDeletion() {
    // The document's confirmation, the one 受信済みメールの削除 asks too.
    CSpoolixDoc* doc = GetDocument();
    return doc && doc->ConfirmDeletion(MarkedIndexes(doc->m_MailArray));
}

void CSpoolixView::OnDeleteMarked() {
    // The marks decide, not the selection: marks set by a command may lie
    // on rows that are not selected, or not even shown.
    if (GetMarkedCount() == 0) return;
    if (!ConfirmDeletion()) return;
    // The document holds the marks the rows show: it deletes what is marked.
    if (CSpoolixDoc* doc = GetDocument()) doc->DeleteMarkedMail();
}

void CSpoolixView::OnUpdateDeleteMarked(CCmdUI& cmd) const { cmd.Enable(GetMarkedCount() > 0); }

void CSpoolixView::OnItemChanged(int row) {
    if (row < 0) return;
    // The preview follows the focused row; a change to any other row moves it not.
    const int focused = GetFocusedRow();
    if (focused >= 0) {
        SelectRow(focused);
    } else if (GetItemState(row, LVIS_SELECTED)) {
        SelectRow(row);
    }
}

void CSpoolixView::OnColumnClick(int column) { ChooseSortColumn(column); }

void CSpoolixView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        if (GetMarkedCount() > 0) OnDeleteMarked();
        event->accept();
        return;
    }
    CListViewEx::keyPressEvent(event);
}

void CSpoolixView::contextMenuEvent(QContextMenuEvent* event) {
    if (!m_pContextMenu) return;
    QPoint at = event->globalPos();
    if (event->reason() != QContextMenuEvent::Mouse) {
        // From the keyboard: at the focused row, or the list's corner.
        const QRect rect = visualRect(currentIndex());
        at = viewport()->mapToGlobal(rect.isValid() ? rect.bottomLeft() : QPoint(0, 0));
    }
    m_pContextMenu->popup(at);
    event->accept();
}

void CSpoolixView::mousePressEvent(QMouseEvent* event) {
    CListViewEx::mousePressEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const int row = HitTest(event->position().toPoint());
    if (row >= 0) SelectRow(row);
}

void CSpoolixView::mouseDoubleClickEvent(QMouseEvent* event) {
    CListViewEx::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const int row = HitTest(event->position().toPoint());
    if (row >= 0) ToggleRowMark(row);
}

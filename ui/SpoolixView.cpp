#include "ui/SpoolixView.h"

#include <QMouseEvent>
#include <cstdio>
#include <iterator>

#include "fw/Commands.h"
#include "fw/Text.h"
#include "mail/HeaderText.h"
#include "mailbox/SpoolixDoc.h"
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
const char kConfirmDelete[] = "削除されたメールは二度と復活できません!!\nメールを削除しますか?";

// The fixed cell texts, as the list shows them (from their CP932 form).
struct FixedTexts {
    QString read = FromSjis(Sjis("受信済"));
    QString unread = FromSjis(Sjis("------"));
    QString unmarked = FromSjis(Sjis("----"));
    QString marked = FromSjis(Sjis("削除"));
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

}  // namespace

CSpoolixView::CSpoolixView(IUiServices& ui, QWidget* parent) : CListViewEx(parent), m_ui(ui) {
    OnCommand(ID_EDIT_TOGGLE_MARK, [this] { OnToggleMark(); });
    OnCommand(ID_EDIT_DELETE_MARKED, [this] { OnDeleteMarked(); });
    OnUpdateCommandUI(ID_EDIT_DELETE_MARKED, [this](CCmdUI& cmd) { OnUpdateDeleteMarked(cmd); });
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
    Rebuild();
}

void CSpoolixView::Rebuild() {
    m_nMarkedCount = 0;
    DeleteAllItems();
    m_nCurrentRow = -1;
    CSpoolixDoc* doc = GetDocument();
    const int count = doc ? doc->GetStoredMailCount() : 0;
    for (int i = 0; i < count; ++i) {
        const CMailHeader* record = doc->GetMail(i);
        if (!record) continue;  // an interrupted listing leaves empty entries at the end
        FillRow(i, *record);
    }
    // Setting the state images announced the rows one after the other.
    m_nCurrentRow = -1;
}

void CSpoolixView::FillRow(int row, const CMailHeader& record) {
    const FixedTexts& texts = Texts();
    row = InsertItem(row, Formatted("%3ld", row + 1L));
    SetItemText(row, kRead, record.m_bRead ? texts.read : texts.unread);
    SetItemText(row, kSize, Formatted("%5ldKB", (static_cast<long>(record.m_nSize) + 1023) / 1024));
    SetItemText(row, kDeleteMark, texts.unmarked);
    SetItemText(row, kDate, FromSjis(record.m_strDate));
    SetItemText(row, kSender, FromSjis(FormatSender(DecodeHeaderText(record.m_strFrom))));
    SetItemText(row, kSubject, FromSjis(DecodeHeaderText(record.m_strSubject)));
    SetItemState(row, kUnmarked, LVIS_STATEIMAGEMASK);
}

void CSpoolixView::SelectRow(int row) {
    if (row != m_nCurrentRow) {
        m_nCurrentRow = row;
        if (CDocument* doc = CView::GetDocument()) doc->UpdateAllViews(this, row + 1L, nullptr);
    }
    static const std::string howToMark = Sjis(kStatusHowToMark);
    m_ui.SetStatusText(howToMark);
}

void CSpoolixView::ToggleRowMark(int row) {
    if (GetItemState(row, LVIS_STATEIMAGEMASK) == kUnmarked) {
        SetItemState(row, kMarked, LVIS_STATEIMAGEMASK);
        SetItemText(row, kDeleteMark, Texts().marked);
        ++m_nMarkedCount;
    } else {
        SetItemState(row, kUnmarked, LVIS_STATEIMAGEMASK);
        SetItemText(row, kDeleteMark, Texts().unmarked);
        --m_nMarkedCount;
    }
}

void CSpoolixView::OnToggleMark() {
    const int count = GetItemCount();
    for (int row = 0; row < count; ++row) {
        if (GetItemState(row, LVIS_SELECTED)) ToggleRowMark(row);
    }
}

void CSpoolixView::OnDeleteMarked() {
    if (GetSelectedCount() == 0) return;
    if (AfxMessageBox(m_ui, Sjis(kConfirmDelete), MB_ICONWARNING | MB_OKCANCEL) != IDOK) return;
    CSpoolixDoc* doc = GetDocument();
    if (!doc) return;
    const int count = GetItemCount();
    for (int row = 0; row < count; ++row) {
        if (GetItemState(row, LVIS_STATEIMAGEMASK) == kMarked) doc->MarkForDeletion(row);
    }
    doc->DeleteMarkedMail();
    m_nCurrentRow = -1;
}

void CSpoolixView::OnUpdateDeleteMarked(CCmdUI& cmd) const { cmd.Enable(m_nMarkedCount > 0); }

void CSpoolixView::OnItemChanged(int row) {
    if (row >= 0) SelectRow(row);
}

void CSpoolixView::OnColumnClick(int /*column*/) {
    // Rows keep the table's order.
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

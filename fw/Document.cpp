/*
 * Keeps the two ends of the link between a document and its views in step: m_views on one side,
 * m_pDocument on the other. Whichever is destroyed first clears the other's end, so neither keeps
 * a dangling pointer. The document does not own its views.
 */
#include "fw/Document.h"

#include <algorithm>

CView::~CView() {
    if (m_pDocument) m_pDocument->RemoveView(this);
}

CDocument::~CDocument() {
    for (CView* view : m_views) view->m_pDocument = nullptr;
}

void CDocument::AddView(CView* view) {
    if (view->m_pDocument == this) return;
    // A view has one document at a time, so attaching it here detaches it elsewhere.
    if (view->m_pDocument) view->m_pDocument->RemoveView(view);
    m_views.push_back(view);
    view->m_pDocument = this;
}

void CDocument::RemoveView(CView* view) {
    auto it = std::find(m_views.begin(), m_views.end(), view);
    if (it == m_views.end()) return;
    m_views.erase(it);
    view->m_pDocument = nullptr;
}

void CDocument::UpdateAllViews(CView* sender, long hint, void* hintObject) {
    // A view may attach or detach views while it is told; tell the views
    // that were attached when the update began and are still attached.
    const std::vector<CView*> views = m_views;
    // Evaluated right before each call and by comparing pointers alone, so a view destroyed by an
    // earlier one is skipped without being touched.
    auto attached = [&](CView* view) {
        return view != sender && std::find(m_views.begin(), m_views.end(), view) != m_views.end();
    };
    for (CView* view : views) {
        if (attached(view)) view->OnUpdate(sender, hint, hintObject);
    }
    for (CView* view : views) {
        if (attached(view)) view->OnUpdateDone(sender, hint);
    }
}

void CDocument::SetTitle(const std::string& title) {
    m_strTitle = title;
    if (m_titleListener) m_titleListener(m_strTitle);
}

bool CDocument::OnNewDocument() {
    DeleteContents();
    m_strPathName.clear();
    SetModifiedFlag(false);
    return true;
}

bool CDocument::OnOpenDocument(const char* /*path*/) {
    DeleteContents();
    SetModifiedFlag(false);
    return false;
}

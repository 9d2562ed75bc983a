// Documents and their views.
//
// A document keeps its views in the order they were attached and tells them
// of every change with an update hint (UpdateAllViews); the view that caused
// the change is not told. The title is shown by the frame, which listens for
// title changes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "fw/CmdTarget.h"

class CDocument;

class CView : public CCmdTarget {
public:
    ~CView() override;

    CDocument* GetDocument() const { return m_pDocument; }

    // First update after the view was attached: a rebuild with hint 0.
    virtual void OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }
    virtual void OnUpdate(CView* sender, long hint, void* hintObject) = 0;
    // Called on every view that OnUpdate was called on, once all of them
    // have been told of the update: a view can then tell the others what
    // the update made of it (the list: which row is current) without a view
    // told after it undoing that. The base does nothing.
    virtual void OnUpdateDone(CView* /*sender*/, long /*hint*/) {}

private:
    friend class CDocument;
    CDocument* m_pDocument = nullptr;
};

class CDocument : public CCmdTarget {
public:
    using TitleListener = std::function<void(const std::string&)>;

    ~CDocument() override;

    void AddView(CView* view);
    void RemoveView(CView* view);
    const std::vector<CView*>& GetViews() const { return m_views; }

    // Calls OnUpdate of every view except sender, in the order of
    // attachment, then OnUpdateDone of the same views in the same order.
    void UpdateAllViews(CView* sender, long hint = 0, void* hintObject = nullptr);

    void SetTitle(const std::string& title);
    const std::string& GetTitle() const { return m_strTitle; }
    void SetTitleListener(TitleListener listener) { m_titleListener = std::move(listener); }

    const std::string& GetPathName() const { return m_strPathName; }
    bool IsModified() const { return m_bModified; }
    void SetModifiedFlag(bool modified = true) { m_bModified = modified; }

    // Empties the document. The base does nothing.
    virtual void DeleteContents() {}
    // Starts the document afresh: DeleteContents, no path, not modified.
    virtual bool OnNewDocument();
    // Opens the document named by path. The base empties the document and
    // reports that nothing was opened.
    virtual bool OnOpenDocument(const char* path);

private:
    std::vector<CView*> m_views;
    std::string m_strTitle;
    std::string m_strPathName;
    bool m_bModified = false;
    TitleListener m_titleListener;
};

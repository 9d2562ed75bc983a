/*
 * Checks how a document and its attached views keep each other informed, and two UI helpers
 * against a fake UI. Recording views append each update they get to a log shared by the test, so
 * comparing whole logs proves who was told, in what order and with what arguments. Other tests
 * destroy a view or a document first to check that the link is dropped from both ends.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fw/Document.h"
#include "fw/UiServices.h"
#include "support/FakeUi.h"

namespace {

// One recorded update. The defaulted comparison lets whole logs be compared at once; object is
// compared by address, not by content.
struct Hint {
    std::string view;
    long hint;
    void* object;
    bool operator==(const Hint&) const = default;
};

class RecordingView : public CView {
public:
    RecordingView(std::string name, std::vector<Hint>* log) : m_name(name), m_log(log) {}
    void OnUpdate(CView*, long hint, void* object) override {
        m_log->push_back({m_name, hint, object});
    }

private:
    std::string m_name;
    std::vector<Hint>* m_log;
};

// Counts the calls that empty the document, so a test can tell that new and open went through
// DeleteContents.
class CountingDocument : public CDocument {
public:
    void DeleteContents() override { ++deleted; }
    int deleted = 0;
};

TEST(Document, ViewsAreToldInAttachOrderExceptTheSender) {
    std::vector<Hint> log;
    CountingDocument doc;
    RecordingView list("list", &log), preview("preview", &log), third("third", &log);
    doc.AddView(&list);
    doc.AddView(&preview);
    doc.AddView(&third);
    int object = 0;

    doc.UpdateAllViews(nullptr, 0);
    // With list as the sender, only the two other views may add an entry for hint 3.
    doc.UpdateAllViews(&list, 3, &object);
    EXPECT_EQ(log, (std::vector<Hint>{{"list", 0, nullptr},
                                      {"preview", 0, nullptr},
                                      {"third", 0, nullptr},
                                      {"preview", 3, &object},
                                      {"third", 3, &object}}));
    EXPECT_EQ(list.GetDocument(), &doc);
}

// A view that tells the others something once an update is through (as the
// list announces its current row after a rebuild): the views told after it
// see its word after the update, not before.
class AnnouncingView : public RecordingView {
public:
    using RecordingView::RecordingView;
    void OnUpdateDone(CView* sender, long hint) override {
        // Only a rebuild, hint 0, is answered. The nested update carries hint 7, so the hint check
        // keeps one announcement from setting off another.
        if (sender != this && hint == 0) GetDocument()->UpdateAllViews(this, 7);
    }
};

TEST(Document, UpdateDoneComesAfterEveryViewWasTold) {
    std::vector<Hint> log;
    CountingDocument doc;
    AnnouncingView list("list", &log);
    RecordingView preview("preview", &log);
    doc.AddView(&list);
    doc.AddView(&preview);
    doc.UpdateAllViews(nullptr, 0);
    EXPECT_EQ(log, (std::vector<Hint>{
                       {"list", 0, nullptr}, {"preview", 0, nullptr}, {"preview", 7, nullptr}}));
    // Not told, not done: the sender of an update gets neither call.
    log.clear();
    // Here preview is the sender, so it misses hint 0. It still gets hint 7, because that comes
    // from a second update whose sender is list.
    doc.UpdateAllViews(&preview, 0);
    EXPECT_EQ(log, (std::vector<Hint>{{"list", 0, nullptr}, {"preview", 7, nullptr}}));
}

TEST(Document, DestroyedViewLeavesTheDocument) {
    std::vector<Hint> log;
    CountingDocument doc;
    RecordingView list("list", &log);
    doc.AddView(&list);
    {
        // The inner scope destroys this view before the next update. If it stayed attached, the
        // document would call through a dangling pointer.
        RecordingView temporary("temporary", &log);
        doc.AddView(&temporary);
    }
    ASSERT_EQ(doc.GetViews().size(), 1u);
    doc.UpdateAllViews(nullptr, -1);
    EXPECT_EQ(log, (std::vector<Hint>{{"list", -1, nullptr}}));
}

TEST(Document, ViewOutlivingItsDocumentIsDetached) {
    std::vector<Hint> log;
    RecordingView list("list", &log);
    {
        // The document dies first here, so it must clear the view's pointer itself; the view is
        // destroyed later and must not reach back to it.
        CountingDocument doc;
        doc.AddView(&list);
    }
    EXPECT_EQ(list.GetDocument(), nullptr);
}

TEST(Document, InitialUpdateIsARebuild) {
    std::vector<Hint> log;
    CountingDocument doc;
    RecordingView list("list", &log);
    doc.AddView(&list);
    list.OnInitialUpdate();
    EXPECT_EQ(log, (std::vector<Hint>{{"list", 0, nullptr}}));
}

TEST(Document, NewAndOpenEmptyTheDocument) {
    CountingDocument doc;
    // Set first, so that the check below shows OnNewDocument cleared the flag and not merely that
    // it started out clear.
    doc.SetModifiedFlag(true);
    EXPECT_TRUE(doc.OnNewDocument());
    EXPECT_EQ(doc.deleted, 1);
    EXPECT_FALSE(doc.IsModified());
    EXPECT_TRUE(doc.GetPathName().empty());
    // The base class loads nothing and reports failure, yet it has already emptied the document,
    // hence the second count.
    EXPECT_FALSE(doc.OnOpenDocument("ignored"));
    EXPECT_EQ(doc.deleted, 2);
}

TEST(Document, TitleChangesReachTheListener) {
    CountingDocument doc;
    std::vector<std::string> titles;
    doc.SetTitleListener([&](const std::string& t) { titles.push_back(t); });
    doc.SetTitle("a");
    doc.SetTitle("b");
    EXPECT_EQ(doc.GetTitle(), "b");
    EXPECT_EQ(titles, (std::vector<std::string>{"a", "b"}));
}

TEST(UiServices, MessageBoxHasTheAppCaptionAndWarningIconByDefault) {
    FakeUi ui;
    // One answer for two boxes: the first returns it, and the second is expected to return IDOK
    // without one.
    ui.boxAnswers = {IDCANCEL};
    EXPECT_EQ(AfxMessageBox(ui, "x", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(AfxMessageBox(ui, "y", MB_OK | MB_ICONINFORMATION), IDOK);
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[0].caption, "Spoolix");
    // The exclamation icon is added when the caller names no icon; the second box names one and
    // keeps its style as it is.
    EXPECT_EQ(ui.boxes[0].style, unsigned(MB_OKCANCEL | MB_ICONEXCLAMATION));
    EXPECT_EQ(ui.boxes[1].style, unsigned(MB_OK | MB_ICONINFORMATION));
}

TEST(UiServices, WaitCursorEndsWithItsScope) {
    FakeUi ui;
    {
        // The inner scope ends the object's life, which must bring the depth from 1 back to 0.
        CWaitCursor wait(ui);
        EXPECT_EQ(ui.waitDepth, 1);
    }
    EXPECT_EQ(ui.waitDepth, 0);
    EXPECT_EQ(ui.events, (std::vector<std::string>{"wait+", "wait-"}));
}

}  // namespace

/*
 * Checks how a command finds its handler and its enabled state along an ordered route of targets.
 * The tests give handlers and rules to some of the fixture's four targets, then dispatch or update
 * a command over that route. A handler that runs appends "name:id" to the log the targets share,
 * so the log shows which target ran and in what order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fw/CommandRouter.h"
#include "fw/Commands.h"

namespace {

// A command target whose handlers and rules are set by the test.
class Target : public CCmdTarget {
public:
    explicit Target(std::string name, std::vector<std::string>* log) : m_name(name), m_log(log) {}

    // The stored handler reads m_name and m_log through this when it runs, so the target and the
    // log must still be alive at dispatch.
    void Handle(unsigned id) {
        OnCommand(id, [this, id] { m_log->push_back(m_name + ":" + std::to_string(id)); });
    }
    void Rule(unsigned id, bool enable, int check = 0) {
        OnUpdateCommandUI(id, [enable, check](CCmdUI& ui) {
            ui.Enable(enable);
            ui.SetCheck(check);
        });
    }

private:
    std::string m_name;
    std::vector<std::string>* m_log;
};

class CommandRouterTest : public ::testing::Test {
protected:
    // Declared before the targets, which keep its address, so it is destroyed after them.
    std::vector<std::string> log;
    Target view{"view", &log};
    Target doc{"doc", &log};
    Target frame{"frame", &log};
    Target app{"app", &log};
    // The order matters: the tests expect an earlier target to win over a later one.
    CCommandRouter::Route Route() { return {&view, &doc, &frame, &app}; }
};

TEST_F(CommandRouterTest, FirstHandlerOnTheRouteRunsTheCommand) {
    doc.Handle(ID_FILE_CONNECT);
    app.Handle(ID_FILE_CONNECT);
    frame.Handle(ID_VIEW_TOOLBAR);
    EXPECT_TRUE(CCommandRouter::Dispatch(Route(), ID_FILE_CONNECT));
    EXPECT_TRUE(CCommandRouter::Dispatch(Route(), ID_VIEW_TOOLBAR));
    EXPECT_EQ(log, (std::vector<std::string>{"doc:32771", "frame:59392"}));
}

TEST_F(CommandRouterTest, CommandNobodyHandlesIsDisabledAndDoesNothing) {
    CCmdUI ui = CCommandRouter::Update(Route(), ID_EDIT_TOGGLE_MARK);
    EXPECT_FALSE(ui.m_bEnabled);
    EXPECT_FALSE(CCommandRouter::Dispatch(Route(), ID_EDIT_TOGGLE_MARK));
}

TEST_F(CommandRouterTest, HandlerWithoutRuleIsEnabledAndUnchecked) {
    app.Handle(ID_APP_ABOUT);
    CCmdUI ui = CCommandRouter::Update(Route(), ID_APP_ABOUT);
    EXPECT_TRUE(ui.m_bEnabled);
    EXPECT_EQ(ui.m_nCheck, 0);
}

TEST_F(CommandRouterTest, FirstRuleOnTheRouteDecides) {
    doc.Handle(ID_VIEW_SHOW_BODY);
    doc.Rule(ID_VIEW_SHOW_BODY, true, 1);
    // Contradicts doc's rule on purpose; doc stands earlier, so this one must have no effect.
    frame.Rule(ID_VIEW_SHOW_BODY, false);
    CCmdUI ui = CCommandRouter::Update(Route(), ID_VIEW_SHOW_BODY);
    EXPECT_TRUE(ui.m_bEnabled);
    EXPECT_EQ(ui.m_nCheck, 1);
}

TEST_F(CommandRouterTest, DisabledCommandIsNotCarriedOut) {
    // A shortcut key for a command its rule disables must do nothing.
    doc.Handle(ID_FILE_CONNECT);
    doc.Rule(ID_FILE_CONNECT, false);
    EXPECT_FALSE(CCommandRouter::Dispatch(Route(), ID_FILE_CONNECT));
    EXPECT_TRUE(log.empty());
}

TEST_F(CommandRouterTest, EmptyPlacesOnTheRouteAreSkipped) {
    // With the preview active, the list's commands are not on the route.
    view.Handle(ID_EDIT_TOGGLE_MARK);
    // The only handler sits on the view, so leaving the view out must turn the command off.
    CCommandRouter::Route withoutList{nullptr, &doc, &frame, &app};
    EXPECT_FALSE(CCommandRouter::Update(withoutList, ID_EDIT_TOGGLE_MARK).m_bEnabled);
    EXPECT_TRUE(CCommandRouter::Update(Route(), ID_EDIT_TOGGLE_MARK).m_bEnabled);
}

}  // namespace

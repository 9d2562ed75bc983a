// Command targets and their update rules.
//
// A command target handles commands by identifier and may give a command an
// update rule that enables, disables or checks it. The frame routes each
// command along a fixed list of targets (active view, document, frame,
// application); see CCommandRouter.
#pragma once

#include <functional>
#include <map>

// The state an update rule sets for one command. Enabled and unchecked
// until a rule says otherwise.
class CCmdUI {
public:
    explicit CCmdUI(unsigned id) : m_nID(id) {}

    void Enable(bool on = true) {
        m_bEnabled = on;
        m_bEnableChanged = true;
    }
    void SetCheck(int check = 1) { m_nCheck = check; }

    unsigned m_nID;
    bool m_bEnabled = true;
    bool m_bEnableChanged = false;
    int m_nCheck = 0;
};

class CCmdTarget {
public:
    using Handler = std::function<void()>;
    using UpdateRule = std::function<void(CCmdUI&)>;

    virtual ~CCmdTarget() = default;

    bool HasHandler(unsigned id) const { return m_handlers.count(id) != 0; }
    bool HasUpdateRule(unsigned id) const { return m_rules.count(id) != 0; }

    // Runs the handler of id; false when this target has none.
    bool Execute(unsigned id);
    // Runs the update rule of id on ui; false when this target has none.
    bool Update(CCmdUI& ui);

protected:
    void OnCommand(unsigned id, Handler handler) { m_handlers[id] = std::move(handler); }
    void OnUpdateCommandUI(unsigned id, UpdateRule rule) { m_rules[id] = std::move(rule); }

private:
    std::map<unsigned, Handler> m_handlers;
    std::map<unsigned, UpdateRule> m_rules;
};

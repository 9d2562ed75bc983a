#include "fw/CmdTarget.h"

bool CCmdTarget::Execute(unsigned id) {
    auto it = m_handlers.find(id);
    if (it == m_handlers.end()) return false;
    // A handler may replace the handlers of its own target; run a copy.
    Handler handler = it->second;
    handler();
    return true;
}

bool CCmdTarget::Update(CCmdUI& ui) {
    auto it = m_rules.find(ui.m_nID);
    if (it == m_rules.end()) return false;
    UpdateRule rule = it->second;
    rule(ui);
    return true;
}

/*
 * Both functions walk the route from its start, and Dispatch asks Update first, so a command obeys
 * its current state however it was reached.
 */
#include "fw/CommandRouter.h"

CCmdUI CCommandRouter::Update(const Route& route, unsigned id) {
    CCmdUI ui(id);
    for (CCmdTarget* target : route) {
        if (target && target->Update(ui)) return ui;
    }
    bool handled = false;
    for (CCmdTarget* target : route) {
        if (target && target->HasHandler(id)) handled = true;
    }
    // No rule spoke, so having a handler decides.
    ui.Enable(handled);
    return ui;
}

bool CCommandRouter::Dispatch(const Route& route, unsigned id) {
    if (!Update(route, id).m_bEnabled) return false;
    for (CCmdTarget* target : route) {
        if (target && target->Execute(id)) return true;
    }
    return false;
}

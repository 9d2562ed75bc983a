// Routing of commands along an ordered list of command targets.
//
// The route is the active view, its document, the frame and the application
// object, in that order; empty places are skipped.
//  - The first target that has an update rule for a command decides its
//    state. Without any rule, a command is enabled exactly when some target
//    on the route handles it, and never checked.
//  - A command is carried out by the first target that handles it, and only
//    while its state is enabled: a disabled command reached by a shortcut
//    key does nothing.
#pragma once

#include <vector>

#include "fw/CmdTarget.h"

class CCommandRouter {
public:
    using Route = std::vector<CCmdTarget*>;

    static CCmdUI Update(const Route& route, unsigned id);
    // Carries the command out when it is enabled; true when a target ran it.
    static bool Dispatch(const Route& route, unsigned id);
};

#pragma once

#include "core/services/entry/entry_gate_ladder.h"

#include <QString>

#include <functional>

class QWidget;

namespace velmo {

// How the start gates make the screens they lead to, and the decisions they follow. Sign-in
// and the onboarding are the real screens under the root's context; the screens of later
// areas plug their builders in, until then each is a plain page named after its route.
// Process-wide, with a reset for tests.
struct EntryScreens {
    // The home screen, made only once the privacy notice was shown.
    std::function<QWidget*()> main;
    std::function<QWidget*()> signIn;
    // The story onboarding, or only its privacy step.
    std::function<QWidget*(bool privacyOnly)> story;

    static EntryScreens& current();
    static void reset();

    // What the gates decide by: the ladder over the process's services and the root's tunnel
    // service and language, unless a test put another in.
    static EntryDecisions& decisions();
    static void useDecisions(EntryDecisions* decisions);

    // The view of a destination; the second gate for `appEntryGate`.
    QWidget* build(EntryDestination destination) const;
};

} // namespace velmo

#pragma once

class QWidget;

namespace velmo {

// Back from the sign-up and recovery screens: pop; else, inside the start gate, forget the
// in-memory user mode and let the gate show sign-in; else replace this page with the sign-in
// screen under "auth_login".
void authScreenGoBack(QWidget* context);

// Back from the sign-in screen: pop; else, inside the start gate, let it open the home; else
// make the home (or the privacy step) the whole stack. Sign-in can always be left.
void authLaunchGoBack(QWidget* context);

} // namespace velmo

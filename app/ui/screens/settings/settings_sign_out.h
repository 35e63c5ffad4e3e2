#pragma once

#include <QCoroTask>

class QWidget;

namespace velmo {

class LocalizationHost;

// The settings screen's Logout row: asks first, then ends the tunnel and the session on this
// device and opens the sign-in page.
QCoro::Task<void> showLogoutConfirmation(QWidget& screen, LocalizationHost& texts);

} // namespace velmo

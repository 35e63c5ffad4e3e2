#include "ui/screens/settings/settings_sign_out.h"

namespace velmo {

QCoro::Task<void> showLogoutConfirmation(QWidget& screen, LocalizationHost& texts)
{
    Q_UNUSED(screen);
    Q_UNUSED(texts);
    co_return;
}

} // namespace velmo

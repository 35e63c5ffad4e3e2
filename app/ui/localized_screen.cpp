#include "ui/localized_screen.h"

#include "core/exceptions/platform_errors.h"

#include <QWidget>

namespace velmo {

LocalizedScreen::~LocalizedScreen()
{
    unbind();
}

const AppLocalizations& LocalizedScreen::l10n() const
{
    if (!m_host)
        throw StateError(QStringLiteral("The screen is not bound to the localization host"));
    return m_host->l10n();
}

void LocalizedScreen::bindLocalization(QWidget& screen, LocalizationHost& host)
{
    unbind();
    m_screen = &screen;
    m_host = &host;
    m_listener = host.addListener([this](const AppLocalizations& table) { apply(table); });
    apply(host.l10n());
}

void LocalizedScreen::apply(const AppLocalizations& l10n)
{
    // Children follow the screen's direction unless they set their own; the desktop frame
    // around the screens is not a child and stays left to right.
    m_screen->setLayoutDirection(l10n.layoutDirection());
    retranslate(l10n);
}

void LocalizedScreen::unbind()
{
    if (m_host)
        m_host->removeListener(m_listener);
    m_host = nullptr;
    m_screen = nullptr;
}

} // namespace velmo

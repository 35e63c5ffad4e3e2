/*
 * Parameterised test fixture that builds the account screens' services over the fixture's own auth
 * service, tunnel owner and store, with the language taken from the test parameter. The
 * constructor sets the language before it puts a snack host on the window and makes it current.
 * screenServices wires each callback through lambdas that capture this, so the returned services
 * must not outlive the fixture. The helpers drive widgets with real mouse and key events and count
 * requests per API path.
 */
#pragma once

#include "support/event_loop_waits.h"
#include "support/widget_fixture.h"
#include "ui/navigation/snack_host.h"
#include "ui/screens/auth/account_screen_services.h"
#include "ui/screens/auth/auth_text_field.h"

#include "core/services/account/account_auth_service.h"
#include "l10n/app_localizations.h"

#include <QTest>

namespace velmo::test {

// The account screens over the fixture's own services on the stand-in, without a social
// source, in English or Arabic, with the shell's snack bars.
class AccountScreensFixture : public WidgetFixture,
                              public ::testing::WithParamInterface<const char*> {
protected:
    AccountScreensFixture()
    {
        // GetParam gives the language code, "en" or "ar" in these suites, and rightToLeft is true
        // only for "ar".
        useLanguage(QString::fromLatin1(GetParam()));
        snacks = new SnackHost(&window);
        snacks->makeCurrent();
    }

    AccountScreenServices screenServices()
    {
        AccountScreenServices services =
            AccountScreenServices::over([this]() -> AccountAuthService& { return service(); });
        services.establishTunnel = [this](std::optional<VpnProfileInfo> vpn) {
            return owner.establishTunnel(tunnel, std::move(vpn));
        };
        services.storedEmail = [this] { return store.getUserEmail(); };
        services.socialSources = QList<SocialAuthTokenSource*>{};
        return services;
    }

    const AppLocalizations& l10n() const { return localization->l10n(); }

    // api("/login") gives "/api/v1/login", so hits counts calls to the prefixed path.
    static QString api(const QString& path) { return QStringLiteral("/api/v1") + path; }
    int hits(const QByteArray& method, const QString& path) const
    {
        return standIn.hits(method, api(path));
    }

    static void click(QWidget* widget)
    {
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }

    // Clearing first makes the field end up holding exactly text instead of appending to what was
    // there.
    static void type(AuthTextField* field, const QString& text)
    {
        field->input()->setFocus();
        field->input()->clear();
        QTest::keyClicks(field->input(), text);
    }

    bool rightToLeft() const { return QString::fromLatin1(GetParam()) == QLatin1String("ar"); }

    SnackHost* snacks;
};

// Used as the name generator, so each instance is suffixed with its language code, e.g. "en".
inline std::string languageName(const ::testing::TestParamInfo<const char*>& row)
{
    return std::string(row.param);
}

} // namespace velmo::test

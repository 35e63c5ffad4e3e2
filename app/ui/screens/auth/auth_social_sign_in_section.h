#pragma once

#include "ui/localized_screen.h"
#include "ui/screens/auth/social_auth_flow.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace velmo {

class AuthOrDivider;
class AuthSocialSignInButton;
class SocialAuthTokenSource;

// What a social sign-in reports to its screen. The error-code callback is optional.
struct SocialSignInCallbacks {
    std::function<void(bool busy)> onBusy;
    std::function<void(std::optional<QString> error)> onError;
    std::function<void(std::optional<QString> errorCode)> onErrorCode;
};

// Drives a screen's busy and error display around a social sign-in, then leads to the home
// screen. Nothing is reported once `screen` is gone; the sign-in and its navigation go on.
class SocialSignInActions {
public:
    static QCoro::Task<void> signIn(QPointer<QWidget> screen, LocalizationHost& localization,
                                    SocialAuthEntryContext entry, SocialSignInCallbacks callbacks,
                                    SocialAuthTokenSource& source,
                                    std::optional<QString> vpnUsername,
                                    SocialAuthFlow::Services services);
};

// One button per social sign-in source, then an "or" divider; nothing at all without a
// source. It holds no state: the screen's busy flag and errors come in through `apply`.
class AuthSocialSignInSection : public QWidget, public LocalizedScreen {
public:
    struct Config {
        bool busy = false;
        SocialSignInCallbacks callbacks{};
        std::optional<QString> vpnUsername{};
        SocialAuthEntryContext entry = SocialAuthEntryContext::signIn;
        bool onYellow = false;
    };

    // Without `sources` the registry's; without `services` the process's own.
    AuthSocialSignInSection(Config config, LocalizationHost& localization,
                            std::optional<QList<SocialAuthTokenSource*>> sources = std::nullopt,
                            std::optional<SocialAuthFlow::Services> services = std::nullopt,
                            QWidget* parent = nullptr);
    void apply(Config config);
    const Config& config() const { return m_config; }

    const std::vector<AuthSocialSignInButton*>& buttons() const { return m_buttons; }
    AuthOrDivider* divider() const { return m_divider; }

protected:
    void retranslate(const AppLocalizations& l10n) override;

private:
    void render();
    void start(SocialAuthTokenSource* source);

    Config m_config;
    LocalizationHost& m_localization;
    QList<SocialAuthTokenSource*> m_sources;
    std::optional<SocialAuthFlow::Services> m_services;
    std::vector<AuthSocialSignInButton*> m_buttons;
    AuthOrDivider* m_divider = nullptr;
};

} // namespace velmo

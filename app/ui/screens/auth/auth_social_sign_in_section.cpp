/*
 * Runs a social sign-in as a coroutine and reflects its progress on the screen that started it. It
 * also builds the section of sign-in buttons with an "or" divider. The section makes one button
 * per token source in its constructor. render, reached from apply and retranslate, refreshes each
 * button's label, busy state and press handler from the Config. A press starts
 * SocialSignInActions::signIn detached, with a QPointer to the section, so callbacks stop once the
 * widget is destroyed.
 */
#include "ui/screens/auth/auth_social_sign_in_section.h"

#include "ui/navigation/root_navigator.h"
#include "ui/screens/auth/auth_buttons.h"
#include "ui/screens/auth/auth_layout.h"

#include "core/services/account/account_auth_service.h"
#include "core/services/social_auth/social_auth_registry.h"
#include "core/utils/async_utils.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"
#include "l10n/app_localizations.h"

#include <QVBoxLayout>

namespace velmo {

QCoro::Task<void>
SocialSignInActions::signIn(QPointer<QWidget> screen, LocalizationHost& localization,
                            SocialAuthEntryContext entry, SocialSignInCallbacks callbacks,
                            SocialAuthTokenSource& source, std::optional<QString> vpnUsername,
                            SocialAuthFlow::Services services)
{
    // This is re-checked after each co_await because the screen may be destroyed while the
    // coroutine is suspended. It captures the QPointer by reference, so it reads its current
    // state.
    const auto shown = [&screen] { return !screen.isNull(); };
    if (shown()) {
        if (callbacks.onBusy)
            callbacks.onBusy(true);
        // Any earlier error is cleared before the new attempt.
        if (callbacks.onError)
            callbacks.onError(std::nullopt);
        if (callbacks.onErrorCode)
            callbacks.onErrorCode(std::nullopt);
    }

    std::optional<SocialAuthFlowResult> result;
    std::exception_ptr thrown;
    try {
        result =
            co_await SocialAuthFlow::signIn(localization, entry, source, vpnUsername, services);
    } catch (...) {
        // The exception is kept so that the account state can be checked before deciding how to
        // report it.
        thrown = std::current_exception();
    }
    if (thrown) {
        AppLogger::error(QStringLiteral("Social sign-in threw after OAuth/API"),
                         QStringLiteral("auth"), describeException(thrown));
        AccountAuthService& accounts = services.accounts();
        // The service may have signed the account in before the failure.
        if (accounts.isAuthenticated() || accounts.hasValidOwnerSession()) {
            // The throw is then treated as a plain success to the main destination, so navigation
            // below still runs.
            result = SocialAuthFlowResult::succeeded(std::nullopt, SocialAuthDestination::main);
        } else if (shown() && callbacks.onError) {
            // With no session, the error callback gets nullopt. result stays empty, so the branch
            // below clears busy.
            callbacks.onError(std::nullopt);
        }
    }

    // With no result, or when the user cancelled, only busy is cleared and no error is reported.
    if (!result || result->cancelled) {
        if (shown() && callbacks.onBusy)
            callbacks.onBusy(false);
        co_return;
    }
    if (result->success) {
        // If the screen is gone, navigation uses the root navigator's current widget as its
        // context.
        QPointer<QWidget> context = shown() ? screen : QPointer<QWidget>(RootNavigator::current());
        std::exception_ptr navigationFailure;
        try {
            co_await SocialAuthFlow::navigateAfterSignIn(*result, context, services);
        } catch (...) {
            navigationFailure = std::current_exception();
        }
        if (shown() && callbacks.onBusy)
            callbacks.onBusy(false);
        // Busy is cleared before the navigation failure is rethrown, so the screen is not left
        // busy; the exception then propagates out of the task.
        if (navigationFailure)
            std::rethrow_exception(navigationFailure);
        co_return;
    }
    if (shown()) {
        if (callbacks.onError)
            callbacks.onError(result->errorMessage);
        if (callbacks.onErrorCode)
            callbacks.onErrorCode(result->authResult ? result->authResult->errorCode
                                                     : std::nullopt);
    }
    if (shown() && callbacks.onBusy)
        callbacks.onBusy(false);
}

AuthSocialSignInSection::AuthSocialSignInSection(
    Config config, LocalizationHost& localization,
    std::optional<QList<SocialAuthTokenSource*>> sources,
    std::optional<SocialAuthFlow::Services> services, QWidget* parent)
    : QWidget(parent), m_config(std::move(config)), m_localization(localization),
      m_sources(sources ? *sources : SocialAuthRegistry::supportedSources()),
      m_services(std::move(services))
{
    setObjectName(QStringLiteral("authSocialSignInSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (m_sources.isEmpty()) {
        // Without sources the section collapses to zero height, and no divider is made, so
        // m_divider stays null.
        setFixedHeight(0);
    } else {
        for (int i = 0; i < m_sources.size(); ++i) {
            // Buttons are 12 apart, with 16 above and below the divider.
            if (i > 0)
                column->addSpacing(12);
            auto* button = new AuthSocialSignInButton({}, this);
            m_buttons.push_back(button);
            column->addWidget(button);
        }
        column->addSpacing(16);
        m_divider = new AuthOrDivider({m_config.onYellow}, localization, this);
        column->addWidget(m_divider);
        column->addSpacing(16);
    }
    bindLocalization(*this, localization);
}

void AuthSocialSignInSection::apply(Config config)
{
    m_config = std::move(config);
    render();
}

void AuthSocialSignInSection::retranslate(const AppLocalizations&)
{
    render();
}

void AuthSocialSignInSection::render()
{
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        // Buttons and m_sources share indices, since the constructor made one button per source.
        SocialAuthTokenSource* source = m_sources.at(static_cast<int>(i));
        std::function<void()> onPressed;
        // While busy the press handler is left empty, and the busy flag itself is passed on to the
        // button.
        if (!m_config.busy)
            onPressed = [this, source] { start(source); };
        m_buttons[i]->apply({SocialAuthProvider::google, l10n().continueWithGoogle(),
                             std::move(onPressed), m_config.busy, m_config.onYellow});
    }
}

void AuthSocialSignInSection::start(SocialAuthTokenSource* source)
{
    // Each press starts its own task. Services fall back to the process's own at press time when
    // none were given.
    startDetached(
        SocialSignInActions::signIn(QPointer<QWidget>(this), m_localization, m_config.entry,
                                    m_config.callbacks, *source, m_config.vpnUsername,
                                    m_services.value_or(SocialAuthFlow::Services::process())),
        QStringLiteral("social sign-in"));
}

} // namespace velmo

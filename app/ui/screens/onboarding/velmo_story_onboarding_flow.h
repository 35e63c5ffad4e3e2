#pragma once

#include "ui/localized_screen.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class QBoxLayout;

namespace velmo {

class AuthPrimaryCtaButton;
class PrivacyConsentStore;
class UrlLauncher;

namespace settings_kit {
class KitText;
} // namespace settings_kit

namespace onboarding_kit {

// A row of pills: the current one wide in the active colour, the others small dots of ink.
class PillDotProgress : public QWidget {
public:
    struct Config {
        int count = 8;
        int current = 0;
        QColor activeColor{};
    };

    explicit PillDotProgress(Config config, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Config m_config;
};

// A text button in ink; underlined, it reads as a link.
class TextLinkButton : public QAbstractButton {
public:
    explicit TextLinkButton(bool underlined, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_underlined;
};

// The switch of a privacy choice: ink thumb on an amber track when on.
class PrivacySwitch : public QAbstractButton {
public:
    explicit PrivacySwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {46, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A rounded white box with a title, a subtitle and a switch. Not enabled, the switch does not
// react.
class PrivacyChoiceTile : public QWidget {
public:
    struct Config {
        bool value = true;
        QString title{};
        QString subtitle{};
        bool enabled = true;
        std::function<void(bool value)> onChanged{};
    };

    explicit PrivacyChoiceTile(QWidget* parent = nullptr);
    void apply(Config config);
    const Config& config() const { return m_config; }
    PrivacySwitch* toggle() const { return m_switch; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Config m_config;
    settings_kit::KitText* m_title;
    settings_kit::KitText* m_subtitle;
    PrivacySwitch* m_switch;
};

} // namespace onboarding_kit

// What the onboarding stores the privacy answers in and opens the policy with.
struct OnboardingServices {
    // The process-wide store when null.
    PrivacyConsentStore* consent = nullptr;
    // The desktop's browser when null.
    std::shared_ptr<UrlLauncher> urlLauncher{};
};

// The onboarding a newcomer goes through before signing in. This form holds its privacy step:
// accept, reject or customise the optional analytics and local file logs. With `privacyOnly`
// it is the privacy step that the entry gates show a user who never answered the notice, and
// it hands back to the second gate afterwards.
class VelmoStoryOnboardingFlow : public QWidget, public LocalizedScreen {
public:
    VelmoStoryOnboardingFlow(bool privacyOnly, LocalizationHost& localization,
                             OnboardingServices services = {}, QWidget* parent = nullptr);

    // The privacy policy page on the service's web site.
    static QUrl privacyPolicyUri();

    bool privacyOnly() const { return m_privacyOnly; }
    bool customPrivacy() const { return m_customPrivacy; }
    bool busy() const { return m_busy; }
    bool allowAnalytics() const { return m_allowAnalytics; }
    bool allowFileLogs() const { return m_allowFileLogs; }

protected:
    void retranslate(const AppLocalizations& l10n) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<void> start();
    // The same frame for each answer: one at a time, then on to where the flow leads.
    QCoro::Task<void> runPrivacyAction(std::function<QCoro::Task<void>()> store);
    QCoro::Task<void> finishAfterPrivacy();
    void leaveForSignIn();
    void acceptPrivacy();
    void saveCustomPrivacy();
    void rejectPrivacy();
    void toggleCustomPrivacy();
    void openPrivacyPolicy();
    void render();

    bool m_privacyOnly;
    bool m_customPrivacy = false;
    bool m_allowAnalytics = true;
    bool m_allowFileLogs = true;
    bool m_busy = false;
    PrivacyConsentStore& m_consent;
    std::shared_ptr<UrlLauncher> m_urlLauncher;

    QWidget* m_mascotPanel;
    QWidget* m_lowerPanel;
    QBoxLayout* m_page;
    QBoxLayout* m_lowerLayout;
    settings_kit::KitText* m_headline;
    settings_kit::KitText* m_subline;
    onboarding_kit::PrivacyChoiceTile* m_analyticsTile;
    onboarding_kit::PrivacyChoiceTile* m_fileLogsTile;
    onboarding_kit::TextLinkButton* m_policyLink;
    AuthPrimaryCtaButton* m_primary;
    onboarding_kit::TextLinkButton* m_customize;
    onboarding_kit::TextLinkButton* m_reject;
};

} // namespace velmo

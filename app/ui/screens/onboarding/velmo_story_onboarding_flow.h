#pragma once

#include "ui/localized_screen.h"
#include "ui/screens/onboarding/onboarding_kit.h"

#include <QCoroTask>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

class QBoxLayout;
class QStackedLayout;

namespace velmo {

class LocaleProvider;
class PrivacyConsentStore;
class UrlLauncher;

// What the onboarding stores the privacy answers in, changes the language with and opens the
// policy with.
struct OnboardingServices {
    // The process-wide store when null.
    PrivacyConsentStore* consent = nullptr;
    // The desktop's browser when null.
    std::shared_ptr<UrlLauncher> urlLauncher{};
    // The root's provider when null; without a root the language changes on the
    // localization host alone.
    LocaleProvider* locale = nullptr;
};

// The onboarding a newcomer goes through before signing in: the language, the privacy
// notice, then six story beats ending at sign-in. With `privacyOnly` it is only the privacy
// step, which the entry gates show a user who never answered the notice; it hands back to
// the second gate afterwards.
class VelmoStoryOnboardingFlow : public QWidget, public LocalizedScreen {
public:
    enum class Phase { language, privacy, beats };

    VelmoStoryOnboardingFlow(bool privacyOnly, LocalizationHost& localization,
                             OnboardingServices services = {}, QWidget* parent = nullptr);

    // The privacy policy page on the service's web site.
    static QUrl privacyPolicyUri();

    bool privacyOnly() const { return m_privacyOnly; }
    Phase phase() const;
    int pageIndex() const { return m_pageIndex; }
    const QString& selectedLanguageCode() const { return m_selectedLanguageCode; }
    bool customPrivacy() const { return m_customPrivacy; }
    bool busy() const { return m_busy; }
    bool allowAnalytics() const { return m_allowAnalytics; }
    bool allowFileLogs() const { return m_allowFileLogs; }

protected:
    void retranslate(const AppLocalizations& l10n) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* buildLanguageStep();
    QWidget* buildPrivacyStep();
    QWidget* buildStory();

    void start();
    QString currentLanguageCode() const;

    QCoro::Task<void> applyLanguageSelection(QString code);
    QCoro::Task<void> confirmLanguageAndContinue();
    QCoro::Task<void> openPrivacyStep();

    // One action of the language or privacy step at a time: `first`, then, while the flow is
    // still shown, `then`.
    QCoro::Task<void> runBusy(std::function<QCoro::Task<void>()> first,
                              QCoro::Task<void> (VelmoStoryOnboardingFlow::*then)());
    QCoro::Task<void> runPrivacyAction(std::function<QCoro::Task<void>()> store);
    QCoro::Task<void> finishAfterPrivacy();
    QCoro::Task<void> finishStoryAndGoAuth();
    void acceptPrivacy();
    void saveCustomPrivacy();
    void rejectPrivacy();
    void toggleCustomPrivacy();
    void openPrivacyPolicy();

    void goNext();
    void goBack();
    void onPageChanged(int page);
    void showBeats();

    void reportLanguageStep();
    void reportPrivacyStep();
    void reportPage(int page);

    // The page of the current step, built on its first showing.
    QWidget* currentPage();
    void render();
    void renderLanguageStep(const AppLocalizations& texts);
    void renderPrivacyStep(const AppLocalizations& texts);
    void renderStory(const AppLocalizations& texts);

    bool m_privacyOnly;
    bool m_languageStep;
    bool m_privacyStep;
    QString m_selectedLanguageCode;
    int m_pageIndex = 0;
    bool m_customPrivacy = false;
    bool m_allowAnalytics = true;
    bool m_allowFileLogs = true;
    bool m_busy = false;
    LocalizationHost& m_localization;
    PrivacyConsentStore& m_consent;
    std::shared_ptr<UrlLauncher> m_urlLauncher;
    LocaleProvider* m_locale;

    QStackedLayout* m_phases;
    QWidget* m_languagePage = nullptr;
    QWidget* m_privacyPage = nullptr;
    QWidget* m_storyPage = nullptr;

    // The language step.
    settings_kit::KitText* m_languageHeadline = nullptr;
    settings_kit::KitText* m_languageSubline = nullptr;
    std::map<QString, onboarding_kit::LanguageTile*> m_languageTiles;
    onboarding_kit::FittedScrollArea* m_languageScroll = nullptr;
    onboarding_kit::FooterNav* m_languageFooter = nullptr;

    // The privacy step.
    QBoxLayout* m_privacyColumn = nullptr;
    QBoxLayout* m_privacyLower = nullptr;
    settings_kit::KitText* m_privacyHeadline = nullptr;
    settings_kit::KitText* m_privacySubline = nullptr;
    onboarding_kit::PrivacyChoiceTile* m_analyticsTile = nullptr;
    onboarding_kit::PrivacyChoiceTile* m_fileLogsTile = nullptr;
    onboarding_kit::TextLinkButton* m_policyLink = nullptr;
    onboarding_kit::FittedScrollArea* m_privacyScroll = nullptr;
    onboarding_kit::FooterNav* m_privacyFooter = nullptr;
    onboarding_kit::TextLinkButton* m_customize = nullptr;
    onboarding_kit::TextLinkButton* m_reject = nullptr;

    // The beats.
    onboarding_kit::BeatPager* m_pager = nullptr;
    onboarding_kit::PillDotProgress* m_storyDots = nullptr;
    onboarding_kit::CrossFadeText* m_storyHeadline = nullptr;
    onboarding_kit::CrossFadeText* m_storySubline = nullptr;
    onboarding_kit::FittedScrollArea* m_storyScroll = nullptr;
    onboarding_kit::FooterNav* m_storyFooter = nullptr;
};

} // namespace velmo

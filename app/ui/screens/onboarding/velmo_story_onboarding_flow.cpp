/*
 * Runs onboarding as one widget that moves through a language step, a privacy-consent step and six
 * story beats, held in a QStackedLayout. The phase comes from the two step flags. render() shows
 * the page for that phase, building it the first time it is needed, and then refreshes the texts
 * and state of every page built so far. Async actions go through runBusy, which sets m_busy so
 * repeated taps are ignored and clears it again even when the action fails. The story end and the
 * privacy-only mode both mark onboarding completed and replace the root route. Privacy-only mode
 * starts at the privacy step, has no back button and goes home afterwards.
 */
#include "ui/screens/onboarding/velmo_story_onboarding_flow.h"

#include "ui/navigation/named_page_route.h"
#include "ui/navigation/root_navigator.h"
#include "ui/root/app_context.h"
#include "ui/root/repaint_frames.h"
#include "ui/screens/auth/auth_layout.h"
#include "ui/screens/auth/velmo_story_colors.h"
#include "ui/screens/entry/app_entry_gate.h"
#include "ui/screens/entry/entry_screens.h"
#include "ui/screens/onboarding/velmo_story_beat.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/theme/premium_ui_tokens.h"
#include "ui/ui_motion.h"

#include "core/constants/app_constants.h"
#include "core/services/analytics/analytics_service.h"
#include "core/services/entry/entry_routing.h"
#include "core/services/locale/locale_provider.h"
#include "core/services/privacy/privacy_consent_store.h"
#include "core/utils/async_utils.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"
#include "l10n/app_localizations.h"
#include "platform/desktop_url_launcher.h"
#include "platform/url_launcher.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <chrono>

namespace velmo {

using C = VelmoStoryColors;
using settings_kit::KitText;
using namespace onboarding_kit;
using namespace std::chrono_literals;

namespace {

// The active-pill colour on the language and privacy steps; the story's dots take each beat's
// accent instead.
const QColor kProgressAmber = PremiumUiTokens::amber;
// Two setup steps plus the six beats. Beat n is drawn as pill n + 2, so beat 0 is pill 2 and beat
// 5 is pill 7.
constexpr int kDotCount = 8;
// Paging forward and paging back use these two lengths, passed through UiMotion::durationMs before
// they reach the pager.
constexpr auto kForward = 320ms;
constexpr auto kBackward = 280ms;

// Creating the layout with an owner installs it on that widget. Margins are zeroed so spacing and
// outer margins come only from the callers.
QVBoxLayout* bareColumn(QWidget* owner, int spacing)
{
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

// The yellow lower panel's column: 28 from the sides and the bottom, 6 from the top.
QVBoxLayout* lowerColumn(QWidget* panel)
{
    QVBoxLayout* column = bareColumn(panel, 0);
    column->setContentsMargins(28, 6, 28, 28);
    return column;
}

// A step: the blue panel over the yellow one, sharing the height by their flex. The yellow
// one never gets less than its content needs; the picture above gives way.
QWidget* twoPanels(const QString& name, QWidget* upper, QWidget* lower, int upperFlex,
                   int lowerFlex, QBoxLayout** column = nullptr)
{
    auto* page = new QWidget;
    page->setObjectName(name);
    QVBoxLayout* panels = bareColumn(page, 0);
    panels->addWidget(upper, upperFlex);
    panels->addWidget(lower, lowerFlex);
    // The privacy step keeps this layout so renderPrivacyStep can change the two panels' stretch
    // factors later.
    if (column)
        *column = panels;
    return page;
}

// The middle of a lower panel: it shows whole where the window has room, else it scrolls. The
// footer follows 22 below.
FittedScrollArea* addBody(QBoxLayout* column, QWidget* content, const char* name)
{
    auto* scroll = new FittedScrollArea(content);
    scroll->setObjectName(QString::fromLatin1(name));
    // The arrow keys page the story instead.
    scroll->setFocusPolicy(Qt::NoFocus);
    // Stretch 1 makes the body the only item that takes the column's spare height, so the footer
    // stays at the bottom.
    column->addWidget(scroll, 1);
    column->addSpacing(22);
    return scroll;
}

// Tries opening in an external application first and then the platform default. It stops at the
// first mode that reports success. An exception is logged and the next mode is tried. If both
// modes fail, nothing more happens.
void launchWithFallback(UrlLauncher& launcher, const QUrl& url)
{
    for (const UrlLaunchMode mode :
         {UrlLaunchMode::externalApplication, UrlLaunchMode::platformDefault}) {
        try {
            if (launcher.launch(url, mode))
                return;
        } catch (...) {
            AppLogger::warning(QStringLiteral("Opening the privacy policy failed: %1")
                                   .arg(describeException(std::current_exception())),
                               QStringLiteral("onboarding"));
        }
    }
}

// Null when no AppContext exists. In that case the flow falls back to the localization host for
// reading and setting the language.
LocaleProvider* rootLocale()
{
    AppContext* context = AppContext::current();
    return context ? &context->localeProvider() : nullptr;
}

} // namespace

// Privacy-only mode starts at the privacy step, and otherwise the flow starts at the language
// step. The system locale is the first choice until start() adopts the current language. Each
// missing service falls back to a default: the shared consent store, a desktop URL launcher, and
// the root locale provider, which may be null.
VelmoStoryOnboardingFlow::VelmoStoryOnboardingFlow(bool privacyOnly, LocalizationHost& localization,
                                                   OnboardingServices services, QWidget* parent)
    : QWidget(parent), m_privacyOnly(privacyOnly), m_languageStep(!privacyOnly),
      m_privacyStep(privacyOnly), m_selectedLanguageCode(LocaleProvider::resolveSystemLocale()),
      m_localization(localization),
      m_consent(services.consent ? *services.consent : PrivacyConsentStore::instance()),
      m_urlLauncher(services.urlLauncher ? std::move(services.urlLauncher)
                                         : std::make_shared<DesktopUrlLauncher>()),
      m_locale(services.locale ? services.locale : rootLocale()), m_phases(new QStackedLayout(this))
{
    setObjectName(privacyOnly ? QStringLiteral("privacyConsentStep")
                              : QStringLiteral("storyOnboardingFlow"));
    setFocusPolicy(Qt::StrongFocus);
    m_phases->setContentsMargins(0, 0, 0, 0);
    // Each step is built when it is first shown (render): a newcomer's start holds no widgets,
    // pictures or font data of the steps not reached yet.
    bindLocalization(*this, localization);
    // start() is deferred until after a frame instead of running inside the constructor.
    afterFrame(this, [this] { start(); });
}

QUrl VelmoStoryOnboardingFlow::privacyPolicyUri()
{
    // Built once, on the first call, from the web base.
    static const QUrl uri(AppConstants::webBase() + QStringLiteral("/privacy-policy"));
    return uri;
}

VelmoStoryOnboardingFlow::Phase VelmoStoryOnboardingFlow::phase() const
{
    // The language flag is checked first. With neither flag set, the flow is in the story beats.
    if (m_languageStep)
        return Phase::language;
    return m_privacyStep ? Phase::privacy : Phase::beats;
}

QWidget* VelmoStoryOnboardingFlow::buildLanguageStep()
{
    auto* upper = new StoryBluePanel;
    upper->setObjectName(QStringLiteral("languageBrandPanel"));
    QVBoxLayout* brand = bareColumn(upper, 0);
    brand->setContentsMargins(24, 8, 24, 36);
    brand->addWidget(new AuthStoryBrandMark({}), 0, Qt::AlignCenter);

    auto* lower = new QWidget;
    QVBoxLayout* column = lowerColumn(lower);
    column->addWidget(
        new PillDotProgress({.count = kDotCount, .current = 0, .activeColor = kProgressAmber}));
    column->addSpacing(48);

    auto* content = new QWidget;
    QVBoxLayout* texts = bareColumn(content, 0);
    m_languageHeadline = new KitText;
    m_languageHeadline->setObjectName(QStringLiteral("languageHeadline"));
    m_languageHeadline->setAlign(KitText::Align::centre);
    m_languageHeadline->setStyle(TextStyle(C::ink, 26, 800, -0.2, 1.28));
    m_languageSubline = new KitText;
    m_languageSubline->setAlign(KitText::Align::centre);
    m_languageSubline->setStyle(TextStyle(C::ink80, 14, 500, 0, 1.35));
    texts->addWidget(m_languageHeadline);
    texts->addSpacing(10);
    texts->addWidget(m_languageSubline);
    texts->addSpacing(26);
    // Two columns: language i sits at row i / 2, column i % 2. For example, the fifth language (i
    // = 4) lands at row 2, column 0.
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    int index = 0;
    for (const SupportedLanguage& language : LocaleProvider::getSupportedLanguages()) {
        auto* tile = new LanguageTile(language.code, language.name);
        // Keyed by code so renderLanguageStep can mark the chosen tile.
        m_languageTiles[language.code] = tile;
        grid->addWidget(tile, index / 2, index % 2);
        ++index;
        // The code is captured by value for each tile. A click while an action is running is
        // ignored.
        QObject::connect(tile, &QAbstractButton::clicked, this, [this, code = language.code] {
            if (!m_busy)
                startDetached(applyLanguageSelection(code), QStringLiteral("language choice"));
        });
    }
    texts->addLayout(grid);
    m_languageScroll = addBody(column, content, "languageScroll");
    m_languageFooter = new FooterNav(QStringLiteral("language"));
    column->addWidget(m_languageFooter);
    // The blue panel and the yellow panel share the height 2 to 3.
    return twoPanels(QStringLiteral("languageStep"), upper, lower, 2, 3);
}

QWidget* VelmoStoryOnboardingFlow::buildPrivacyStep()
{
    auto* upper = new StoryBluePanel;
    upper->setObjectName(QStringLiteral("privacyMascotPanel"));
    bareColumn(upper, 0)->addWidget(
        new StoryStage(StageFit::mascot, QStringLiteral(":/assets/onboarding/mascot/calm.svg")));

    auto* lower = new QWidget;
    lower->setObjectName(QStringLiteral("privacyLowerPanel"));
    m_privacyLower = lowerColumn(lower);
    m_privacyLower->addWidget(
        new PillDotProgress({.count = kDotCount, .current = 1, .activeColor = kProgressAmber}));
    // This spacer must stay item 1 of the column, because renderPrivacyStep finds it at that index
    // to resize it.
    m_privacyLower->addSpacing(48);
    m_privacyHeadline = new KitText;
    m_privacyHeadline->setObjectName(QStringLiteral("privacyHeadline"));
    m_privacyHeadline->setAlign(KitText::Align::start);
    m_privacyLower->addWidget(m_privacyHeadline);
    m_privacyLower->addSpacing(10);

    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("privacyBody"));
    QVBoxLayout* bodyColumn = bareColumn(body, 12);
    m_privacySubline = new KitText;
    m_privacySubline->setObjectName(QStringLiteral("privacySubline"));
    m_analyticsTile = new PrivacyChoiceTile;
    m_analyticsTile->setObjectName(QStringLiteral("privacyAnalyticsTile"));
    m_fileLogsTile = new PrivacyChoiceTile;
    m_fileLogsTile->setObjectName(QStringLiteral("privacyFileLogsTile"));
    m_policyLink = new TextLinkButton(true);
    m_policyLink->setObjectName(QStringLiteral("privacyPolicyLink"));
    bodyColumn->addWidget(m_privacySubline);
    bodyColumn->addWidget(m_analyticsTile);
    bodyColumn->addWidget(m_fileLogsTile);
    // AlignLeading keeps the link at the start of the reading direction instead of stretching it
    // across the row.
    bodyColumn->addWidget(m_policyLink, 0, Qt::AlignLeading);
    m_privacyScroll = addBody(m_privacyLower, body, "privacyBodyScroll");
    m_privacyFooter = new FooterNav(QStringLiteral("privacy"));
    m_privacyLower->addWidget(m_privacyFooter);
    m_customize = new TextLinkButton(false);
    m_customize->setObjectName(QStringLiteral("privacyCustomizeButton"));
    m_reject = new TextLinkButton(false);
    m_reject->setObjectName(QStringLiteral("privacyRejectButton"));
    auto* textButtons = new QHBoxLayout;
    textButtons->setContentsMargins(0, 0, 0, 0);
    textButtons->setSpacing(24);
    textButtons->addStretch();
    textButtons->addWidget(m_customize);
    textButtons->addWidget(m_reject);
    textButtons->addStretch();
    m_privacyLower->addLayout(textButtons);

    QObject::connect(m_policyLink, &QAbstractButton::clicked, this, [this] {
        if (!m_busy)
            openPrivacyPolicy();
    });
    QObject::connect(m_customize, &QAbstractButton::clicked, this, [this] {
        if (!m_busy)
            toggleCustomPrivacy();
    });
    // Unlike the other two buttons, this click has no busy check here; runBusy still ignores it
    // while another action runs.
    QObject::connect(m_reject, &QAbstractButton::clicked, this, [this] { rejectPrivacy(); });
    // Starts at 3 to 2. The column is handed back so custom mode can swap the ratio to 2 to 3.
    return twoPanels(QStringLiteral("privacyStep"), upper, lower, 3, 2, &m_privacyColumn);
}

QWidget* VelmoStoryOnboardingFlow::buildStory()
{
    std::vector<QWidget*> stages;
    // Each beat's stage kind maps to the matching fit, and the pages are kept in beat order.
    for (const VelmoStoryBeat& beat : velmoStoryBeats())
        stages.push_back(new StoryStage(
            beat.stage == VelmoStoryStageKind::mascot ? StageFit::mascot : StageFit::settingsPeek,
            beat.image));
    auto* upper = new StoryBluePanel;
    upper->setObjectName(QStringLiteral("storyStagePanel"));
    m_pager = new BeatPager(std::move(stages));
    // Each change of the nearest page updates m_pageIndex, re-renders and reports the new beat.
    m_pager->onPageChanged = [this](int page) { onPageChanged(page); };
    bareColumn(upper, 0)->addWidget(m_pager);

    auto* lower = new QWidget;
    QVBoxLayout* column = lowerColumn(lower);
    m_storyDots = new PillDotProgress(
        {.count = kDotCount, .current = 2, .activeColor = velmoStoryBeats()[0].accent});
    column->addWidget(m_storyDots);
    column->addSpacing(48);
    m_storyHeadline = new CrossFadeText;
    m_storyHeadline->setObjectName(QStringLiteral("storyHeadline"));
    column->addWidget(m_storyHeadline);
    column->addSpacing(16);
    m_storySubline = new CrossFadeText;
    m_storySubline->setObjectName(QStringLiteral("storySubline"));
    m_storyScroll = addBody(column, m_storySubline, "storySublineScroll");
    m_storyFooter = new FooterNav(QStringLiteral("story"));
    // A click leaves the focus on the flow, where the arrow keys page the story.
    m_storyFooter->back()->setFocusPolicy(Qt::TabFocus);
    m_storyFooter->primary()->setFocusPolicy(Qt::TabFocus);
    column->addWidget(m_storyFooter);
    return twoPanels(QStringLiteral("storyBeats"), upper, lower, 3, 2);
}

QString VelmoStoryOnboardingFlow::currentLanguageCode() const
{
    // Prefers the locale provider when there is one, otherwise the localization host.
    return m_locale ? m_locale->locale() : m_localization.languageCode();
}

void VelmoStoryOnboardingFlow::start()
{
    const QString current = currentLanguageCode();
    // An unsupported current language leaves the system-locale choice from the constructor in
    // place.
    if (LocaleProvider::isSupportedLanguageCode(current)) {
        m_selectedLanguageCode = current;
        render();
    }
    // Reports whichever step the flow opens on: privacy in privacy-only mode, language otherwise.
    if (m_privacyStep)
        reportPrivacyStep();
    else
        reportLanguageStep();
}

QCoro::Task<void> VelmoStoryOnboardingFlow::applyLanguageSelection(QString code)
{
    // Unsupported codes are ignored entirely, with no render and no language change.
    if (!LocaleProvider::isSupportedLanguageCode(code))
        co_return;
    m_selectedLanguageCode = code;
    // Renders before the language switch so the tile's check mark moves at once, even while the
    // provider is still working.
    render();
    if (m_locale)
        co_await m_locale->changeLanguage(code);
    else
        m_localization.setLanguage(code);
}

QCoro::Task<void> VelmoStoryOnboardingFlow::confirmLanguageAndContinue()
{
    // The selection is applied again before moving on. Once it finishes, and only if the widget
    // still exists, the flow goes to the privacy step.
    co_await runBusy([this] { return applyLanguageSelection(m_selectedLanguageCode); },
                     &VelmoStoryOnboardingFlow::openPrivacyStep);
}

QCoro::Task<void> VelmoStoryOnboardingFlow::openPrivacyStep()
{
    // A notice that was answered before skips the consent step and goes straight to the beats.
    const bool answered = m_consent.hasShownNotice();
    if (answered) {
        showBeats();
        co_return;
    }
    m_languageStep = false;
    m_privacyStep = true;
    // Each visit to the step starts outside custom mode with both choices on.
    m_customPrivacy = false;
    m_allowAnalytics = true;
    m_allowFileLogs = true;
    render();
    reportPrivacyStep();
}

void VelmoStoryOnboardingFlow::showBeats()
{
    m_languageStep = false;
    m_privacyStep = false;
    m_customPrivacy = false;
    render();
    // Focus moves to the flow so the arrow keys page the beats.
    setFocus(Qt::OtherFocusReason);
    // Always reports the first beat, not the current page index.
    reportPage(0);
}

void VelmoStoryOnboardingFlow::acceptPrivacy()
{
    // In custom mode the primary button saves the two switches; otherwise it accepts everything.
    if (m_customPrivacy) {
        saveCustomPrivacy();
        return;
    }
    startDetached(runPrivacyAction([&consent = m_consent] { return consent.acceptAll(); }),
                  QStringLiteral("privacy accept"));
}

void VelmoStoryOnboardingFlow::saveCustomPrivacy()
{
    // The switch values are copied when the button is tapped, not when the store call runs.
    startDetached(runPrivacyAction([&consent = m_consent, analytics = m_allowAnalytics,
                                    fileLogs = m_allowFileLogs] {
                      return consent.saveCustom(analytics, fileLogs);
                  }),
                  QStringLiteral("privacy choices"));
}

void VelmoStoryOnboardingFlow::rejectPrivacy()
{
    startDetached(runPrivacyAction([&consent = m_consent] { return consent.rejectOptional(); }),
                  QStringLiteral("privacy reject"));
}

QCoro::Task<void>
VelmoStoryOnboardingFlow::runBusy(std::function<QCoro::Task<void>()> first,
                                  QCoro::Task<void> (VelmoStoryOnboardingFlow::*then)())
{
    // A second action started while one is running ends here without doing anything.
    if (m_busy)
        co_return;
    // Guards every use of this after an await, because the widget may be destroyed while the task
    // is suspended.
    QPointer<VelmoStoryOnboardingFlow> self(this);
    m_busy = true;
    render();
    std::exception_ptr failure;
    try {
        co_await first();
        // The follow-up runs only if the first step completed without throwing and the widget
        // still exists.
        if (self)
            co_await (this->*then)();
    } catch (...) {
        // The failure is held until the busy state is cleared below, and then it is rethrown.
        failure = std::current_exception();
    }
    // Cleared before a failure travels on, so the user can try again.
    if (self && m_busy) {
        m_busy = false;
        render();
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void>
VelmoStoryOnboardingFlow::runPrivacyAction(std::function<QCoro::Task<void>()> store)
{
    // Every privacy choice, once stored, continues through finishAfterPrivacy.
    co_await runBusy(std::move(store), &VelmoStoryOnboardingFlow::finishAfterPrivacy);
}

QCoro::Task<void> VelmoStoryOnboardingFlow::finishAfterPrivacy()
{
    // Inside the full flow the story follows. Only privacy-only mode leaves from here.
    if (!m_privacyOnly) {
        showBeats();
        co_return;
    }
    QPointer<VelmoStoryOnboardingFlow> self(this);
    co_await VelmoOnboardingStore::markCompleted();
    // The widget may be gone once the store call returns, and then no navigation happens.
    if (!self)
        co_return;
    // Replacing the route leaves no way back into onboarding. Without a root navigator the flow
    // simply stays where it is.
    if (RootNavigator* navigator = RootNavigator::current())
        navigator->replace(namedPageRoute(QStringLiteral("home"), [] { return new AppEntryGate; }));
}

QCoro::Task<void> VelmoStoryOnboardingFlow::finishStoryAndGoAuth()
{
    QPointer<VelmoStoryOnboardingFlow> self(this);
    co_await VelmoOnboardingStore::markCompleted();
    if (!self)
        co_return;
    // The story's end leads to sign-in rather than home.
    if (RootNavigator* navigator = RootNavigator::current())
        navigator->replace(namedPageRoute(QStringLiteral("auth_login"),
                                          [] { return EntryScreens::current().signIn(); }));
}

void VelmoStoryOnboardingFlow::toggleCustomPrivacy()
{
    m_customPrivacy = !m_customPrivacy;
    // Entering custom mode always resets both switches to on. Leaving it keeps the values, but
    // acceptPrivacy then accepts everything.
    if (m_customPrivacy) {
        m_allowAnalytics = true;
        m_allowFileLogs = true;
    }
    render();
}

void VelmoStoryOnboardingFlow::openPrivacyPolicy()
{
    launchWithFallback(*m_urlLauncher, privacyPolicyUri());
}

void VelmoStoryOnboardingFlow::goNext()
{
    // On the last beat (index 5) the primary button finishes the story instead of paging.
    if (m_pageIndex >= velmoStoryBeatCount - 1) {
        startDetached(finishStoryAndGoAuth(), QStringLiteral("story end"));
        return;
    }
    m_pager->animateToPage(m_pageIndex + 1, UiMotion::durationMs(kForward));
}

void VelmoStoryOnboardingFlow::goBack()
{
    switch (phase()) {
    case Phase::language:
        return;
    // The language step has no way back. Privacy-only mode has no earlier step.
    case Phase::privacy:
        if (m_privacyOnly)
            return;
        m_privacyStep = false;
        m_languageStep = true;
        m_customPrivacy = false;
        render();
        reportLanguageStep();
        return;
    case Phase::beats:
        // From the first beat, the back button returns to the privacy step. m_languageStep is
        // already false here, so the phase becomes privacy.
        if (m_pageIndex == 0) {
            // Also when the notice was answered before and the step was skipped.
            m_privacyStep = true;
            m_customPrivacy = false;
            render();
            reportPrivacyStep();
            return;
        }
        m_pager->animateToPage(m_pageIndex - 1, UiMotion::durationMs(kBackward));
        return;
    }
}

void VelmoStoryOnboardingFlow::onPageChanged(int page)
{
    // The index is stored before render, because renderStory reads it to pick the beat, its pill
    // and its texts.
    m_pageIndex = page;
    render();
    reportPage(page);
}

void VelmoStoryOnboardingFlow::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Keys other than the two arrows, and every key outside the beats, go to the default handling.
    if (phase() != Phase::beats || (key != Qt::Key_Left && key != Qt::Key_Right)) {
        QWidget::keyPressEvent(event);
        return;
    }
    // The arrows page as a swipe would: never out of the story.
    const bool towardsNext = (key == Qt::Key_Right) == (layoutDirection() == Qt::LeftToRight);
    const int target = m_pager->currentPage() + (towardsNext ? 1 : -1);
    m_pager->animateToPage(target, UiMotion::durationMs(towardsNext ? kForward : kBackward));
}

void VelmoStoryOnboardingFlow::reportLanguageStep()
{
    // The language step is step 0 and the privacy step is step 1. Beats follow from step 2.
    startDetached(AnalyticsService::velmoOnboardingStep(QStringLiteral("language"), 0),
                  QStringLiteral("onboarding step"));
}

void VelmoStoryOnboardingFlow::reportPrivacyStep()
{
    startDetached(AnalyticsService::velmoOnboardingStep(QStringLiteral("privacy"), 1),
                  QStringLiteral("onboarding step"));
}

void VelmoStoryOnboardingFlow::reportPage(int page)
{
    const auto& beats = velmoStoryBeats();
    // Clamped so an out-of-range page still names a beat. Beat 0 is reported as step 2 and beat 5
    // as step 7.
    const int index = std::clamp(page, 0, velmoStoryBeatCount - 1);
    startDetached(AnalyticsService::velmoOnboardingStep(
                      beats[static_cast<size_t>(index)].headlineKey, index + 2),
                  QStringLiteral("onboarding step"));
}

// A language change redraws every page already built from the new localizations.
void VelmoStoryOnboardingFlow::retranslate(const AppLocalizations&)
{
    render();
}

QWidget* VelmoStoryOnboardingFlow::currentPage()
{
    // Builds a page on its first request and adds it to the stacked layout once. After that the
    // stored pointer is reused.
    const auto shown = [this](QWidget*& page, QWidget* (VelmoStoryOnboardingFlow::*build)()) {
        if (!page)
            m_phases->addWidget(page = (this->*build)());
        return page;
    };
    switch (phase()) {
    case Phase::language:
        return shown(m_languagePage, &VelmoStoryOnboardingFlow::buildLanguageStep);
    case Phase::privacy:
        return shown(m_privacyPage, &VelmoStoryOnboardingFlow::buildPrivacyStep);
    case Phase::beats:
        break;
    }
    // The story is built here, after the switch, because the beats case breaks out of it.
    return shown(m_storyPage, &VelmoStoryOnboardingFlow::buildStory);
}

void VelmoStoryOnboardingFlow::render()
{
    const AppLocalizations& texts = l10n();
    // Switching first ensures the current page exists before the checks below decide which pages
    // to refresh.
    m_phases->setCurrentWidget(currentPage());
    // Every page built so far is refreshed, including hidden ones, so returning to a step shows
    // the current language and state.
    if (m_languagePage)
        renderLanguageStep(texts);
    if (m_privacyPage)
        renderPrivacyStep(texts);
    if (m_storyPage)
        renderStory(texts);
    update();
}

void VelmoStoryOnboardingFlow::renderLanguageStep(const AppLocalizations& texts)
{
    m_languageHeadline->setText(texts.velmoOnboardingLanguageHeadline());
    m_languageSubline->setText(texts.velmoOnboardingLanguageSubline());
    for (auto& [code, tile] : m_languageTiles)
        tile->setSelected(code == m_selectedLanguageCode);
    // The language step has no back button. Its primary button confirms the choice and moves on.
    m_languageFooter->apply(
        {.showBack = false, .label = texts.velmoOnboardingContinue(), .onNext = [this] {
             startDetached(confirmLanguageAndContinue(), QStringLiteral("language confirm"));
         }});
    // FittedScrollArea needs this after its content changes, so that it asks again for the
    // content's height.
    m_languageScroll->updateGeometry();
}

void VelmoStoryOnboardingFlow::renderPrivacyStep(const AppLocalizations& texts)
{
    const bool custom = m_customPrivacy;
    // Custom mode gives the lower panel more room: the panels go from 3:2 to 2:3, the gap under
    // the dots shrinks from 48 to 20, and the fonts drop by one size step.
    m_privacyColumn->setStretch(0, custom ? 2 : 3);
    m_privacyColumn->setStretch(1, custom ? 3 : 2);
    // The gap below the dots.
    if (QSpacerItem* gap = m_privacyLower->itemAt(1)->spacerItem())
        gap->changeSize(0, custom ? 20 : 48, QSizePolicy::Minimum, QSizePolicy::Fixed);
    // Invalidated so the resized spacer takes effect on the next layout pass.
    m_privacyLower->invalidate();

    m_privacyHeadline->setText(texts.velmoOnboardingPrivacyHeadline());
    m_privacyHeadline->setStyle(TextStyle(C::ink, custom ? 24 : 28, 800, -0.2, 1.28));
    m_privacySubline->setText(custom ? texts.customizePrivacySubtitle()
                                     : texts.velmoOnboardingPrivacySubline());
    m_privacySubline->setStyle(TextStyle(C::ink80, custom ? 14 : 15, 500, 0, 1.35));

    m_analyticsTile->setVisible(custom);
    m_fileLogsTile->setVisible(custom);
    // The tiles keep their callbacks after this call, so the callbacks hold a guarded pointer
    // instead of this.
    QPointer<VelmoStoryOnboardingFlow> self(this);
    // Each switch shows one choice of the flow and sets it.
    const auto choice = [&](bool VelmoStoryOnboardingFlow::*flag, const QString& title,
                            const QString& subtitle) {
        // Each tile shows the flag's current value and is disabled while an action runs. A change
        // writes the flag through its member pointer and re-renders.
        return PrivacyChoiceTile::Config{.value = this->*flag,
                                         .title = title,
                                         .subtitle = subtitle,
                                         .enabled = !m_busy,
                                         .onChanged = [self, flag](bool value) {
                                             if (!self)
                                                 return;
                                             self.data()->*flag = value;
                                             self->render();
                                         }};
    };
    m_analyticsTile->apply(choice(&VelmoStoryOnboardingFlow::m_allowAnalytics,
                                  texts.settingsAnalyticsTelemetry(),
                                  texts.allowAnalyticsSubtitle()));
    m_fileLogsTile->apply(choice(&VelmoStoryOnboardingFlow::m_allowFileLogs, texts.allowLocalLogs(),
                                 texts.allowLocalLogsSubtitle()));

    m_policyLink->setText(texts.privacyPolicy());
    m_policyLink->setEnabled(!m_busy);
    // The primary button stays enabled while busy; the actions ignore the taps.
    m_privacyFooter->apply({.showBack = !m_privacyOnly,
                            .onBack = [this] { goBack(); },
                            .label = custom ? texts.saveChoices() : texts.accept(),
                            .onNext = [this] { acceptPrivacy(); }});
    // In custom mode the customize button turns into a way back to the plain choice.
    m_customize->setText(custom ? texts.back() : texts.customize());
    m_customize->setEnabled(!m_busy);
    m_reject->setText(texts.reject());
    m_reject->setEnabled(!m_busy);
    // Their texts change with mode and language, so their size hints must be recomputed.
    for (QWidget* button : {static_cast<QWidget*>(m_policyLink), static_cast<QWidget*>(m_customize),
                            static_cast<QWidget*>(m_reject)})
        button->updateGeometry();
    m_privacyScroll->updateGeometry();
}

void VelmoStoryOnboardingFlow::renderStory(const AppLocalizations& texts)
{
    const VelmoStoryBeat& beat = velmoStoryBeats()[static_cast<size_t>(m_pageIndex)];
    // Pill index is the page plus 2, coloured with that beat's accent.
    m_storyDots->apply(
        {.count = kDotCount, .current = m_pageIndex + 2, .activeColor = beat.accent});
    // The "h-" and "s-" prefixes keep the headline and subline keys distinct. A new beat
    // cross-fades, while the same beat in another language swaps its text at once.
    m_storyHeadline->show(QStringLiteral("h-") + beat.headlineKey,
                          velmoStoryHeadline(texts, beat.headlineKey),
                          TextStyle(C::ink, 28, 800, -0.2, 1.28));
    m_storySubline->show(QStringLiteral("s-") + beat.sublineKey,
                         velmoStorySubline(texts, beat.sublineKey),
                         TextStyle(C::ink80, 15, 500, 0, 1.35));
    // Every beat has a back button. From the first beat it leads to the privacy step, as handled
    // in goBack.
    m_storyFooter->apply({.showBack = true,
                          .onBack = [this] { goBack(); },
                          .label = texts.velmoOnboardingContinue(),
                          .onNext = [this] { goNext(); }});
    m_storyScroll->updateGeometry();
}

void VelmoStoryOnboardingFlow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The whole flow sits on the yellow, so the lower panels need no background of their own.
    painter.fillRect(rect(), C::yellow);
}

} // namespace velmo

/*
 * These tests drive the onboarding flow that the start gate opens: a language step, a privacy
 * consent step and six story beats, in English and in Arabic. `start` sets the language and the
 * starting situation, starts a locale provider over an app cache, installs a factory that builds
 * the flow with a recording consent store and URL launcher, and waits for the gate to choose its
 * destination. `RecordingConsent` logs each answer before passing it on, and can hold it at a gate
 * to act like slow storage. The tests check what consent and completion get stored, the steps
 * reported to analytics, paging, mirrored pictures, language choice, and that texts fit without
 * scrolling.
 */
#include "support/event_loop_waits.h"
#include "support/recording_url_launcher.h"
#include "support/widget_fixture.h"
#include "ui/screens/entry/native_onboarding_entry_gate.h"
#include "ui/screens/onboarding/velmo_story_onboarding_flow.h"
#include "ui/settings_kit/kit_parts.h"

#include "core/constants/app_constants.h"
#include "core/services/cache/app_cache_service.h"
#include "core/services/locale/locale_provider.h"
#include "core/state/frame_scheduler.h"
#include "core/utils/async_utils.h"
#include "l10n/app_localizations.h"
#include "platform/preferences_store.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <tuple>

namespace velmo::test {
namespace {

// Passes every answer on to the real store and records it; while `held`, an answer waits at
// the gate until the test opens it, as a slow disk would.
class RecordingConsent : public PrivacyConsentStore {
public:
    // Each answer is logged and may wait at the gate before the real store sees it. So while an
    // answer is held, `calls` already lists it but the stored consent has not changed.
    QCoro::Task<void> acceptAll() override
    {
        co_await pass(QStringLiteral("acceptAll"));
        co_await PrivacyConsentStore::acceptAll();
    }
    QCoro::Task<void> rejectOptional() override
    {
        co_await pass(QStringLiteral("rejectOptional"));
        co_await PrivacyConsentStore::rejectOptional();
    }
    QCoro::Task<void> saveCustom(bool analytics, bool fileLogs) override
    {
        // For example, saveCustom(false, true) is logged as "saveCustom:0:1".
        co_await pass(QStringLiteral("saveCustom:%1:%2").arg(int(analytics)).arg(int(fileLogs)));
        co_await PrivacyConsentStore::saveCustom(analytics, fileLogs);
    }

    // Completing the gate releases every held call, and calls made afterwards no longer wait.
    void openGate() { m_gate.complete(); }

    QStringList calls;
    bool held = false;
    // The number of calls parked at the gate right now. Tests poll it to know that an answer is
    // held.
    int waiting = 0;

private:
    QCoro::Task<void> pass(QString call)
    {
        calls << call;
        // `held` is read only when a call arrives, so setting it afterwards does not hold a call
        // already passed.
        if (held && !m_gate.isCompleted()) {
            ++waiting;
            co_await m_gate.wait();
            --waiting;
        }
    }

    Completer<> m_gate;
};

void click(QWidget* widget)
{
    // A failed ASSERT here returns from this helper only, and the test goes on.
    ASSERT_NE(widget, nullptr);
    // Laid out as the user would see it: a control just shown has no size before that.
    drainEvents();
    ASSERT_TRUE(widget->isVisible());
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// The start gate on a fresh root, in English and in Arabic, with the privacy step wired to a
// recording store and URL launcher.
class PrivacyStepTest : public WidgetFixture {
protected:
    // The language is the user's stored choice unless `storedLanguage` says otherwise.
    void start(const char* language, const StartSituation& situation)
    {
        useLanguage(language);
        arrange(situation);
        // If `storedLanguage` holds an empty string, startLocale writes no language at all.
        startLocale(storedLanguage.value_or(QString::fromLatin1(language)));
        // The gate decides `privacyOnly`, and the factory wires every flow it builds to the
        // recording consent and the launcher.
        EntryScreens::current().story = [this](bool privacyOnly) {
            return new VelmoStoryOnboardingFlow(
                privacyOnly, *localization,
                {.consent = &recording, .urlLauncher = launcher, .locale = locale.get()});
        };
        navigator->setHome(namedPageRoute("home", [] { return new NativeOnboardingEntryGate; }));
        window.show();
        // The flow may hand over at once, taking the gate's page with it.
        startPage = navigator->currentWidget();
        // The QPointer becomes null if the gate is deleted, and the wait ends either then or once
        // a destination is set. If the gate is gone, `flow` stays null.
        QPointer<NativeOnboardingEntryGate> gate =
            static_cast<NativeOnboardingEntryGate*>(startPage);
        ASSERT_TRUE(waitUntil([&] { return !gate || gate->destination() != nullptr; }));
        if (gate)
            flow = dynamic_cast<VelmoStoryOnboardingFlow*>(gate->destination());
    }

public:
    RecordingConsent recording;

    template <typename T = QWidget>
    T* part(const char* name)
    {
        // Returns null when no flow was captured or the flow has since been deleted.
        return flow ? flow->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }

    QAbstractButton* primary() { return part<QAbstractButton>("privacyPrimaryButton"); }
    QAbstractButton* customize() { return part<QAbstractButton>("privacyCustomizeButton"); }
    QAbstractButton* reject() { return part<QAbstractButton>("privacyRejectButton"); }
    onboarding_kit::PrivacyChoiceTile* tile(const char* name)
    {
        return part<onboarding_kit::PrivacyChoiceTile>(name);
    }

protected:
    // The page the navigator shows once the flow handed over, through the second gate.
    QString pageAfterFlow()
    {
        // The replaced page is deleted later, when the loop gets back to it.
        if (!waitUntil([&] { return navigator->currentWidget() != startPage; }))
            return "flow";
        // If the new page is not a second gate, its object name is returned, for example
        // "unifiedLoginScreen". "flow" and "second splash" name the wait that timed out.
        auto* gate = dynamic_cast<AppEntryGate*>(navigator->currentWidget());
        if (!gate)
            return navigator->currentWidget()->objectName();
        if (!waitUntil([&] { return gate->destination() != nullptr; }))
            return "second splash";
        // For example "gate:unifiedLoginScreen".
        return "gate:" + gate->destination()->objectName();
    }

    bool storyCompleted() const
    {
        // Reads completion from the shared preferences store.
        return VelmoOnboardingStore::isCompleted(*PreferencesStore::shared());
    }

    // The provider over the user's preferences, as the root holds it: a change of language
    // puts the new table in force for the whole window.
    void startLocale(const QString& stored)
    {
        CacheEnvironment environment;
        environment.clock = &clock;
        environment.cacheRoot = folder.filePath("cache");
        // Captures its own copy of the fixture's preferences pointer.
        environment.preferences = [store = preferences] { return store; };
        appCache = std::make_unique<AppCacheUserPrefs>(environment, AppCacheTimings{});
        appCache->initialize(AppCacheService::cacheConfig(), QStringLiteral("app_cache"));
        if (!stored.isEmpty()) {
            // The stored language is written before the provider starts, so the provider finds it
            // on its first read.
            ASSERT_TRUE(runTask(appCache->setUserLanguage(stored)).isSuccess);
        }
        // The system list is copied now, so tests must set `systemLanguages` before calling start.
        locale = std::make_unique<LocaleProvider>(
            *appCache, [languages = systemLanguages] { return languages; }, frames);
        // Every locale change sets the window's language again, which is how tapping a language
        // tile redraws the screen at once.
        locale->addListener([this] { useLanguage(locale->locale()); });
        runTask(locale->initialize());
    }

    // The steps reported so far, as "beat:step".
    QStringList reportedSteps() const
    {
        QStringList steps;
        // Each step event carries a "beat" string and a "step" integer. Beat "pain" with step 2
        // gives "pain:2".
        for (const auto& event : analytics->events)
            if (event.name == "velmo_onboarding_step")
                steps << std::get<QString>(event.parameters.at("beat")) + ":" +
                             QString::number(std::get<qint64>(event.parameters.at("step")));
        return steps;
    }

    QStringList systemLanguages{"en-US"};
    std::optional<QString> storedLanguage;
    FrameScheduler frames;
    std::unique_ptr<AppCacheUserPrefs> appCache;
    std::unique_ptr<LocaleProvider> locale;
    std::shared_ptr<RecordingUrlLauncher> launcher = std::make_shared<RecordingUrlLauncher>();
    QPointer<VelmoStoryOnboardingFlow> flow;
    QWidget* startPage = nullptr;
};

class PrivacyStepInLanguageTest : public PrivacyStepTest,
                                  public ::testing::WithParamInterface<const char*> {};

// `stored` is the single consent call expected, and the two flags are the consent state expected
// after it.
struct Answer {
    const char* name;
    std::function<void(PrivacyStepTest&)> give;
    const char* stored;
    bool analytics;
    bool fileLogs;
};

class PrivacyAnswerTest : public PrivacyStepTest,
                          public ::testing::WithParamInterface<std::tuple<const char*, Answer>> {};

TEST_P(PrivacyAnswerTest, ThePrivacyOnlyStepStoresTheAnswerAndHandsBackToTheGate)
{
    const auto& [language, answer] = GetParam();
    // Signed out, the story seen, the notice never answered.
    start(language, {.storyDone = true});
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(flow->objectName(), "privacyConsentStep");
    // Nothing comes before this step.
    drainEvents();
    EXPECT_FALSE(part("privacyBackButton")->isVisible());
    EXPECT_EQ(part<settings_kit::KitText>("privacyHeadline")->text(),
              localization->l10n().velmoOnboardingPrivacyHeadline());
    // The step shown is reported once the first frame is out.
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(analytics->events.begin(), analytics->events.end(),
                           [](const auto& event) { return event.name == "velmo_onboarding_step"; });
    }));

    answer.give(*this);
    // The answer ends at the login screen behind a second gate, and the route stack keeps only
    // "home".
    EXPECT_EQ(pageAfterFlow(), "gate:unifiedLoginScreen");
    EXPECT_EQ(recording.calls, QStringList{answer.stored});
    EXPECT_TRUE(consent.hasShownNotice());
    EXPECT_EQ(consent.allowAnalytics(), answer.analytics);
    EXPECT_EQ(consent.allowFileLogs(), answer.fileLogs);
    EXPECT_TRUE(storyCompleted());
    EXPECT_EQ(navigator->routeNames(), QStringList{"home"});
}

// Combine gives six rows, named for example "accept_en" or "customise_ar".
INSTANTIATE_TEST_SUITE_P(
    Answers, PrivacyAnswerTest,
    ::testing::Combine(
        ::testing::Values("en", "ar"),
        ::testing::Values(Answer{"accept", [](PrivacyStepTest& test) { click(test.primary()); },
                                 "acceptAll", true, true},
                          Answer{"reject", [](PrivacyStepTest& test) { click(test.reject()); },
                                 "rejectOptional", false, false},
                          Answer{"customise",
                                 [](PrivacyStepTest& test) {
                                     // Opens the switches, which both start on, and turns
                                     // analytics off.
                                     click(test.customize());
                                     click(test.tile("privacyAnalyticsTile")->toggle());
                                     // With analytics off and file logs on, the save is logged as
                                     // "saveCustom:0:1".
                                     click(test.primary());
                                 },
                                 "saveCustom:0:1", false, true})),
    [](const auto& row) {
        return std::string(std::get<1>(row.param).name) + "_" + std::get<0>(row.param);
    });

TEST_P(PrivacyStepInLanguageTest, CustomiseTurnsBothSwitchesOnAgainAndSavesWhatIsShown)
{
    start(GetParam(), {.storyDone = true});
    ASSERT_NE(flow, nullptr);
    auto* analyticsTile = tile("privacyAnalyticsTile");
    auto* fileLogsTile = tile("privacyFileLogsTile");
    // The switches are hidden in the simple mode.
    EXPECT_FALSE(analyticsTile->isVisible());
    // Kept so the primary button's label can be compared after leaving customise.
    const QString acceptLabel = primary()->text();

    click(customize());
    EXPECT_TRUE(flow->customPrivacy());
    EXPECT_TRUE(analyticsTile->isVisible());
    EXPECT_NE(primary()->text(), acceptLabel);
    click(analyticsTile->toggle());
    click(fileLogsTile->toggle());
    EXPECT_FALSE(analyticsTile->toggle()->isChecked());
    EXPECT_FALSE(fileLogsTile->toggle()->isChecked());

    // Back to the simple mode and in again: both on, as on the first visit.
    click(customize());
    EXPECT_FALSE(flow->customPrivacy());
    EXPECT_EQ(primary()->text(), acceptLabel);
    click(customize());
    EXPECT_TRUE(analyticsTile->toggle()->isChecked());
    EXPECT_TRUE(fileLogsTile->toggle()->isChecked());

    // Analytics stays on and file logs go off, so the save is logged as "saveCustom:1:0".
    click(fileLogsTile->toggle());
    click(primary());
    EXPECT_EQ(pageAfterFlow(), "gate:unifiedLoginScreen");
    EXPECT_EQ(recording.calls, QStringList{"saveCustom:1:0"});
    EXPECT_FALSE(consent.allowFileLogs());
}

TEST_P(PrivacyStepInLanguageTest, WhileAnAnswerIsStoredFurtherTapsAreIgnored)
{
    start(GetParam(), {.storyDone = true});
    ASSERT_NE(flow, nullptr);
    // Set before the tap so that the answer parks at the gate.
    recording.held = true;
    click(primary());
    ASSERT_TRUE(waitUntil([&] { return recording.waiting > 0; }));
    EXPECT_TRUE(flow->busy());
    EXPECT_FALSE(customize()->isEnabled());
    EXPECT_FALSE(reject()->isEnabled());
    EXPECT_FALSE(part<QAbstractButton>("privacyPolicyLink")->isEnabled());
    // The primary button still takes the tap, and the action lets it go.
    EXPECT_TRUE(primary()->isEnabled());
    // Neither tap reaches the store: the primary tap is ignored and reject is disabled.
    click(primary());
    click(reject());
    drainEvents();
    EXPECT_EQ(recording.calls, QStringList{"acceptAll"});
    // The real store has not been reached yet.
    EXPECT_FALSE(consent.hasShownNotice());

    recording.openGate();
    EXPECT_EQ(pageAfterFlow(), "gate:unifiedLoginScreen");
    // Opening the gate does not replay the ignored taps.
    EXPECT_EQ(recording.calls, QStringList{"acceptAll"});
}

TEST_P(PrivacyStepInLanguageTest, ThePolicyOpensInTheBrowserOrElseTheDefaultWay)
{
    start(GetParam(), {.storyDone = true});
    ASSERT_NE(flow, nullptr);
    // The policy address is the web base followed by "/privacy-policy".
    const QUrl policy(AppConstants::webBase() + "/privacy-policy");
    EXPECT_EQ(VelmoStoryOnboardingFlow::privacyPolicyUri(), policy);

    click(part("privacyPolicyLink"));
    // When the external launch succeeds, that single attempt is all that happens.
    ASSERT_EQ(launcher->launches.size(), 1u);
    EXPECT_EQ(launcher->launches[0].mode, UrlLaunchMode::externalApplication);

    // Neither way works: the screen stays as it was.
    launcher->failExternal = true;
    launcher->opensDefault = false;
    click(part("privacyPolicyLink"));
    // After the earlier launch, the second tap tries externally and then the default way, which
    // makes three launches in all.
    ASSERT_EQ(launcher->launches.size(), 3u);
    EXPECT_EQ(launcher->launches[2].url, policy);
    EXPECT_EQ(launcher->launches[2].mode, UrlLaunchMode::platformDefault);
    EXPECT_EQ(navigator->currentWidget()->objectName(), "nativeOnboardingEntryGate");
    EXPECT_FALSE(flow->busy());
}

INSTANTIATE_TEST_SUITE_P(Languages, PrivacyStepInLanguageTest, ::testing::Values("en", "ar"),
                         [](const auto& row) { return std::string(row.param); });

// The whole story from the language step, signed out.
class StoryFlowTest : public PrivacyStepTest, public ::testing::WithParamInterface<const char*> {
protected:
    void startStory(const StartSituation& situation = {})
    {
        start(GetParam(), situation);
        ASSERT_NE(flow, nullptr);
        // With the default situation (signed out, story not seen) the flow starts on the language
        // step.
        ASSERT_EQ(flow->phase(), VelmoStoryOnboardingFlow::Phase::language);
        // The first frame is out once the step is reported.
        ASSERT_TRUE(waitUntil([&] { return !reportedSteps().isEmpty(); }));
    }

    QAbstractButton* button(const char* name) { return part<QAbstractButton>(name); }

    void continueFromLanguage() { click(button("languagePrimaryButton")); }

    // Continue from the language step, then Accept where the privacy step shows.
    void reachBeats()
    {
        continueFromLanguage();
        // The privacy step appears only when the notice is still unanswered.
        if (flow->phase() == VelmoStoryOnboardingFlow::Phase::privacy)
            click(primary());
        ASSERT_EQ(flow->phase(), VelmoStoryOnboardingFlow::Phase::beats);
    }

    QString headline() { return part<onboarding_kit::CrossFadeText>("storyHeadline")->text(); }
    int storyDot()
    {
        auto* dots = part<QWidget>("storyBeats")
                         ->findChild<onboarding_kit::PillDotProgress*>("pillDotProgress");
        // Returns -1 when there are no dots. Beat page N shows dot N + 2, after the language (0)
        // and privacy (1) steps.
        return dots ? dots->config().current : -1;
    }
};

TEST_P(StoryFlowTest, TheLanguageStepLeadsToThePrivacyStepUnlessTheNoticeWasAnswered)
{
    startStory();
    EXPECT_EQ(reportedSteps(), QStringList{"language:0"});
    // A step is built when it is first shown, not at the start.
    EXPECT_EQ(part("privacyStep"), nullptr);
    EXPECT_EQ(part("storyBeats"), nullptr);
    continueFromLanguage();
    EXPECT_EQ(flow->phase(), VelmoStoryOnboardingFlow::Phase::privacy);
    EXPECT_NE(part("privacyStep"), nullptr);
    EXPECT_EQ(part("storyBeats"), nullptr);
    EXPECT_EQ(reportedSteps().last(), "privacy:1");
    EXPECT_TRUE(button("privacyBackButton")->isVisible());
    click(button("privacyBackButton"));
    EXPECT_EQ(flow->phase(), VelmoStoryOnboardingFlow::Phase::language);
    EXPECT_EQ(reportedSteps().last(), "language:0");

    // Answered meanwhile (an earlier run that ended during the beats): straight to the beats.
    runTask(consent.acceptAll());
    continueFromLanguage();
    EXPECT_EQ(flow->phase(), VelmoStoryOnboardingFlow::Phase::beats);
    EXPECT_EQ(flow->pageIndex(), 0);
    // The first beat's dot is 2.
    EXPECT_EQ(storyDot(), 2);
    EXPECT_EQ(headline(), localization->l10n().velmoOnboardingPainHeadline());
    EXPECT_EQ(reportedSteps().last(), "pain:2");
    EXPECT_TRUE(recording.calls.isEmpty());
}

struct StoryAnswer {
    const char* name;
    std::function<void(PrivacyStepTest&)> give;
    const char* stored;
    bool analytics;
    bool fileLogs;
    bool accepted;
};

TEST_P(StoryFlowTest, EachPrivacyAnswerIsStoredOnceAndTheBeatsFollow)
{
    // The answers run one after another on the same flow. After the first, each starts from the
    // first beat by going back.
    const std::vector<StoryAnswer> answers = {
        {"accept",
         [](PrivacyStepTest& test) {
             // The second tap of a double click lands while the first is being stored.
             test.recording.held = true;
             click(test.primary());
             click(test.primary());
             // Opened after both taps, so only one "acceptAll" is logged.
             test.recording.openGate();
         },
         "acceptAll", true, true, true},
        {"save choices",
         [](PrivacyStepTest& test) {
             click(test.customize());
             click(test.tile("privacyAnalyticsTile")->toggle());
             click(test.primary());
         },
         "saveCustom:0:1", false, true, true},
        {"reject", [](PrivacyStepTest& test) { click(test.reject()); }, "rejectOptional", false,
         false, false},
    };
    startStory();
    for (const StoryAnswer& answer : answers) {
        SCOPED_TRACE(answer.name);
        recording.calls.clear();
        // Back from the first beat shows the step again.
        if (flow->phase() == VelmoStoryOnboardingFlow::Phase::beats)
            click(button("storyBackButton"));
        else
            continueFromLanguage();
        ASSERT_EQ(flow->phase(), VelmoStoryOnboardingFlow::Phase::privacy);
        EXPECT_EQ(reportedSteps().last(), "privacy:1");
        answer.give(*this);
        // Waits until the answer is fully stored.
        ASSERT_TRUE(waitUntil([&] { return !flow->busy(); }));
        EXPECT_EQ(flow->phase(), VelmoStoryOnboardingFlow::Phase::beats);
        EXPECT_EQ(recording.calls, QStringList{answer.stored});
        EXPECT_EQ(consent.allowAnalytics(), answer.analytics);
        EXPECT_EQ(consent.allowFileLogs(), answer.fileLogs);
        // Accept and save choices mark the notice as accepted, while reject does not.
        EXPECT_EQ(preferences->getBool("privacy_notice_accepted"), answer.accepted);
        EXPECT_TRUE(consent.hasShownNotice());
        EXPECT_EQ(reportedSteps().last(), "pain:2");
        // Reaching the beats does not complete the story.
        EXPECT_FALSE(storyCompleted());
    }
}

TEST_P(StoryFlowTest, BackFromTheFirstBeatReturnsToASkippedPrivacyStepAndOnToTheLanguages)
{
    runTask(consent.acceptAll());
    startStory();
    continueFromLanguage();
    ASSERT_EQ(flow->phase(), VelmoStoryOnboardingFlow::Phase::beats);
    click(button("storyPrimaryButton"));
    // Two taps reach page 2.
    click(button("storyPrimaryButton"));
    EXPECT_EQ(flow->pageIndex(), 2);
    click(button("storyBackButton"));
    EXPECT_EQ(flow->pageIndex(), 1);
    click(button("storyBackButton"));
    EXPECT_EQ(flow->pageIndex(), 0);
    EXPECT_EQ(flow->phase(), VelmoStoryOnboardingFlow::Phase::beats);

    click(button("storyBackButton"));
    EXPECT_EQ(flow->phase(), VelmoStoryOnboardingFlow::Phase::privacy);
    EXPECT_FALSE(flow->customPrivacy());
    click(button("privacyBackButton"));
    EXPECT_EQ(flow->phase(), VelmoStoryOnboardingFlow::Phase::language);
    // The last five steps read back in reverse: page 2 is "switch:4", page 1 "curate:3", page 0
    // "pain:2", then privacy and language.
    EXPECT_EQ(reportedSteps().mid(reportedSteps().size() - 5),
              (QStringList{"switch:4", "curate:3", "pain:2", "privacy:1", "language:0"}));
}

TEST_P(StoryFlowTest, ContinueOnTheLastBeatMarksTheStoryDoneAndOpensSignIn)
{
    startStory();
    reachBeats();
    const AppLocalizations& texts = localization->l10n();
    // The six headlines in page order.
    const QStringList headlines = {
        texts.velmoOnboardingPainHeadline(),    texts.velmoOnboardingCurateHeadline(),
        texts.velmoOnboardingSwitchHeadline(),  texts.velmoOnboardingStewardHeadline(),
        texts.velmoOnboardingAdguardHeadline(), texts.velmoOnboardingSupportHeadline()};
    for (int page = 0; page < 6; ++page) {
        EXPECT_EQ(flow->pageIndex(), page);
        EXPECT_EQ(headline(), headlines[page]);
        EXPECT_EQ(storyDot(), page + 2);
        EXPECT_FALSE(storyCompleted());
        if (page < 5)
            click(button("storyPrimaryButton"));
    }
    // The last beat, page 5, is reported as step 7.
    EXPECT_EQ(reportedSteps().last(), "support:7");
    // A swipe or an arrow past the last beat goes nowhere.
    QTest::keyClick(flow, localization->l10n().layoutDirection() == Qt::RightToLeft
                              ? Qt::Key_Left
                              : Qt::Key_Right);
    EXPECT_EQ(flow->pageIndex(), 5);

    click(button("storyPrimaryButton"));
    // From the last beat the flow goes straight to the login screen with no second gate, and the
    // route stack holds only "auth_login".
    EXPECT_EQ(pageAfterFlow(), "unifiedLoginScreen");
    EXPECT_EQ(navigator->routeNames(), QStringList{"auth_login"});
    EXPECT_TRUE(storyCompleted());
}

TEST_P(StoryFlowTest, ADragOrTheArrowKeysPageLikeASwipeWithoutLeavingTheStory)
{
    runTask(consent.acceptAll());
    startStory();
    continueFromLanguage();
    const bool rtl = localization->l10n().layoutDirection() == Qt::RightToLeft;
    auto* pager = part<onboarding_kit::BeatPager>("beatPager");
    ASSERT_NE(pager, nullptr);
    drainEvents();
    // Dragged a third of the way towards the next page, against the reading direction.
    const QPoint from = pager->rect().center();
    // For example, a pager 420 wide is dragged 140 px: to the left in English, to the right in
    // Arabic.
    const QPoint to = from + QPoint((rtl ? 1 : -1) * pager->width() / 3, 0);
    QTest::mousePress(pager, Qt::LeftButton, {}, from);
    // The move carries the left button as held, so the pager sees a drag in progress.
    QMouseEvent move(QEvent::MouseMove, to, pager->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(pager, &move);
    QTest::mouseRelease(pager, Qt::LeftButton, {}, to);
    // A third of the width is enough to move on one page.
    EXPECT_EQ(flow->pageIndex(), 1);

    const Qt::Key next = rtl ? Qt::Key_Left : Qt::Key_Right;
    const Qt::Key previous = rtl ? Qt::Key_Right : Qt::Key_Left;
    QTest::keyClick(flow, next);
    EXPECT_EQ(flow->pageIndex(), 2);
    // Two steps back reach page 0. The third has nothing before it, and the keys never leave the
    // beats.
    QTest::keyClick(flow, previous);
    QTest::keyClick(flow, previous);
    QTest::keyClick(flow, previous);
    EXPECT_EQ(flow->pageIndex(), 0);
    EXPECT_EQ(flow->phase(), VelmoStoryOnboardingFlow::Phase::beats);
}

// The pictures are drawn for a left-to-right screen: in Arabic each beat's picture shows
// turned round, the settings glimpse of the fifth beat too.
TEST_P(StoryFlowTest, BeatPicturesTurnRoundInARightToLeftLanguage)
{
    runTask(consent.acceptAll());
    startStory();
    continueFromLanguage();
    // Four taps reach page 4, the fifth beat.
    for (int page = 0; page < 4; ++page)
        click(button("storyPrimaryButton"));
    ASSERT_EQ(flow->pageIndex(), 4);
    const bool rtl = localization->l10n().layoutDirection() == Qt::RightToLeft;
    const auto stages = part<onboarding_kit::BeatPager>("beatPager")
                            ->findChildren<onboarding_kit::StoryStage*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(stages.size(), 6);
    onboarding_kit::StoryStage* stage = stages.at(4);
    ASSERT_EQ(stage->fit(), onboarding_kit::StageFit::settingsPeek);
    // The picture as shown, then drawn again left to right. In Arabic the expected image is that
    // drawing mirrored horizontally.
    const QImage shown = stage->grab().toImage();
    stage->setLayoutDirection(Qt::LeftToRight);
    const QImage drawn = stage->grab().toImage();
    const QImage expected = rtl ? drawn.mirrored(true, false) : drawn;
    ASSERT_EQ(shown.size(), expected.size());
    // An asymmetric picture guarantees that a missing mirror shows up as a difference.
    ASSERT_NE(shown, shown.mirrored(true, false)) << "the picture is not symmetric";
    int differing = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QColor a = shown.pixelColor(x, y);
            const QColor b = expected.pixelColor(x, y);
            // A pixel counts only when its summed RGB difference exceeds 24. For example, 10 + 10
            // + 5 = 25 counts, while 8 + 8 + 8 = 24 does not.
            differing += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                                     std::abs(a.blue() - b.blue()) >
                                 24
                             ? 1
                             : 0;
        }
    }
    EXPECT_EQ(differing, 0);
}

TEST_P(StoryFlowTest, TappingALanguageSwitchesTheScreenAtOnceAndContinueKeepsIt)
{
    startStory();
    // The listener set up in startLocale applies German to the whole window straight away.
    click(part("languageTile_de"));
    EXPECT_EQ(flow->selectedLanguageCode(), "de");
    EXPECT_EQ(localization->languageCode(), "de");
    // German reads left to right even when the test started in Arabic.
    EXPECT_EQ(flow->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(part<settings_kit::KitText>("languageHeadline")->text(),
              localization->l10n().velmoOnboardingLanguageHeadline());
    EXPECT_TRUE(part<onboarding_kit::LanguageTile>("languageTile_de")->selected());
    EXPECT_FALSE(part<onboarding_kit::LanguageTile>("languageTile_en")->selected());

    continueFromLanguage();
    EXPECT_EQ(flow->phase(), VelmoStoryOnboardingFlow::Phase::privacy);
    EXPECT_EQ(locale->locale(), "de");
    // Continue saves the chosen language in the cache and marks it as picked by hand.
    EXPECT_EQ(runTask(appCache->getUserLanguage()).data, "de");
    EXPECT_EQ(runTask(appCache->isLanguageManuallySelected()).data, true);
}

INSTANTIATE_TEST_SUITE_P(Languages, StoryFlowTest, ::testing::Values("en", "ar"),
                         [](const auto& row) { return std::string(row.param); });

// `system` is the device language list, `stored` the user's saved choice, and `highlighted` the
// tile expected to be selected.
struct Highlight {
    const char* name;
    QStringList system;
    std::optional<QString> stored;
    const char* highlighted;
};

class LanguageHighlightTest : public PrivacyStepTest,
                              public ::testing::WithParamInterface<Highlight> {};

TEST_P(LanguageHighlightTest, TheLanguageInForceIsHighlightedAfterTheFirstFrame)
{
    systemLanguages = GetParam().system;
    // An empty string rather than nullopt, so start writes nothing instead of storing "en".
    storedLanguage = GetParam().stored.value_or(QString());
    start("en", {});
    ASSERT_NE(flow, nullptr);
    // The highlight can change after the first frame, so the test waits for it.
    ASSERT_TRUE(waitUntil([&] { return flow->selectedLanguageCode() == GetParam().highlighted; }));
    // Exactly one tile, the expected one, is selected.
    for (const auto& language : LocaleProvider::getSupportedLanguages())
        EXPECT_EQ(part<onboarding_kit::LanguageTile>(
                      ("languageTile_" + language.code).toLatin1().constData())
                      ->selected(),
                  language.code == GetParam().highlighted)
            << language.code.toStdString();
    EXPECT_EQ(locale->locale(), GetParam().highlighted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LanguageHighlightTest,
    ::testing::Values(Highlight{"UnsupportedSystem", {"ja-JP"}, std::nullopt, "en"},
                      Highlight{"StoredSpanish", {"de-DE", "fr"}, QStringLiteral("es"), "es"}),
    [](const auto& row) { return std::string(row.param.name); });

// Whatever the language, the privacy step's body and each beat's subline show whole, without a
// scroll bar, in the window the program opens (below its caption) and in the gallery's.
class WholeTextTest : public PrivacyStepTest, public ::testing::WithParamInterface<const char*> {
protected:
    void expectWhole(const char* scrollName, const std::string& where)
    {
        auto* scroll = part<QScrollArea>(scrollName);
        ASSERT_NE(scroll, nullptr) << where;
        drainEvents();
        // Besides the hidden bar, the content must fit the viewport at its width and the bar's
        // range must be zero.
        EXPECT_FALSE(scroll->verticalScrollBar()->isVisible()) << where;
        EXPECT_GE(scroll->viewport()->height(),
                  scroll->widget()->heightForWidth(scroll->viewport()->width()))
            << where;
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << where;
    }
};

TEST_P(WholeTextTest, ThePrivacyBodyAndTheSublinesShowWhole)
{
    // With the notice answered, Continue goes straight to the beats, and the privacy step is
    // reached by going back from the first beat.
    runTask(consent.acceptAll());
    start(GetParam(), {});
    ASSERT_NE(flow, nullptr);
    // The heights tried are 810 and 842 pixels, both 420 wide.
    for (const QSize size : {QSize(420, 842 - 32), QSize(420, 842)}) {
        window.resize(size);
        const std::string at = std::to_string(size.height());
        // Each pass ends on the language step, so this tap works in both passes.
        click(part("languagePrimaryButton"));
        ASSERT_EQ(flow->phase(), VelmoStoryOnboardingFlow::Phase::beats);
        for (int page = 0; page < 6; ++page) {
            expectWhole("storySublineScroll", at + " beat " + std::to_string(page));
            if (page < 5)
                click(part("storyPrimaryButton"));
        }
        // Five taps back go from page 5 to page 0, and the next one reaches the privacy step.
        for (int page = 5; page > 0; --page)
            click(part("storyBackButton"));
        click(part("storyBackButton"));
        ASSERT_EQ(flow->phase(), VelmoStoryOnboardingFlow::Phase::privacy);
        expectWhole("privacyBodyScroll", at + " simple");
        click(customize());
        expectWhole("privacyBodyScroll", at + " customised");
        EXPECT_TRUE(tile("privacyFileLogsTile")->isVisible());
        // Returns to the simple mode before leaving for the language step.
        click(customize());
        click(part("privacyBackButton"));
        expectWhole("languageScroll", at + " languages");
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, WholeTextTest, ::testing::Values("en", "ar"),
                         [](const auto& row) { return std::string(row.param); });

} // namespace
} // namespace velmo::test

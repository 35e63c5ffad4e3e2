#include "support/event_loop_waits.h"
#include "support/recording_url_launcher.h"
#include "support/widget_fixture.h"
#include "ui/screens/native_onboarding_entry_gate.h"
#include "ui/screens/onboarding/velmo_story_onboarding_flow.h"
#include "ui/settings_kit/kit_parts.h"

#include "core/constants/app_constants.h"
#include "core/utils/async_utils.h"
#include "l10n/app_localizations.h"
#include "platform/preferences_store.h"

#include <QAbstractButton>
#include <QTest>

#include <algorithm>
#include <tuple>

namespace velmo::test {
namespace {

// Passes every answer on to the real store and records it; while `held`, an answer waits at
// the gate until the test opens it, as a slow disk would.
class RecordingConsent : public PrivacyConsentStore {
public:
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
        co_await pass(QStringLiteral("saveCustom:%1:%2").arg(int(analytics)).arg(int(fileLogs)));
        co_await PrivacyConsentStore::saveCustom(analytics, fileLogs);
    }

    void openGate() { m_gate.complete(); }

    QStringList calls;
    bool held = false;
    int waiting = 0;

private:
    QCoro::Task<void> pass(QString call)
    {
        calls << call;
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
    void start(const char* language, const StartSituation& situation)
    {
        useLanguage(language);
        arrange(situation);
        EntryScreens::current().story = [this](bool privacyOnly) {
            return new VelmoStoryOnboardingFlow(privacyOnly, *localization,
                                                {.consent = &recording, .urlLauncher = launcher});
        };
        navigator->setHome(namedPageRoute("home", [] { return new NativeOnboardingEntryGate; }));
        window.show();
        // The flow may hand over at once, taking the gate's page with it.
        startPage = navigator->currentWidget();
        QPointer<NativeOnboardingEntryGate> gate =
            static_cast<NativeOnboardingEntryGate*>(startPage);
        ASSERT_TRUE(waitUntil([&] { return !gate || gate->destination() != nullptr; }));
        if (gate)
            flow = dynamic_cast<VelmoStoryOnboardingFlow*>(gate->destination());
    }

public:
    template <typename T = QWidget>
    T* part(const char* name)
    {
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
        auto* gate = dynamic_cast<AppEntryGate*>(navigator->currentWidget());
        if (!gate)
            return navigator->currentWidget()->objectName();
        if (!waitUntil([&] { return gate->destination() != nullptr; }))
            return "second splash";
        return "gate:" + gate->destination()->objectName();
    }

    bool storyCompleted() const
    {
        return VelmoOnboardingStore::isCompleted(*PreferencesStore::shared());
    }

    RecordingConsent recording;
    std::shared_ptr<RecordingUrlLauncher> launcher = std::make_shared<RecordingUrlLauncher>();
    QPointer<VelmoStoryOnboardingFlow> flow;
    QWidget* startPage = nullptr;
};

class PrivacyStepInLanguageTest : public PrivacyStepTest,
                                  public ::testing::WithParamInterface<const char*> {};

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
    EXPECT_EQ(part<settings_kit::KitText>("privacyHeadline")->text(),
              localization->l10n().velmoOnboardingPrivacyHeadline());
    // The step shown is reported once the first frame is out.
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(analytics->events.begin(), analytics->events.end(),
                           [](const auto& event) { return event.name == "velmo_onboarding_step"; });
    }));

    answer.give(*this);
    EXPECT_EQ(pageAfterFlow(), "gate:unifiedLoginScreen");
    EXPECT_EQ(recording.calls, QStringList{answer.stored});
    EXPECT_TRUE(consent.hasShownNotice());
    EXPECT_EQ(consent.allowAnalytics(), answer.analytics);
    EXPECT_EQ(consent.allowFileLogs(), answer.fileLogs);
    EXPECT_TRUE(storyCompleted());
    EXPECT_EQ(navigator->routeNames(), QStringList{"home"});
}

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
                                     click(test.customize());
                                     click(test.tile("privacyAnalyticsTile")->toggle());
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
    EXPECT_FALSE(analyticsTile->isVisible());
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
    recording.held = true;
    click(primary());
    ASSERT_TRUE(waitUntil([&] { return recording.waiting > 0; }));
    EXPECT_TRUE(flow->busy());
    EXPECT_FALSE(customize()->isEnabled());
    EXPECT_FALSE(reject()->isEnabled());
    EXPECT_FALSE(part<QAbstractButton>("privacyPolicyLink")->isEnabled());
    // The primary button still takes the tap, and the action lets it go.
    EXPECT_TRUE(primary()->isEnabled());
    click(primary());
    click(reject());
    drainEvents();
    EXPECT_EQ(recording.calls, QStringList{"acceptAll"});
    EXPECT_FALSE(consent.hasShownNotice());

    recording.openGate();
    EXPECT_EQ(pageAfterFlow(), "gate:unifiedLoginScreen");
    EXPECT_EQ(recording.calls, QStringList{"acceptAll"});
}

TEST_P(PrivacyStepInLanguageTest, TheStoryLeavesForSignInWithoutMarkingTheStorySeen)
{
    // Signed out, nothing answered: the story.
    start(GetParam(), {});
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(flow->objectName(), "storyOnboardingFlow");
    click(primary());
    EXPECT_EQ(pageAfterFlow(), "unifiedLoginScreen");
    EXPECT_EQ(navigator->routeNames(), QStringList{"auth_login"});
    EXPECT_EQ(recording.calls, QStringList{"acceptAll"});
    EXPECT_TRUE(consent.hasShownNotice());
    EXPECT_FALSE(storyCompleted());
}

TEST_P(PrivacyStepInLanguageTest, AnAnsweredNoticeTakesTheStoryStraightToSignIn)
{
    start(GetParam(), {.noticeShown = true});
    EXPECT_EQ(pageAfterFlow(), "unifiedLoginScreen");
    EXPECT_EQ(navigator->routeNames(), QStringList{"auth_login"});
    EXPECT_TRUE(recording.calls.isEmpty());
    EXPECT_FALSE(storyCompleted());
}

TEST_P(PrivacyStepInLanguageTest, ThePolicyOpensInTheBrowserOrElseTheDefaultWay)
{
    start(GetParam(), {.storyDone = true});
    ASSERT_NE(flow, nullptr);
    const QUrl policy(AppConstants::webBase() + "/privacy-policy");
    EXPECT_EQ(VelmoStoryOnboardingFlow::privacyPolicyUri(), policy);

    click(part("privacyPolicyLink"));
    ASSERT_EQ(launcher->launches.size(), 1u);
    EXPECT_EQ(launcher->launches[0].mode, UrlLaunchMode::externalApplication);

    // Neither way works: the screen stays as it was.
    launcher->failExternal = true;
    launcher->opensDefault = false;
    click(part("privacyPolicyLink"));
    ASSERT_EQ(launcher->launches.size(), 3u);
    EXPECT_EQ(launcher->launches[2].url, policy);
    EXPECT_EQ(launcher->launches[2].mode, UrlLaunchMode::platformDefault);
    EXPECT_EQ(navigator->currentWidget()->objectName(), "nativeOnboardingEntryGate");
    EXPECT_FALSE(flow->busy());
}

INSTANTIATE_TEST_SUITE_P(Languages, PrivacyStepInLanguageTest, ::testing::Values("en", "ar"),
                         [](const auto& row) { return std::string(row.param); });

} // namespace
} // namespace velmo::test

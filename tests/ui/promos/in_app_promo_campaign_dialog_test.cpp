#include "ui/promos/in_app_promo_campaign_dialog.h"

#include "core/utils/logging/app_logger.h"
#include "l10n/app_localizations.h"
#include "support/capture.h"
#include "support/recording_url_launcher.h"
#include "support/run_task.h"
#include "ui/navigation/overlay_host.h"
#include "ui/navigation/snack_host.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/ui_motion.h"

#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;

InAppPromoCampaign campaign(std::optional<QString> deepLink, std::optional<QString> ctaUrl)
{
    InAppPromoCampaign promo;
    promo.id = 7;
    promo.title = QStringLiteral("Spring sale");
    promo.body = QStringLiteral("Two months free on every yearly plan.");
    promo.ctaLabel = QStringLiteral("See plans");
    promo.ctaLabelFromService = true;
    promo.deepLink = std::move(deepLink);
    promo.ctaUrl = std::move(ctaUrl);
    return promo;
}

// The root's overlays and snack bars in English or Arabic, a recording browser and a
// recording in-app link router.
class InAppPromoDialogTest : public ::testing::TestWithParam<const char*> {
protected:
    InAppPromoDialogTest()
        : localization(QString::fromLatin1(GetParam())), overlays(new OverlayHost(&window)),
          snacks(new SnackHost(&window, {.defaultDuration = 60s})),
          launcher(std::make_shared<RecordingUrlLauncher>())
    {
        UiMotion::setAnimationsEnabled(false);
        window.setLayoutDirection(localization.l10n().layoutDirection());
        window.resize(420, 842);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        openers.launcher = launcher;
        openers.openInApp = [this](const QVariantMap& data) { inAppLinks << data; };
    }
    ~InAppPromoDialogTest() override
    {
        while (overlays->closeTop()) {
        }
        drainEvents();
        UiMotion::setAnimationsEnabled(true);
    }

    ConnectSurfaceHost host() { return {overlays, snacks, &localization}; }
    const AppLocalizations& l10n() const { return localization.l10n(); }

    Completer<std::optional<bool>> show(InAppPromoCampaign shown)
    {
        auto answer = launch(showInAppPromoCampaignDialog(std::move(shown), host(), openers));
        drainEvents();
        return answer;
    }
    QWidget* dialog() const { return overlays->topContent(); }
    QAbstractButton* button(const QString& name) const
    {
        return dialog() ? dialog()->findChild<QAbstractButton*>(name) : nullptr;
    }
    QString text(const QString& name) const
    {
        auto* found = dialog()->findChild<settings_kit::KitText*>(name);
        return found ? found->text() : QStringLiteral("<none>");
    }
    void click(const QString& name)
    {
        QAbstractButton* found = button(name);
        ASSERT_NE(found, nullptr) << name.toStdString();
        QTest::mouseClick(found, Qt::LeftButton);
        drainEvents();
    }

    LocalizationHost localization;
    QWidget window;
    OverlayHost* overlays;
    SnackHost* snacks;
    std::shared_ptr<RecordingUrlLauncher> launcher;
    QList<QVariantMap> inAppLinks;
    InAppPromoLinkOpeners openers;
};

TEST_P(InAppPromoDialogTest, AnswersByItsButtonsAndByATapOutside)
{
    auto notNow = show(campaign(std::nullopt, std::nullopt));
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(text("title"), "Spring sale");
    EXPECT_EQ(text("body"), "Two months free on every yearly plan.");
    EXPECT_EQ(button("callToAction")->accessibleName(), "See plans");
    EXPECT_EQ(button("notNow")->accessibleName(), l10n().notNow());
    EXPECT_LE(dialog()->width(), InAppPromoCampaignDialog::maximumWidth);
    EXPECT_EQ(dialog()->geometry().center().x(), window.rect().center().x());
    click("notNow");
    ASSERT_TRUE(notNow.isCompleted());
    EXPECT_EQ(notNow.get(), false);
    EXPECT_EQ(overlays->count(), 0);

    // Without a label from the service the button speaks the user's language.
    InAppPromoCampaign unlabelled = campaign(std::nullopt, std::nullopt);
    unlabelled.ctaLabelFromService = false;
    auto accepted = show(unlabelled);
    EXPECT_EQ(button("callToAction")->accessibleName(), l10n().learnMore());
    click("callToAction");
    ASSERT_TRUE(accepted.isCompleted());
    EXPECT_EQ(accepted.get(), true);
    EXPECT_TRUE(launcher->launches.empty());
    EXPECT_TRUE(inAppLinks.isEmpty()) << "no link, nothing followed";

    auto outside = show(campaign(std::nullopt, std::nullopt));
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
    drainEvents();
    ASSERT_TRUE(outside.isCompleted());
    EXPECT_EQ(outside.get(), std::nullopt);

    // No root to show on.
    EXPECT_EQ(runTask(showInAppPromoCampaignDialog(campaign(std::nullopt, std::nullopt), {})),
              std::nullopt);
}

TEST_P(InAppPromoDialogTest, TheCallToActionOpensSecurePagesAndRoutesInAppLinks)
{
    struct Case {
        const char* name;
        std::optional<QString> deepLink;
        std::optional<QString> ctaUrl;
        QString opened;
        QString routed;
        bool refused = false; // logged without the link
    };
    const Case cases[] = {
        {"https page",
         std::nullopt,
         "https://velmo.example.test/offer?c=7",
         "https://velmo.example.test/offer?c=7",
         {}},
        {"support tickets",
         "support_tickets",
         "https://velmo.example.test/offer",
         {},
         "support_tickets"},
        {"velmo link", "velmo://settings", std::nullopt, {}, "velmo://settings"},
        {"plain http dropped", std::nullopt, "http://velmo.example.test/offer", {}, {}, true},
        {"user information dropped",
         std::nullopt,
         "https://velmo.example:secret@evil.test/",
         {},
         {},
         true},
        {"capitalised scheme",
         std::nullopt,
         "HTTPS://velmo.example.test/a",
         "https://velmo.example.test/a",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        launcher->launches.clear();
        inAppLinks.clear();
        const LogCapture logs;
        auto answer = show(campaign(c.deepLink, c.ctaUrl));
        click("callToAction");
        ASSERT_TRUE(answer.isCompleted());
        EXPECT_EQ(answer.get(), true);
        EXPECT_EQ(overlays->count(), 0);
        if (c.opened.isEmpty()) {
            EXPECT_TRUE(launcher->launches.empty());
        } else {
            ASSERT_EQ(launcher->launches.size(), 1u);
            EXPECT_EQ(launcher->launches[0].url, QUrl(c.opened));
            EXPECT_EQ(launcher->launches[0].mode, UrlLaunchMode::externalApplication);
        }
        if (c.routed.isEmpty()) {
            EXPECT_TRUE(inAppLinks.isEmpty());
        } else {
            ASSERT_EQ(inAppLinks.size(), 1);
            EXPECT_EQ(inAppLinks[0],
                      (QVariantMap{
                          {"campaign_id", "7"}, {"deep_link", c.routed}, {"type", "promotional"}}));
        }
        bool warned = false;
        for (const LogEntry& entry : logs.entries()) {
            warned |= entry.category == "promo" && entry.level == LogLevel::warning;
            EXPECT_FALSE(entry.message.contains(u"evil.test")) << entry.message.toStdString();
        }
        EXPECT_EQ(warned, c.refused);
    }
}

TEST_P(InAppPromoDialogTest, TheRootSurfaceClearsSnackBarsAndShowsOverTheRoot)
{
    const InAppPromoSurface surface = inAppPromoRootSurface([this] { return host(); }, openers);
    EXPECT_TRUE(surface.isMounted());
    snacks->showText(QStringLiteral("Connected"));
    snacks->showText(QStringLiteral("Waiting its turn"));
    drainEvents();
    ASSERT_EQ(snacks->currentMessage(), QStringLiteral("Connected"));
    surface.clearSnackBars();
    drainEvents();
    EXPECT_EQ(snacks->currentMessage(), std::nullopt);
    EXPECT_EQ(snacks->waitingCount(), 0);

    auto answer = launch(surface.showDialog(campaign("support_tickets", std::nullopt)));
    drainEvents();
    EXPECT_TRUE(overlays->isOpen(QStringLiteral("in_app_promo")));
    click("callToAction");
    ASSERT_TRUE(answer.isCompleted());
    EXPECT_EQ(answer.get(), true);
    EXPECT_EQ(inAppLinks.size(), 1);

    const InAppPromoSurface rootless = inAppPromoRootSurface([] { return ConnectSurfaceHost{}; });
    EXPECT_FALSE(rootless.isMounted());
}

INSTANTIATE_TEST_SUITE_P(Languages, InAppPromoDialogTest, ::testing::Values("en", "ar"));

} // namespace
} // namespace velmo::test

#include "platform/app_lifecycle.h"
#include "platform/desktop_url_launcher.h"
#include "support/recording_url_launcher.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(ServiceUrlTest, OnlyHttpsWithAHostAndNoUserInformationIsOpened)
{
    const std::vector<std::pair<const char*, bool>> cases{
        {"https://velmo.example/privacy", true},
        {"HTTPS://velmo.example/contact", true},
        {"http://velmo.example/privacy", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"mailto:support@velmo.example", false},
        {"https:///no-host", false},
        {"https://velmo.example:secret@evil.test/", false},
        {"https://velmo.example@evil.test/", false},
        {"", false},
    };
    for (const auto& [text, openable] : cases) {
        SCOPED_TRACE(text);
        test::RecordingUrlLauncher launcher;
        const QUrl url(QString::fromLatin1(text));
        EXPECT_EQ(launchServiceUrl(launcher, url, UrlLaunchMode::externalApplication), openable);
        EXPECT_EQ(launcher.launches.size(), openable ? 1u : 0u);
    }
}

TEST(ServiceUrlTest, TheInAppBrowserAnswersFalseSoCallersFallBack)
{
    test::RecordingUrlLauncher launcher;
    const QUrl page(QStringLiteral("https://velmo.example/connect/return"));
    EXPECT_FALSE(launchServiceUrl(launcher, page, UrlLaunchMode::inAppBrowserView));
    EXPECT_TRUE(launchServiceUrl(launcher, page, UrlLaunchMode::externalApplication));
    ASSERT_EQ(launcher.launches.size(), 2u);
    EXPECT_EQ(launcher.launches[0].mode, UrlLaunchMode::inAppBrowserView);
    EXPECT_EQ(launcher.launches[1].url, page);

    // The real launcher has no browser view either, and does not reach the desktop for it.
    DesktopUrlLauncher desktop;
    EXPECT_FALSE(desktop.launch(page, UrlLaunchMode::inAppBrowserView));
}

TEST(AppLifecycleTest, ResumedReachesTheListenersStillRegistered)
{
    AppLifecycle lifecycle;
    QStringList heard;
    AppLifecycle::ListenerId second = 0;
    lifecycle.addResumedListener([&] {
        heard << "first";
        // A listener removed while the event runs is not called any more.
        lifecycle.removeResumedListener(second);
    });
    second = lifecycle.addResumedListener([&] { heard << "second"; });
    lifecycle.raiseResumed();
    EXPECT_EQ(heard, QStringList{"first"});
    lifecycle.raiseResumed();
    EXPECT_EQ(heard, (QStringList{"first", "first"}));
}

} // namespace
} // namespace velmo

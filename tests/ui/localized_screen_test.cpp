/*
 * Checks that a screen bound with `bindLocalization` is retranslated once at binding and again
 * inside each `setLanguage` call, without an event loop turn. A right-to-left language sets that
 * direction on the screen and its children but not on its parent or siblings. A destroyed screen
 * drops out of the host's updates, and reading `l10n()` before binding throws `StateError`.
 */
#include "core/exceptions/platform_errors.h"
#include "support/qt_printers.h"
#include "ui/localized_screen.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace velmo {
namespace {

// A screen as the application builds them: its texts are set in retranslate only.
class StatusScreen : public QWidget, public LocalizedScreen {
public:
    StatusScreen(LocalizationHost& host, QWidget* parent) : QWidget(parent)
    {
        auto* layout = new QVBoxLayout(this);
        title = new QLabel(this);
        serverLine = new QLabel(this);
        layout->addWidget(title);
        layout->addWidget(serverLine);
        // Binding runs `retranslate` at once, so it must come after both labels exist;
        // `retranslate` dereferences them.
        bindLocalization(*this, host);
    }

    QLabel* title = nullptr;
    QLabel* serverLine = nullptr;
    int retranslations = 0;

protected:
    void retranslate(const AppLocalizations& l10n) override
    {
        ++retranslations;
        title->setText(l10n.vpnStatus());
        serverLine->setText(l10n.reconnectingTo(QStringLiteral("Paris")));
    }
};

// Never calls `bindLocalization`, so its `l10n()` has no table to return.
class UnboundScreen : public QWidget, public LocalizedScreen {
protected:
    void retranslate(const AppLocalizations&) override {}
};

TEST(LocalizedScreen, ShowsTheLanguageInForceFromTheStart)
{
    LocalizationHost host(QStringLiteral("en"));
    QWidget frame;
    auto* screen = new StatusScreen(host, &frame);

    EXPECT_EQ(screen->retranslations, 1);
    EXPECT_EQ(screen->title->text(), QStringLiteral("VPN Status"));
    EXPECT_EQ(screen->serverLine->text(), QStringLiteral("Connecting to Paris"));
    EXPECT_EQ(screen->layoutDirection(), Qt::LeftToRight);
    // The screen reads the host's table itself, not a copy.
    EXPECT_EQ(&screen->l10n(), &host.l10n());
}

TEST(LocalizedScreen, SwitchingToArabicRetranslatesAtOnceRightToLeftInsideTheFrame)
{
    LocalizationHost host(QStringLiteral("en"));
    QWidget frame;
    auto* titleBar = new QWidget(&frame);
    // A sibling of the screen inside the same frame, used to show the direction change stays
    // inside the screen.
    auto* screen = new StatusScreen(host, &frame);

    host.setLanguage(QStringLiteral("ar"));

    // No event is processed in between: the texts change within the call.
    EXPECT_EQ(screen->retranslations, 2);
    EXPECT_EQ(screen->title->text(), host.l10n().vpnStatus());
    EXPECT_EQ(screen->serverLine->text(), host.l10n().reconnectingTo(QStringLiteral("Paris")));
    EXPECT_EQ(screen->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(screen->serverLine->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(titleBar->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(frame.layoutDirection(), Qt::LeftToRight);

    // Switching back to a left-to-right language restores the direction with one more
    // retranslation.
    host.setLanguage(QStringLiteral("de"));
    EXPECT_EQ(screen->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(screen->retranslations, 3);
}

TEST(LocalizedScreen, ADestroyedScreenLeavesTheHostAndTheOthersStillFollow)
{
    LocalizationHost host(QStringLiteral("en"));
    QWidget frame;
    // Deleting the first screen must not leave the host calling `retranslate` on it when the
    // language changes.
    QPointer<StatusScreen> closed = new StatusScreen(host, &frame);
    auto* open = new StatusScreen(host, &frame);

    delete closed;
    host.setLanguage(QStringLiteral("ru"));

    EXPECT_EQ(open->retranslations, 2);
    EXPECT_EQ(open->title->text(), host.l10n().vpnStatus());
}

TEST(LocalizedScreen, ReadingTheTableBeforeBindingIsAProgrammingError)
{
    UnboundScreen screen;
    EXPECT_THROW(screen.l10n(), StateError);
}

} // namespace
} // namespace velmo

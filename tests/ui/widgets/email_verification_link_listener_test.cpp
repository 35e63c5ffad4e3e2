#include "platform/incoming_links.h"
#include "ui/widgets/email_verification_link_listener.h"

#include <QLabel>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(EmailVerificationLinkListener, ShowsItsChildAndReceivesLinksOnlyAfterTheFirstFrame)
{
    auto* child = new QLabel(QStringLiteral("content"));
    EmailVerificationLinkListener listener(child);
    listener.resize(200, 100);

    EXPECT_EQ(child->parentWidget(), &listener);
    EXPECT_FALSE(IncomingLinks::isReceiving());

    listener.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&listener));
    EXPECT_TRUE(QTest::qWaitFor([] { return IncomingLinks::isReceiving(); }));
    EXPECT_TRUE(child->isVisible());
    EXPECT_EQ(child->geometry(), listener.rect());
}

} // namespace
} // namespace velmo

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
    // The link services live for the process: once a root of an earlier test in this binary
    // started them, "not before the first frame" cannot be seen here (ctest runs it alone).
    if (IncomingLinks::isReceiving())
        GTEST_SKIP() << "the process-wide link services were started by an earlier test";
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

#include "core/services/auth/auth_gate.h"
#include "core/services/auth/auth_intent_store.h"
#include "tunnel_session_fixture.h"

namespace velmo::test {
namespace {

const QString kIntentKey = QStringLiteral("pending_auth_intent_v1");

ActionIntent connectTo(const char* serverId)
{
    return {QStringLiteral("connect"), {{"serverId", serverId}}};
}

class AuthIntentTest : public AccountServiceFixture {
protected:
    AuthIntentTest()
    {
        AuthGate::setRouteOpener([this](QObject& context, const QString& route) {
            openedRoutes << context.objectName() + QStringLiteral(":") + route;
        });
        screen->setObjectName(QStringLiteral("home"));
    }
    ~AuthIntentTest() override { AuthGate::setRouteOpener({}); }

    std::optional<ActionIntent> peek() { return runTask(AuthIntentStore::peek()); }

    std::unique_ptr<QObject> screen = std::make_unique<QObject>();
    QStringList openedRoutes;
};

TEST_F(AuthIntentTest, KeepsOneIntentAcrossReadsUntilTaken)
{
    EXPECT_FALSE(runTask(AuthIntentStore::take()));
    EXPECT_FALSE(preferences->contains(kIntentKey));

    runTask(AuthIntentStore::save(connectTo("de-1")));
    runTask(AuthIntentStore::save(connectTo("fr-2")));
    EXPECT_EQ(preferences->getString(kIntentKey),
              R"({"type":"connect","payload":{"serverId":"fr-2"}})");
    EXPECT_EQ(peek(), connectTo("fr-2"));
    EXPECT_EQ(runTask(AuthIntentStore::take()), connectTo("fr-2"));
    EXPECT_FALSE(peek());
}

TEST_F(AuthIntentTest, AnUnreadableIntentIsNoneAndStaysUntilTaken)
{
    for (const QString text : {R"({"type":""})", R"({"type":5})",
                               R"({"type":"connect","payload":[1]})", "not json", "[]", ""}) {
        preferences->setString(kIntentKey, text);
        EXPECT_FALSE(peek()) << text.toStdString();
        EXPECT_EQ(preferences->getString(kIntentKey), text);
    }
    preferences->setString(kIntentKey, QStringLiteral(R"({"type":"connect","payload":null})"));
    EXPECT_EQ(peek(), (ActionIntent{QStringLiteral("connect"), nlohmann::json::object()}));

    preferences->setString(kIntentKey, QStringLiteral(R"({"type":""})"));
    EXPECT_FALSE(runTask(AuthIntentStore::take()));
    EXPECT_FALSE(preferences->contains(kIntentKey));
}

TEST_F(AuthIntentTest, TheGateLetsOnlyASignedInAccountThrough)
{
    put(QStringLiteral("sanctum_token"), QStringLiteral("acct-7"));
    EXPECT_TRUE(runTask(AuthGate::ensureAuthenticated(screen.get(), connectTo("de-1"), service())));
    EXPECT_FALSE(peek());
    EXPECT_TRUE(openedRoutes.isEmpty());
}

TEST_F(AuthIntentTest, AnOwnerSessionAloneIsSentToSignIn)
{
    runTask(store.saveOwnerSession(7, clock.now().addSecs(3600), 70, QStringLiteral("owner")));
    EXPECT_FALSE(
        runTask(AuthGate::ensureAuthenticated(screen.get(), connectTo("de-1"), service())));
    EXPECT_TRUE(service().hasValidOwnerSession());
    EXPECT_EQ(openedRoutes, QStringList{"home:auth_login"});
    EXPECT_EQ(peek(), connectTo("de-1"));

    // A screen that is gone gets no route, but its intent is kept.
    QPointer<QObject> gone = screen.get();
    screen.reset();
    EXPECT_FALSE(runTask(AuthGate::ensureAuthenticated(gone, connectTo("fr-2"), service())));
    EXPECT_EQ(openedRoutes.size(), 1);
    EXPECT_EQ(peek(), connectTo("fr-2"));
}

} // namespace
} // namespace velmo::test

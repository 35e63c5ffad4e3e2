/*
 * Tests the location services that fill the home screen's location, IP, country code and flag.
 * Every dependency is a test double: the lookup answers from LookupDouble's fields, waits stay
 * pending in Sleeper until released, and the real home world stores carry the displayed values.
 * Each test builds the service with make(), sometimes after staging a connection state, and
 * settle() then runs frames and queued events until the provider shows the result. The static
 * cache outlives instances, so the fixture resets it before and after each test.
 */
#include "core/services/home/location_services.h"

#include "core/constants/app_constants.h"
#include "home_world.h"
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_lookup.h"
#include "support/capture.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;

// The lookup service: answers with its fields, or fails, optionally after a gate.
struct LookupDouble {
    // Default answers the lookup publishes; tests overwrite these fields before make() or before a
    // later lookup.
    QString location = QStringLiteral("Paris, France");
    QString ip = QStringLiteral("203.0.113.7");
    QString code = QStringLiteral("FR");
    bool fail = false;
    int calls = 0;
    // Carries location maps pushed by tests, delivered to the service outside any lookup call.
    BroadcastStream<QMap<QString, QString>> stream{QStringLiteral("location")};

    // Counts every call, failing ones included, so tests can tell whether a lookup was asked for
    // at all.
    QCoro::Task<void> run()
    {
        ++calls;
        if (fail)
            throw std::runtime_error("no endpoint answered");
        co_return;
    }
};

// Waits that end when the test says so.
struct Sleeper {
    // Each pending wait keeps its requested delay, so tests can check durations before releasing
    // them.
    std::vector<std::pair<std::chrono::milliseconds, Completer<void>>> pending;

    QCoro::Task<void> sleep(std::chrono::milliseconds delay)
    {
        Completer<void> done;
        pending.emplace_back(delay, done);
        co_await done.wait();
    }
    void releaseAll()
    {
        // The list is swapped out first, so a wait that resumes and sleeps again lands in the new
        // list and is not released by this same call; the start-up test relies on this to step
        // through one 100 ms wait at a time.
        auto waiting = std::exchange(pending, {});
        for (auto& [delay, done] : waiting)
            done.complete();
        // Drains events so work queued by the resumed waits runs before this call returns.
        drainEvents();
    }
};

// The VPN runtime as the service reads it: the state, the connected server, the origin of the last
// disconnect, and whether the first sync finished.
struct RuntimeDouble {
    VpnConnectionState state = VpnConnectionState::disconnected;
    std::optional<Server> connected;
    std::optional<QString> origin;
    bool synced = true;
};

// Builds a catalog server whose name equals its id; an empty or missing code lets tests check how
// the service fills the code in.
VpnServer catalogServer(QString id, QString country, std::optional<QString> code,
                        std::optional<QString> city = std::nullopt)
{
    VpnServer server;
    server.id = std::move(id);
    server.name = server.id;
    server.country = std::move(country);
    server.countryCode = std::move(code);
    server.city = std::move(city);
    return server;
}

class LocationServicesTest : public ::testing::Test {
protected:
    // Resets the static cache so one test's lookup never seeds the next test.
    LocationServicesTest() { LocationServices::resetCacheForTesting(); }
    ~LocationServicesTest() override
    {
        location.reset();
        // Waits still pending end now and find the object gone.
        sleeper.releaseAll();
        // Cleared again because the instance and its released waits may have written to the static
        // cache.
        LocationServices::resetCacheForTesting();
    }

    // Builds a fresh service for the given language, English by default. The l10n getter reads the
    // fixture's pointer at call time, so the fixture keeps ownership of the localizations. The
    // selected server is always absent, and sleeps go through Sleeper.
    void make(const char16_t* language = u"en")
    {
        l10n = lookupAppLocalizations(QStringView(language));
        LocationServices::Dependencies deps{
            .l10n = [this]() -> const AppLocalizations& { return *l10n; },
            .locks = world.locks,
            .stateProvider = world.provider,
            .vpnStateStore = world.vpnStore,
            .switchStore = world.switchStore,
            .bus = world.bus,
            .frames = world.scheduler,
            .scheduleUiUpdate =
                [this](std::function<void()> update) {
                    // UI updates run as post-frame callbacks, so they land only when a frame
                    // begins and ends, as settle() does.
                    world.scheduler.addPostFrameCallback(std::move(update));
                },
            .runtimeState = [this] { return runtime.state; },
            .connectedServer = [this] { return runtime.connected; },
            .lastDisconnectOrigin = [this] { return runtime.origin; },
            .initialSyncComplete = [this] { return runtime.synced; },
            .lookup = [this] { return lookup.run(); },
            .lookupLocation = [this] { return lookup.location; },
            .lookupIp = [this] { return lookup.ip; },
            .lookupCountryCode = [this] { return lookup.code; },
            .lookupStream = &lookup.stream,
            .serverById = [this](const QString& id) -> std::optional<VpnServer> {
                // Linear search of the fixture's fleet; an id not in it gives nullopt.
                for (const auto& server : fleet)
                    if (server.id == id)
                        return server;
                return std::nullopt;
            },
            .selectedServer = [] { return std::optional<VpnServer>(); },
            .sleep = [this](std::chrono::milliseconds delay) { return sleeper.sleep(delay); },
        };
        location = std::make_unique<LocationServices>(std::move(deps));
    }

    // Frames and queued deliveries until the display settles.
    void settle()
    {
        // Several rounds of draining events and then running one frame, so updates queued from
        // inside a frame callback are delivered too.
        for (int i = 0; i < 4; ++i) {
            drainEvents();
            world.scheduler.beginFrame();
            world.scheduler.endFrame();
        }
        drainEvents();
    }

    QString shownLocation() const { return world.provider.locationText(); }
    QString shownIp() const { return world.provider.ipText(); }

    HomeWorld world;
    RuntimeDouble runtime;
    LookupDouble lookup;
    Sleeper sleeper;
    QList<VpnServer> fleet;
    std::unique_ptr<AppLocalizations> l10n;
    std::unique_ptr<LocationServices> location;
};

// One lookup answer with its language, and what must follow from it: the shown location, IP and
// code, whether a flag URL is set, and whether the location is cached.
struct LookupCase {
    const char* name;
    const char16_t* language;
    QString location;
    QString ip;
    QString code;
    QString shownLocation;
    QString shownIp;
    QString shownCode;
    bool flag;
    bool cached;
};

class LocationLookupTable : public LocationServicesTest,
                            public ::testing::WithParamInterface<LookupCase> {};

// Each row builds the service from the lookup's answer and checks the provider's texts, code and
// flag URL. The cache must hold the shown location for rows marked cached and stay empty
// otherwise.
TEST_P(LocationLookupTable, PublishesTheLookupAndCachesOnlyRealPlaces)
{
    const LookupCase& c = GetParam();
    lookup.location = c.location;
    lookup.ip = c.ip;
    lookup.code = c.code;
    make(c.language);
    settle();

    EXPECT_EQ(shownLocation(), c.shownLocation);
    EXPECT_EQ(shownIp(), c.shownIp);
    EXPECT_EQ(world.provider.countryCode(), c.shownCode);
    EXPECT_EQ(world.provider.flagUrl(), c.flag ? AppConstants::getFlagUrl(c.shownCode) : QString());
    EXPECT_EQ(LocationServices::cache().location, c.cached ? c.shownLocation : QString());
}

// Real places pass through, mis-encoded text comes out as the expected accented form, and markup
// stays plain text. A three-letter or one-letter code keeps its text but gets no flag. Empty
// answers show the unknown texts with code XX. In Arabic the English placeholder and failure
// values are replaced by localized texts, and a doubled placeholder collapses to one. None of the
// placeholder rows is cached.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocationLookupTable,
    ::testing::Values(LookupCase{"CityAndCountry", u"en", "Paris, France", "203.0.113.7", "FR",
                                 "Paris, France", "203.0.113.7", "FR", true, true},
                      LookupCase{"CountryWithoutComma", u"en", "France", "203.0.113.7", "FR",
                                 "France", "203.0.113.7", "FR", true, true},
                      LookupCase{"SeveralCommas", u"en", "Austin, Texas, United States",
                                 "198.51.100.2", "US", "Austin, Texas, United States",
                                 "198.51.100.2", "US", true, true},
                      LookupCase{"Mojibake", u"en", QString::fromUtf8("SÃ£o Paulo, Brazil"),
                                 "192.0.2.4", "BR", QString::fromUtf8("São Paulo, Brazil"),
                                 "192.0.2.4", "BR", true, true},
                      LookupCase{"MarkupStaysText", u"en", "<b>Lyon</b>, France", "192.0.2.5", "FR",
                                 "<b>Lyon</b>, France", "192.0.2.5", "FR", true, true},
                      LookupCase{"ThreeLetterCode", u"en", "Paris, France", "192.0.2.6", "FRA",
                                 "Paris, France", "192.0.2.6", "FRA", false, true},
                      LookupCase{"OneLetterCode", u"en", "Paris, France", "192.0.2.6", "F",
                                 "Paris, France", "192.0.2.6", "F", false, true},
                      LookupCase{"NothingKnown", u"en", "", "", "", "Unknown Location", "Unknown",
                                 "XX", false, false},
                      LookupCase{"NothingKnownArabic", u"ar", "", "Unknown", "XX",
                                 QString::fromUtf8("موقع غير معروف"),
                                 QString::fromUtf8("غير معروف"), "XX", false, false},
                      LookupCase{"FailureValuesArabic", u"ar", "Unknown, Check connection",
                                 "Unable to detect", "XX", QString::fromUtf8("تحقّق من الاتصال"),
                                 QString::fromUtf8("تعذّر التحديد"), "XX", false, false},
                      LookupCase{"VpnServerPlaceholder", u"en", "VPN Server, VPN Server",
                                 "192.0.2.9", "XX", "VPN Server", "192.0.2.9", "XX", false, false}),
    [](const auto& param) { return std::string(param.param.name); });

// The localize helpers map English placeholder strings to the current localizations. A country
// text starting with Connecting to keeps the country after the localized prefix, and an unknown
// city becomes empty.
TEST_F(LocationServicesTest, FailureEntryLocalizesEveryPlaceholderInArabic)
{
    make(u"ar");
    settle();
    EXPECT_EQ(location->localizedIp(QStringLiteral("Unable to detect")), l10n->unableToDetect());
    EXPECT_EQ(location->localizedIp(QStringLiteral("—")), l10n->ipUnknown());
    EXPECT_EQ(location->localizedCountry(QStringLiteral("Connecting to Germany")),
              l10n->connectingTo() + QStringLiteral(" Germany"));
    EXPECT_EQ(location->localizedCity(QStringLiteral("Unknown")), QString());
    EXPECT_EQ(location->localizedCity(QStringLiteral("VPN Server")), l10n->vpnServer());
}

// Locations taken from a server. An empty code is filled in, giving DE for the German server with
// id de, and the IP shows the protected text. With neither country nor code, the location reads as
// the VPN server text with code XX and no flag. A lower-case code comes out upper-cased, and only
// the country is shown even when a city is set.
TEST_F(LocationServicesTest, ServerLocationFillsMissingCodeAndCountry)
{
    make();
    settle();

    location->updateLocationFromServer(
        LocationServices::convertVpnServerToCoreServer(catalogServer("de", "Germany", "")));
    settle();
    EXPECT_EQ(shownLocation(), QStringLiteral("Germany"));
    EXPECT_EQ(shownIp(), l10n->protected_());
    EXPECT_EQ(world.provider.countryCode(), QStringLiteral("DE"));

    location->updateLocationFromServer(
        LocationServices::convertVpnServerToCoreServer(catalogServer("x", "", std::nullopt)));
    settle();
    EXPECT_EQ(shownLocation(), l10n->vpnServer());
    EXPECT_EQ(world.provider.countryCode(), QStringLiteral("XX"));
    EXPECT_EQ(world.provider.flagUrl(), QString());

    location->updateLocationFromServer(LocationServices::convertVpnServerToCoreServer(
        catalogServer("fr", "France", "fr", QStringLiteral("Paris"))));
    settle();
    EXPECT_EQ(shownLocation(), QStringLiteral("France"));
    EXPECT_EQ(world.provider.countryCode(), QStringLiteral("FR"));
    // A server's place is never taken for the user's own.
    EXPECT_EQ(LocationServices::cache().location, QStringLiteral("Paris, France"));
}

// de-fra-01 gives DE, while a single letter and the unknown zz both give XX.
TEST_F(LocationServicesTest, InfersCodesOnlyFromKnownCountries)
{
    EXPECT_EQ(LocationServices::inferCountryCodeFromServerName(QStringLiteral("de-fra-01")),
              QStringLiteral("DE"));
    EXPECT_EQ(LocationServices::inferCountryCodeFromServerName(QStringLiteral("q")),
              QStringLiteral("XX"));
    EXPECT_EQ(LocationServices::inferCountryCodeFromServerName(QStringLiteral("zz-01")),
              QStringLiteral("XX"));
}

// While connected to a known server, start-up runs no lookup, and pushed stream updates change
// nothing shown and leave the cache empty.
TEST_F(LocationServicesTest, StreamUpdatesWhileConnectedAreIgnored)
{
    world.stage(QStringLiteral("connected"), VpnConnectionState::connected);
    runtime.state = VpnConnectionState::connected;
    runtime.connected =
        LocationServices::convertVpnServerToCoreServer(catalogServer("de", "Germany", "DE"));
    make();
    settle();
    ASSERT_EQ(shownLocation(), QStringLiteral("Germany"));

    lookup.stream.add({{QStringLiteral("ip"), QStringLiteral("203.0.113.7")},
                       {QStringLiteral("location"), QStringLiteral("Paris, France")},
                       {QStringLiteral("countryCode"), QStringLiteral("FR")}});
    settle();
    EXPECT_EQ(shownLocation(), QStringLiteral("Germany"));
    EXPECT_EQ(lookup.calls, 0);
    EXPECT_TRUE(LocationServices::cache().location.isEmpty());
}

// After a user disconnect, the cached place and IP show at once and no lookup runs. A 1500 ms wait
// is scheduled, and only after it is released does a new lookup run and show the new place.
TEST_F(LocationServicesTest, UserDisconnectShowsTheCachedLocationAndRefreshesLater)
{
    make();
    settle();
    ASSERT_EQ(LocationServices::cache().location, QStringLiteral("Paris, France"));
    world.stage(QStringLiteral("connected"), VpnConnectionState::connected);
    settle();
    // Taken after connecting, so only lookups caused by the disconnect are counted.
    const int lookups = lookup.calls;

    // Changed so that the later refresh can be told apart from the cached value.
    lookup.location = QStringLiteral("Lyon, France");
    runtime.origin = QStringLiteral("user");
    world.stage(QStringLiteral("disconnected"), VpnConnectionState::disconnected,
                QStringLiteral("connected"));
    settle();
    EXPECT_EQ(shownLocation(), QStringLiteral("Paris, France"));
    EXPECT_EQ(shownIp(), QStringLiteral("203.0.113.7"));
    EXPECT_EQ(lookup.calls, lookups);
    ASSERT_EQ(sleeper.pending.size(), 1u);
    EXPECT_EQ(sleeper.pending.front().first, 1500ms);

    sleeper.releaseAll();
    settle();
    EXPECT_EQ(lookup.calls, lookups + 1);
    EXPECT_EQ(shownLocation(), QStringLiteral("Lyon, France"));
}

// With no cache, because the start-up lookup failed, a user-cancel disconnect shows the detecting
// text for both place and IP.
TEST_F(LocationServicesTest, UserDisconnectWithoutCacheShowsDetecting)
{
    world.stage(QStringLiteral("paused"), VpnConnectionState::paused);
    lookup.fail = true;
    make();
    settle();
    runtime.origin = QStringLiteral("user_cancel");
    world.stage(QStringLiteral("disconnected"), VpnConnectionState::disconnected,
                QStringLiteral("paused"));
    settle();
    EXPECT_EQ(shownLocation(), l10n->detecting());
    EXPECT_EQ(shownIp(), l10n->detecting());
}

// A disconnect with switch origin, while the UI switch targets de-1, shows Connecting to with the
// target's country and code, and runs no lookup.
TEST_F(LocationServicesTest, DisconnectDuringSwitchKeepsTheTarget)
{
    fleet = {catalogServer("de-1", "Germany", "DE")};
    world.stage(QStringLiteral("connected"), VpnConnectionState::connected);
    make();
    settle();
    const int lookups = lookup.calls;

    world.switchStore.beginUiSwitch(QStringLiteral("de-1"));
    runtime.origin = QStringLiteral("switch");
    world.stage(QStringLiteral("disconnected"), VpnConnectionState::disconnected,
                QStringLiteral("connected"));
    settle();
    EXPECT_EQ(shownLocation(), l10n->connectingTo() + QStringLiteral(" Germany"));
    EXPECT_EQ(world.provider.countryCode(), QStringLiteral("DE"));
    EXPECT_EQ(lookup.calls, lookups);
}

TEST_F(LocationServicesTest, FailureEntryReplacesOnlyPlaceholders)
{
    // No cache and a placeholder on screen: the failure entry.
    world.stage(QStringLiteral("paused"), VpnConnectionState::paused);
    lookup.fail = true;
    make();
    settle();
    EXPECT_EQ(shownLocation(), l10n->checkConnection());
    EXPECT_EQ(shownIp(), l10n->unableToDetect());
    // Loading has ended once the failure entry is shown.
    EXPECT_FALSE(location->isLoading());

    // A real place on screen stays, even without a cache.
    lookup.fail = false;
    runTask(location->getCurrentLocation());
    settle();
    ASSERT_EQ(shownLocation(), QStringLiteral("Paris, France"));
    // Cleared so the second failure meets no cache, only a real place on screen.
    LocationServices::resetCacheForTesting();
    lookup.fail = true;
    runTask(location->getCurrentLocation());
    settle();
    EXPECT_EQ(shownLocation(), QStringLiteral("Paris, France"));
    EXPECT_FALSE(location->isLoading());
}

// With a cache present, a failing lookup does not put in the failure entry, and the Unknown
// placeholder stays on screen.
TEST_F(LocationServicesTest, FailureKeepsThePlaceholderWhileACacheExists)
{
    // Seeded before make(), so the service starts with a cache already filled.
    LocationServices::cache() = {QStringLiteral("Paris, France"), QStringLiteral("203.0.113.7"),
                                 QStringLiteral("FR")};
    world.stage(QStringLiteral("paused"), VpnConnectionState::paused);
    lookup.fail = true;
    make();
    settle();
    EXPECT_EQ(shownLocation(), QStringLiteral("Unknown"));
}

// A completion naming a server other than the switch target, here a, leaves the connecting text.
// Only the completion for the target b shows Belgium with code BE.
TEST_F(LocationServicesTest, StaleSwitchCompletionIsIgnored)
{
    fleet = {catalogServer("a", "Austria", "AT"), catalogServer("b", "Belgium", "BE")};
    world.stage(QStringLiteral("connected"), VpnConnectionState::connected);
    runtime.state = VpnConnectionState::connected;
    runtime.connected = LocationServices::convertVpnServerToCoreServer(fleet.first());
    make();
    settle();
    ASSERT_EQ(shownLocation(), QStringLiteral("Austria"));

    world.switchStore.beginUiSwitch(QStringLiteral("b"));
    world.bus.publish(VpnServerSwitchStartedEvent(QStringLiteral("a"), QStringLiteral("b"),
                                                  QStringLiteral("Belgium 1")));
    settle();
    ASSERT_EQ(shownLocation(), l10n->connectingTo() + QStringLiteral(" Belgium"));

    world.bus.publish(VpnServerSwitchCompletedEvent(true, std::nullopt, QStringLiteral("a"), {}));
    settle();
    EXPECT_EQ(shownLocation(), l10n->connectingTo() + QStringLiteral(" Belgium"));

    world.bus.publish(VpnServerSwitchCompletedEvent(true, std::nullopt, QStringLiteral("b"), {}));
    settle();
    EXPECT_EQ(shownLocation(), QStringLiteral("Belgium"));
    EXPECT_EQ(world.provider.countryCode(), QStringLiteral("BE"));
}

// While the first sync has not finished, start-up waits in 100 ms steps, fifty of them in all,
// without any lookup. After the last step, exactly one lookup runs and no wait is left.
TEST_F(LocationServicesTest, StartUpRefreshRunsAfterFiveSecondsWithoutSync)
{
    world.stage(QStringLiteral("paused"), VpnConnectionState::paused);
    runtime.synced = false;
    make();
    settle();
    // Each release lets the next 100 ms wait be scheduled, so every step is checked on its own.
    for (int step = 0; step < 50; ++step) {
        ASSERT_EQ(sleeper.pending.size(), 1u) << step;
        EXPECT_EQ(sleeper.pending.front().first, 100ms);
        EXPECT_EQ(lookup.calls, 0);
        sleeper.releaseAll();
    }
    settle();
    EXPECT_TRUE(sleeper.pending.empty());
    EXPECT_EQ(lookup.calls, 1);
    EXPECT_EQ(shownLocation(), QStringLiteral("Paris, France"));
}

// After dispose, stream updates no longer change the display, and destroying the service leaves
// the static cache in place.
TEST_F(LocationServicesTest, DisposeStopsListeningAndKeepsTheCache)
{
    make();
    settle();
    location->dispose();
    lookup.stream.add({{QStringLiteral("ip"), QStringLiteral("192.0.2.1")},
                       {QStringLiteral("location"), QStringLiteral("Rome, Italy")},
                       {QStringLiteral("countryCode"), QStringLiteral("IT")}});
    settle();
    EXPECT_EQ(shownLocation(), QStringLiteral("Paris, France"));
    location.reset();
    EXPECT_EQ(LocationServices::cache().location, QStringLiteral("Paris, France"));
}

} // namespace
} // namespace velmo::test

/*
 * Runs MainScreenViewModel through table-driven cases. Each case builds a fresh HomeWorld and
 * FakeSwitchVpn and sets the tunnel state, the connected server and the held locks. It then
 * creates the model with lambdas that record every callback, runs one task to completion with
 * runTask, and compares what was recorded with the row. Server selection is checked across tunnel
 * states and switch failures, connect clicks across stages and engine state, and the TAP adapter
 * check against a missing or uninitialised service. Static state on CatalogFeedbackApiService is
 * read after the selection table and is set and reset around the pending-notice test.
 */
#include "core/services/home/home_world.h"
#include "core/services/home/main_screen_view_model.h"
#include "core/services/vpn/catalog_feedback_api_service.h"
#include "core/services/vpn/session_lease_connect_exception.h"
#include "core/services/vpn/tap/tap_adapter_service.h"
#include "l10n/app_localizations.h"
#include "support/fake_switch_home_screen.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmo::test {
namespace {

using State = VpnConnectionState;

// Builds a minimal server whose name repeats its id; only id, name and country are set, so every
// other field keeps the value a default-constructed VpnServer has.
VpnServer server(const QString& id, const QString& country)
{
    VpnServer result;
    result.id = id;
    result.name = id;
    result.country = country;
    return result;
}

// One row of the selection table: the tunnel state, connected server and switch lock set before
// the call, what the switch callback throws, and the messages, switch call, committed selection,
// demotions and limit-sheet count expected afterwards.
struct SwitchBranchCase {
    const char* name;
    State state;
    // Server the fake VPN reports as connected; nullopt means none, and the picked id itself makes
    // the model answer with an info message instead of switching.
    std::optional<QString> connectedId;
    // When true the row holds the switch_server lock first; the table expects an info message on a
    // connecting tunnel but an ordinary switch on a connected one.
    bool switchLockHeld;
    // Thrown by the switch; none lets it succeed.
    std::function<void()> failure;
    // Exact info texts in the order they reached the info sink; an empty list asserts that none
    // were sent.
    QStringList infos;
    QStringList errors;
    // Whether switchToServer was invoked at all, whatever it then threw.
    bool switched;
    // Whether world.serverList ends up with a selection; every failure row expects it unset even
    // though the switch ran.
    bool selectionCommitted;
    // Ids passed to applyLocalDemotion; only the server_not_found row expects the picked id here.
    QStringList demoted;
    // Calls to showSessionLimitReached; only the session_limit_reached row expects one.
    int limitSheets;
};

// Throws a lease exception that carries a failed result with this code and status, so a row can
// pick which failure branch of the selection handler runs.
void throwLease(const QString& code, int status)
{
    throw SessionLeaseConnectException(VelmoSessionActionResult::failure(code, status));
}

TEST(MainScreenViewModelTest, SwitchBranchTable)
{
    // English strings, so the expected texts can be written literally and the generic lease
    // failure text can be read from the same table.
    const auto en = lookupAppLocalizations(u"en");
    // The same id is picked in every row, which lets the final assertion after the loop check it
    // once.
    const QString pickedId = QStringLiteral("vm-switch-de");
    const SwitchBranchCase cases[] = {
        {"switch running on a connecting tunnel",
         State::connecting,
         std::nullopt,
         true,
         {},
         {"Switch in progress... Please wait"},
         {},
         false,
         false,
         {},
         0},
        {"already connected to it",
         State::connected,
         pickedId,
         false,
         {},
         {"Already connected to Germany"},
         {},
         false,
         false,
         {},
         0},
        {"switch from another server",
         State::connected,
         "vm-other",
         false,
         {},
         {},
         {},
         true,
         true,
         {},
         0},
        {"switch lock on a connected tunnel",
         State::connected,
         "vm-other",
         true,
         {},
         {},
         {},
         true,
         true,
         {},
         0},
        {"paused tunnel", State::paused, std::nullopt, false, {}, {}, {}, true, true, {}, 0},
        {"server removed from the catalog",
         State::connected,
         "vm-other",
         false,
         [] { throwLease(QStringLiteral("server_not_found"), 404); },
         {},
         {},
         true,
         false,
         {"vm-switch-de"},
         0},
        {"session limit",
         State::connected,
         "vm-other",
         false,
         [] { throwLease(QStringLiteral("session_limit_reached"), 409); },
         {},
         {},
         true,
         false,
         {},
         1},
        {"other lease failure",
         State::connected,
         "vm-other",
         false,
         [] { throwLease(QStringLiteral("boom"), 500); },
         {},
         {en->sessionLeaseStartFailed()},
         true,
         false,
         {},
         0},
        {"any other failure",
         State::connected,
         "vm-other",
         false,
         [] { throw std::runtime_error("switch failed"); },
         {},
         {},
         true,
         false,
         {},
         0},
    };
    // Each row gets its own world and fake VPN, so locks, selection and switch state cannot carry
    // over from one row to the next.
    for (const SwitchBranchCase& c : cases) {
        HomeWorld world;
        // Kept as a reference so the switch callback can read the UI target while the switch is
        // still running.
        ServerSwitchStateStore& switchStore = world.switchStore;
        FakeSwitchVpn vpn{world.bus};
        vpn.state = c.state;
        vpn.connectedId = c.connectedId;
        if (c.switchLockHeld)
            world.held.hold(QStringLiteral("switch_server"));

        // Recorders written by the callbacks passed to create; runTask finishes the whole
        // selection before they are read below.
        bool switched = false;
        std::optional<QString> uiTargetDuringSwitch;
        QStringList demoted;
        int limitSheets = 0;
        const auto model = MainScreenViewModel::create({
            .vpn = vpn,
            .switchToServer = [&](VpnServer) -> QCoro::Task<void> {
                switched = true;
                // Sampled mid-switch: for connected rows the model is expected to have declared
                // the picked id as the UI target before switchToServer runs.
                uiTargetDuringSwitch = switchStore.uiTargetId();
                // An empty function means the switch succeeds; otherwise the row's failure is
                // thrown inside the coroutine and reaches the model through the awaited task.
                if (c.failure)
                    c.failure();
                co_return;
            },
            .locks = &world.locks,
            .applyLocalDemotion = [&](const QString& id) { demoted << id; },
            .showSessionLimitReached = [&] { ++limitSheets; },
        });
        QStringList infos;
        QStringList errors;
        // The localisation getter, info sink and error sink are supplied per call; runTask blocks
        // until the selection, including any switch, has completed.
        runTask(model->handleServerSelection(
            server(pickedId, QStringLiteral("Germany")), world.provider,
            [&en]() -> const AppLocalizations& { return *en; },
            [&](const QString& text) { infos << text; },
            [&](const QString& text) { errors << text; }));

        EXPECT_EQ(infos, c.infos) << c.name;
        EXPECT_EQ(errors, c.errors) << c.name;
        EXPECT_EQ(switched, c.switched) << c.name;
        EXPECT_EQ(world.serverList.selected().has_value(), c.selectionCommitted) << c.name;
        EXPECT_EQ(demoted, c.demoted) << c.name;
        EXPECT_EQ(limitSheets, c.limitSheets) << c.name;
        // Only a switch from a connected tunnel declares a target; after a switch from a paused
        // tunnel the store must not be left in progress.
        if (c.switched && c.state == State::connected) {
            EXPECT_EQ(uiTargetDuringSwitch, pickedId) << c.name << ": the switch was declared";
        }
        if (c.switched && c.state != State::connected) {
            EXPECT_FALSE(switchStore.uiInProgress()) << c.name;
        }
    }
    // Read once after all rows: the picked id is expected to remain recorded as a failed session
    // by the failing rows, because this record is static and outlives each row's world.
    EXPECT_TRUE(CatalogFeedbackApiService::isSessionFailed(pickedId));
}

TEST(MainScreenViewModelTest, APendingRemovedNoticeSilencesTheFailure)
{
    HomeWorld world;
    FakeSwitchVpn vpn{world.bus};
    vpn.state = State::connected;
    QStringList errors;
    const auto model = MainScreenViewModel::create({
        .vpn = vpn,
        .switchToServer = [](VpnServer) -> QCoro::Task<void> {
            // A generic lease failure, which in the selection table yields sessionLeaseStartFailed
            // as an error.
            throwLease(QStringLiteral("boom"), 500);
            co_return;
        },
        .locks = &world.locks,
        .applyLocalDemotion = [](const QString&) {},
    });
    const auto en = lookupAppLocalizations(u"en");
    // Process-wide static flag; while it is set the failure is expected to produce no error text,
    // and it is cleared straight after the run so later tests see it unset.
    CatalogFeedbackApiService::serverRemovedNoticePending = true;
    runTask(model->handleServerSelection(
        server("vm-notice", "Peru"), world.provider,
        [&en]() -> const AppLocalizations& { return *en; }, [](const QString&) {},
        [&](const QString& text) { errors << text; }));
    CatalogFeedbackApiService::serverRemovedNoticePending = false;
    EXPECT_TRUE(errors.isEmpty());
}

TEST(MainScreenViewModelTest, TapCheckIsQuietWithoutAServiceOrOnItsFailure)
{
    AppEventBus bus;
    FakeSwitchVpn vpn{bus};
    // A factory returning nullptr means no TAP service; the check must then resolve to nullopt
    // instead of throwing.
    const auto without = MainScreenViewModel::create({.vpn = vpn,
                                                      .switchToServer = {},
                                                      .applyLocalDemotion = [](const QString&) {},
                                                      .tapAdapterService = [] { return nullptr; }});
    EXPECT_EQ(runTask(without->checkTapAdapter()), std::nullopt);

    // Not initialised, so its verification throws.
    TapAdapterService tap;
    // The same quiet nullopt is expected when the service exists but its verification throws.
    const auto failing =
        MainScreenViewModel::create({.vpn = vpn,
                                     .switchToServer = {},
                                     .applyLocalDemotion = [](const QString&) {},
                                     .tapAdapterService = [&tap] { return &tap; }});
    EXPECT_EQ(runTask(failing->checkTapAdapter()), std::nullopt);
}

TEST(MainScreenViewModelTest, ConnectClickTable)
{
    // stage is the stage name handed to world.stage and state is what the world and the fake VPN
    // report, while engineUp sets the engine flag separately, so a stale stage can be combined
    // with a live tunnel.
    struct ClickCase {
        const char* name;
        const char* stage;
        State state;
        bool engineUp;
        bool listNotEmpty;
        bool hasSelection;
        bool everConnected;
        // Ordered record: connect or picker from the callbacks, then one disconnect:<origin> for
        // each disconnect the fake VPN received.
        QStringList outcome;
    };
    const ClickCase cases[] = {
        {"connected disconnects",
         "connected",
         State::connected,
         false,
         true,
         true,
         true,
         {"disconnect:user"}},
        {"tunnel up under a stale stage",
         "disconnected",
         State::disconnected,
         true,
         true,
         true,
         true,
         {"disconnect:user"}},
        {"settled: connects",
         "disconnected",
         State::disconnected,
         false,
         true,
         true,
         true,
         {"connect"}},
        {"after an error: connects", "error", State::error, false, true, true, true, {"connect"}},
        {"first connect starts from the picker",
         "disconnected",
         State::disconnected,
         false,
         true,
         true,
         false,
         {"picker"}},
        {"no selection",
         "no_connection",
         State::disconnected,
         false,
         true,
         false,
         true,
         {"picker"}},
        {"empty fleet", "denied", State::disconnected, false, false, true, true, {"picker"}},
        {"connecting: nothing", "connecting", State::connecting, false, true, true, true, {}},
        {"disconnecting: nothing",
         "disconnecting",
         State::disconnecting,
         false,
         true,
         true,
         true,
         {}},
    };
    for (const ClickCase& c : cases) {
        HomeWorld world;
        world.stage(QString::fromLatin1(c.stage), c.state);
        FakeSwitchVpn vpn{world.bus};
        vpn.state = c.state;
        vpn.engineConnected = c.engineUp;
        const auto model = MainScreenViewModel::create({
            .vpn = vpn,
            .switchToServer = [](VpnServer) -> QCoro::Task<void> { co_return; },
            .locks = &world.locks,
            .applyLocalDemotion = [](const QString&) {},
            .hasEverConnectedVpn = [&] { return c.everConnected; },
        });
        QStringList outcome;
        // listNotEmpty and hasSelection come straight from the row; the connect and picker
        // callbacks only record that they ran.
        runTask(model->handleConnectClick(
            world.provider, c.listNotEmpty, c.hasSelection,
            [&]() -> QCoro::Task<void> {
                outcome << QStringLiteral("connect");
                co_return;
            },
            [&] { outcome << QStringLiteral("picker"); }));
        // Disconnects are appended after the callbacks, so a row expecting only disconnect:user
        // also proves that neither connect nor picker fired.
        for (const QString& origin : vpn.disconnects)
            outcome << QStringLiteral("disconnect:") + origin;
        EXPECT_EQ(outcome, c.outcome) << c.name;
    }
}

} // namespace
} // namespace velmo::test

#pragma once

#include "core/models/velmo_session_models.h"
#include "core/models/vpn_auth_failure.h"
#include "core/services/vpn/vpn_auth_failure_handler.h"
#include "core/utils/clock.h"
#include "ui/localized_screen.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <variant>

namespace velmo {

class KitSheetButton;
class OverlayHost;
class SnackHost;

namespace settings_kit {
class KitText;
}

// Where the connect path's dialogs and sheets show: the root's overlays, snack bars and texts.
struct ConnectSurfaceHost {
    QPointer<OverlayHost> overlays;
    QPointer<SnackHost> snacks;
    LocalizationHost* localization = nullptr;

    // The live root's; without a root navigator showing a page, not mounted.
    static ConnectSurfaceHost root();
    bool isMounted() const { return overlays && localization; }
};

// The card the sheets sit on: surface colour, 16 px corners and margins, a drag handle on top.
class ConnectSheetCard : public QWidget {
public:
    explicit ConnectSheetCard(QWidget* parent = nullptr);
    // The card's body; the handle comes first.
    QWidget* body() const { return m_body; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_body;
};

// For a VPN profile in use on another device: take it over, switch to another profile,
// disconnect the other device or create a new profile. One action runs at a time.
class ProfileTakeoverSheet : public QWidget, public LocalizedScreen {
public:
    using TakeOver = VpnAuthFailurePresenter::TakeOver;
    using Disconnect = VpnAuthFailurePresenter::Disconnect;
    struct TakeOverAction {};
    struct DisconnectAction {};
    struct SwitchAction {
        qint64 profileId = 0;
    };
    using Action = std::variant<TakeOverAction, DisconnectAction, SwitchAction>;

    ProfileTakeoverSheet(ProfileTakeoverContext context, TakeOver takeOver, Disconnect disconnect,
                         LocalizationHost& localization, QPointer<SnackHost> snacks = {},
                         QWidget* parent = nullptr);

    // Runs an action as its button does; an action's failure reaches the caller.
    QCoro::Task<void> runAction(Action action);
    std::optional<Action> busyAction() const { return m_busy; }
    // Closes the sheet's overlay with the result; set by the opener.
    std::function<void(ProfileTakeoverSheetResult)> onClose;

    // The label of a switch button: the trimmed name, else the username.
    static QString profileLabel(const TakeoverProfile& profile);
    static bool showsDisconnect(const ProfileTakeoverContext& context);
    static bool showsCreate(const ProfileTakeoverContext& context);
    static bool sameAction(const Action& a, const Action& b);

protected:
    void retranslate(const AppLocalizations& l10n) override;

private:
    QCoro::Task<bool> callbackFor(Action action);
    void render();
    void close(ProfileTakeoverSheetResult result);

    ProfileTakeoverContext m_context;
    TakeOver m_takeOver;
    Disconnect m_disconnect;
    QPointer<SnackHost> m_snacks;
    std::optional<Action> m_busy;
    ConnectSheetCard* m_card;
};

// The session-limit explanation: another device holds the account's active session.
class SessionLimitReachedSheet : public QWidget, public LocalizedScreen {
public:
    SessionLimitReachedSheet(LocalizationHost& localization, QWidget* parent = nullptr);
    std::function<void()> onClose;

protected:
    void retranslate(const AppLocalizations& l10n) override;

private:
    settings_kit::KitText* m_title;
    settings_kit::KitText* m_body;
    KitSheetButton* m_notNow;
};

// The notice for a server dropped from the list for this run.
class CatalogServerRemovedDialog : public QWidget, public LocalizedScreen {
public:
    CatalogServerRemovedDialog(std::optional<QString> label, LocalizationHost& localization,
                               QWidget* parent = nullptr);
    std::function<void()> onClose;
    QSize sizeHint() const override;
    static QString title(const AppLocalizations& l10n, const std::optional<QString>& label);

protected:
    void paintEvent(QPaintEvent* event) override;
    void retranslate(const AppLocalizations& l10n) override;

private:
    std::optional<QString> m_label;
    settings_kit::KitText* m_title;
    settings_kit::KitText* m_body;
    settings_kit::KitText* m_thanks;
    KitSheetButton* m_gotIt;
};

// The failed-connection notice: a crossed-out Wi-Fi in a red well, a title, the message, OK.
class VpnConnectionFailedDialogView : public QWidget {
public:
    VpnConnectionFailedDialogView(const QString& title, const QString& message,
                                  const QString& okLabel, QWidget* parent = nullptr);
    std::function<void()> onClose;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// No result when the sheet was dismissed, or when there is no root to show it on.
QCoro::Task<std::optional<ProfileTakeoverSheetResult>> showProfileConnectedElsewhereSheet(
    ConnectSurfaceHost host, ProfileTakeoverSheet::Disconnect disconnect,
    ProfileTakeoverSheet::TakeOver takeOver, ProfileTakeoverContext context);

// Shown with the ad prompt counter raised; completes when the sheet is closed.
QCoro::Task<void> showSessionLimitReachedSheet(ConnectSurfaceHost host,
                                               VelmoSessionActionResult result);

// Completes when the dialog is closed; at once when there is no root to show it on.
QCoro::Task<void> showCatalogServerRemovedDialog(ConnectSurfaceHost host,
                                                 std::optional<QString> serverLabel);

struct CatalogServerRemovedTimings {
    // Bursts of removed servers within this time show one notice.
    std::chrono::milliseconds settleDelay{200};
};

// Shows the catalog's removed-server notices, one at a time.
class CatalogServerRemovedUiBinder {
public:
    // Installs the catalog's notifier once; later calls do nothing.
    static void bind();
    static QCoro::Task<void> present(std::optional<QString> serverLabel);
    static bool isBound();
    static bool isPresenting();

    // Where and how the notice shows; the root's and the real clock's by default.
    static std::function<ConnectSurfaceHost()> hostSource;
    static std::function<QCoro::Task<void>(std::chrono::milliseconds)> sleep;
    static CatalogServerRemovedTimings timings;
    static void resetForTests();
};

// The failed-connection dialog: never two at once, and none within 2 s of the last one.
class VpnConnectionFailedDialog {
public:
    static constexpr std::chrono::milliseconds window{2000};

    static QCoro::Task<void> show(QString message, QString title);
    static QCoro::Task<void> show(ConnectSurfaceHost host, QString message, QString title);
    static bool isOpen();
    static void setClock(const Clock* clock);
    static void resetForTests();
};

// The failure handler's screens over the root: the takeover sheet, snack bars, named pages.
class RootVpnAuthFailurePresenter final : public VpnAuthFailurePresenter {
public:
    explicit RootVpnAuthFailurePresenter(ConnectSurfaceHost host = ConnectSurfaceHost::root());
    bool isMounted() const override;
    const AppLocalizations& localizations() const override;
    void showSnackBar(const QString& text) override;
    QCoro::Task<std::optional<ProfileTakeoverSheetResult>>
    showProfileConnectedElsewhereSheet(ProfileTakeoverContext context, TakeOver takeOver,
                                       Disconnect disconnect) override;
    QCoro::Task<void> pushNamedRoute(QString name) override;

private:
    ConnectSurfaceHost m_host;
};

} // namespace velmo

#pragma once

#include "core/services/support/support_ticket_models.h"
#include "core/state/change_notifier.h"
#include "ui/localized_screen.h"
#include "ui/screens/support/support_ticket_create_sheet.h"
#include "ui/screens/support/support_ticket_detail_screen.h"
#include "ui/settings_kit/kit_parts.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace velmo {

class AuthIconButton;
class AuthStateStore;
class CaptionLabel;
class PremiumSettingsScaffold;
class SettingsInfoBanner;
class SettingsOutlinedButton;
class SettingsPrimaryButton;
class SupportTicketsApiService;
class SupportTicketStatusBadge;

// What the inbox asks of the service: its list, new tickets, and the calls of the ticket
// screens it opens; one support client of the inbox's own in the app.
struct SupportInboxRequests {
    std::function<QCoro::Task<QList<SupportTicketSummary>>()> list;
    SupportTicketCreate create;
    SupportTicketRequests ticket;

    static SupportInboxRequests through(std::shared_ptr<SupportTicketsApiService> service);
    static SupportInboxRequests ofAccount();
};

struct SupportTicketsScreenParts {
    // Whether an account is signed in; the process's when unset.
    AuthStateStore* authState = nullptr;
};

// One ticket of the inbox: title and status, its number, the last message and when it last
// changed or closed. A tap opens it.
class SupportTicketListTile : public settings_kit::InkSurface {
public:
    SupportTicketListTile(const SupportTicketSummary& ticket, const AppLocalizations& l10n,
                          std::function<void()> onTap, QWidget* parent = nullptr);
    void apply(const SupportTicketSummary& ticket, const AppLocalizations& l10n);

    // The time of the last change of an open ticket; "Closed" with the closing time (else the
    // last change) of a closed one; none for an open ticket without a time.
    static std::optional<QString> metaLabel(const SupportTicketSummary& ticket,
                                            const AppLocalizations& l10n);
    // The last message trimmed, or none when blank.
    static std::optional<QString> messagePreview(const SupportTicketSummary& ticket);

    settings_kit::KitText* title() const { return m_title; }
    settings_kit::KitText* number() const { return m_number; }
    settings_kit::KitText* preview() const { return m_preview; }
    settings_kit::KitText* meta() const { return m_meta; }
    SupportTicketStatusBadge* badge() const { return m_badge; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    settings_kit::KitText* m_title;
    SupportTicketStatusBadge* m_badge;
    settings_kit::KitText* m_number;
    settings_kit::KitText* m_preview;
    settings_kit::KitText* m_meta;
};

// The support inbox of the signed-in account: its tickets, opening one, and new tickets in
// the sheet. A message given on opening (or as the page's "message" property, as the home
// screen's navigation sets it) opens the sheet prefilled once, after the first frame, unless
// it is blank.
class SupportTicketsScreen : public QWidget, public LocalizedScreen {
public:
    static constexpr char route[] = "settings_support";
    using Parts = SupportTicketsScreenParts;

    explicit SupportTicketsScreen(LocalizationHost& localization,
                                  std::optional<QString> message = std::nullopt,
                                  SupportInboxRequests requests = SupportInboxRequests::ofAccount(),
                                  Parts parts = {}, QWidget* parent = nullptr);
    ~SupportTicketsScreen() override;

    bool loading() const { return m_loading; }
    std::optional<QString> errorText() const;
    const QList<SupportTicketSummary>& tickets() const { return m_tickets; }
    bool signedIn() const;

    PremiumSettingsScaffold* scaffold() const { return m_scaffold; }
    AuthIconButton* refreshButton() const { return m_refresh; }
    SettingsInfoBanner* signInBanner() const { return m_signInBanner; }
    SettingsPrimaryButton* newTicketButton() const { return m_newTicket; }
    QWidget* spinner() const { return m_spinner; }
    SettingsInfoBanner* errorBanner() const { return m_errorBanner; }
    SettingsOutlinedButton* retryButton() const { return m_retry; }
    QWidget* emptyState() const { return m_empty; }
    SettingsOutlinedButton* emptyNewTicketButton() const { return m_emptyNewTicket; }
    CaptionLabel* sectionLabel() const;
    std::vector<SupportTicketListTile*> tiles() const;

    // The steps the controls run.
    void reload();
    // The page bar's refresh and F5: a reload unless one runs.
    void refresh();
    void openTicket(const SupportTicketSummary& ticket);
    void openCreate(std::optional<QString> prefill = std::nullopt);

protected:
    void retranslate(const AppLocalizations& l10n) override;
    bool event(QEvent* event) override;

private:
    QCoro::Task<void> load();
    QCoro::Task<void> runTicket(QString ticketNumber);
    QCoro::Task<void> runCreate(std::optional<QString> prefill);
    void applyTicketUpdate(const std::optional<SupportTicketSummary>& ticket);
    void openPrefillAfterFirstFrame();
    void render();
    void renderTickets();

    LocalizationHost& m_localization;
    std::optional<QString> m_message;
    bool m_prefillOpened = false;
    SupportInboxRequests m_requests;
    AuthStateStore& m_authState;
    ChangeNotifier::Id m_authListener{};
    QList<SupportTicketSummary> m_tickets;
    bool m_loading = true;
    std::optional<SupportFailure> m_error;

    PremiumSettingsScaffold* m_scaffold;
    AuthIconButton* m_refresh;
    SettingsInfoBanner* m_signInBanner;
    QWidget* m_signedInBody;
    settings_kit::KitText* m_heroTitle;
    settings_kit::KitText* m_heroHint;
    SettingsPrimaryButton* m_newTicket;
    QWidget* m_spinner;
    QWidget* m_errorBox;
    SettingsInfoBanner* m_errorBanner;
    SettingsOutlinedButton* m_retry;
    QWidget* m_empty;
    settings_kit::KitText* m_emptyTitle;
    settings_kit::KitText* m_emptyHint;
    SettingsOutlinedButton* m_emptyNewTicket;
    QWidget* m_list;
    QVBoxLayout* m_listLayout;
    QPointer<QWidget> m_section;
    std::vector<QPointer<SupportTicketListTile>> m_tiles;
};

} // namespace velmo

#pragma once

#include "core/services/support/support_ticket_models.h"
#include "core/utils/async_utils.h"
#include "ui/screens/support/support_request_outcome.h"
#include "ui/localized_screen.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QGridLayout;
class QScrollArea;
class QVBoxLayout;

namespace velmo {

class Clock;
class PremiumSettingsScaffold;
class SettingsInfoBanner;
class SettingsOutlinedButton;
class SupportTextArea;
class SupportTicketMessageBubble;
class SupportTicketsApiService;
class SupportTicketStatusBadge;

namespace settings_kit {
class KitText;
} // namespace settings_kit

// What the ticket screen asks of the service; the support client's calls in the app.
struct SupportTicketRequests {
    std::function<QCoro::Task<SupportTicketDetail>(QString ticketId)> load;
    std::function<QCoro::Task<SupportTicketDetail>(QString ticketId, QString message)> reply;
    std::function<QCoro::Task<SupportTicketDetail>(QString ticketId)> close;
    std::function<QCoro::Task<SupportTicketDetail>(QString ticketId, qint64 score, QString comment,
                                                   std::optional<QString> submitPath)>
        review;

    // The calls of `service`, which they keep alive while one runs.
    static SupportTicketRequests through(std::shared_ptr<SupportTicketsApiService> service);
    // A client of its own over the signed-in account, as each ticket screen has.
    static SupportTicketRequests ofAccount();
};

struct SupportTicketScreenParts {
    // The wall clock that stamps a close the service answered without a time; the system's
    // when none.
    const Clock* clock = nullptr;
};

// The thread of one support ticket: loaded once when the screen opens, shown as bubbles, with
// a reply composer while it is open, closing after a confirmation and the review sheet when the
// service invites a rating. Leaving hands the ticket's latest state back as a summary, or none
// when it never loaded.
class SupportTicketDetailScreen : public QWidget, public LocalizedScreen {
public:
    static constexpr char route[] = "settings_support_detail";
    static constexpr std::chrono::milliseconds scrollDuration{280};

    using Parts = SupportTicketScreenParts;

    SupportTicketDetailScreen(QString ticketId, LocalizationHost& localization,
                              SupportTicketRequests requests, Parts parts = {},
                              QWidget* parent = nullptr);
    ~SupportTicketDetailScreen() override;

    // Pushes the screen as the page route "settings_support_detail"; gives what it hands back
    // when the user leaves (none when nothing loaded, or without a navigator).
    static QCoro::Task<std::optional<SupportTicketSummary>>
    open(QString ticketId, LocalizationHost& localization,
         SupportTicketRequests requests = SupportTicketRequests::ofAccount(), Parts parts = {});

    const QString& ticketId() const { return m_ticketId; }
    const std::optional<SupportTicketDetail>& ticket() const { return m_ticket; }
    bool loading() const { return m_loading; }
    bool sending() const { return m_sending; }
    bool closing() const { return m_closing; }
    std::optional<QString> errorText() const;
    // What leaving hands back now.
    std::optional<SupportTicketSummary> summary() const;
    // Completes with `summary` when the user leaves.
    Completer<std::optional<SupportTicketSummary>> left() const { return m_left; }

    PremiumSettingsScaffold* scaffold() const { return m_scaffold; }
    QAbstractButton* closeAction() const { return m_closeAction; }
    SettingsOutlinedButton* closeInThread() const { return m_closeInThread; }
    SupportTextArea* replyField() const { return m_reply; }
    QAbstractButton* sendButton() const { return m_send; }
    SettingsInfoBanner* errorBanner() const { return m_errorBanner; }
    SettingsInfoBanner* closedBanner() const { return m_closedBanner; }
    SupportTicketStatusBadge* statusBadge() const { return m_badge; }
    QScrollArea* thread() const { return m_scroll; }
    std::vector<SupportTicketMessageBubble*> bubbles() const;

    // The steps the controls run.
    void sendReply();
    void confirmClose();
    void popWithResult();

protected:
    void retranslate(const AppLocalizations& l10n) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> load();
    QCoro::Task<void> reply(QString text);
    QCoro::Task<void> askToClose();
    QCoro::Task<void> closeTicket();
    QCoro::Task<void> showReviewSheet(SupportTicketDetail ticket);
    SupportTicketDetail closedTicketFromResponse(SupportTicketDetail answer) const;
    void maybeShowReviewPrompt(const SupportTicketDetail& ticket);
    void scrollToBottom();
    void showSnack(const QString& text) const;
    void render();
    void renderThread();
    void placeBadge();

    QString m_ticketId;
    SupportTicketRequests m_requests;
    const Clock* m_clock;
    LocalizationHost& m_localization;
    std::optional<SupportTicketDetail> m_ticket;
    bool m_loading = true;
    bool m_sending = false;
    bool m_closing = false;
    bool m_reviewPromptShown = false;
    std::optional<SupportFailure> m_error;
    Completer<std::optional<SupportTicketSummary>> m_left;

    PremiumSettingsScaffold* m_scaffold;
    QAbstractButton* m_closeAction;
    QWidget* m_spinnerBox;
    SettingsInfoBanner* m_errorBanner;
    QWidget* m_errorBox;
    QWidget* m_content;
    QScrollArea* m_scroll;
    QWidget* m_header;
    QGridLayout* m_titles;
    std::optional<bool> m_narrowHeader;
    settings_kit::KitText* m_title;
    SupportTicketStatusBadge* m_badge;
    settings_kit::KitText* m_number;
    QVBoxLayout* m_messages;
    std::vector<QPointer<SupportTicketMessageBubble>> m_bubbles;
    QWidget* m_empty;
    settings_kit::KitText* m_emptyText;
    SettingsOutlinedButton* m_closeInThread;
    SettingsInfoBanner* m_closedBanner;
    QWidget* m_composer;
    SupportTextArea* m_reply;
    QAbstractButton* m_send;
};

} // namespace velmo

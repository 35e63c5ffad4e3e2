/*
 * Builds the new-ticket sheet inside a VpnProfileSheetShell, with a subject field, a message area
 * with its inline error, a failure banner and actions. submit checks the trimmed texts and records
 * any problem as a pointer to an AppLocalizations member, so render looks up the text in whatever
 * language is current. With no problems, submit marks the sheet busy and starts send detached.
 * send awaits the create call through outcomeOf: success closes the sheet with the ticket, while
 * failure keeps the typed texts and stores a SupportFailure for the banner.
 */
#include "ui/screens/support/support_ticket_create_sheet.h"

#include "ui/screens/obscured_text_field.h"
#include "ui/screens/support/support_text_area.h"
#include "ui/screens/vpn_profiles/vpn_profile_form_sheets.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/settings_kit/settings_buttons.h"
#include "ui/settings_kit/settings_notes.h"
#include "ui/theme/premium_ui_tokens.h"

#include "core/providers/localization_host.h"
#include "core/utils/async_utils.h"
#include "l10n/app_localizations.h"

#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace velmo {

using settings_kit::icon;

namespace {

using T = PremiumUiTokens;
using settings_kit::KitText;

// For example, 12 characters against 255 gives "12/255".
QString counterText(qsizetype length, int limit)
{
    return QStringLiteral("%1/%2").arg(length).arg(limit);
}

} // namespace

SupportTicketCreateSheet::SupportTicketCreateSheet(SupportTicketCreate create,
                                                   const QString& prefill,
                                                   LocalizationHost& localization, QWidget* parent)
    : QWidget(parent), m_create(std::move(create)), m_shell(new VpnProfileSheetShell({})),
      m_subject(new AuthTextField({.icon = icon("short_text.svg")})),
      m_messageLabel(profile_layout::text(QStringLiteral("messageLabel"),
                                          TextStyle(T::secondaryText, 13, 600))),
      m_message(new SupportTextArea({})),
      m_messageError(
          profile_layout::text(QStringLiteral("messageError"), TextStyle(T::destructiveRed, 12))),
      m_errorBanner(new SettingsInfoBanner({})), m_actions(new VpnProfileSheetActions)
{
    setObjectName(QStringLiteral("supportTicketCreateSheet"));
    m_subject->setObjectName(QStringLiteral("supportSubject"));
    // The line edit itself refuses more than 255 characters, so the subject counter never passes
    // its limit.
    m_subject->input()->setMaxLength(subjectMaxLength);
    m_message->setObjectName(QStringLiteral("supportMessage"));
    // The prefill goes in before the message limit is set; once retranslate applies the
    // 5000-character limit, a longer prefill is cut.
    m_message->setText(prefill);
    m_errorBanner->setObjectName(QStringLiteral("supportCreateError"));
    QObject::connect(m_subject->input(), &QLineEdit::textChanged, this, [this] { render(); });
    QObject::connect(m_subject->input(), &QLineEdit::returnPressed, this,
                     [this] { m_message->input()->setFocus(); });
    // Ctrl+Enter in the message submits, just like the primary button.
    m_message->onSubmit = [this] { submit(); };

    auto* body = new QWidget;
    auto* layout = profile_layout::column(body, 16);
    layout->addWidget(m_subject);
    auto* messageBox = new QWidget;
    auto* messageColumn = profile_layout::column(messageBox, 6);
    messageColumn->addWidget(m_messageLabel);
    messageColumn->addWidget(m_message);
    messageColumn->addWidget(m_messageError);
    layout->addWidget(messageBox);
    layout->addWidget(m_errorBanner);
    layout->addSpacing(4);
    layout->addWidget(m_actions);
    m_shell->apply({.titleAlign = KitText::Align::start,
                    .subtitleAlign = KitText::Align::start,
                    .body = body});
    profile_layout::column(this)->addWidget(m_shell);
    bindLocalization(*this, localization);
}

std::optional<QString> SupportTicketCreateSheet::errorText() const
{
    if (!m_error)
        return std::nullopt;
    // A refusal from the service is worded by its code and message; any other failure shows the
    // generic creation failure text. It is built on each call, so a language change rewords the
    // banner.
    return m_error->text(l10n(), l10n().supportCreateFailed());
}

void SupportTicketCreateSheet::submit()
{
    if (m_submitting)
        return;
    const QString subject = m_subject->text().trimmed();
    m_subjectProblem.reset();
    // Problems are checked on trimmed text: "  ab " trims to "ab", which is shorter than 3 and
    // counts as too short, while an all-space subject counts as missing.
    if (subject.isEmpty())
        m_subjectProblem = &AppLocalizations::requiredField;
    else if (subject.size() < subjectMinLength)
        m_subjectProblem = &AppLocalizations::supportSubjectTooShort;
    m_messageProblem.reset();
    if (m_message->text().trimmed().isEmpty())
        m_messageProblem = &AppLocalizations::requiredField;
    // Any problem stops the send and only shows the problems; they are reset at each submit, so a
    // fixed field stays flagged until the next press.
    if (m_subjectProblem || m_messageProblem) {
        render();
        return;
    }
    m_submitting = true;
    // The previous failure is cleared so that its banner disappears while the retry is on its way.
    m_error.reset();
    render();
    // The client trims both.
    startDetached(send(m_subject->text(), m_message->text()),
                  QStringLiteral("support ticket creation"));
}

QCoro::Task<void> SupportTicketCreateSheet::send(QString subject, QString message)
{
    QPointer<SupportTicketCreateSheet> self(this);
    // The callable is copied into the coroutine frame so that it outlives the awaited request even
    // if the sheet is deleted meanwhile.
    const SupportTicketCreate create = m_create;
    SupportRequestOutcome outcome = co_await outcomeOf(create(subject, message));
    // A sheet dismissed meanwhile hands nothing back.
    if (!self)
        co_return;
    if (outcome.ticket) {
        // m_submitting is left set because the sheet closes here with the ticket.
        closeVpnProfileSheetWith(this, *outcome.ticket);
        co_return;
    }
    // On failure the typed subject and message stay in their fields; only the busy state and the
    // banner change.
    m_submitting = false;
    m_error = SupportFailure::of(outcome.failure);
    render();
}

void SupportTicketCreateSheet::retranslate(const AppLocalizations& l10n)
{
    // Only the title and subtitle change; the alignments and body set in the constructor stay in
    // the copied config.
    VpnProfileSheetShell::Config shell = m_shell->config();
    shell.title = l10n.newSupportTicket();
    shell.subtitle = l10n.supportNewTicketHint();
    m_shell->apply(std::move(shell));
    m_messageLabel->setText(l10n.message());
    // The message area is between five and eight lines tall, with the 5000-character limit and
    // counter.
    m_message->apply({l10n.supportMessageHint(), 5, 8, messageMaxLength});
    render();
}

void SupportTicketCreateSheet::render()
{
    const AppLocalizations& texts = l10n();
    AuthTextField::Config subject = m_subject->config();
    subject.label = texts.subject();
    subject.hintText = texts.supportSubjectHint();
    // The stored member pointer is called on the current texts, so the error follows a language
    // change.
    subject.errorText =
        m_subjectProblem ? std::optional((texts.*(*m_subjectProblem))()) : std::nullopt;
    m_subject->apply(std::move(subject));
    setFieldHintLine(m_subject, counterText(m_subject->text().size(), subjectMaxLength));
    m_subject->setEnabled(!m_submitting);
    m_message->setEnabled(!m_submitting);
    m_messageError->setVisible(m_messageProblem.has_value());
    m_messageError->setText(m_messageProblem ? (texts.*(*m_messageProblem))() : QString());

    const std::optional<QString> error = errorText();
    m_errorBanner->setVisible(error.has_value());
    if (error)
        m_errorBanner->apply({*error, icon("error_outline.svg"), T::destructiveRed, true});

    m_actions->apply(
        m_submitting ? texts.supportSubmitting() : texts.submit(), icon("send.svg"),
        [this] { submit(); }, texts.cancel());
    // The primary button is applied again so that it also receives m_submitting, which the
    // actions' apply call above does not pass.
    m_actions->primary()->apply({m_submitting ? texts.supportSubmitting() : texts.submit(),
                                 icon("send.svg"), [this] { submit(); }, m_submitting});
    // Cancel is disabled while the ticket is being created.
    m_actions->cancel()->setEnabled(!m_submitting);
}

QCoro::Task<std::optional<SupportTicketDetail>>
showSupportTicketCreateSheet(VpnProfileSheetContext context, SupportTicketCreate create,
                             QString prefill)
{
    // An unmounted context returns none without building a sheet.
    if (!context.isMounted())
        co_return std::nullopt;
    auto* sheet = new SupportTicketCreateSheet(std::move(create), prefill, *context.localization);
    // The await yields what the sheet closed with: the ticket from send, or none.
    const auto created = co_await showVpnProfileModalSheet<SupportTicketDetail>(
        context, sheet, QStringLiteral("support_ticket_create"));
    co_return created;
}

} // namespace velmo

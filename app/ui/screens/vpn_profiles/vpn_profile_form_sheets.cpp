/*
 * Builds the modal sheets that the VPN profile screens open: create, edit, set password,
 * credentials reveal, reset confirmation and reveal blocked. Each sheet derives from
 * VpnProfileFormSheet, which wraps a VpnProfileSheetShell and swaps its body or heading through a
 * read-modify-apply of the shell's config. The sheets keep validation problems as pointers to
 * AppLocalizations getters, so render() and retranslate() can redraw errors in the current
 * language. submit() validates, renders, and closes with a value only when no problem remains.
 * Each opener coroutine checks that its context is mounted, creates the sheet, and awaits
 * showVpnProfileModalSheet under a route name.
 */
#include "ui/screens/vpn_profiles/vpn_profile_form_sheets.h"

#include "ui/navigation/snack_host.h"
#include "ui/screens/obscured_text_field.h"
#include "ui/screens/profile_icons.h"
#include "ui/settings_kit/settings_buttons.h"
#include "ui/settings_kit/settings_sections.h"
#include "ui/theme/premium_ui_tokens.h"

#include "core/providers/localization_host.h"
#include "l10n/app_localizations.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace velmo {

namespace {

using T = PremiumUiTokens;
using settings_kit::KitText;

// The length is counted on the trimmed password. For example, "  abc1234  " trims to 7 characters
// and fails this minimum.
constexpr int kMinPasswordLength = 8;

using profile_layout::column;

// Makes an icon text field with an object name that lookups can use. Its label, hint and error
// come later from showField.
AuthTextField* field(const QString& name, const UiIcon& icon)
{
    auto* made = new AuthTextField({.icon = icon});
    made->setObjectName(name);
    return made;
}

// Problems are pointers to AppLocalizations getters, so the text is looked up in the current
// language each time this runs. No problem gives no error text.
std::optional<QString> textOf(const AppLocalizations& l10n,
                              const std::optional<VpnProfileSheetText>& problem)
{
    if (!problem)
        return std::nullopt;
    return (l10n.*(*problem))();
}

// Copies the field's config and replaces only the label and error, so the icon set at construction
// stays. A nullopt error clears an error shown before.
void showField(AuthTextField* target, const QString& label, std::optional<QString> hint,
               std::optional<QString> error)
{
    AuthTextField::Config config = target->config();
    config.label = label;
    config.errorText = std::move(error);
    target->apply(std::move(config));
    setFieldHintLine(target, hint);
}

// Empty after trimming: required.
std::optional<VpnProfileSheetText> required(const QString& text)
{
    // White space alone counts as empty. For example, "   " gives the required-field problem.
    if (text.trimmed().isEmpty())
        return &AppLocalizations::requiredField;
    return std::nullopt;
}

// A password typed in a sheet counts without its surrounding white space.
std::optional<VpnProfileSheetText> passwordProblem(const QString& text, bool optional)
{
    // With optional true, an empty field is accepted (the create sheet). With optional false, it
    // is the required-field problem (the set-password sheet). For example, "pass" gives the
    // min-length problem, and "" with optional true gives none.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return optional ? std::nullopt : std::optional(&AppLocalizations::requiredField);
    if (trimmed.size() < kMinPasswordLength)
        return &AppLocalizations::vpnProfilesPasswordMinLength;
    return std::nullopt;
}

// Returns the trimmed text, or nullopt when only white space is left, so optional draft fields
// never carry a blank string. For example, " a@b " becomes "a@b".
std::optional<QString> nonEmpty(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// Plain text format shows the value literally, with no markup interpreted. The mouse and keyboard
// flags let the user select the username or password by hand. The colour comes from the theme
// tokens for the context widget.
QLabel* selectableValue(const QString& name, const QString& value, QWidget* context)
{
    auto* label = new QLabel;
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setWordWrap(true);
    label->setText(value);
    QFont font = TextStyle(T::textPrimary(context), 15, 500).font();
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, T::textPrimary(context));
    label->setPalette(palette);
    return label;
}

} // namespace

// --- Shared parts ---

VpnProfileSheetActions::VpnProfileSheetActions(QWidget* parent)
    : QWidget(parent), m_primary(new SettingsPrimaryButton({})),
      m_cancel(new VpnProfileSheetTextButton)
{
    m_primary->setObjectName(QStringLiteral("sheetPrimary"));
    m_cancel->setObjectName(QStringLiteral("sheetCancel"));
    // The primary button sits above cancel at index 0. VpnProfileRevealBlockedSheet depends on
    // this order when it inserts its extra button at index 1.
    auto* layout = column(this, 8);
    layout->addWidget(m_primary);
    layout->addWidget(m_cancel);
}

void VpnProfileSheetActions::apply(const QString& label, const UiIcon& icon,
                                   std::function<void()> onPressed, const QString& cancelLabel,
                                   std::function<void()> onCancel)
{
    m_primary->apply({label, icon, std::move(onPressed), false});
    // Without a cancel handler, Cancel closes the sheet without a value.
    if (!onCancel)
        onCancel = [this] { closeVpnProfileSheet(this); };
    m_cancel->apply(cancelLabel, std::move(onCancel));
}

VpnProfileFormSheet::VpnProfileFormSheet(const QString& name, QWidget* parent)
    : QWidget(parent), m_shell(new VpnProfileSheetShell({}))
{
    setObjectName(name);
    // The shell fills the whole sheet; body and heading are set later through setBody and
    // setHeading.
    column(this)->addWidget(m_shell);
}

void VpnProfileFormSheet::setBody(QWidget* body)
{
    // Read-modify-apply keeps the title and subtitle already set while it replaces the body.
    // setHeading does the same the other way round.
    VpnProfileSheetShell::Config config = m_shell->config();
    config.body = body;
    m_shell->apply(std::move(config));
}

void VpnProfileFormSheet::setHeading(const QString& title, const QString& subtitle)
{
    VpnProfileSheetShell::Config config = m_shell->config();
    config.title = title;
    config.subtitle = subtitle;
    m_shell->apply(std::move(config));
}

// --- Create ---

VpnProfileCreateSheet::VpnProfileCreateSheet(LocalizationHost& localization, QWidget* parent)
    : VpnProfileFormSheet(QStringLiteral("vpnProfileCreateSheet"), parent),
      m_name(field(QStringLiteral("createName"), profile_icons::badge())),
      m_username(field(QStringLiteral("createUsername"), profile_icons::person())),
      m_password(new ObscuredTextField(profile_icons::key())),
      m_email(field(QStringLiteral("createEmail"), profile_icons::envelope())),
      m_actions(new VpnProfileSheetActions)
{
    // The password field is not made by field(), so its object name is set here.
    m_password->setObjectName(QStringLiteral("createPassword"));
    m_email->input()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    // Return moves focus from name to username to password to email, and Return on email submits.
    // The form can be filled from the keyboard alone.
    QObject::connect(m_name->input(), &QLineEdit::returnPressed, this,
                     [this] { m_username->input()->setFocus(); });
    QObject::connect(m_username->input(), &QLineEdit::returnPressed, this,
                     [this] { m_password->input()->setFocus(); });
    QObject::connect(m_password->input(), &QLineEdit::returnPressed, this,
                     [this] { m_email->input()->setFocus(); });
    QObject::connect(m_email->input(), &QLineEdit::returnPressed, this, [this] { submit(); });
    auto* body = new QWidget;
    auto* layout = column(body, 16);
    for (QWidget* widget : std::initializer_list<QWidget*>{m_name, m_username, m_password, m_email})
        layout->addWidget(widget);
    layout->addSpacing(8);
    layout->addWidget(m_actions);
    setBody(body);
    // bind comes last, after every widget that retranslate and render touch exists.
    bind(localization);
}

void VpnProfileCreateSheet::submit()
{
    // All three checks run before any early return, so every problem shows at once. Email is not
    // validated, and the password may be left empty.
    m_nameProblem = required(m_name->text());
    m_usernameProblem = required(m_username->text());
    m_passwordProblem = passwordProblem(m_password->text(), true);
    render();
    if (m_nameProblem || m_usernameProblem || m_passwordProblem)
        return;
    // Name and username are sent trimmed. Email and password become nullopt when blank, so an
    // empty password field sends no password.
    closeVpnProfileSheetWith(
        this, VpnProfileCreateDraft{m_name->text().trimmed(), m_username->text().trimmed(),
                                    nonEmpty(m_email->text()), nonEmpty(m_password->text())});
}

void VpnProfileCreateSheet::retranslate(const AppLocalizations& l10n)
{
    setHeading(l10n.vpnProfilesCreateTitle(), l10n.vpnProfilesCreateSubtitle());
    // No cancel handler is passed, so Cancel uses the default close without a value.
    m_actions->apply(
        l10n.vpnProfilesAddDevice(), profile_icons::plus(), [this] { submit(); }, l10n.cancel());
    // Re-renders so that stored problems appear in the new language.
    render();
}

void VpnProfileCreateSheet::render()
{
    const AppLocalizations& texts = l10n();
    showField(m_name, texts.vpnProfilesName(), std::nullopt, textOf(texts, m_nameProblem));
    showField(m_username, texts.vpnUsername(), texts.vpnUsernameHint(),
              textOf(texts, m_usernameProblem));
    m_password->setTexts(texts.vpnProfilesPasswordOptional(),
                         texts.vpnProfilesPasswordOptionalHint(), textOf(texts, m_passwordProblem),
                         texts.vpnPassword());
    showField(m_email, texts.vpnProfilesEmailOptional(),
              texts.vpnProfilesPasswordNeverEmailedHint(), std::nullopt);
}

// --- Edit ---

VpnProfileEditSheet::VpnProfileEditSheet(const QString& name, const QString& username, bool locked,
                                         LocalizationHost& localization, QWidget* parent)
    : VpnProfileFormSheet(QStringLiteral("vpnProfileEditSheet"), parent), m_locked(locked),
      m_name(field(QStringLiteral("editName"), profile_icons::badge())),
      m_username(field(QStringLiteral("editUsername"), profile_icons::person())),
      m_actions(new VpnProfileSheetActions)
{
    m_name->input()->setText(name);
    m_username->input()->setText(username);
    // A locked username is shown but cannot be edited.
    m_username->setEnabled(!locked);
    // With the username locked, Return on the name submits at once, because focus cannot usefully
    // move to the disabled field.
    QObject::connect(m_name->input(), &QLineEdit::returnPressed, this, [this] {
        if (m_locked)
            submit();
        else
            m_username->input()->setFocus();
    });
    QObject::connect(m_username->input(), &QLineEdit::returnPressed, this, [this] { submit(); });
    auto* body = new QWidget;
    auto* layout = column(body, 16);
    layout->addWidget(m_name);
    layout->addWidget(m_username);
    layout->addSpacing(8);
    layout->addWidget(m_actions);
    setBody(body);
    bind(localization);
}

void VpnProfileEditSheet::submit()
{
    m_nameProblem = required(m_name->text());
    // A locked username is never validated, so it cannot block the save.
    m_usernameProblem = m_locked ? std::nullopt : required(m_username->text());
    render();
    if (m_nameProblem || m_usernameProblem)
        return;
    // The draft's username is nullopt when locked; otherwise it is the trimmed text.
    closeVpnProfileSheetWith(
        this,
        VpnProfileEditDraft{m_name->text().trimmed(),
                            m_locked ? std::nullopt : std::optional(m_username->text().trimmed())});
}

void VpnProfileEditSheet::retranslate(const AppLocalizations& l10n)
{
    // The edit heading has a title only.
    setHeading(l10n.vpnProfilesEditTitle());
    m_actions->apply(
        l10n.save(), profile_icons::check(), [this] { submit(); }, l10n.cancel());
    render();
}

void VpnProfileEditSheet::render()
{
    const AppLocalizations& texts = l10n();
    showField(m_name, texts.vpnProfilesName(), std::nullopt, textOf(texts, m_nameProblem));
    // Only a locked username gets a hint, which tells the user why the field is disabled.
    showField(m_username, texts.vpnUsername(),
              m_locked ? std::optional(texts.vpnProfilesUsernameLocked()) : std::nullopt,
              textOf(texts, m_usernameProblem));
}

// --- Set password ---

VpnProfileSetPasswordSheet::VpnProfileSetPasswordSheet(QString profileName,
                                                       LocalizationHost& localization,
                                                       QWidget* parent)
    : VpnProfileFormSheet(QStringLiteral("vpnProfileSetPasswordSheet"), parent),
      m_profileName(std::move(profileName)),
      m_password(new ObscuredTextField(profile_icons::key())), m_actions(new VpnProfileSheetActions)
{
    m_password->setObjectName(QStringLiteral("setPasswordField"));
    QObject::connect(m_password->input(), &QLineEdit::returnPressed, this, [this] { submit(); });
    auto* body = new QWidget;
    auto* layout = column(body, 0);
    layout->addWidget(m_password);
    layout->addSpacing(24);
    layout->addWidget(m_actions);
    setBody(body);
    bind(localization);
}

void VpnProfileSetPasswordSheet::submit()
{
    // Here the password is required, unlike in the create sheet.
    m_problem = passwordProblem(m_password->text(), false);
    render();
    if (m_problem)
        return;
    // Closes with the trimmed password, the same text the length check measured.
    closeVpnProfileSheetWith(this, m_password->text().trimmed());
}

void VpnProfileSetPasswordSheet::retranslate(const AppLocalizations& l10n)
{
    // The body text includes the profile's name.
    setHeading(l10n.vpnProfilesSetPassword(), l10n.vpnProfilesSetPasswordBody(m_profileName));
    m_actions->apply(
        l10n.vpnProfilesSetPassword(), profile_icons::check(), [this] { submit(); }, l10n.cancel());
    render();
}

void VpnProfileSetPasswordSheet::render()
{
    const AppLocalizations& texts = l10n();
    // The minimum-length message doubles as the hint, so the user sees the rule before submitting.
    m_password->setTexts(texts.vpnPassword(), texts.vpnProfilesPasswordMinLength(),
                         textOf(texts, m_problem), texts.vpnPassword());
}

// --- Credentials reveal ---

VpnProfileCredentialsRevealSheet::VpnProfileCredentialsRevealSheet(QString name, QString password,
                                                                   QString username,
                                                                   LocalizationHost& localization,
                                                                   QPointer<SnackHost> snacks,
                                                                   QWidget* parent)
    : VpnProfileFormSheet(QStringLiteral("vpnProfileCredentialsRevealSheet"), parent),
      m_name(std::move(name)), m_password(std::move(password)), m_username(std::move(username)),
      m_snacks(std::move(snacks)), m_copy(new SettingsPrimaryButton({})),
      m_ok(new VpnProfileSheetTextButton)
{
    m_copy->setObjectName(QStringLiteral("revealCopy"));
    m_ok->setObjectName(QStringLiteral("revealOk"));
    auto* values = new QWidget;
    auto* valuesColumn = column(values, 0);
    // The name heading and its spacing appear only for a non-empty name.
    if (!m_name.isEmpty()) {
        auto* title = new KitText;
        title->setObjectName(QStringLiteral("revealProfileName"));
        title->setStyle(TextStyle(T::textPrimary(this), 15, 600));
        title->setText(m_name);
        valuesColumn->addWidget(title);
        valuesColumn->addSpacing(12);
    }
    // Both captions share one style; their texts are set in retranslate.
    const TextStyle caption(T::textSecondary(this), 12);
    m_usernameCaption = new KitText;
    m_usernameCaption->setStyle(caption);
    m_usernameValue = selectableValue(QStringLiteral("revealUsername"), m_username, this);
    m_passwordCaption = new KitText;
    m_passwordCaption->setStyle(caption);
    m_passwordValue = selectableValue(QStringLiteral("revealPassword"), m_password, this);
    valuesColumn->addWidget(m_usernameCaption);
    valuesColumn->addSpacing(4);
    valuesColumn->addWidget(m_usernameValue);
    valuesColumn->addSpacing(14);
    valuesColumn->addWidget(m_passwordCaption);
    valuesColumn->addSpacing(4);
    valuesColumn->addWidget(m_passwordValue);

    auto* body = new QWidget;
    auto* layout = column(body, 0);
    // The captions and values sit in a panel with 16-pixel margins on every side.
    layout->addWidget(new SettingsPanel({values, QMargins(16, 16, 16, 16)}));
    layout->addSpacing(20);
    layout->addWidget(m_copy);
    layout->addSpacing(8);
    layout->addWidget(m_ok);
    setBody(body);
    bind(localization);
}

// Builds two labelled lines. For example, username "u1" and password "p" give "username:
// u1\npassword: p".
QString VpnProfileCredentialsRevealSheet::clipboardText(const QString& username,
                                                        const QString& password)
{
    return QStringLiteral("username: ") + username + QStringLiteral("\npassword: ") + password;
}

void VpnProfileCredentialsRevealSheet::copy()
{
    QGuiApplication::clipboard()->setText(clipboardText(m_username, m_password));
    // The snack host is a QPointer and may be gone by now. In that case the copy still happens but
    // no confirmation is shown.
    if (m_snacks)
        m_snacks->showText(l10n().copiedLabel(l10n().vpnPassword()));
}

void VpnProfileCredentialsRevealSheet::retranslate(const AppLocalizations& l10n)
{
    setHeading(l10n.vpnProfilesPasswordOnceTitle(), l10n.vpnProfilesPasswordOnceBody());
    m_usernameCaption->setText(l10n.vpnUsername());
    m_passwordCaption->setText(l10n.vpnPassword());
    m_copy->apply({l10n.copy(), UiIcon::copy(), [this] { copy(); }, false});
    // OK closes without a value; the opener discards the result anyway.
    m_ok->apply(l10n.ok(), [this] { closeVpnProfileSheet(this); });
}

// --- Reset confirmation ---

VpnProfileResetConfirmSheet::VpnProfileResetConfirmSheet(QString profileName,
                                                         LocalizationHost& localization,
                                                         QWidget* parent)
    : VpnProfileFormSheet(QStringLiteral("vpnProfileResetConfirmSheet"), parent),
      m_profileName(std::move(profileName)), m_actions(new VpnProfileSheetActions)
{
    // The body is only the action buttons; the heading carries the explanation.
    setBody(m_actions);
    bind(localization);
}

void VpnProfileResetConfirmSheet::retranslate(const AppLocalizations& l10n)
{
    setHeading(l10n.vpnProfilesResetConfirmTitle(),
               l10n.vpnProfilesResetConfirmBody(m_profileName));
    // Both buttons pass explicit handlers, so confirm closes with true and Cancel closes with
    // false rather than with the default close.
    m_actions->apply(
        l10n.vpnProfilesResetPassword(), profile_icons::refresh(),
        [this] { closeVpnProfileSheetWith(this, true); }, l10n.cancel(),
        [this] { closeVpnProfileSheetWith(this, false); });
}

// --- Reveal blocked ---

VpnProfileRevealBlockedSheet::VpnProfileRevealBlockedSheet(QString message,
                                                           LocalizationHost& localization,
                                                           QWidget* parent)
    : VpnProfileFormSheet(QStringLiteral("vpnProfileRevealBlockedSheet"), parent),
      m_message(std::move(message)), m_setPassword(new SettingsOutlinedButton({})),
      m_actions(new VpnProfileSheetActions)
{
    m_setPassword->setObjectName(QStringLiteral("blockedSetPassword"));
    // Set password sits between the primary button and Cancel.
    auto* layout = static_cast<QVBoxLayout*>(m_actions->layout());
    // Index 1 puts Set password after the primary button and before Cancel.
    layout->insertWidget(1, m_setPassword);
    setBody(m_actions);
    bind(localization);
}

void VpnProfileRevealBlockedSheet::retranslate(const AppLocalizations& l10n)
{
    // The subtitle is the caller's message as given; only the title is localized here.
    setHeading(l10n.vpnProfilesRevealUnavailableTitle(), m_message);
    // The primary button chooses reset. Cancel has no handler, so it closes without a choice.
    m_actions->apply(
        l10n.vpnProfilesResetPassword(), profile_icons::refresh(),
        [this] { closeVpnProfileSheetWith(this, VpnProfileRevealBlockedChoice::reset); },
        l10n.cancel());
    m_setPassword->apply(
        {l10n.vpnProfilesSetPassword(), profile_icons::key(),
         [this] { closeVpnProfileSheetWith(this, VpnProfileRevealBlockedChoice::setPassword); }});
}

// --- Openers ---

QCoro::Task<std::optional<VpnProfileCreateDraft>>
showVpnProfileCreateSheet(VpnProfileSheetContext context)
{
    // An unmounted context returns nullopt before any sheet is created.
    if (!context.isMounted())
        co_return std::nullopt;
    auto* sheet = new VpnProfileCreateSheet(*context.localization);
    const QString route = QStringLiteral("vpn_profile_create");
    // Waits until the sheet closes. The result is the draft, or nullopt when the sheet closes
    // without one.
    const auto draft =
        co_await showVpnProfileModalSheet<VpnProfileCreateDraft>(context, sheet, route);
    co_return draft;
}

QCoro::Task<std::optional<VpnProfileEditDraft>>
showVpnProfileEditSheet(VpnProfileSheetContext context, QString name, QString username, bool locked)
{
    if (!context.isMounted())
        co_return std::nullopt;
    // The sheet starts from the profile's current name and username, with the lock flag deciding
    // whether the username is editable.
    auto* sheet = new VpnProfileEditSheet(name, username, locked, *context.localization);
    const QString route = QStringLiteral("vpn_profile_edit");
    const auto draft =
        co_await showVpnProfileModalSheet<VpnProfileEditDraft>(context, sheet, route);
    co_return draft;
}

QCoro::Task<std::optional<QString>> showVpnProfileSetPasswordSheet(VpnProfileSheetContext context,
                                                                   QString profileName)
{
    if (!context.isMounted())
        co_return std::nullopt;
    auto* sheet = new VpnProfileSetPasswordSheet(profileName, *context.localization);
    const QString route = QStringLiteral("vpn_profile_set_password");
    // The result is the trimmed new password, or nullopt when the sheet is cancelled or the
    // context is not mounted.
    const auto password = co_await showVpnProfileModalSheet<QString>(context, sheet, route);
    co_return password;
}

QCoro::Task<void> showVpnProfileCredentialsRevealSheet(VpnProfileSheetContext context, QString name,
                                                       QString password, QString username)
{
    if (!context.isMounted())
        co_return;
    auto* sheet = new VpnProfileCredentialsRevealSheet(name, password, username,
                                                       *context.localization, context.snacks);
    const QString route = QStringLiteral("vpn_profile_credentials");
    // The result is discarded; awaiting only holds the coroutine until the user closes the sheet.
    const auto closed = co_await showVpnProfileModalSheet<bool>(context, sheet, route);
    Q_UNUSED(closed);
}

QCoro::Task<std::optional<bool>> showVpnProfileResetConfirmSheet(VpnProfileSheetContext context,
                                                                 QString profileName)
{
    if (!context.isMounted())
        co_return std::nullopt;
    auto* sheet = new VpnProfileResetConfirmSheet(profileName, *context.localization);
    const QString route = QStringLiteral("vpn_profile_reset_confirm");
    // The result is true for confirm and false for Cancel, or nullopt if the sheet closes any
    // other way.
    const auto confirmed = co_await showVpnProfileModalSheet<bool>(context, sheet, route);
    co_return confirmed;
}

QCoro::Task<std::optional<VpnProfileRevealBlockedChoice>>
showVpnProfileRevealBlockedSheet(VpnProfileSheetContext context, QString message)
{
    if (!context.isMounted())
        co_return std::nullopt;
    auto* sheet = new VpnProfileRevealBlockedSheet(message, *context.localization);
    const QString route = QStringLiteral("vpn_profile_reveal_blocked");
    // The result is reset or setPassword, or nullopt when the sheet is cancelled.
    const auto choice =
        co_await showVpnProfileModalSheet<VpnProfileRevealBlockedChoice>(context, sheet, route);
    co_return choice;
}

} // namespace velmo

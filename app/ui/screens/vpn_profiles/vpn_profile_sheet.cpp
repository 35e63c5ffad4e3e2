/*
 * Builds the bottom sheets of the VPN profile flow: a shell that paints a panel rounded at the top
 * with a grab handle and stacks a title, subtitle, optional header and body in a scrolling column;
 * a muted text button; tappable action rows; and the actions sheet listing what can be done with
 * one profile. A sheet is closed by walking up from any widget inside it to the enclosing
 * OverlayHost and handing that host a value, which is how a tapped row returns its action. The
 * actions sheet picks its rows once from the profile's flags and fills every text, chip and the
 * Close button in retranslate, driven by the localization binding. showVpnProfileActionsSheet
 * builds that sheet, shows it modally and passes back the chosen action, or none.
 */
#include "ui/screens/vpn_profiles/vpn_profile_sheet.h"

#include "ui/navigation/snack_host.h"
#include "ui/screens/profile_icons.h"
#include "ui/settings_kit/settings_notes.h"
#include "ui/settings_kit/settings_rows.h"
#include "ui/settings_kit/settings_sections.h"
#include "ui/theme/premium_ui_tokens.h"
#include "ui/widgets/clear_scroll_area.h"
#include "ui/widgets/flow_layout.h"

#include "core/providers/localization_host.h"
#include "l10n/app_localizations.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace velmo {

namespace {

using T = PremiumUiTokens;
using settings_kit::KitIcon;
using settings_kit::KitText;

// Margins of the sheet's column in pixels; the top margin also places the handle, which paintEvent
// draws at y = kTopMargin.
constexpr int kSideMargin = 20;
constexpr int kTopMargin = 10;
constexpr int kBottomMargin = 20;
// The handle is a 40 by 4 pill; with the 18 px gap under it, the column's content starts 10 + 4 +
// 18 = 32 px from the shell's top.
constexpr int kHandleWidth = 40;
constexpr int kHandleHeight = 4;
constexpr int kHandleGap = 18;

using profile_layout::column;
using profile_layout::text;

// Checks the given widget itself first, then each parent, and returns the first that is an
// OverlayHost, or null when none is; this lets a row nested deep inside a sheet still reach the
// host showing it.
OverlayHost* overlayHolding(QWidget* inside)
{
    for (QWidget* widget = inside; widget; widget = widget->parentWidget())
        if (auto* host = dynamic_cast<OverlayHost*>(widget))
            return host;
    return nullptr;
}

} // namespace

// Zero margins, so nested columns add no space beyond the spacing passed in.
QVBoxLayout* profile_layout::column(QWidget* owner, int spacing)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// The label is created without a parent; the layout it is added to reparents it.
KitText* profile_layout::text(const QString& name, const TextStyle& style)
{
    auto* label = new KitText;
    label->setObjectName(name);
    label->setStyle(style);
    return label;
}

// Takes the overlay and snack hosts that are current at the moment of the call plus the
// localization host's address, so that host must outlive the context.
VpnProfileSheetContext VpnProfileSheetContext::over(LocalizationHost& localization)
{
    return {OverlayHost::current(), SnackHost::current(), &localization};
}

QColor vpnProfileSheetBarrier()
{
    return blackAt(62);
}

// Does nothing when no OverlayHost encloses the widget, for instance before the sheet is shown or
// after it has been removed.
void closeVpnProfileSheet(QWidget* inside, QVariant value)
{
    if (OverlayHost* host = overlayHolding(inside))
        host->close(inside, std::move(value));
}

// --- Shell ---

VpnProfileSheetShell::VpnProfileSheetShell(Config config, QWidget* parent)
    : QWidget(parent), m_column(new QWidget)
{
    setObjectName(QStringLiteral("vpnProfileSheetShell"));
    // The column is the scroll area's content; title, subtitle, header and body all live in this
    // one layout.
    m_columnLayout = column(m_column);
    // The handle is painted by the shell inside the column's top margin.
    m_columnLayout->setContentsMargins(kSideMargin, kTopMargin + kHandleHeight + kHandleGap,
                                       kSideMargin, kBottomMargin);
    // Created with an empty style and no text; apply sets both each time it runs.
    m_title = text(QStringLiteral("sheetTitle"), {});
    m_subtitle = text(QStringLiteral("sheetSubtitle"), {});
    m_columnLayout->addWidget(m_title);
    // apply finds this spacer as the item right above the subtitle and shrinks it to 0 when the
    // subtitle is hidden, so it must stay directly above m_subtitle.
    m_columnLayout->addSpacing(8);
    m_columnLayout->addWidget(m_subtitle);
    // Fixed 20 px between the subtitle and the body; a header is inserted at index 0, above the
    // title.
    m_columnLayout->addSpacing(20);
    // The scroll area is the shell's child; resizeEvent gives it the whole shell rect.
    m_scroll = clearScrollArea(m_column, this);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Placed by hand: a layout of its own would ask the scroll area for the shell's height.
    m_column->installEventFilter(this);
    apply(std::move(config));
}

// A previous header or body that the new config does not keep is deleted; one it keeps is left in
// place, since indexOf already finds it in the column.
void VpnProfileSheetShell::apply(Config config)
{
    m_config = std::move(config);
    if (m_header && m_header != m_config.header)
        delete m_header.data();
    if (m_body && m_body != m_config.body)
        delete m_body.data();
    m_header = m_config.header;
    m_body = m_config.body;
    if (m_header && m_columnLayout->indexOf(m_header) < 0)
        m_columnLayout->insertWidget(0, m_header);
    if (m_body && m_columnLayout->indexOf(m_body) < 0)
        m_columnLayout->addWidget(m_body);

    // A header replaces the title and subtitle: both are hidden whenever one is set, even when
    // texts are given.
    const bool titled = !m_header;
    m_title->setVisible(titled);
    m_title->setText(m_config.title);
    // Styles are set again on every apply, so their colours are read from the current theme.
    m_title->setStyle(TextStyle(T::textPrimary(this), 20, 600));
    m_title->setAlign(m_config.titleAlign);
    const bool subtitled = titled && !m_config.subtitle.isEmpty();
    m_subtitle->setVisible(subtitled);
    m_subtitle->setText(m_config.subtitle);
    m_subtitle->setStyle(TextStyle(T::textSecondary(this), 13, 400, 0, 1.35));
    m_subtitle->setAlign(m_config.subtitleAlign);
    // The gap under the subtitle goes with it.
    m_columnLayout->itemAt(m_columnLayout->indexOf(m_subtitle) - 1)
        ->spacerItem()
        ->changeSize(0, subtitled ? 8 : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_columnLayout->invalidate();
    updateGeometry();
}

QColor VpnProfileSheetShell::fill() const
{
    return T::isDark(this) ? T::surfaceBlue : T::brandBlue;
}

int VpnProfileSheetShell::heightForWidth(int width) const
{
    // The column's margins already hold the sheet's padding and the handle space, so the shell
    // adds nothing of its own.
    return m_columnLayout->totalHeightForWidth(width);
}

QSize VpnProfileSheetShell::sizeHint() const
{
    // Without a parent it measures at 420 wide, e.g. {420, height of the column at 420}.
    const int width = parentWidget() ? parentWidget()->width() : 420;
    return {width, heightForWidth(width)};
}

bool VpnProfileSheetShell::eventFilter(QObject* watched, QEvent* event)
{
    // The column changed size: the sheet's height follows, up to the widget the overlay places.
    if (watched == m_column && event->type() == QEvent::LayoutRequest) {
        // Asks each widget up the chain to recompute its geometry, stopping after the first whose
        // parent has no layout, i.e. the widget placed by hand; parents above it are not touched.
        for (QWidget* widget = this; widget; widget = widget->parentWidget()) {
            widget->updateGeometry();
            if (!widget->parentWidget() || !widget->parentWidget()->layout())
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void VpnProfileSheetShell::resizeEvent(QResizeEvent*)
{
    // A scroll bar only when the sheet got less room than its column asks for; a column that
    // measures a pixel off at the scroll area's width must not bring one.
    m_scroll->setVerticalScrollBarPolicy(
        height() < heightForWidth(width()) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    m_scroll->setGeometry(rect());
}

void VpnProfileSheetShell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    QPainterPath panel;
    // Only the top corners are rounded: the path climbs the left side, arcs over both top corners
    // and drops down the right, and closeSubpath leaves a square bottom edge.
    const double r = cornerRadius;
    panel.moveTo(box.left(), box.bottom());
    panel.lineTo(box.left(), box.top() + r);
    panel.arcTo(QRectF(box.left(), box.top(), 2 * r, 2 * r), 180, -90);
    panel.lineTo(box.right() - r, box.top());
    panel.arcTo(QRectF(box.right() - 2 * r, box.top(), 2 * r, 2 * r), 90, -90);
    panel.lineTo(box.right(), box.bottom());
    panel.closeSubpath();
    painter.fillPath(panel, fill());
    painter.setPen(QPen(whiteAt(14), 1));
    painter.drawPath(panel);
    // Centred horizontally: on a 420 wide shell the handle's left edge is (420 - 40) / 2 = 190.
    const QRectF handle((box.width() - kHandleWidth) / 2, kTopMargin, kHandleWidth, kHandleHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colourAt(T::textTertiary(this), 35));
    // A radius of half the height makes both ends fully round.
    painter.drawRoundedRect(handle, kHandleHeight / 2.0, kHandleHeight / 2.0);
}

// --- Text button ---

VpnProfileSheetTextButton::VpnProfileSheetTextButton(QWidget* parent) : KitButton(parent)
{
}

// No icon, a transparent fill and secondary text; each call replaces the label and the callback.
void VpnProfileSheetTextButton::apply(const QString& label, std::function<void()> onPressed)
{
    Look look;
    look.fill = Qt::transparent;
    look.foreground = T::textSecondary(this);
    look.verticalPadding = 10;
    setUp(label, {}, std::move(onPressed), look);
}

// --- Action rows ---

VpnProfileActionRow::VpnProfileActionRow(VpnProfileSheetAction action, const UiIcon& icon,
                                         bool danger, QWidget* parent)
    : InkSurface(parent, 12), m_action(action)
{
    // Danger rows use destructive red for label and icon, plus a 10% red badge fill; other rows
    // use primary text at 88% and no badge fill.
    const QColor ink = danger ? T::destructiveRed : colourAt(T::textPrimary(this), 88);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    row->addWidget(
        new SettingsIconBadge({icon, ink,
                               danger ? colourAt(T::destructiveRed, 10) : std::optional<QColor>(),
                               34, 17}),
        0, Qt::AlignVCenter);
    auto* texts = new QWidget;
    auto* textColumn = column(texts, 3);
    m_label = text(QStringLiteral("actionLabel"), TextStyle(ink, 15, 600));
    m_hint = text(QStringLiteral("actionHint"), TextStyle(T::textTertiary(this), 12, 400, 0, 1.3));
    textColumn->addWidget(m_label);
    textColumn->addWidget(m_hint);
    row->addWidget(texts, 1, Qt::AlignVCenter);
    auto* chevron =
        new KitIcon(UiIcon::chevronRight(), 18, danger ? colourAt(T::destructiveRed, 55) : ink);
    // The chevron flips in right-to-left layouts so it still points toward the reading direction's
    // end.
    chevron->setMirroredInRtl(true);
    row->addWidget(chevron, 0, Qt::AlignVCenter);
    // Tapping closes the enclosing sheet with this row's action as the answer.
    setOnTap([this] { closeVpnProfileSheetWith(this, m_action); });
}

void VpnProfileActionRow::setTexts(const QString& label, std::optional<QString> hint)
{
    m_label->setText(label);
    setAccessibleName(label);
    // With no hint the label is hidden; hint() reads that hidden state back, so an empty-string
    // hint still counts as present.
    m_hint->setVisible(hint.has_value());
    m_hint->setText(hint.value_or(QString()));
}

QString VpnProfileActionRow::label() const
{
    return m_label->text();
}

std::optional<QString> VpnProfileActionRow::hint() const
{
    // isHidden reflects the explicit setVisible(false), so this holds even before the sheet is
    // shown.
    if (m_hint->isHidden())
        return std::nullopt;
    return m_hint->text();
}

// --- Actions sheet ---

VpnProfileActionsSheet::VpnProfileActionsSheet(VpnProfileListItem profile,
                                               LocalizationHost& localization, QWidget* parent)
    : QWidget(parent), m_profile(std::move(profile))
{
    setObjectName(QStringLiteral("vpnProfileActionsSheet"));
    const VpnProfileListItem& p = m_profile;

    // Who the sheet is about: badge, name, user name and the chips that apply.
    auto* identity = new QWidget;
    auto* identityRow = new QHBoxLayout(identity);
    identityRow->setContentsMargins(0, 0, 0, 0);
    identityRow->setSpacing(12);
    // A connected profile gets a green badge with a 12% green fill; a primary profile gets the
    // star icon.
    const QColor badgeInk = p.isConnected ? T::green : T::textPrimary(this);
    identityRow->addWidget(
        new SettingsIconBadge(
            {p.isPrimary ? profile_icons::star() : profile_icons::person(), badgeInk,
             p.isConnected ? colourAt(T::green, 12) : std::optional<QColor>(), 40, 20}),
        0, Qt::AlignTop);
    auto* names = new QWidget;
    auto* namesColumn = column(names, 2);
    m_name = text(QStringLiteral("profileName"), TextStyle(T::textPrimary(this), 17, 600));
    m_name->setText(p.name);
    m_username = text(QStringLiteral("profileUsername"), TextStyle(T::textSecondary(this), 13));
    m_username->setText(p.username);
    m_chips = new QWidget;
    // The flow layout belongs to m_chips; the chips themselves are made in retranslate.
    new FlowLayout(m_chips, 6, 6);
    namesColumn->addWidget(m_name);
    namesColumn->addWidget(m_username);
    namesColumn->addSpacing(6);
    namesColumn->addWidget(m_chips);
    identityRow->addWidget(names, 1);
    auto* header = new SettingsPanel({identity, QMargins(14, 14, 14, 14)});

    // Rows land in m_rows in call order, which is the order they are laid out in and translated
    // in; the object name carries the enum's integer value.
    auto addRow = [this](VpnProfileSheetAction action, const UiIcon& icon, bool danger = false) {
        auto* row = new VpnProfileActionRow(action, icon, danger);
        row->setObjectName(QStringLiteral("action%1").arg(static_cast<int>(action)));
        m_rows.push_back(row);
        return row;
    };
    using A = VpnProfileSheetAction;
    // Primary profiles get manage password, edit and disconnect; others get edit, set password,
    // reveal (only when available), reset and disconnect, with delete added below.
    if (p.isPrimary)
        addRow(A::managePrimaryPassword, profile_icons::key());
    addRow(A::edit, profile_icons::pencil());
    if (!p.isPrimary) {
        addRow(A::setPassword, profile_icons::key());
        if (p.credentialsRevealAvailable)
            addRow(A::revealPassword, profile_icons::eye());
        addRow(A::resetPassword, profile_icons::refresh());
    }
    addRow(A::disconnect, profile_icons::brokenLink());

    auto* actions = new QWidget;
    auto* actionsColumn = column(actions);
    // A divider goes between consecutive rows only: 5 rows get 4 dividers, none after the last.
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        actionsColumn->addWidget(m_rows[i]);
        if (i + 1 < m_rows.size()) {
            // The divider's own indent keeps it under the labels; 14 stays free at the end.
            auto* divider = new QWidget;
            auto* line = new QHBoxLayout(divider);
            line->setContentsMargins(0, 0, 14, 0);
            line->addWidget(new SettingsDivider);
            actionsColumn->addWidget(divider);
        }
    }

    auto* body = new QWidget;
    auto* bodyColumn = column(body);
    bodyColumn->addWidget(new SettingsPanel({actions, QMargins(0, 4, 0, 4)}));
    bodyColumn->addSpacing(14);
    // The delete row is added to m_rows after the divider loop, so it sits in its own panel
    // without a divider, yet retranslate still sets its texts.
    if (p.isPrimary) {
        m_deleteNote =
            text(QStringLiteral("primaryDeleteNote"), TextStyle(T::textTertiary(this), 12));
        m_deleteNote->setAlign(KitText::Align::centre);
        bodyColumn->addWidget(m_deleteNote);
    } else {
        VpnProfileActionRow* remove = addRow(A::deleteProfile, profile_icons::bin(), true);
        bodyColumn->addWidget(new SettingsPanel({remove, QMargins(0, 4, 0, 4)}));
    }
    bodyColumn->addSpacing(8);
    m_close = new VpnProfileSheetTextButton;
    m_close->setObjectName(QStringLiteral("closeSheet"));
    bodyColumn->addWidget(m_close);

    // Since a header is given, the shell's own title and subtitle stay hidden.
    m_shell = new VpnProfileSheetShell({.header = header, .body = body});
    column(this)->addWidget(m_shell);
    bindLocalization(*this, localization);
}

QStringList VpnProfileActionsSheet::chipLabels() const
{
    QStringList labels;
    for (int i = 0; i < m_chips->layout()->count(); ++i)
        if (auto* chip = dynamic_cast<StatusChip*>(m_chips->layout()->itemAt(i)->widget()))
            labels << chip->config().label;
    return labels;
}

bool VpnProfileActionsSheet::showsPrimaryDeleteNote() const
{
    return m_deleteNote != nullptr;
}

void VpnProfileActionsSheet::retranslate(const AppLocalizations& l10n)
{
    // The chips follow the language: made again from the row.
    while (QLayoutItem* item = m_chips->layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    auto addChip = [this](const QString& label, QColor colour) {
        m_chips->layout()->addWidget(new StatusChip({label, colour}));
    };
    if (m_profile.isPrimary)
        addChip(l10n.vpnProfilesBadgePrimary(), T::amber);
    if (m_profile.lockedToAccount)
        addChip(l10n.vpnProfilesBadgeLocked(), T::textSecondary(this));
    if (m_profile.isConnected)
        addChip(l10n.connected(), T::green);
    // Hidden when no flag applies, so an empty chip row takes no room.
    m_chips->setVisible(m_chips->layout()->count() > 0);

    // The reset hint appears only when there is no reveal row, i.e. for a non-primary profile
    // without credentialsRevealAvailable; primary profiles have no reset row.
    const bool revealShown = std::any_of(m_rows.begin(), m_rows.end(), [](auto* row) {
        return row->action() == VpnProfileSheetAction::revealPassword;
    });
    using A = VpnProfileSheetAction;
    for (VpnProfileActionRow* row : m_rows) {
        switch (row->action()) {
        case A::managePrimaryPassword:
            row->setTexts(l10n.vpnPasswordSection(), l10n.vpnProfilesManagePrimaryPasswordHint());
            break;
        case A::edit:
            row->setTexts(l10n.vpnProfilesEditName(), std::nullopt);
            break;
        case A::setPassword:
            row->setTexts(l10n.vpnProfilesSetPassword(), l10n.vpnProfilesSetPasswordHint());
            break;
        case A::revealPassword:
            row->setTexts(l10n.vpnProfilesRevealPassword(), l10n.vpnProfilesRevealPasswordHint());
            break;
        case A::resetPassword:
            row->setTexts(l10n.vpnProfilesResetPassword(),
                          revealShown ? std::nullopt
                                      : std::optional(l10n.vpnProfilesResetPasswordHint()));
            break;
        case A::disconnect:
            // The disconnect hint is shown only while this profile is connected.
            row->setTexts(l10n.vpnProfilesDisconnect(),
                          m_profile.isConnected
                              ? std::optional(l10n.vpnProfilesDisconnectConnectedHint())
                              : std::nullopt);
            break;
        case A::deleteProfile:
            row->setTexts(l10n.vpnProfilesDelete(), std::nullopt);
            break;
        }
    }
    if (m_deleteNote)
        m_deleteNote->setText(l10n.vpnProfilesDeletePrimaryDenied());
    // Close is bound again on each retranslate with its label in the new language; it closes the
    // sheet through the overlay host without passing an action.
    m_close->apply(l10n.close(), [this] { closeVpnProfileSheet(this); });
}

QCoro::Task<std::optional<VpnProfileSheetAction>>
showVpnProfileActionsSheet(VpnProfileSheetContext context, VpnProfileListItem profile)
{
    // Returns none without building a sheet when the context reports it is not mounted.
    if (!context.isMounted())
        co_return std::nullopt;
    // The sheet is created without a parent and handed to the modal helper under the route name
    // below.
    auto* sheet = new VpnProfileActionsSheet(std::move(profile), *context.localization);
    const QString route = QStringLiteral("vpn_profile_actions");
    const auto chosen =
        co_await showVpnProfileModalSheet<VpnProfileSheetAction>(context, sheet, route);
    co_return chosen;
}

} // namespace velmo

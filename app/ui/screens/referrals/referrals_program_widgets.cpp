/*
 * Builds the display-only widgets of the referrals screen: icon getters, a label parser, the
 * yellow programme hero with its benefit cards, stat tiles, the payout banner, section headers,
 * icon buttons and the share-link row. Each constructor lays out its children once from its
 * arguments, and the displayed text is never updated afterwards. Each paintEvent draws only the
 * widget's own background or shape, and the children draw themselves on top. The payout banner's
 * static helpers work out the fill, remaining amount and headline without a widget, and its
 * constructor uses the same helpers.
 */
#include "ui/screens/referrals/referrals_program_widgets.h"

#include "core/models/payout_models.h"

#include "ui/screens/auth/velmo_story_colors.h"
#include "ui/screens/auth/velmo_story_valley_clipper.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/settings_kit/settings_buttons.h"
#include "ui/settings_kit/settings_rows.h"
#include "ui/theme/premium_ui_tokens.h"

#include "l10n/app_localizations.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <algorithm>

namespace velmo {

using settings_kit::column;

using settings_kit::KitText;
using T = PremiumUiTokens;

namespace referral_icons {
// Each getter returns a new UiIcon built from a fixed resource path, so callers can move it into a
// button freely.
UiIcon share()
{
    return UiIcon(QStringLiteral(":/assets/icons/referrals/share.svg"));
}
UiIcon payments()
{
    return UiIcon(QStringLiteral(":/assets/icons/referrals/payments.svg"));
}
UiIcon archive()
{
    return UiIcon(QStringLiteral(":/assets/icons/referrals/archive.svg"));
}
UiIcon unarchive()
{
    return UiIcon(QStringLiteral(":/assets/icons/referrals/unarchive.svg"));
}
} // namespace referral_icons

namespace {

// Returns an unparented label. It gets its parent when a layout adds it, and that parent then owns
// and deletes it.
KitText* text(const QString& content, const TextStyle& style, int maxLines = 0,
              KitText::Align align = KitText::Align::start)
{
    auto* label = new KitText;
    label->setText(content);
    label->setStyle(style);
    label->setMaxLines(maxLines);
    label->setAlign(align);
    return label;
}

// The style is taken by value and the modified copy is returned, so the caller's style stays
// unchanged. Tabular figures keep the digits of amounts and percentages at equal widths.
TextStyle tabular(TextStyle style)
{
    style.tabularFigures = true;
    return style;
}

// The programme's gift picture in its own colours, fitted inside its box.
class GiftPicture : public QWidget {
public:
    // Only the height is fixed, so the layout decides the width. The widget ignores mouse events,
    // so clicks pass through to the widget behind it.
    explicit GiftPicture(int height, QWidget* parent = nullptr)
        : QWidget(parent), m_svg(QStringLiteral(":/assets/icons/gift_box.svg"))
    {
        setObjectName(QStringLiteral("referralsHeroPicture"));
        setFixedHeight(height);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // If the SVG reports no size, for example because it failed to load, a 1×1 size is used so
        // that scaling still produces a square instead of nothing.
        QSizeF size = m_svg.defaultSize();
        if (size.isEmpty())
            size = QSizeF(1, 1);
        // Scaling with aspect ratio kept fits the picture inside the widget. For example, a
        // 200×100 picture in a 300×118 widget becomes 236×118 and is centred 32 px from the left.
        size.scale(QSizeF(rect().size()), Qt::KeepAspectRatio);
        const QRectF box(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2),
                         size);
        m_svg.render(&painter, box);
    }

private:
    QSvgRenderer m_svg;
};

// A thin rounded bar filled to `value` from the start side.
class ProgressBar : public QWidget {
public:
    // The value is a fraction of the track from 0 to 1; the banner only passes values it has
    // already clamped to that range. A fixed height of 6 with corner radii of 3 gives fully
    // rounded ends.
    ProgressBar(double value, QColor colour, QWidget* parent = nullptr)
        : QWidget(parent), m_value(value), m_colour(colour)
    {
        setObjectName(QStringLiteral("referralsPayoutProgress"));
        setFixedHeight(6);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QRectF track(rect());
        // The track is the bar colour at low alpha, so empty and filled parts share one hue.
        painter.setBrush(colourAt(m_colour, 20));
        painter.drawRoundedRect(track, 3, 3);
        QRectF fill = track;
        // The fill width is the track width times the value, so a 200 px track at 0.35 fills 70
        // px. In right-to-left layouts the fill is moved to hug the right edge.
        fill.setWidth(track.width() * m_value);
        if (layoutDirection() == Qt::RightToLeft)
            fill.moveRight(track.right());
        painter.setBrush(m_colour);
        painter.drawRoundedRect(fill, 3, 3);
    }

private:
    double m_value;
    QColor m_colour;
};

} // namespace

// The first number with an optional comma or dot decimal, followed by optional spaces and a
// percent sign, becomes the primary figure with its spaces removed. For example, "Earn 12,5 % per
// sale" gives "12,5%" and "Earn per sale". Without a match, the whole label is the primary and
// there is no secondary. Both expressions are static, so they are compiled only once.
ParsedReferralLabel parseReferralLabel(const QString& label)
{
    static const QRegularExpression percent(QStringLiteral("(\\d+(?:[.,]\\d+)?\\s*%)"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QRegularExpressionMatch match = percent.match(label);
    if (!match.hasMatch())
        return {label, std::nullopt};
    QString primary = match.captured(1);
    primary.remove(blanks);
    QStringList rest;
    // The text before and after the figure are each trimmed, and empty pieces are dropped. So a
    // bare "15%" gets no secondary, and a figure at either end leaves no stray space.
    for (const QString& part :
         {label.left(match.capturedStart(1)).trimmed(), label.mid(match.capturedEnd(1)).trimmed()})
        if (!part.isEmpty())
            rest << part;
    const QString secondary = rest.join(QLatin1Char(' '));
    // An empty join becomes nullopt instead of an empty string, so the card can test for presence
    // alone.
    return {primary, secondary.isEmpty() ? std::nullopt : std::optional(secondary)};
}

// The label is parsed once and kept so that parsed() can report exactly what the card shows. The
// figure is 34 pt when large and 30 pt otherwise, and the words below it wrap to at most two
// lines.
ReferralBenefitCard::ReferralBenefitCard(const QString& caption, const QString& label,
                                         QColor valueColour, bool large, QWidget* parent)
    : QWidget(parent), m_parsed(parseReferralLabel(label)), m_large(large)
{
    setObjectName(QStringLiteral("referralBenefitCard"));
    auto* layout = column(this, 4, QMargins(12, 12, 12, 12));
    layout->addWidget(
        text(caption, TextStyle{VelmoStoryColors::ink80, 12, 700}, 1, KitText::Align::centre));
    auto* value = text(m_parsed.primary, tabular(TextStyle{valueColour, large ? 34.0 : 30.0, 800}),
                       1, KitText::Align::centre);
    value->setObjectName(QStringLiteral("primary"));
    layout->addWidget(value);
    if (m_parsed.secondary) {
        auto* secondary =
            text(*m_parsed.secondary, TextStyle{colourAt(VelmoStoryColors::ink, 62), 12, 500}, 2,
                 KitText::Align::centre);
        secondary->setObjectName(QStringLiteral("secondary"));
        layout->addWidget(secondary);
    }
}

void ReferralBenefitCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The box is inset by half a pixel so that the 1 px border falls on pixel centres and is not
    // cut off at the widget's edges.
    BoxDecoration{whiteAt(42), BorderSide{colourAt(VelmoStoryColors::ink, 10), 1}, 16}.paint(
        painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

// A friends benefit needs both a discount above 0 and a non-empty label; a missing discount counts
// as 0. A positive discount with an empty label still lets shouldShow show the hero, but without
// this card.
bool ReferralsProgramHero::hasFriendsBenefit(const ReferralProgram& program)
{
    return program.discountPercent.value_or(0) > 0 && !program.discountLabel.value_or("").isEmpty();
}

bool ReferralsProgramHero::hasRewardBenefit(const ReferralProgram& program)
{
    // Only the label matters here; the reward card shows the commission text exactly as the
    // service gives it.
    return !program.commissionLabel.value_or(QString()).isEmpty();
}

bool ReferralsProgramHero::shouldShow(const ReferralProgram& program)
{
    return hasRewardBenefit(program) || program.discountPercent.value_or(0) > 0 ||
           program.cookieDays.has_value();
}

ReferralsProgramHero::ReferralsProgramHero(const ReferralProgram& program,
                                           const AppLocalizations& l10n, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("referralsProgramHero"));
    // The bottom margin is the valley depth plus 18, so 40 px, which keeps the last line above the
    // curve cut out in paintEvent.
    auto* layout = column(this, 10, QMargins(16, 4, 16, int(valleyDepth) + 18));
    layout->addWidget(new GiftPicture(pictureHeight));
    auto* title = text(l10n.referralsProgramHeroTitle(), TextStyle{VelmoStoryColors::ink, 24, 900},
                       0, KitText::Align::centre);
    title->setObjectName(QStringLiteral("referralsHeroTitle"));
    layout->addWidget(title);

    const bool friends = hasFriendsBenefit(program);
    const bool reward = hasRewardBenefit(program);
    const auto friendsCard = [&](bool large) {
        return new ReferralBenefitCard(l10n.referralsProgramFriendsCaption(),
                                       program.discountLabel.value_or(QString()),
                                       VelmoStoryColors::ink, large);
    };
    const auto rewardCard = [&](QColor colour, bool large) {
        return new ReferralBenefitCard(l10n.referralsProgramRewardCaption(),
                                       program.commissionLabel.value_or(QString()), colour, large);
    };
    // With both benefits, two small cards share the row with equal stretch and the reward is drawn
    // in amber. A single benefit takes the full width as a large card, and the reward is then
    // drawn in ink. With neither, only the title and possibly the attribution days are shown.
    if (friends && reward) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(friendsCard(false), 1);
        row->addWidget(rewardCard(T::amber, false), 1);
        layout->addLayout(row);
    } else if (friends) {
        layout->addWidget(friendsCard(true));
    } else if (reward) {
        layout->addWidget(rewardCard(VelmoStoryColors::ink, true));
    }
    // The attribution line appears whenever the programme gives a day count, including when no
    // benefit card is shown.
    if (program.cookieDays) {
        auto* days = text(l10n.referralsCookieDays(*program.cookieDays),
                          TextStyle{colourAt(VelmoStoryColors::ink, 62), 12.5, 500}, 0,
                          KitText::Align::centre);
        days->setObjectName(QStringLiteral("referralsCookieDays"));
        layout->addWidget(days);
    }
}

void ReferralsProgramHero::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(VelmoStoryColors::yellow);
    // Only the clipper's path is filled, so the valley below the curve stays unpainted and the
    // content beneath shows through.
    painter.drawPath(VelmoStoryValleyClipper(valleyDepth).clip(QSizeF(size())));
}

// When no colour is given, the value uses this widget's primary text colour, which is looked up
// when the tile is constructed.
StatMiniTile::StatMiniTile(const QString& caption, const QString& value,
                           std::optional<QColor> valueColour, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("statMiniTile"));
    auto* layout = column(this, 4, QMargins(10, 10, 10, 10));
    layout->addWidget(text(caption, tabular(T::rowSubtitle(this).withSize(11.5)), 1));
    m_value =
        text(value, tabular(TextStyle{valueColour.value_or(T::textPrimary(this)), 15, 700}), 1);
    m_value->setObjectName(QStringLiteral("value"));
    layout->addWidget(m_value);
}

QString StatMiniTile::value() const
{
    return m_value->text();
}

void StatMiniTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    T::mockupSolidMetricTileDecoration(this, T::radiusTile).paint(painter, QRectF(rect()));
}

// The three tiles have equal stretch, so they split the width evenly. Only the available balance
// is coloured green.
ReferralsStatsRow::ReferralsStatsRow(const ReferralStats& stats, const AppLocalizations& l10n,
                                     QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("referralsStatsRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(
        new StatMiniTile(l10n.referralsCountLabel(), l10n.referralsCount(stats.referredCount)), 1);
    row->addWidget(
        new StatMiniTile(l10n.referralAvailableBalanceLabel(), stats.rewardBalanceText, T::green),
        1);
    row->addWidget(new StatMiniTile(l10n.referralPendingBalanceLabel(), stats.pendingText), 1);
}

// The service's percentage, when present, wins and is clamped first, so 140 gives 1.0 and -5 gives
// 0. Otherwise, available over threshold is used, so 2500 of 10000 gives 0.25. A missing value or
// a threshold of 0 or less gives 0, and the banner then omits the bar.
double ReferralsPayoutBanner::progress(const ReferralPayout& payout)
{
    if (payout.progressPercent)
        return std::clamp<qint64>(*payout.progressPercent, 0, 100) / 100.0;
    if (payout.availableMinor && payout.thresholdMinor && *payout.thresholdMinor > 0)
        return std::clamp(double(*payout.availableMinor) / double(*payout.thresholdMinor), 0.0,
                          1.0);
    return 0;
}

// Nothing can be derived unless both amounts are known. At or above the threshold the result is 0;
// below it, the gap comes from minorAmountDifference.
std::optional<qint64> ReferralsPayoutBanner::remainingMinor(const ReferralPayout& payout)
{
    if (!payout.availableMinor || !payout.thresholdMinor)
        return std::nullopt;
    if (*payout.availableMinor >= *payout.thresholdMinor)
        return 0;
    return minorAmountDifference(*payout.thresholdMinor, *payout.availableMinor);
}

QString ReferralsPayoutBanner::headline(const ReferralPayout& payout, const QString& currency,
                                        const AppLocalizations& l10n)
{
    // An eligible payout always shows the ready headline with the threshold text. A missing text
    // becomes an empty string.
    if (payout.eligible)
        return l10n.referralsPayoutEligible(payout.thresholdText.value_or(QString()));
    const std::optional<qint64> remaining = remainingMinor(payout);
    // When the gap is unknown or under one minor unit, the headline falls back to "available of
    // threshold" using the service's own formatted texts. Otherwise it names the gap, formatted in
    // the given currency.
    if (!remaining || *remaining < 1)
        return l10n.referralsPayoutProgress(payout.availableText.value_or(QString()),
                                            payout.thresholdText.value_or(QString()));
    return l10n.referralsPayoutMoreToMinimum(referralMinorUnitsText(*remaining, currency));
}

// The progress is computed in the initialiser so the constructor can decide whether to add a bar.
// Green means eligible and amber means not yet eligible, and the badge, amount, bar and button all
// use that colour.
ReferralsPayoutBanner::ReferralsPayoutBanner(const ReferralPayout& payout, const QString& currency,
                                             std::function<void()> onPressed,
                                             const AppLocalizations& l10n, QWidget* parent)
    : QWidget(parent), m_progress(progress(payout)), m_colour(payout.eligible ? T::green : T::amber)
{
    setObjectName(QStringLiteral("referralsPayoutBanner"));
    auto* layout = column(this, 10, QMargins(14, 14, 14, 14));
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(new SettingsIconBadge({.icon = referral_icons::payments(),
                                          .iconColor = m_colour,
                                          .backgroundColor = colourAt(m_colour, 18)}),
                   0, Qt::AlignTop);
    m_headline = text(headline(payout, currency, l10n), T::rowTitle().withSize(14));
    m_headline->setObjectName(QStringLiteral("headline"));
    top->addWidget(m_headline, 1, Qt::AlignVCenter);
    layout->addLayout(top);
    // The amount block is added only when the service sent a formatted amount; otherwise m_amount
    // stays null and amountText returns nullopt.
    if (payout.availableText) {
        layout->addWidget(text(l10n.referralAvailableBalanceLabel(), T::rowSubtitle(this)));
        m_amount = text(*payout.availableText, tabular(TextStyle{m_colour, 24, 800}), 1);
        m_amount->setObjectName(QStringLiteral("amount"));
        layout->addWidget(m_amount);
    }
    // No bar is added at a progress of 0, including when progress is unknown, so m_bar stays null.
    if (m_progress > 0) {
        m_bar = new ProgressBar(m_progress, m_colour);
        layout->addWidget(m_bar);
    }
    // The button's label switches between ready and view, and the callback is moved into the
    // button.
    m_button = new SettingsOutlinedButton(
        {.label = payout.eligible ? l10n.referralsPayoutCtaReady() : l10n.referralsPayoutCtaView(),
         .icon = referral_icons::payments(),
         .onPressed = std::move(onPressed),
         .color = m_colour});
    m_button->setObjectName(QStringLiteral("referralsPayoutButton"));
    layout->addWidget(m_button);
}

QString ReferralsPayoutBanner::headlineText() const
{
    return m_headline->text();
}

std::optional<QString> ReferralsPayoutBanner::amountText() const
{
    if (!m_amount)
        return std::nullopt;
    return m_amount->text();
}

void ReferralsPayoutBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    T::settingsPanelDecoration(this, T::radiusPanel).paint(painter, QRectF(rect()));
}

ReferralsSectionHeader::ReferralsSectionHeader(const QString& title, const QString& trailing,
                                               QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("referralsSectionHeader"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 8, 4, 0);
    row->setSpacing(8);
    // The title is upper-cased here, so callers pass ordinary case. A trailing text is added only
    // when non-empty and is right-aligned with tabular figures for counts.
    auto* caption = text(title.toUpper(), T::sectionCaption(this), 1);
    caption->setObjectName(QStringLiteral("title"));
    row->addWidget(caption, 1);
    if (!trailing.isEmpty()) {
        auto* end = text(trailing, tabular(T::rowSubtitle(this)), 1, KitText::Align::end);
        end->setObjectName(QStringLiteral("trailing"));
        row->addWidget(end, 0);
    }
}

// The tooltip doubles as the accessible name. The size is fixed to sizeHint, 32×32. An empty
// action is accepted and a click then does nothing.
ShareRowIconButton::ShareRowIconButton(UiIcon icon, const QString& tooltip,
                                       std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), m_icon(std::move(icon))
{
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

void ShareRowIconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The hover circle is drawn only under the mouse; the 16 px icon is always drawn centred in
    // the button.
    if (underMouse()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(whiteAt(10));
        painter.drawEllipse(QRectF(rect()));
    }
    m_icon.paint(painter, QRectF(rect()), 16, T::textPrimary(this));
}

ShareCopyRow::ShareCopyRow(const QString& link, std::function<void()> onCopy,
                           const QString& copyTooltip, UiIcon shareIcon,
                           const QString& shareTooltip, std::function<void()> onShare,
                           QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("referralShareCopyRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 6, 8);
    row->setSpacing(4);
    // The link surface must be given onCopy before onCopy is moved into the copy button further
    // down, so that both the surface and the button run the copy.
    auto* surface = new settings_kit::InkSurface(nullptr, 8);
    surface->setObjectName(QStringLiteral("referralLinkText"));
    surface->setOnTap(onCopy);
    surface->setCursor(Qt::PointingHandCursor);
    auto* linkText = text(link, TextStyle{T::textPrimary(this), 13.5, 500}, 2);
    // The link text lets mouse events through, so a tap anywhere on the text reaches the surface's
    // tap handler.
    linkText->setAttribute(Qt::WA_TransparentForMouseEvents);
    column(surface, 0, QMargins(2, 4, 2, 4))->addWidget(linkText);
    row->addWidget(surface, 1);
    auto* copy = new ShareRowIconButton(UiIcon::copy(), copyTooltip, std::move(onCopy));
    copy->setObjectName(QStringLiteral("referralCopyLink"));
    row->addWidget(copy, 0, Qt::AlignVCenter);
    auto* share = new ShareRowIconButton(std::move(shareIcon), shareTooltip, std::move(onShare));
    share->setObjectName(QStringLiteral("referralShareLink"));
    row->addWidget(share, 0, Qt::AlignVCenter);
}

void ShareCopyRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    T::mockupDarkTileDecoration(this, T::radiusTile).paint(painter, QRectF(rect()));
}

// A disabled button returns before connecting anything or setting the hand cursor. So its action
// never runs, even if the button is enabled later.
CodeActionButton::CodeActionButton(UiIcon icon, const QString& tooltip,
                                   std::function<void()> action, bool enabled, QWidget* parent)
    : QAbstractButton(parent), m_icon(std::move(icon))
{
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setFixedSize(side, side);
    setEnabled(enabled);
    if (!enabled)
        return;
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

void CodeActionButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Disabled buttons are drawn at 38% opacity, and the hover fill appears only when enabled. The
    // half-pixel inset keeps the 1 px outline sharp.
    if (!isEnabled())
        painter.setOpacity(0.38);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(T::borderSubtleFor(this), 1));
    painter.setBrush(underMouse() && isEnabled() ? whiteAt(8) : QColor(Qt::transparent));
    painter.drawRoundedRect(box, 10, 10);
    m_icon.paint(painter, box, 18, T::textPrimary(this));
}

} // namespace velmo

/*
 * Builds the rows used on settings screens: an icon badge, an animated on/off switch, a tappable
 * row, a toggle row with foldable details, a card header and a label/value row with a copy action.
 * Each widget builds its child tree once in the constructor and then calls apply(). apply() may
 * run again at any time, and it rebuilds the layouts from the new Config. Views supplied through a
 * Config are handed to settings_kit::replaceView and tracked with QPointer. The switch does not
 * flip itself: a click reports the opposite value through onChanged, and the thumb only moves when
 * the owner applies a config with the new value.
 */
#include "ui/settings_kit/settings_rows.h"

#include "ui/navigation/snack_host.h"
#include "ui/settings_kit/settings_notes.h"
#include "ui/theme/premium_ui_tokens.h"
#include "ui/ui_motion.h"

#include "l10n/app_localizations.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace velmo {

using settings_kit::CrossFade;
using settings_kit::InkSurface;
using settings_kit::KitIcon;
using settings_kit::KitText;
using T = PremiumUiTokens;

namespace {

// Badge box and icon sizes shared by SettingsRow and SettingsToggleRow; the card header uses 32
// and 16 instead.
constexpr int kBadgeBox = 36;
constexpr int kBadgeIcon = 18;
constexpr std::chrono::milliseconds kThumbMove{200};

// Takes every item off the layout and deletes the layout items only. The widgets they held stay
// alive and parented, so apply() can re-add them in a new order. Spacings added earlier are
// deleted with their items.
void clear(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0))
        delete item;
}

// Installs a margin-free, spacing-free vertical layout on the column and returns it for filling.
QVBoxLayout* textColumn(QWidget* column)
{
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

KitText* rowTitle(const QString& name)
{
    auto* title = new KitText;
    title->setObjectName(name);
    title->setStyle(T::rowTitle());
    return title;
}

KitText* rowSubtitle(const QWidget* context)
{
    auto* subtitle = new KitText;
    subtitle->setObjectName(QStringLiteral("subtitle"));
    subtitle->setStyle(T::rowSubtitle(context));
    return subtitle;
}

// Takes all spare width, and height-for-width lets wrapping text ask for the height its width
// needs.
QSizePolicy fillWidth()
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    return policy;
}

} // namespace

SettingsIconBadge::SettingsIconBadge(Config config, QWidget* parent) : QWidget(parent)
{
    // Mouse events pass through to the row underneath, so tapping the badge taps the row.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    apply(std::move(config));
}

void SettingsIconBadge::apply(Config config)
{
    m_config = std::move(config);
    // The badge is always square at the configured size.
    setFixedSize(m_config.size, m_config.size);
    update();
}

void SettingsIconBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // cornerRadiusFor gives 10 for sizes above 32 and 8 otherwise, so the 36 px row badge gets 10
    // and the 32 px header badge gets 8.
    const double radius = cornerRadius();
    painter.setPen(QPen(whiteAt(12), 1));
    painter.setBrush(m_config.backgroundColor.value_or(T::wellBlue));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    m_config.icon.paint(painter, QRectF(rect()), m_config.iconSize,
                        m_config.iconColor.value_or(colourAt(T::primaryText, 88)));
}

// The position starts at the thumb's resting place for the initial value, so the first apply has
// no distance to cover.
PremiumSettingsSwitch::PremiumSettingsSwitch(Config config, QWidget* parent)
    : QAbstractButton(parent), m_position(config.value ? 1.0 : 0.0),
      m_animation(new QVariantAnimation(this))
{
    setFixedSize(boxWidth, boxHeight);
    setCursor(Qt::PointingHandCursor);
    m_animation->setEasingCurve(UiMotion::easeInOut());
    // Each animation step writes the thumb position and repaints.
    QObject::connect(m_animation, &QVariantAnimation::valueChanged, this,
                     [this](const QVariant& value) {
                         m_position = value.toReal();
                         update();
                     });
    // A click never changes m_config.value here. The drawn state changes only when the owner calls
    // apply with the value it accepts.
    QObject::connect(this, &QAbstractButton::clicked, this, [this] {
        // A copy: the owner may apply a new config from inside the callback.
        if (const auto onChanged = m_config.onChanged)
            onChanged(!m_config.value);
    });
    apply(std::move(config));
}

void PremiumSettingsSwitch::apply(Config config)
{
    m_config = std::move(config);
    // Without an onChanged callback the switch is disabled and cannot be clicked.
    setEnabled(static_cast<bool>(m_config.onChanged));
    setAccessibleName(m_config.value ? QStringLiteral("on") : QStringLiteral("off"));
    // Animates from the current m_position, so a new value applied mid-flight turns the thumb
    // around from where it is. The callback updates the position the same way the valueChanged
    // connection does.
    UiMotion::animate(*m_animation, m_position, m_config.value ? 1.0 : 0.0,
                      UiMotion::durationMs(kThumbMove), [this](qreal value) {
                          m_position = value;
                          update();
                      });
}

// Reports the end colour for the current value, not the blend that paintEvent draws while the
// thumb moves.
QColor PremiumSettingsSwitch::trackColour() const
{
    return m_config.value ? colourAt(T::brandBlue, 85) : T::wellBlue;
}

QColor PremiumSettingsSwitch::thumbColour() const
{
    return m_config.value ? T::yellowAccent : T::secondaryText;
}

void PremiumSettingsSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A disabled switch is drawn at half opacity.
    if (!isEnabled())
        painter.setOpacity(0.5);
    const qreal t = m_position;
    // Blends each channel linearly by t. For example, a red channel going from 0.2 (off) to 0.8
    // (on) gives 0.5 at t = 0.5.
    auto mix = [t](QColor off, QColor on) {
        return QColor::fromRgbF(off.redF() + (on.redF() - off.redF()) * t,
                                off.greenF() + (on.greenF() - off.greenF()) * t,
                                off.blueF() + (on.blueF() - off.blueF()) * t,
                                off.alphaF() + (on.alphaF() - off.alphaF()) * t);
    };
    const QColor track = mix(T::wellBlue, colourAt(T::brandBlue, 85));
    const QColor thumb = mix(T::secondaryText, T::yellowAccent);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = box.height() / 2;
    // The off track wears an outline in the thumb's colour, as the toolkit's switch does.
    painter.setPen(t < 1.0 ? QPen(colourAt(T::secondaryText, 100 * (1 - t)), 1.75) : Qt::NoPen);
    painter.setBrush(track);
    // The extra half-pixel inset keeps the 1.75 px outline inside the box.
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    // The thumb grows as it moves on.
    const double diameter = 14 + (21 - 14) * t;
    // The inset is the thumb centre's distance from each end, sized for the largest 21 px thumb.
    // At height 28 it is 3.5 + 10.5 = 14, so travel is 46 - 28 = 18 and the centre moves from x =
    // 14 to x = 32.
    const double inset = (height() - 21) / 2.0 + 21 / 2.0;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double travel = width() - 2 * inset;
    // In right-to-left layouts the thumb starts on the right when off.
    const double along = rtl ? 1 - t : t;
    const QPointF centre(inset + travel * along, height() / 2.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(thumb);
    painter.drawEllipse(centre, diameter / 2, diameter / 2);
}

// The title and subtitle are created unparented and moved into m_texts. textColumn gives m_texts
// the vertical layout that apply() fills.
SettingsRow::SettingsRow(Config config, QWidget* parent)
    : InkSurface(parent), m_layout(new QHBoxLayout(this)), m_badge(new SettingsIconBadge({}, this)),
      m_texts(new QWidget(this)), m_title(rowTitle(QStringLiteral("title"))),
      m_subtitle(rowSubtitle(this)),
      m_chevron(new KitIcon(UiIcon::chevronRight(), 20, T::textTertiary(this), this))
{
    setObjectName(QStringLiteral("settingsRow"));
    m_layout->setContentsMargins(14, 10, 14, 10);
    m_layout->setSpacing(0);
    m_texts->setSizePolicy(fillWidth());
    m_title->setParent(m_texts);
    m_subtitle->setParent(m_texts);
    textColumn(m_texts);
    m_chevron->setObjectName(QStringLiteral("chevron"));
    m_chevron->setMirroredInRtl(true);
    apply(std::move(config));
}

// Uses isHidden rather than isVisible so the answer reflects apply()'s choice even before the row
// is shown.
bool SettingsRow::showsChevron() const
{
    return !m_chevron->isHidden();
}

bool SettingsRow::showsSubtitleText() const
{
    return !m_subtitle->isHidden();
}

void SettingsRow::apply(Config config)
{
    m_config = std::move(config);
    setOnTap(m_config.onTap);

    // A supplied leading view takes the badge's place, so the badge is hidden.
    settings_kit::replaceView(m_leading, m_config.leading, this);
    m_badge->setVisible(!m_leading);
    m_badge->apply({m_config.icon, m_config.iconColor, std::nullopt, kBadgeBox, kBadgeIcon});

    m_title->setStyle(T::rowTitle().withColour(m_config.titleColor.value_or(T::primaryText)));
    m_title->setText(m_config.title);
    settings_kit::replaceView(m_subtitleView, m_config.subtitleView, m_texts);
    // A subtitle view wins over subtitle text, and an empty string counts as no subtitle.
    const bool subtitleText =
        !m_subtitleView && m_config.subtitle.has_value() && !m_config.subtitle->isEmpty();
    m_subtitle->setText(subtitleText ? *m_config.subtitle : QString());
    m_subtitle->setVisible(subtitleText);
    auto* texts = static_cast<QVBoxLayout*>(m_texts->layout());
    // Rebuilds the text column on each apply. The 2 px gap appears only when a second line follows
    // the title.
    clear(texts);
    texts->addWidget(m_title);
    if (m_subtitleView || subtitleText) {
        texts->addSpacing(2);
        texts->addWidget(m_subtitleView ? m_subtitleView.data() : m_subtitle);
    }

    settings_kit::replaceView(m_trailing, m_config.trailing, this);
    // The chevron appears only on tappable rows that have no trailing view.
    const bool chevron = !m_trailing && static_cast<bool>(m_config.onTap);
    m_chevron->setVisible(chevron);

    // Rows with two lines align the badge and trailing item to the top so they sit level with the
    // title. One-line rows centre them.
    const Qt::Alignment align = (m_subtitleView || subtitleText) ? Qt::AlignTop : Qt::AlignVCenter;
    // Rebuilds in this order: leading view or badge, a 12 px gap, the stretching text column, then
    // either the trailing view after a 10 px gap or the chevron with no gap.
    clear(m_layout);
    m_layout->addWidget(m_leading ? m_leading.data() : m_badge, 0, align);
    m_layout->addSpacing(12);
    m_layout->addWidget(m_texts, 1, align);
    if (m_trailing) {
        m_layout->addSpacing(10);
        m_layout->addWidget(m_trailing, 0, align);
    } else if (chevron) {
        m_layout->addWidget(m_chevron, 0, align);
    }
    update();
}

SettingsToggleRow::SettingsToggleRow(Config config, LocalizationHost& localization, QWidget* parent)
    : QWidget(parent), m_top(new QWidget(this)), m_topLayout(new QHBoxLayout(m_top)),
      m_badge(new SettingsIconBadge({}, m_top)), m_title(rowTitle(QStringLiteral("title"))),
      m_subtitle(rowSubtitle(this)), m_switch(new PremiumSettingsSwitch({}, m_top)),
      m_linkBox(new QWidget(this)), m_link(new InkSurface(m_linkBox, 6)), m_linkText(new KitText),
      m_linkChevron(new KitIcon({}, 16, colourAt(T::yellowAccent, 85))),
      m_details(new CrossFade(this)), m_banner(new SettingsInfoBanner({}))
{
    setObjectName(QStringLiteral("settingsToggleRow"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_topLayout->setSpacing(0);
    auto* texts = new QWidget(m_top);
    texts->setSizePolicy(fillWidth());
    auto* textLayout = textColumn(texts);
    textLayout->addWidget(m_title);
    textLayout->addSpacing(2);
    textLayout->addWidget(m_subtitle);
    m_switch->setObjectName(QStringLiteral("switch"));
    m_topLayout->addWidget(m_badge, 0, Qt::AlignTop);
    m_topLayout->addSpacing(12);
    m_topLayout->addWidget(texts, 1, Qt::AlignTop);
    m_topLayout->addSpacing(10);
    m_topLayout->addWidget(m_switch, 0, Qt::AlignTop);
    layout->addWidget(m_top);

    auto* linkBoxLayout = new QHBoxLayout(m_linkBox);
    // The start margin is 14 (row margin) + 36 (badge) + 12 (gap) = 62, which lines the link up
    // with the title text.
    settings_kit::setDirectionalMargins(linkBoxLayout, 62, 2, 14, 8);
    linkBoxLayout->addWidget(m_link);
    // The stretch keeps the link's tap area the size of its text instead of spanning the row.
    linkBoxLayout->addStretch(1);
    m_link->setObjectName(QStringLiteral("detailsLink"));
    auto* linkLayout = new QHBoxLayout(m_link);
    linkLayout->setContentsMargins(0, 0, 0, 0);
    linkLayout->setSpacing(2);
    m_linkText->setStyle(TextStyle(colourAt(T::yellowAccent, 92), 12, 600, 0.1));
    m_linkText->setObjectName(QStringLiteral("linkText"));
    m_linkText->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    linkLayout->addWidget(m_linkText, 0, Qt::AlignVCenter);
    linkLayout->addWidget(m_linkChevron, 0, Qt::AlignVCenter);
    m_link->setOnTap([this] { flipDetails(); });
    layout->addWidget(m_linkBox);

    // The banner sits in a padded box, and the CrossFade shows or hides that box.
    auto* detailBox = new QWidget;
    auto* detailLayout = new QVBoxLayout(detailBox);
    detailLayout->setContentsMargins(14, 0, 14, 12);
    detailLayout->addWidget(m_banner);
    m_banner->setObjectName(QStringLiteral("details"));
    m_details->setChild(detailBox);
    m_details->setObjectName(QStringLiteral("detailsFade"));
    layout->addWidget(m_details);

    // Binding comes before apply(), because apply() calls showLink(), which reads l10n().
    bindLocalization(*this, localization);
    apply(std::move(config));
}

bool SettingsToggleRow::isExpandable() const
{
    // A row is expandable only with the flag set and a non-empty detail text.
    return m_config.expandable && m_config.detailText.has_value() &&
           !m_config.detailText->isEmpty();
}

QWidget* SettingsToggleRow::link() const
{
    return m_link;
}

void SettingsToggleRow::apply(Config config)
{
    m_config = std::move(config);
    m_badge->apply({m_config.icon, std::nullopt, std::nullopt, kBadgeBox, kBadgeIcon});
    m_title->setText(m_config.title);
    m_subtitle->setText(m_config.subtitle);
    m_subtitle->setVisible(!m_config.subtitle.isEmpty());

    // This comparison must run before replaceView changes m_trailing. Only a newly supplied view
    // is appended to the top layout, after the switch.
    const bool replaced = m_trailing != m_config.trailing;
    settings_kit::replaceView(m_trailing, m_config.trailing, m_top);
    if (replaced && m_trailing)
        m_topLayout->addWidget(m_trailing, 0, Qt::AlignTop);
    // The switch is hidden whenever a trailing view stands in for it, but it still receives the
    // value and callback.
    m_switch->setVisible(!m_trailing);
    m_switch->apply({m_config.value, m_config.onChanged});

    const bool expandable = isExpandable();
    // The details' state belongs to the expandable form and goes with it.
    if (!expandable)
        m_detailsShown = false;
    // An expandable row drops its bottom margin so the link sits right under the title block.
    m_topLayout->setContentsMargins(14, 10, 14, expandable ? 0 : 10);
    m_linkBox->setVisible(expandable);
    if (expandable)
        m_banner->apply({*m_config.detailText, UiIcon::infoOutline(), std::nullopt, false});
    // The details snap to their state without animation when a config is applied.
    m_details->setShown(expandable && m_detailsShown, false);
    showLink();
}

void SettingsToggleRow::retranslate(const AppLocalizations&)
{
    showLink();
}

void SettingsToggleRow::showLink()
{
    m_linkText->setText(m_detailsShown ? l10n().hideDetails() : l10n().learnMore());
    m_linkChevron->set(m_detailsShown ? UiIcon::chevronUp() : UiIcon::chevronDown(), 16,
                       colourAt(T::yellowAccent, 85));
    // The link text changes width between its two labels, so the layout must re-measure it.
    m_link->updateGeometry();
}

void SettingsToggleRow::flipDetails()
{
    // Flips the state, relabels the link, then animates the details.
    m_detailsShown = !m_detailsShown;
    showLink();
    m_details->setShown(m_detailsShown, true);
}

SettingsCardHeader::SettingsCardHeader(Config config, QWidget* parent)
    : QWidget(parent), m_layout(new QHBoxLayout(this)), m_badge(new SettingsIconBadge({}, this)),
      m_title(new KitText(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setStyle(T::cardHeaderTitle());
    m_title->setSizePolicy(fillWidth());
    apply(std::move(config));
}

void SettingsCardHeader::apply(Config config)
{
    m_config = std::move(config);
    // The card header uses a smaller badge, 32 px with a 16 px icon.
    m_badge->apply({m_config.icon, m_config.iconColor, std::nullopt, 32, 16});
    m_title->setText(m_config.title);
    // The layout is rebuilt on each apply; the trailing view comes after an 8 px gap.
    settings_kit::replaceView(m_trailing, m_config.trailing, this);
    clear(m_layout);
    m_layout->addWidget(m_badge, 0, Qt::AlignVCenter);
    m_layout->addSpacing(10);
    m_layout->addWidget(m_title, 1, Qt::AlignVCenter);
    if (m_trailing) {
        m_layout->addSpacing(8);
        m_layout->addWidget(m_trailing, 0, Qt::AlignVCenter);
    }
}

SettingsStatRow::SettingsStatRow(Config config, LocalizationHost& localization, QWidget* parent)
    : QWidget(parent), m_label(new KitText), m_value(new KitText),
      m_copy(new InkSurface(nullptr, 4))
{
    setObjectName(QStringLiteral("settingsStatRow"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(0);
    // Two fifths for the label, three for the value and its copy icon.
    QSizePolicy share(QSizePolicy::Ignored, QSizePolicy::Preferred);
    share.setHeightForWidth(true);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setStyle(TextStyle(T::textSecondary(this), 14));
    m_label->setSizePolicy(share);
    share.setHorizontalStretch(2);
    m_label->setSizePolicy(share);
    auto* valueSide = new QWidget;
    share.setHorizontalStretch(3);
    valueSide->setSizePolicy(share);
    layout->addWidget(m_label, 2, Qt::AlignTop);
    layout->addWidget(valueSide, 3, Qt::AlignTop);

    auto* valueLayout = new QHBoxLayout(valueSide);
    valueLayout->setContentsMargins(0, 0, 0, 0);
    valueLayout->setSpacing(4);
    m_value->setObjectName(QStringLiteral("value"));
    m_value->setAlign(KitText::Align::end);
    m_value->setSizePolicy(fillWidth());
    valueLayout->addWidget(m_value, 1, Qt::AlignTop);
    m_copy->setObjectName(QStringLiteral("copyButton"));
    // 22 px minus 4 px margins on each side leaves exactly the 14 px icon.
    m_copy->setFixedSize(22, 22);
    auto* copyLayout = new QHBoxLayout(m_copy);
    copyLayout->setContentsMargins(4, 4, 4, 4);
    copyLayout->addWidget(new KitIcon(UiIcon::copy(), 14, T::textTertiary(this)));
    m_copy->setOnTap([this] { copy(); });
    valueLayout->addWidget(m_copy, 0, Qt::AlignTop);

    // Binding gives copy() its l10n() for the notice text.
    bindLocalization(*this, localization);
    apply(std::move(config));
}

bool SettingsStatRow::showsCopyIcon() const
{
    return !m_copy->isHidden();
}

QWidget* SettingsStatRow::copyButton() const
{
    return m_copy;
}

void SettingsStatRow::apply(Config config)
{
    m_config = std::move(config);
    m_label->setText(m_config.label);
    // Monospace values use the monospace family and may wrap to 6 lines; other values stop at 4.
    m_value->setStyle(TextStyle(m_config.valueColor.value_or(T::primaryText), 14, 600),
                      m_config.monospace ? monospaceFamily : QString());
    m_value->setMaxLines(m_config.monospace ? 6 : 4);
    m_value->setText(m_config.value);
    // The copy icon shows only with a non-empty copy text.
    m_copy->setVisible(m_config.copyText.has_value() && !m_config.copyText->isEmpty());
}

void SettingsStatRow::copy()
{
    if (!m_config.copyText || m_config.copyText->isEmpty())
        return;
    QGuiApplication::clipboard()->setText(*m_config.copyText);
    // The clipboard is set even when no snack host is current; only the notice depends on one.
    if (SnackHost* host = SnackHost::current()) {
        host->showSnackBar({l10n().copiedLabel(m_config.label),
                            std::chrono::milliseconds(T::copyNoticeMs),
                            {},
                            {}});
    }
}

} // namespace velmo

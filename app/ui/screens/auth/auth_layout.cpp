/*
 * Builds the shared widgets of the account screens: a width-capped scrolling column, the
 * blue-over-yellow split page of the sign-in screen, and smaller pieces (back buttons, brand
 * marks, intro text, a field panel, an "or" divider, a back link) that paint themselves with
 * QPainter. Several pieces take a Config in their constructor and re-run apply() to update it; the
 * constructor builds children and layouts first, so apply only restyles or swaps content. The
 * split scaffold places its blue panel and body by hand in placeParts. It re-runs placeParts on
 * resize and whenever the body's scroll content requests a new layout, and it switches the brand
 * mark to compact when the panel gets too short.
 */
#include "ui/screens/auth/auth_layout.h"

#include "ui/premium/premium_layout.h"

#include "ui/screens/auth/auth_back_navigation.h"
#include "ui/screens/auth/auth_icons.h"
#include "ui/screens/auth/velmo_story_colors.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/theme/premium_ui_tokens.h"
#include "ui/theme/shadow_blur.h"
#include "ui/widgets/clear_scroll_area.h"
#include "ui/widgets/velmo_logo.h"

#include "core/providers/localization_host.h"
#include "l10n/app_localizations.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velmo {

using settings_kit::KitText;
using C = VelmoStoryColors;
using T = PremiumUiTokens;

namespace {

// Side padding of a column body; the top and bottom get half of it, 12.
constexpr int kBodyPadding = 24;

// Creates a vertical layout with no margins and installs it on owner, because owner is passed to
// the QVBoxLayout constructor.
QVBoxLayout* bareColumn(QWidget* owner, int spacing = 0)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Both hintFor and paintEvent build this style, so the height that is measured and the text that
// is drawn use the same font.
TextStyle wordmarkStyle()
{
    TextStyle style(Qt::white, 28, 800);
    style.shadows.push_back(TextShadow{blackAt(35), QPointF(0, 2), 8});
    return style;
}

// The wordmark's box starts this far above the image's bottom edge, so it overlaps the image by
// 10. hintFor subtracts the same amount, so the widget's height matches what paintEvent draws.
constexpr double kWordmarkLift = 10;

} // namespace

namespace auth_kit {

// A row of stretch, column, stretch centres the column, which grows only up to maxWidth (420).
// With centred, a stretch above and one below put the content in the vertical middle; without it,
// only the stretch below applies, so the content sits at the top.
ColumnBody::ColumnBody(Config config, bool centred, QWidget* parent)
    : QWidget(parent), m_column(new QWidget)
{
    auto* content = new QWidget;
    auto* rows = new QVBoxLayout(content);
    // Less above and below than at the sides: the page's height is what a form runs short of.
    rows->setContentsMargins(kBodyPadding, kBodyPadding / 2, kBodyPadding, kBodyPadding / 2);
    auto* centre = new QHBoxLayout;
    m_column->setMaximumWidth(maxWidth);
    m_column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centre->addStretch();
    centre->addWidget(m_column, 1);
    centre->addStretch();
    if (centred)
        rows->addStretch();
    rows->addLayout(centre);
    rows->addStretch();
    // The page's own colour shows through.
    m_scroll = clearScrollArea(content, this);
    // The scroll area fills this widget. The column gets its own bare layout, which apply refills.
    bareColumn(this)->addWidget(m_scroll);
    m_columnLayout = bareColumn(m_column);
    // apply runs last because it adds views to m_columnLayout, which must already exist.
    apply(std::move(config));
}

void ColumnBody::apply(Config config)
{
    m_config = std::move(config);
    std::vector<QWidget*> next = m_config.children;
    // The footer is appended after the children, so it always ends up last in the column.
    next.push_back(m_config.footer);
    settings_kit::replaceViews(m_views, next, m_column);
    m_columnLayout->setSpacing(m_config.spacing);
    // Each surviving view is added back in the order of the new config, so the layout order
    // follows it.
    for (const QPointer<QWidget>& view : m_views)
        m_columnLayout->addWidget(view);
}

} // namespace auth_kit

// The button is fixed to a diameter (44) square. WA_Hover makes entering and leaving repaint, so
// the hover fill in paintEvent tracks the pointer.
AuthStoryBackButton::AuthStoryBackButton(Config config, QWidget* parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("authStoryBackButton"));
    setFixedSize(diameter, diameter);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    QObject::connect(this, &QAbstractButton::clicked, this, [this] {
        // m_config is read at click time, so a later apply changes the action without
        // reconnecting. The local copy keeps the function alive even if the call itself replaces
        // m_config.
        if (const auto onTap = m_config.onTap)
            onTap();
    });
    apply(std::move(config));
}

void AuthStoryBackButton::apply(Config config)
{
    m_config = std::move(config);
    // An empty onTap disables the button, so clicks never reach the lambda.
    setEnabled(static_cast<bool>(m_config.onTap));
}

void AuthStoryBackButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The circle is shrunk by 1 on each side so that the 1.5-wide outline, which is centred on the
    // ellipse edge, is not cut at the widget border.
    const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
    // The fill is transparent at rest, whiteAt(12) while hovered and whiteAt(22) while pressed;
    // pressed takes priority over hover.
    painter.setBrush(underMouse() || isDown() ? whiteAt(isDown() ? 22 : 12)
                                              : QColor(Qt::transparent));
    painter.setPen(QPen(Qt::white, 1.5));
    painter.drawEllipse(circle);
    // The last argument mirrors the chevron in right-to-left layouts so it still points back.
    auth_icons::chevronLeft().paint(painter, QRectF(rect()), 24, Qt::white,
                                    layoutDirection() == Qt::RightToLeft);
}

AuthStoryBrandMark::AuthStoryBrandMark(Config config, QWidget* parent)
    : QWidget(parent), m_config(config)
{
    setObjectName(QStringLiteral("authStoryBrandMark"));
    // Mouse events pass through to whatever lies underneath. The fixed size policy makes layouts
    // give the mark exactly its sizeHint.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void AuthStoryBrandMark::setCompact(bool compact)
{
    // An unchanged value returns early. placeParts calls this on every pass, so geometry is
    // invalidated only on a real switch.
    if (compact == m_config.compact)
        return;
    m_config.compact = compact;
    // updateGeometry makes the panel's layout fetch the new sizeHint.
    updateGeometry();
    update();
}

QSize AuthStoryBrandMark::sizeHint() const
{
    return hintFor(m_config.compact);
}

// This is static so the scaffold can get the full mark's height without an instance. Compact is a
// 52 square. Full is at least 112 wide, widened to the product name plus 16, and 112 plus the font
// height minus 10 tall. For example, a font height of 38 gives a height of 140.
QSize AuthStoryBrandMark::hintFor(bool compact)
{
    // These sides must stay equal to the values imageSize() returns, or the hint and the drawing
    // disagree.
    const double side = compact ? 52 : 112;
    if (compact)
        return {static_cast<int>(side), static_cast<int>(side)};
    const QFontMetricsF metrics(wordmarkStyle().font());
    const double width = std::max(side, metrics.horizontalAdvance(VelmoLogo::productName()) + 16);
    return {static_cast<int>(std::ceil(width)),
            static_cast<int>(std::ceil(side + metrics.height() - kWordmarkLift))};
}

void AuthStoryBrandMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = imageSize();
    // The image is centred horizontally at the top; the widget can be wider than side when the
    // name is wider.
    const QRectF image((width() - side) / 2, 0, side, side);
    QPainterPath rounded;
    rounded.addRoundedRect(image, cornerRadius(), cornerRadius());
    painter.save();
    // Clipping to the rounded square gives the icon corners of cornerRadius (12 compact, 26 full).
    // save and restore drop the clip before the name is drawn.
    painter.setClipPath(rounded);
    VelmoIcon::paint(painter, image);
    painter.restore();
    if (m_config.compact)
        return;
    const QFontMetricsF metrics(wordmarkStyle().font());
    // The name box spans the full width and starts kWordmarkLift above the image's bottom, the
    // same offset that hintFor subtracts.
    const QRectF name(0, side - kWordmarkLift, width(), metrics.height());
    ShadowText::draw(painter, name, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                     VelmoLogo::productName(), wordmarkStyle());
}

namespace {

// The blue panel of the split page, clipped to its valley outline over the yellow.
class ValleyPanel : public QWidget {
public:
    // The clipper gets the scaffold's valleyDepth, the same 36 whose half placeParts reserves
    // under the mark.
    explicit ValleyPanel(QWidget* parent)
        : QWidget(parent), m_clipper(AuthStorySplitScaffold::valleyDepth)
    {
        setObjectName(QStringLiteral("authStoryBluePanel"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Only the clipped path is filled, so outside it the scaffold's yellow shows through.
        painter.fillPath(m_clipper.clip(QSizeF(size())), C::blue);
    }

private:
    VelmoStoryValleyClipper m_clipper;
};

} // namespace

// The mark is a child of the blue panel, and the back button, if given, goes into the panel's top
// row, so both move with the panel.
AuthStorySplitScaffold::AuthStorySplitScaffold(Config config, QWidget* parent)
    : QWidget(parent), m_config(config), m_bluePanel(new ValleyPanel(this)),
      m_mark(new AuthStoryBrandMark({.compact = false}, m_bluePanel))
{
    setObjectName(QStringLiteral("authStorySplitScaffold"));
    auto* panel = new QVBoxLayout(m_bluePanel);
    settings_kit::setDirectionalMargins(panel, 16, 16, 16, 16);
    auto* top = new QHBoxLayout;
    if (m_config.backButton)
        top->addWidget(m_config.backButton);
    top->addStretch();
    panel->addLayout(top);
    // Equal stretches above and below keep the mark midway between the top row and the crest
    // spacing.
    panel->addStretch();
    panel->addWidget(m_mark, 0, Qt::AlignHCenter);
    panel->addStretch();
    // Room for the crest under the mark.
    panel->addSpacing(static_cast<int>(valleyDepth) / 2);

    // The body is reparented onto the scaffold but put in no layout; placeParts sets its geometry.
    if (m_config.body) {
        m_config.body->setParent(this);
        // The body's content changes its height (an error, the resend button): the split
        // follows.
        if (QWidget* content = m_config.body->scrollArea()->widget())
            content->installEventFilter(this);
    }
}

// Blue takes its flex share of the height: with h 800 and 3:5 the share is 300. With a body, blue
// shrinks so the body's content fits below it. Content needing 600 of 800 gives blue 200.
void AuthStorySplitScaffold::placeParts()
{
    const int w = width();
    const int h = height();
    // max(1, …) keeps the divisor positive when the flexes sum to zero or less.
    const int flex = std::max(1, m_config.blueFlex + m_config.yellowFlex);
    const int share = h * m_config.blueFlex / flex;
    int blue = share;
    if (m_config.body) {
        const QWidget* content = m_config.body->scrollArea()->widget();
        // heightForWidth at the full width is used when the content supports it, so wrapped text
        // is measured at the width it will have.
        const int needed = content->hasHeightForWidth() ? content->heightForWidth(w)
                                                        : content->sizeHint().height();
        // The lower bound is min(minimumPanelHeight, share), so it never exceeds the upper bound
        // as std::clamp requires. With a share of 112, blue stays 112 whatever the body needs.
        blue = std::clamp(h - needed, std::min(minimumPanelHeight, share), share);
    }
    // The full mark needs its own height and the back button's above it.
    const int fullPanel = 16 + AuthStoryBackButton::diameter +
                          AuthStoryBrandMark::hintFor(false).height() + 16 +
                          static_cast<int>(valleyDepth) / 2;
    // fullPanel adds the panel's 16 margins top and bottom, the 44 back button, the full mark's
    // hint and half the valley depth, which mirrors the constructor's layout. Any shorter panel
    // gets the compact mark.
    m_mark->setCompact(blue < fullPanel);
    m_bluePanel->setGeometry(0, 0, w, blue);
    if (m_config.body)
        m_config.body->setGeometry(0, blue, w, h - blue);
}

void AuthStorySplitScaffold::resizeEvent(QResizeEvent*)
{
    placeParts();
}

bool AuthStorySplitScaffold::eventFilter(QObject*, QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest)
        QTimer::singleShot(0, this, [this] { placeParts(); });
    return false;
}

void AuthStorySplitScaffold::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Yellow fills the whole scaffold; the blue panel paints over the top of it.
    painter.fillRect(rect(), C::yellow);
}

AuthScreenFormIntro::AuthScreenFormIntro(Config config, QWidget* parent)
    : QWidget(parent), m_title(new KitText(this)), m_subtitle(new KitText(this))
{
    m_title->setObjectName(QStringLiteral("authIntroTitle"));
    m_subtitle->setObjectName(QStringLiteral("authIntroSubtitle"));
    m_title->setAlign(KitText::Align::centre);
    m_subtitle->setAlign(KitText::Align::centre);
    auto* column = bareColumn(this, 6);
    column->addWidget(m_title);
    column->addWidget(m_subtitle);
    apply(std::move(config));
}

void AuthScreenFormIntro::apply(Config config)
{
    m_config = std::move(config);
    m_title->setText(m_config.title);
    m_subtitle->setText(m_config.subtitle);
    // On yellow, fixed ink colours are used. Elsewhere the theme's status headline is used at size
    // 21.
    if (m_config.onYellow) {
        m_title->setStyle(TextStyle(C::ink, 24, 800));
        m_subtitle->setStyle(TextStyle(C::ink80, 14));
    } else {
        // The style is set, read back and set again so that only the weight changes and the rest
        // of the headline style is kept.
        m_title->setStyle(T::statusHeadline(this).withSize(21));
        TextStyle title = m_title->style();
        title.weight = 600;
        m_title->setStyle(title);
        m_subtitle->setStyle(TextStyle(T::textSecondary(this), 13));
    }
}

AuthScreenBrandMark::AuthScreenBrandMark(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("authScreenBrandMark"));
    // The Maximum horizontal policy keeps the mark no wider than the chip's hint.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(PremiumLayout::brandChip());
}

AuthScreenHeader::AuthScreenHeader(Config config, QWidget* parent)
    : QWidget(parent), m_intro(new AuthScreenFormIntro({}, this))
{
    auto* column = bareColumn(this, 16);
    column->addWidget(new AuthScreenBrandMark(this), 0, Qt::AlignHCenter);
    column->addWidget(m_intro);
    apply(std::move(config));
}

void AuthScreenHeader::apply(Config config)
{
    // onYellow is always false here, so the header's intro always takes the settings style.
    m_intro->apply({std::move(config.title), std::move(config.subtitle), false});
}

AuthFormFieldsPanel::AuthFormFieldsPanel(Config config, QWidget* parent)
    : QWidget(parent), m_config(std::move(config))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(m_config.spacing);
    // The fields are added once; the panel has no apply, so its field list is fixed after
    // construction.
    for (QWidget* field : m_config.fields)
        column->addWidget(field);
}

void AuthFormFieldsPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-wide border on pixel centres, so it is not cut at the widget
    // edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_config.onYellow)
        BoxDecoration(C::yellowPanelFill(), BorderSide{C::yellowPanelBorder(), 1}, radius)
            .paint(painter, box);
    else
        BoxDecoration(whiteAt(12), BorderSide{whiteAt(22), 1}, radius).paint(painter, box);
}

AuthOrDivider::AuthOrDivider(Config config, LocalizationHost& localization, QWidget* parent)
    : QWidget(parent), m_config(config), m_text(new KitText(this))
{
    setObjectName(QStringLiteral("authOrDivider"));
    m_text->setObjectName(QStringLiteral("authOrDividerText"));
    m_text->setMaxLines(1);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addStretch(1);
    row->addWidget(m_text);
    row->addStretch(1);
    // The style is chosen once from onYellow; the divider has no apply to change it later.
    TextStyle style(m_config.onYellow ? C::ink80 : T::textTertiary(this), 10.5, 600, 1.6);
    m_text->setStyle(style);
    bindLocalization(*this, localization);
}

QString AuthOrDivider::text() const
{
    return m_text->text();
}

QColor AuthOrDivider::lineColour() const
{
    return m_config.onYellow ? colourAt(C::ink, 22) : colourAt(T::borderSubtleFor(this), 60);
}

void AuthOrDivider::retranslate(const AppLocalizations& l10n)
{
    // The localized label is shown upper-cased.
    m_text->setText(l10n.welcomeOrLabel().toUpper());
}

void AuthOrDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(QPen(lineColour(), 1));
    const QRect label = m_text->geometry();
    const double y = height() / 2.0;
    const double gap = 12;
    painter.drawLine(QPointF(0, y), QPointF(std::max(0.0, label.left() - gap), y));
    painter.drawLine(QPointF(std::min<double>(width(), label.right() + gap), y),
                     QPointF(width(), y));
}

AuthBackFooter::AuthBackFooter(Config config, QWidget* parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("authBackFooter"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // A click hands this button to authScreenGoBack, which does the navigation.
    QObject::connect(this, &QAbstractButton::clicked, this, [this] { authScreenGoBack(this); });
    apply(std::move(config));
}

void AuthBackFooter::apply(Config config)
{
    m_config = std::move(config);
    // The label serves as both the button text and its accessible name. updateGeometry is needed
    // because sizeHint depends on the text.
    setText(m_config.label);
    setAccessibleName(m_config.label);
    updateGeometry();
    update();
}

QColor AuthBackFooter::colour() const
{
    return m_config.onYellow ? C::ink80 : T::textSecondary(this);
}

QSize AuthBackFooter::sizeHint() const
{
    const QFontMetricsF metrics(TextStyle(colour(), 14, 600).font());
    // The width is the text advance at 14/600 rounded up, plus the 18 icon, the 8 gap and 24 of
    // padding; the height is 44. An advance of 80.3 gives 81 + 50 = 131.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + 18 + 8 + 24, 44};
}

void AuthBackFooter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QFont font = TextStyle(colour(), 14, 600).font();
    const QFontMetricsF metrics(font);
    const double textWidth = metrics.horizontalAdvance(text());
    const int icon = 18;
    // start centres the icon, the gap and the text as one group. In right-to-left layouts the icon
    // moves to the group's right end. For example, width 200 and text 80 give start 47:
    // left-to-right puts the icon at 47 and the text at 73, and right-to-left puts the icon at 135
    // and the text at 47.
    const double start = (width() - (icon + 8 + textWidth)) / 2;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double iconX = rtl ? width() - start - icon : start;
    const double textX = rtl ? start : start + icon + 8;
    // The rounded pill is drawn only while hovered or pressed, with the stronger colourAt while
    // pressed.
    if (underMouse() || isDown()) {
        QPainterPath pill;
        pill.addRoundedRect(QRectF(rect()), 12, 12);
        painter.fillPath(pill, colourAt(colour(), isDown() ? 12 : 6));
    }
    UiIcon::backArrow().paint(painter, QRectF(iconX, (height() - icon) / 2.0, icon, icon), icon,
                              colour(), rtl);
    painter.setFont(font);
    painter.setPen(colour());
    painter.drawText(QRectF(textX, 0, textWidth + 1, height()),
                     Qt::AlignCenter | Qt::TextSingleLine, text());
}

// The footer is returned without a parent, so the caller's layout or parent must take ownership.
AuthBackFooter* authScreenBackFooter(const QString& label, bool onYellow)
{
    return new AuthBackFooter({label, onYellow});
}

} // namespace velmo

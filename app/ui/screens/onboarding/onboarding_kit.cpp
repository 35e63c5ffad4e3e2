/*
 * Supplies the painted building blocks of the onboarding screens: progress pills, buttons, a
 * privacy tile, a footer, language tiles, picture stages, a swipeable pager and fading text. Most
 * of them draw with QPainter from the constants below and mirror their layout for right-to-left
 * languages. The animated ones drive a QVariantAnimation through UiMotion::animate and keep a
 * value from 0 to 1 that the paint code uses to blend an old state into a new one. The tiles and
 * the switch do not set their own value: a click is reported to the owner, and the shown value
 * comes only from apply.
 */
#include "ui/screens/onboarding/onboarding_kit.h"

#include "ui/screens/auth/velmo_story_colors.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/theme/premium_ui_tokens.h"
#include "ui/ui_motion.h"

#include "core/utils/language_flag.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace velmo::onboarding_kit {

using C = VelmoStoryColors;
using settings_kit::KitText;
using namespace std::chrono_literals;

namespace {

// An idle pill is as wide as it is tall, so it draws as a dot; only the active pill is widened to
// kWidePill.
constexpr int kPillHeight = 7;
constexpr int kPillGap = 8;
constexpr int kWidePill = 22;
// Passed through UiMotion::durationMs before use.
constexpr auto kPillChange = 220ms;
constexpr auto kTileChange = 200ms;
constexpr auto kTextFade = 220ms;
// A drag this far, in pages, turns the page even when let go short of the middle.
constexpr double kDragTurn = 0.2;
// Passed to the blue panel's clipper.
constexpr double kValleyDepth = 36;
// The width a text is measured at before it is laid out: the window's column.
constexpr int kHintWidth = 364;
constexpr double kLargestMascot = 240;

// sizeHint and paintEvent both use this font, so the measured width matches the drawn text.
QFont buttonFont(bool underlined)
{
    QFont font = TextStyle(C::ink, underlined ? 14 : 15, 600).font();
    font.setUnderline(underlined);
    return font;
}

// Blends each RGBA channel linearly: t = 0 gives `from`, t = 1 gives `to`, and t = 0.5 between
// opaque black and white gives an opaque grey at 0.5.
QColor blend(const QColor& from, const QColor& to, double t)
{
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t,
                            from.greenF() + (to.greenF() - from.greenF()) * t,
                            from.blueF() + (to.blueF() - from.blueF()) * t,
                            from.alphaF() + (to.alphaF() - from.alphaF()) * t);
}

// The largest rectangle of the picture's proportions inside `room`.
QSizeF containedSize(const QSizeF& picture, const QSizeF& room)
{
    // An empty size from here makes pictureRect empty, and paintEvent then draws nothing.
    if (picture.isEmpty() || room.isEmpty())
        return {};
    return picture.scaled(room, Qt::KeepAspectRatio);
}

} // namespace

// m_from starts equal to m_config, so the first paint has nothing to blend.
PillDotProgress::PillDotProgress(Config config, QWidget* parent)
    : QWidget(parent), m_from(config), m_config(config)
{
    setObjectName(QStringLiteral("pillDotProgress"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_change.setEasingCurve(UiMotion::easeOut());
    QObject::connect(&m_change, &QVariantAnimation::valueChanged, this,
                     [this](const QVariant& value) {
                         // Each animation step becomes the blend factor for the next paint.
                         m_progress = value.toDouble();
                         update();
                     });
}

void PillDotProgress::apply(Config config)
{
    // An unchanged config returns early, so a running animation is not restarted.
    if (config.count == m_config.count && config.current == m_config.current &&
        config.activeColor == m_config.activeColor)
        return;
    m_from = m_config;
    m_config = config;
    // With a different count the pill indexes no longer match, so the old state is dropped and the
    // new one is drawn without blending.
    if (m_from.count != m_config.count)
        m_from = m_config;
    UiMotion::animate(m_change, 0, 1, UiMotion::durationMs(kPillChange), [this](qreal value) {
        m_progress = value;
        update();
    });
    // Progress restarts at 0, so the next paint still shows the old look and the change plays from
    // there.
    if (m_change.state() == QAbstractAnimation::Running)
        m_progress = 0;
    updateGeometry();
}

QSize PillDotProgress::sizeHint() const
{
    // A negative count is treated as zero pills.
    const int count = std::max(m_config.count, 0);
    // Example: 4 pills give 3 * (7 + 8) + 22 = 67 pixels.
    const int width = count == 0 ? 0 : (count - 1) * (kPillHeight + kPillGap) + kWidePill;
    return {width, kPillHeight};
}

void PillDotProgress::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QColor idle = colourAt(C::ink, 22);
    const auto look = [&](const Config& config, int index) {
        const bool active = index == config.current;
        return std::pair{active ? double(kWidePill) : double(kPillHeight),
                         active ? config.activeColor : idle};
    };
    // Starts at half the spare width, so the row is centred.
    double x = (width() - sizeHint().width()) / 2.0;
    for (int slot = 0; slot < m_config.count; ++slot) {
        // In right-to-left layouts slot 0 draws the last index, so the row reads from the right.
        const int index = rtl ? m_config.count - 1 - slot : slot;
        const auto [fromWidth, fromColour] = look(m_from, index);
        const auto [toWidth, toColour] = look(m_config, index);
        // The pill losing focus shrinks from 22 to 7 while the new one grows from 7 to 22, so the
        // row width stays the same throughout the change.
        const double pillWidth = fromWidth + (toWidth - fromWidth) * m_progress;
        painter.setBrush(blend(fromColour, toColour, m_progress));
        painter.drawRoundedRect(QRectF(x, 0, pillWidth, kPillHeight), kPillHeight / 2.0,
                                kPillHeight / 2.0);
        x += pillWidth + kPillGap;
    }
}

TextLinkButton::TextLinkButton(bool underlined, QWidget* parent)
    : QAbstractButton(parent), m_underlined(underlined)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QSize TextLinkButton::sizeHint() const
{
    const QFontMetricsF metrics(buttonFont(m_underlined));
    // The text advance is rounded up and 16 pixels of padding added; the height is fixed at 36.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + 16, 36};
}

void TextLinkButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(buttonFont(m_underlined));
    // Disabled text is ink at 38, and pressed text uses ink80.
    painter.setPen(isEnabled() ? (isDown() ? C::ink80 : C::ink) : colourAt(C::ink, 38));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

PrivacySwitch::PrivacySwitch(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PrivacySwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The track is 46 by 24 with its corners rounded by half its height, so its ends are
    // semicircles.
    const QRectF track(0, 2, 46, 24);
    painter.setBrush(isChecked() ? colourAt(PremiumUiTokens::amber, 85) : colourAt(C::ink, 12));
    painter.drawRoundedRect(track, 12, 12);
    // The thumb sits at the end of the reading direction when on.
    const bool atEnd = isChecked() != (layoutDirection() == Qt::RightToLeft);
    // The thumb grows from 16 to 20 when on. Its centre sits 12 from the track's edge, the track's
    // end radius.
    const double diameter = isChecked() ? 20 : 16;
    const double centreX = atEnd ? track.right() - 12 : track.left() + 12;
    painter.setBrush(isChecked() ? C::ink : colourAt(C::ink, 55));
    painter.drawEllipse(QPointF(centreX, track.center().y()), diameter / 2, diameter / 2);
}

PrivacyChoiceTile::PrivacyChoiceTile(QWidget* parent)
    : QWidget(parent), m_title(new KitText(this)), m_subtitle(new KitText(this)),
      m_switch(new PrivacySwitch(this))
{
    m_title->setStyle(TextStyle(C::ink, 15, 700));
    m_subtitle->setStyle(TextStyle(C::ink80, 12));
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    row->addLayout(texts, 1);
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    // The owner decides the value: a click only reports the wish.
    QObject::connect(m_switch, &QAbstractButton::clicked, this, [this] {
        // A checkable button toggles itself on click; this undoes that. Example: value false,
        // click → the switch snaps back to off and onChanged(true) is called.
        m_switch->setChecked(m_config.value);
        if (m_config.enabled && m_config.onChanged)
            m_config.onChanged(!m_config.value);
    });
}

void PrivacyChoiceTile::apply(Config config)
{
    // Stored before the widgets are updated, because the click handler reads m_config.value and
    // m_config.enabled.
    m_config = std::move(config);
    m_title->setText(m_config.title);
    m_subtitle->setText(m_config.subtitle);
    m_switch->setChecked(m_config.value);
    m_switch->setEnabled(m_config.enabled);
    m_switch->setAccessibleName(m_config.title);
}

void PrivacyChoiceTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    // The half-pixel inset puts the 1-pixel border on pixel centres, so it draws sharp.
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    painter.fillPath(box, whiteAt(45));
    painter.setPen(QPen(colourAt(C::ink, 14), 1));
    painter.drawPath(box);
}

BackCircleButton::BackCircleButton(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFixedSize(diameter, diameter);
}

void BackCircleButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = isDown() ? C::ink80 : C::ink;
    if (isDown())
        painter.setBrush(colourAt(C::ink, 8));
    painter.setPen(QPen(ink, 1.5));
    painter.drawEllipse(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
    // A chevron of a 28 box, pointing to where reading came from.
    const double half = 28 / 2.0;
    const QPointF centre = QRectF(rect()).center();
    // In right-to-left layouts the x offsets flip, so the chevron points right.
    const double direction = layoutDirection() == Qt::RightToLeft ? -1 : 1;
    const double reach = half * 0.32;
    QPainterPath chevron;
    chevron.moveTo(centre.x() + direction * reach * 0.6, centre.y() - half * 0.5);
    chevron.lineTo(centre.x() - direction * reach * 0.9, centre.y());
    chevron.lineTo(centre.x() + direction * reach * 0.6, centre.y() + half * 0.5);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(ink, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(chevron);
}

FooterPrimaryButton::FooterPrimaryButton(QWidget* parent) : PillButton(parent)
{
    // The button has its fill, colours and size from construction on, before any label is given.
    apply({}, {});
}

void FooterPrimaryButton::apply(const QString& label, std::function<void()> onPressed)
{
    Look look;
    look.fill = C::ink;
    look.foreground = Qt::white;
    look.labelSize = 17;
    look.labelWeight = 700;
    look.height = 56;
    setUp(label, std::move(onPressed), look, false);
}

FooterNav::FooterNav(const QString& name, QWidget* parent)
    : QWidget(parent), m_back(new BackCircleButton(this)), m_primary(new FooterPrimaryButton(this))
{
    m_back->setObjectName(name + QStringLiteral("BackButton"));
    m_primary->setObjectName(name + QStringLiteral("PrimaryButton"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(m_back);
    row->addWidget(m_primary, 1);
    // The callback is read from m_config at click time, so a later apply takes effect without
    // reconnecting.
    QObject::connect(m_back, &QAbstractButton::clicked, this, [this] {
        if (m_config.onBack)
            m_config.onBack();
    });
}

void FooterNav::apply(Config config)
{
    m_config = std::move(config);
    m_back->setVisible(m_config.showBack);
    m_back->setAccessibleName(QString());
    // As with back, the lambda reads onNext at press time.
    m_primary->apply(m_config.label, [this] {
        if (m_config.onNext)
            m_config.onNext();
    });
}

// m_flag's initializer reads m_code, so m_code must be declared before m_flag in the class.
LanguageTile::LanguageTile(QString code, QString name, QWidget* parent)
    : QAbstractButton(parent), m_code(std::move(code)),
      m_flag(std::make_shared<QSvgRenderer>(QStringLiteral(":/") + LanguageFlag::assetPath(m_code)))
{
    setText(name);
    setAccessibleName(name);
    setObjectName(QStringLiteral("languageTile_") + m_code);
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Height for width lets layouts keep the tile at its aspect ratio.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_change.setEasingCurve(UiMotion::easeOut());
    QObject::connect(&m_change, &QVariantAnimation::valueChanged, this,
                     [this](const QVariant& value) {
                         m_emphasis = value.toDouble();
                         update();
                     });
}

void LanguageTile::setSelected(bool selected)
{
    // Returns early when nothing changed, so a running animation is not restarted.
    if (selected == m_selected)
        return;
    m_selected = selected;
    // Animates from the current emphasis, so a change reversed midway continues from where it was.
    UiMotion::animate(m_change, m_emphasis, selected ? 1 : 0, UiMotion::durationMs(kTileChange),
                      [this](qreal value) {
                          m_emphasis = value;
                          update();
                      });
}

int LanguageTile::heightForWidth(int width) const
{
    // The height is the width divided by aspectRatio, rounded to the nearest pixel.
    return static_cast<int>(std::round(width / aspectRatio));
}

QSize LanguageTile::sizeHint() const
{
    return {160, heightForWidth(160)};
}

QSize LanguageTile::minimumSizeHint() const
{
    return {100, heightForWidth(100)};
}

void LanguageTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double t = m_emphasis;
    // Emphasis grows the border from 1 to 1.5, and the inset of half the border keeps the stroke
    // inside the widget.
    const double border = 1 + 0.5 * t;
    QPainterPath box;
    const double inset = border / 2;
    box.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 16, 16);
    // The fill goes from white at 35 to white at 55 as the tile is selected.
    painter.fillPath(box, whiteAt(35 + 20 * t));
    painter.setPen(QPen(blend(colourAt(C::ink, 12), C::ink, t), border));
    painter.drawPath(box);

    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double padding = 14;
    const QSizeF flagSize(28, 20);
    // The flag sits at the leading edge, vertically centred.
    const double flagX = rtl ? width() - padding - flagSize.width() : padding;
    const QRectF flagBox(QPointF(flagX, (height() - flagSize.height()) / 2), flagSize);
    if (m_flag->isValid()) {
        QPainterPath clip;
        clip.addRoundedRect(flagBox, 3, 3);
        painter.save();
        painter.setClipPath(clip);
        // The flag is scaled to cover the 28 by 20 box, centred, and clipped to its rounded
        // corners; an invalid flag leaves the box empty.
        const QSizeF cover =
            QSizeF(m_flag->defaultSize()).scaled(flagSize, Qt::KeepAspectRatioByExpanding);
        m_flag->render(&painter, QRectF(flagBox.center().x() - cover.width() / 2,
                                        flagBox.center().y() - cover.height() / 2, cover.width(),
                                        cover.height()));
        painter.restore();
    }

    const double checkSide = 18;
    // textStart = 14 + 28 + 10 = 52. textEnd is 14, or 14 + 18 + 8 = 40 when selected, to leave
    // room for the check. In right-to-left layouts the two sides swap.
    const double textStart = padding + flagSize.width() + 10;
    const double textEnd = padding + (m_selected ? checkSide + 8 : 0);
    QRectF textBox(rtl ? textEnd : textStart, 0, width() - textStart - textEnd, height());
    const TextStyle style(C::ink, 15, m_selected ? 700 : 600);
    painter.setFont(style.font());
    painter.setPen(C::ink);
    // The name is elided at the end to fit; a negative width is clamped to 0.
    const QString shown = QFontMetricsF(style.font())
                              .elidedText(text(), Qt::ElideRight, std::max(0.0, textBox.width()));
    painter.drawText(textBox, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft), shown);

    if (m_selected) {
        // The check sits at the trailing edge, opposite the flag.
        const double checkX = rtl ? padding : width() - padding - checkSide;
        const QRectF check(checkX, (height() - checkSide) / 2, checkSide, checkSide);
        painter.setPen(Qt::NoPen);
        painter.setBrush(C::ink);
        painter.drawEllipse(check);
        QPainterPath tick;
        tick.moveTo(check.left() + 5, check.center().y());
        tick.lineTo(check.left() + 8, check.center().y() + 3);
        tick.lineTo(check.right() - 4.5, check.center().y() - 3.5);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(C::yellow, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(tick);
    }
}

StoryStage::StoryStage(StageFit fit, const QString& image, QWidget* parent)
    : QWidget(parent), m_fit(fit), m_picture(std::make_shared<QSvgRenderer>(image))
{
    // The stage lets mouse events pass through, so drags reach the pager beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QRectF StoryStage::pictureRect() const
{
    // Mascots get insets of 24, 8, 24 and 56; settings peeks get 36, 12, 36 and 24.
    const QRectF room = m_fit == StageFit::mascot ? QRectF(rect()).adjusted(24, 8, -24, -56)
                                                  : QRectF(rect()).adjusted(36, 12, -36, -24);
    QSizeF size = containedSize(m_picture->defaultSize(), room.size());
    // The drawings are small vectors: past this they only get coarse.
    if (m_fit == StageFit::mascot && size.width() > kLargestMascot)
        size.scale(kLargestMascot, kLargestMascot, Qt::KeepAspectRatio);
    if (size.isEmpty())
        return {};
    const double x = room.center().x() - size.width() / 2;
    // A mascot is centred both ways; a settings peek is centred across and pinned to the top of
    // its room.
    const double y = m_fit == StageFit::mascot ? room.center().y() - size.height() / 2 : room.top();
    return {QPointF(x, y), size};
}

void StoryStage::paintEvent(QPaintEvent*)
{
    const QRectF target = pictureRect();
    if (target.isEmpty() || !m_picture->isValid())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (layoutDirection() == Qt::RightToLeft) {
        // The pictures are drawn for a left-to-right screen; in a right-to-left language
        // they turn round like the screens around them.
        painter.translate(width(), 0);
        painter.scale(-1, 1);
    }
    if (m_fit == StageFit::settingsPeek) {
        // Rounded at the top only, as a screen peeking out of the panel.
        const double radius = 18;
        QPainterPath rounded;
        rounded.addRoundedRect(target, radius, radius);
        QPainterPath lowerPart;
        lowerPart.addRect(target.adjusted(0, radius, 0, 0));
        // The union keeps the rounded top corners and squares off the bottom ones, since the plain
        // rectangle covers everything below the radius.
        painter.setClipPath(rounded.united(lowerPart));
    }
    m_picture->render(&painter, target);
}

StoryBluePanel::StoryBluePanel(QWidget* parent) : QWidget(parent), m_clipper(kValleyDepth)
{
}

void StoryBluePanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The clipper's shape is made for the current size on each paint and filled with blue.
    painter.fillPath(m_clipper.clip(QSizeF(size())), C::blue);
}

BeatPager::BeatPager(std::vector<QWidget*> pages, QWidget* parent)
    : QWidget(parent), m_pages(std::move(pages))
{
    setObjectName(QStringLiteral("beatPager"));
    // The pager owns its pages and places them itself in layoutPages, with no layout.
    for (QWidget* page : m_pages)
        page->setParent(this);
    m_slide.setEasingCurve(UiMotion::easeOutCubic());
    QObject::connect(&m_slide, &QVariantAnimation::valueChanged, this,
                     [this](const QVariant& value) { setPosition(value.toDouble()); });
    setCursor(Qt::OpenHandCursor);
}

void BeatPager::animateToPage(int page, int durationMs)
{
    // The target is clamped to the valid pages; with no pages it is 0.
    const double target = std::clamp(page, 0, std::max(pageCount() - 1, 0));
    // The slide starts from the current position, so a slide that is interrupted continues
    // smoothly.
    UiMotion::animate(m_slide, m_position, target, durationMs,
                      [this](qreal value) { setPosition(value); });
}

void BeatPager::jumpToPage(int page)
{
    m_slide.stop();
    setPosition(std::clamp(page, 0, std::max(pageCount() - 1, 0)));
}

void BeatPager::setPosition(double position)
{
    // The position is clamped between 0 and the last page, so a drag cannot go past either end.
    m_position = std::clamp(position, 0.0, std::max(pageCount() - 1.0, 0.0));
    layoutPages();
    const int nearest = static_cast<int>(std::lround(m_position));
    // onPageChanged fires only when the rounded page changes. Example: a drag from 0 to 0.49 fires
    // nothing, and at 0.5 lround gives 1 and fires once.
    if (nearest != m_nearest) {
        m_nearest = nearest;
        if (onPageChanged)
            onPageChanged(nearest);
    }
}

void BeatPager::layoutPages()
{
    const double direction = layoutDirection() == Qt::RightToLeft ? -1 : 1;
    for (int index = 0; index < pageCount(); ++index) {
        // Example: width 400 at position 0.25 puts page 0 at x = -100 and page 1 at 300. Page 2,
        // at offset 1.75, is hidden. At a whole-number position only one page is visible.
        const double offset = index - m_position;
        QWidget* page = m_pages[static_cast<size_t>(index)];
        page->setGeometry(static_cast<int>(std::lround(direction * offset * width())), 0, width(),
                          height());
        page->setVisible(std::abs(offset) < 1);
    }
}

double BeatPager::dragPages(double x) const
{
    // A zero width would divide by zero, so no drag is counted.
    if (width() <= 0)
        return 0;
    // Moving the pointer left gives a positive value, which means forward in left-to-right
    // layouts. Example: start 300, now 200, width 400 → 0.25 pages.
    const double moved = (m_dragStartX - x) / width();
    return layoutDirection() == Qt::RightToLeft ? -moved : moved;
}

void BeatPager::resizeEvent(QResizeEvent*)
{
    layoutPages();
}

void BeatPager::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LayoutDirectionChange)
        layoutPages();
    QWidget::changeEvent(event);
}

void BeatPager::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Stopping the slide lets the drag take over from wherever the animation had reached.
    m_slide.stop();
    m_dragging = true;
    m_dragStartX = event->position().x();
    m_dragStartPosition = m_position;
    setCursor(Qt::ClosedHandCursor);
}

void BeatPager::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging)
        setPosition(m_dragStartPosition + dragPages(event->position().x()));
}

void BeatPager::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_dragging || event->button() != Qt::LeftButton)
        return;
    m_dragging = false;
    setCursor(Qt::OpenHandCursor);
    const double moved = dragPages(event->position().x());
    int target = static_cast<int>(std::lround(m_position));
    // Past the threshold the page turns in the drag's direction. Example: start 1, moved 0.3 →
    // ceil(1.2) = 2. Moved 0.1 → position 1.1 rounds back to 1. animateToPage clamps a target past
    // the last page.
    if (moved > kDragTurn)
        target = static_cast<int>(std::ceil(m_dragStartPosition + kDragTurn));
    else if (moved < -kDragTurn)
        target = static_cast<int>(std::floor(m_dragStartPosition - kDragTurn));
    // Forward turns take 320 ms and backward ones 280 ms.
    const bool forward = target >= m_dragStartPosition;
    animateToPage(target, UiMotion::durationMs(forward ? 320ms : 280ms));
}

CrossFadeText::CrossFadeText(QWidget* parent)
    : QWidget(parent), m_front(new KitText(this)), m_back(new KitText(this)),
      m_frontOpacity(new QGraphicsOpacityEffect(m_front)),
      m_backOpacity(new QGraphicsOpacityEffect(m_back))
{
    m_front->setAlign(KitText::Align::centre);
    m_back->setAlign(KitText::Align::centre);
    m_front->setGraphicsEffect(m_frontOpacity);
    m_back->setGraphicsEffect(m_backOpacity);
    m_back->hide();
    // Starts at rest: the effects are off and the back copy is hidden.
    setFade(1);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_fade.setEasingCurve(QEasingCurve::Linear);
    QObject::connect(&m_fade, &QVariantAnimation::valueChanged, this,
                     [this](const QVariant& value) { setFade(value.toDouble()); });
}

void CrossFadeText::show(const QString& key, const QString& text, const TextStyle& style)
{
    // A fade runs only when a previous key exists and the new one differs. The first show, and a
    // new text under the same key, change the text in place.
    const bool fades = !m_key.isEmpty() && key != m_key;
    m_key = key;
    if (fades) {
        // The back copy takes the old text and style, so it can fade out while the front fades in.
        m_back->setText(m_front->text());
        m_back->setStyle(m_front->style());
        m_back->show();
    }
    m_front->setText(text);
    m_front->setStyle(style);
    updateGeometry();
    // Called directly because the widget's size may not change, yet the labels still need the
    // height of the new text.
    resizeEvent(nullptr);
    if (fades)
        UiMotion::animate(m_fade, 0, 1, UiMotion::durationMs(kTextFade),
                          [this](qreal value) { setFade(value); });
}

QString CrossFadeText::text() const
{
    return m_front->text();
}

void CrossFadeText::setFade(double incoming)
{
    // At rest the effects are off: the text draws directly.
    const bool resting = incoming >= 1;
    // The front fades in and the back fades out, so the two opacities always add up to 1.
    m_frontOpacity->setOpacity(incoming);
    m_frontOpacity->setEnabled(!resting);
    m_backOpacity->setOpacity(1 - incoming);
    m_backOpacity->setEnabled(!resting);
    m_back->setVisible(!resting);
}

int CrossFadeText::heightForWidth(int width) const
{
    // Only the front text sets the height; the back copy may overflow while it fades.
    return m_front->heightForWidth(width);
}

QSize CrossFadeText::sizeHint() const
{
    // Before the first layout the width is 0, so the height is measured at kHintWidth.
    return {m_front->sizeHint().width(), heightForWidth(width() > 0 ? width() : kHintWidth)};
}

QSize CrossFadeText::minimumSizeHint() const
{
    return {0, m_front->minimumSizeHint().height()};
}

void CrossFadeText::resizeEvent(QResizeEvent*)
{
    // The front is at least as tall as its text; the back keeps its own text height whatever the
    // widget's height.
    m_front->setGeometry(0, 0, width(), std::max(height(), m_front->heightForWidth(width())));
    m_back->setGeometry(0, 0, width(), m_back->heightForWidth(width()));
}

FittedScrollArea::FittedScrollArea(QWidget* content, QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setWidget(content);
    // The yellow shows through; the widget's own fill goes off after it is set.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    // Scrolled only in a window too small for the content: a thin ink handle, no track.
    verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(10, 10, 10, 70); border-radius: 3px;"
        " min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; "
        "}"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int FittedScrollArea::heightForWidth(int width) const
{
    // The area asks for its content's height at the given width, or for the content's size hint
    // when the content has no height-for-width.
    QWidget* content = widget();
    if (!content)
        return 0;
    return content->hasHeightForWidth() ? content->heightForWidth(width)
                                        : content->sizeHint().height();
}

QSize FittedScrollArea::sizeHint() const
{
    // The width comes from QScrollArea; the height is measured at kHintWidth until the area has a
    // width.
    return {QScrollArea::sizeHint().width(), heightForWidth(width() > 0 ? width() : kHintWidth)};
}

QSize FittedScrollArea::minimumSizeHint() const
{
    // Laid out by width, the layout asks heightForWidth; alone it may shrink and scroll.
    return {0, 0};
}

} // namespace velmo::onboarding_kit

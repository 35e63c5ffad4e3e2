/*
 * A labelled text input for the account forms. An icon, a label over a QLineEdit and an optional
 * suffix sit in a box that this widget paints itself, with an error line under the box. apply
 * stores the Config, swaps the suffix, sets the texts and calls restyle, which pushes colours and
 * fonts from the current look to the children. paintEvent draws the box behind m_box with the
 * focused or normal border, and the filter on the input repaints on focus changes so the border
 * follows focus.
 */
#include "ui/screens/auth/auth_text_field.h"

#include "ui/screens/auth/velmo_story_colors.h"
#include "ui/settings_kit/kit_parts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace velmo {

using settings_kit::KitIcon;
using settings_kit::KitText;
using T = PremiumUiTokens;

namespace {

// Error borders are thicker than the 1-wide normal border, and thicker still with focus.
constexpr double kErrorWidth = 1.75;
constexpr double kFocusedErrorWidth = 2.0;
constexpr double kBorderWidth = 1.0;
constexpr double kErrorTextSize = 12;

} // namespace

// The icon, label, input and row live inside m_box, whose geometry paintEvent uses for the box;
// the error text sits outside it, below.
AuthTextField::AuthTextField(Config config, QWidget* parent)
    : QWidget(parent), m_box(new QWidget(this)), m_icon(new KitIcon({}, iconSize, {}, m_box)),
      m_label(new KitText(m_box)), m_input(new QLineEdit(m_box)), m_row(new QHBoxLayout(m_box)),
      m_error(new KitText(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_label->setObjectName(QStringLiteral("authFieldLabel"));
    m_error->setObjectName(QStringLiteral("authFieldError"));
    m_label->setMaxLines(1);
    m_input->setFrame(false);
    m_input->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The filter sees the input's focus changes and repaints the border.
    m_input->installEventFilter(this);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(m_label);
    column->addWidget(m_input);
    settings_kit::setDirectionalMargins(m_row, 12, 8, 12, 8);
    m_row->setSpacing(12);
    m_row->addWidget(m_icon, 0, Qt::AlignVCenter);
    m_row->addLayout(column, 1);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(6);
    outer->addWidget(m_box);
    outer->addWidget(m_error);
    apply(std::move(config));
}

void AuthTextField::apply(Config config)
{
    // The suffix is read before the move so it can be compared with the current one. A different
    // suffix deletes the old widget and adds the new one at the row's end; the same suffix is left
    // in place.
    QWidget* suffix = config.suffix;
    m_config = std::move(config);
    if (suffix != m_suffix.data()) {
        if (m_suffix)
            delete m_suffix.data();
        m_suffix = suffix;
        if (suffix)
            m_row->addWidget(suffix, 0, Qt::AlignVCenter);
    }
    m_label->setText(m_config.label);
    // A missing hint or error becomes an empty string.
    m_input->setPlaceholderText(m_config.hintText.value_or(QString()));
    m_input->setAccessibleName(m_config.label);
    m_error->setText(m_config.errorText.value_or(QString()));
    // The error line is hidden when errorText is missing or empty.
    m_error->setVisible(errorTextShown());
    restyle();
}

// The look is built in layers. Base colours come from onYellow, or from the theme's dark flag.
// accentBorder replaces both border colours but keeps the focused width. An error (non-empty text
// or showErrorBorder) makes the borders red, 1.75 wide or 2.0 focused. Only showErrorBorder also
// turns the label and icon red and bolds the label, so errorText alone reddens just the border.
AuthFieldLook AuthTextField::decoration(const QWidget* context, const Config& config)
{
    AuthFieldLook look;
    if (config.onYellow) {
        look.fill = VelmoStoryColors::yellowFieldFill();
        look.border = {VelmoStoryColors::yellowPanelBorder(0.16), kBorderWidth};
        look.focusedBorder = {colourAt(VelmoStoryColors::ink, 55), kBorderWidth};
        look.labelColour = VelmoStoryColors::ink80;
        look.iconColour = VelmoStoryColors::ink80;
    } else {
        const bool dark = T::isDark(context);
        look.fill = dark ? blackAt(32) : QColor(0xFF6BA0FFu);
        look.border = {whiteAt(dark ? 6 : 12), kBorderWidth};
        look.focusedBorder = {colourAt(T::amber, 70), kBorderWidth};
        look.labelColour = T::textSecondary(context);
        look.iconColour = T::textTertiary(context);
    }
    const bool errorText = config.errorText && !config.errorText->isEmpty();
    if (config.accentBorder) {
        look.border = {*config.accentBorder, kBorderWidth};
        look.focusedBorder = {*config.accentBorder, look.focusedBorder.width};
    }
    if (errorText || config.showErrorBorder) {
        look.border = {VelmoStoryColors::errorRed, kErrorWidth};
        look.focusedBorder = {VelmoStoryColors::errorRed, kFocusedErrorWidth};
    }
    if (config.showErrorBorder) {
        look.labelColour = VelmoStoryColors::errorRed;
        look.labelWeight = 600;
        look.iconColour = VelmoStoryColors::errorRed;
    }
    return look;
}

BorderSide AuthTextField::currentBorder() const
{
    const AuthFieldLook current = look();
    // Focus on the input, not on this widget, selects the focused border.
    return m_input->hasFocus() ? current.focusedBorder : current.border;
}

bool AuthTextField::errorTextShown() const
{
    return m_config.errorText && !m_config.errorText->isEmpty();
}

QRect AuthTextField::iconRect() const
{
    // The icon's top-left is mapped from inside m_box into this widget's coordinates.
    return QRect(m_icon->mapTo(this, QPoint(0, 0)), m_icon->size());
}

void AuthTextField::restyle()
{
    const AuthFieldLook current = look();
    m_icon->set(m_config.icon, iconSize, current.iconColour);
    // A null icon is hidden, so the row starts with the label.
    m_icon->setVisible(!m_config.icon.isNull());
    m_label->setStyle(TextStyle(current.labelColour, labelSize, current.labelWeight));
    m_error->setStyle(TextStyle(VelmoStoryColors::errorRed, kErrorTextSize, 400));
    const QColor ink = m_config.onYellow ? VelmoStoryColors::ink : T::textPrimary(this);
    // The field draws its own box: the theme's line-edit frame stays off the input.
    const QString sheet =
        QStringLiteral(
            "QLineEdit { background: transparent; border: none; padding: 0px; color: %1; }")
            .arg(ink.name(QColor::HexArgb));
    // The sheet is set only when it changed, because setting a style sheet repolishes the widget.
    if (m_input->styleSheet() != sheet)
        m_input->setStyleSheet(sheet);
    QPalette palette = m_input->palette();
    palette.setColor(QPalette::PlaceholderText, colourAt(ink, 45));
    m_input->setPalette(palette);
    QFont font = TextStyle(ink, 15, 500).font();
    m_input->setFont(font);
    update();
}

QRect AuthTextField::boxRect() const
{
    return m_box->geometry();
}

void AuthTextField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // When disabled, only the box drawn here is faded to 0.6.
    if (!isEnabled())
        painter.setOpacity(0.6);
    const BorderSide border = currentBorder();
    // The box is inset by half the border width so the whole stroke stays inside boxRect; a
    // focused error border of 2 is inset by 1 on each side.
    const double inset = border.width / 2;
    const QRectF box = QRectF(boxRect()).adjusted(inset, inset, -inset, -inset);
    BoxDecoration(look().fill, border, radius).paint(painter, box);
}

void AuthTextField::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // EnabledChange repaints for the opacity, and PaletteChange repaints for the theme colours
    // read during painting.
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange)
        update();
}

bool AuthTextField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_input &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    // The filter never consumes events, so the input still handles its own focus.
    return QWidget::eventFilter(watched, event);
}

} // namespace velmo

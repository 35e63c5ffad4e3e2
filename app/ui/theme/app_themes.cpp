/*
 * Builds the app's single dark theme and puts it on widgets. theme() fills an AppTheme from the
 * PremiumUiTokens colours and text styles, adds a palette made by darkPalette and a style sheet
 * for the stock widgets made by styleSheet. applyTo installs that palette and font on the whole
 * application and on the given widget, sets the sheet only when the widget owns it, and tags the
 * widget with kDarkThemeProperty so PremiumUiTokens::isDark can find the theme from any
 * descendant.
 */
#include "ui/theme/app_themes.h"

#include <QApplication>
#include <QWidget>

#include <utility>

namespace velmo {

namespace {

using T = PremiumUiTokens;

// Turns a colour into a value the style sheet accepts: opaque colours become #rrggbb, and any
// other alpha gives an rgba() whose last part is the alpha as a fraction from 0 to 1.
QString css(QColor colour)
{
    // The hex form drops alpha, so it is only safe when the colour is fully opaque.
    if (colour.alpha() == 255)
        return colour.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alphaF());
}

QPalette darkPalette()
{
    const QColor white(0xFFFFFFFFu);
    // Each role here is set for every colour group, so the disabled overrides below must come
    // after this table or the loop would overwrite them.
    const std::pair<QPalette::ColorRole, QColor> roles[] = {
        {QPalette::Window, T::brandBlue},
        {QPalette::WindowText, T::primaryText},
        {QPalette::Base, T::mutedSurface},
        {QPalette::AlternateBase, T::cardBlue},
        {QPalette::Text, T::primaryText},
        {QPalette::PlaceholderText, T::secondaryText},
        {QPalette::Button, T::brandBlue},
        {QPalette::ButtonText, white},
        {QPalette::BrightText, white},
        {QPalette::Highlight, T::deeperBlue},
        {QPalette::HighlightedText, T::primaryText},
        {QPalette::Link, T::yellowAccent},
        {QPalette::LinkVisited, T::yellowAccent},
        {QPalette::ToolTipBase, T::surfaceBlue},
        {QPalette::ToolTipText, T::primaryText},
        {QPalette::Light, T::subtleBorder},
        {QPalette::Midlight, T::mutedSurface},
        {QPalette::Mid, T::subtleBorder},
        {QPalette::Dark, T::wellBlue},
        {QPalette::Shadow, QColor(0xFF000000u)},
    };
    QPalette palette;
    for (const auto& [role, colour] : roles)
        palette.setColor(role, colour);
    // Disabled text of all three kinds dims to tertiaryText, while other disabled roles keep their
    // active colours.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, T::tertiaryText);
    return palette;
}

// Only the stock widgets: our own controls paint from the tokens.
QString styleSheet(const AppTheme& theme)
{
    // In the multi-argument arg call each %n takes the n-th argument, so %1, %3 and %4 fill every
    // place they appear with the same colour.
    return QStringLiteral(
               "QDialog { background-color: %1; }"
               "QLineEdit, QPlainTextEdit, QTextEdit { background-color: %2; color: %3;"
               " border: 1px solid %4; border-radius: 8px; padding: 6px 10px; }"
               "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border: 1px solid %5; }"
               "QPushButton { background-color: %6; color: #ffffff; border: none;"
               " border-radius: 8px; padding: 8px 16px; }"
               "QPushButton:disabled { color: %7; }"
               "QToolTip { background-color: %1; color: %3; border: 1px solid %4; }"
               // A thin bar over whatever surface scrolls: no arrows, no trough.
               "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }"
               "QScrollBar:horizontal { background: transparent; height: 8px; margin: 2px; }"
               "QScrollBar::handle { background: rgba(128, 128, 128, 120); border-radius: 2px; }"
               "QScrollBar::handle:vertical { min-height: 32px; }"
               "QScrollBar::handle:horizontal { min-width: 32px; }"
               "QScrollBar::handle:hover, QScrollBar::handle:pressed {"
               " background: rgba(128, 128, 128, 190); }"
               "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }"
               "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
        .arg(css(theme.dialogBackground), css(T::mutedSurface), css(T::primaryText),
             css(T::subtleBorder), css(T::yellowAccent), css(T::brandBlue), css(T::tertiaryText));
}

} // namespace

void AppTheme::applyTo(QWidget& widget, Sheet sheet) const
{
    // The app has one theme, so its palette and font are the application's too: Qt 6.4 does
    // not hand an ancestor's palette to a child made after it was set, such as a page pushed
    // later, and a widget made before it has a parent would measure in the system's font
    // (loading that font only to drop it).
    QApplication::setPalette(palette);
    QApplication::setFont(font);
    widget.setPalette(palette);
    widget.setFont(font);
    // With Sheet::inherited the widget keeps no sheet of its own and takes the rules from its
    // ancestor.
    if (sheet == Sheet::own)
        widget.setStyleSheet(styleSheet);
    // This is the tag isDark looks for while walking up from any child widget.
    widget.setProperty(kDarkThemeProperty, dark);
}

AppTheme AppThemes::theme()
{
    AppTheme theme;
    theme.dark = true;
    theme.seed = T::brandBlue;
    theme.palette = darkPalette();

    theme.titleLarge = TextStyle{T::primaryText, 20, 600};
    theme.titleMedium = TextStyle{T::primaryText, 16, 500};
    theme.bodyLarge = TextStyle{T::primaryText, 16};
    theme.bodyMedium = TextStyle{T::secondaryText, 14};
    theme.bodySmall = TextStyle{T::tertiaryText, 12};
    // bodyMedium is 14 pixels, a whole number, so the default font gets pixel size 14 and not a
    // point size.
    theme.font = theme.bodyMedium.font();

    theme.iconSize = 24;
    theme.iconColour = T::secondaryText;

    theme.appBarBackground = T::brandBlue;
    theme.appBarForeground = T::primaryText;
    theme.appBarTitle = TextStyle{T::primaryText, 18, 600};

    theme.dialogBackground = T::surfaceBlue;
    theme.dialogTitle = TextStyle{T::primaryText, 18, 600};
    theme.dialogContent = TextStyle{T::secondaryText, 14};

    theme.sheetBackground = T::cardBlue;
    theme.modalSheetBackground = T::surfaceBlue;

    theme.cardColour = T::cardBlue;
    theme.dividerColour = T::subtleBorder;
    theme.shadowColour = QColor(0xFF000000u);

    // styleSheet reads dialogBackground, so this call has to stay after that field is set.
    theme.styleSheet = styleSheet(theme);
    return theme;
}

} // namespace velmo

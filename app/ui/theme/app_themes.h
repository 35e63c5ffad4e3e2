#pragma once

#include "ui/theme/premium_ui_tokens.h"

#include <QPalette>
#include <QString>

class QWidget;

namespace velmo {

// The app's one theme, dark: a palette and one style sheet for the stock widgets, plus the
// text roles and component colours our own controls read.
struct AppTheme {
    bool dark = true;
    QColor seed;
    QPalette palette;
    QString styleSheet;
    QFont font;

    TextStyle titleLarge;
    TextStyle titleMedium;
    TextStyle bodyLarge;
    TextStyle bodyMedium;
    TextStyle bodySmall;

    int iconSize = 24;
    QColor iconColour;

    QColor appBarBackground;
    QColor appBarForeground;
    TextStyle appBarTitle;

    QColor dialogBackground;
    TextStyle dialogTitle;
    TextStyle dialogContent;

    QColor sheetBackground;
    QColor modalSheetBackground;

    QColor cardColour;
    QColor dividerColour;
    QColor shadowColour;

    // Whether the widget takes the style sheet itself or already sits inside one that wears
    // the theme: Qt keeps style data for every widget under a sheet, and under two copies it
    // matches and keeps every rule twice.
    enum class Sheet { own, inherited };

    // Sets the palette, font and style sheet on `widget`; its children inherit them.
    void applyTo(QWidget& widget, Sheet sheet = Sheet::own) const;
};

class AppThemes {
public:
    AppThemes() = delete;
    // Built afresh on every call.
    static AppTheme theme();
};

} // namespace velmo

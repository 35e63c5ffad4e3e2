#pragma once

#include "ui/theme/premium_ui_tokens.h"

#include <QColor>

namespace velmo {

// The colours of the yellow form panel of the account screens and the story pages.
class VelmoStoryColors {
public:
    VelmoStoryColors() = delete;

    static inline const QColor blue = PremiumUiTokens::brandBlue;
    static inline const QColor yellow = PremiumUiTokens::yellowAccent;
    // Black ink on yellow, and the same at 80 %.
    static inline const QColor ink = PremiumUiTokens::onYellowText;
    static inline const QColor ink80{0xCC0A0A0Au};
    static inline const QColor errorRed = PremiumUiTokens::destructiveRed;

    // Fill of a text field on yellow.
    static QColor yellowFieldFill(double alpha = 0.55) { return whiteAt(alpha * 100); }
    // Border of a panel or field on yellow.
    static QColor yellowPanelBorder(double alpha = 0.12) { return colourAt(ink, alpha * 100); }
    // Fill of the fields panel on yellow.
    static QColor yellowPanelFill() { return whiteAt(35); }
};

} // namespace velmo

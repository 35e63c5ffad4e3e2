#pragma once

#include <QtGlobal>

namespace velmo {

// Size classes of the window and the size of the connect control, from the window's current
// logical width (the caller reads it from its window).
class ResponsiveUtils {
public:
    static bool isQuarterScreen(qreal width) { return width < 350; }
    static bool isHalfScreen(qreal width) { return width >= 350 && width < 600; }
    static bool isThreeQuarterScreen(qreal width) { return width >= 600 && width < 1024; }

    // In logical pixels: 168 up to 600 wide, 192 up to 800, 220 up to 1200, 248 above.
    static int getConnectButtonSize(qreal width)
    {
        if (width <= 600)
            return 168;
        if (width <= 800)
            return 192;
        if (width <= 1200)
            return 220;
        return 248;
    }
};

} // namespace velmo

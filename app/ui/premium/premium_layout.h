#pragma once

#include "core/models/server.h"
#include "core/models/vpn_server.h"
#include "ui/premium/premium_pressable.h"
#include "ui/theme/premium_ui_tokens.h"
#include "ui/theme/ui_icon.h"

#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace velmo {

class FlagImageCache;
class FlagWidget;

namespace settings_kit {
class KitText;
}

// The circular flag badge of a server: a dark disc with two shadows, the flag clipped to a
// circle 5 smaller, a thin ring and a painted white gloss over it. The flag comes from the
// catalog server, else the screens' server, else a country code other than "" or "XX";
// without any of them a globe on a dim fill.
class FlagCircle : public QWidget {
public:
    static constexpr double inset = 5;
    static inline const QColor discFill{0xFF2A221Cu};

    struct Config {
        std::optional<VpnServer> vpnServer;
        std::optional<Server> server;
        QString countryCode;
        // 20, 36, 38, 44 or 52 in the screens.
        double size = 38;
        // The cache the flag loads through; the process's one cache when not set.
        FlagImageCache* cache = nullptr;
    };

    explicit FlagCircle(Config config, QWidget* parent = nullptr);

    // The flag inside, none when the badge shows the globe.
    FlagWidget* flag() const { return m_flag; }
    bool showsGlobe() const { return m_flag == nullptr; }
    double size() const { return m_config.size; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRectF innerCircle() const;
    void placeChildren();

    Config m_config;
    FlagWidget* m_flag = nullptr;
    QWidget* m_gloss = nullptr;
};

// The 42 by 42 chip button of the home header: the header chip decoration holding an icon at
// 20, or a child in its place.
class HeaderActionButton : public PremiumPressable {
public:
    static constexpr int side = 42;

    struct Config {
        UiIcon icon;
        QColor iconColour = PremiumUiTokens::primaryText;
        std::function<void()> onTap;
        std::function<void()> onLongPress;
        // Replaces the icon; the button takes ownership.
        QWidget* child = nullptr;
    };

    explicit HeaderActionButton(Config config, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {side, side}; }

protected:
    QPainterPath inkShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    Config m_config;
};

// A child inside the header chip decoration with padding from the start and end.
class ChromePill : public QWidget {
public:
    ChromePill(QWidget* child, QMargins padding, QWidget* parent = nullptr);

    QWidget* child() const { return m_child; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_child;
};

// A centred caption over the full width with space below it.
class CaptionLabel : public QWidget {
public:
    CaptionLabel(const QString& text, const TextStyle& style, int spaceBelow,
                 QWidget* parent = nullptr);

    QString text() const;
    settings_kit::KitText* label() const { return m_label; }

private:
    settings_kit::KitText* m_label;
};

// Four bars standing on a common base, 2 apart, the first `level` (clamped to 0..4) lit green.
class SignalBars : public QWidget {
public:
    static constexpr double gap = 2;
    static constexpr double cornerRadius = 1.5;

    struct Config {
        int level = 0;
        // 11 and 2.6 in a group header, 12 and 2.8 on a recommended card, 10 and 2.5 on a tile.
        double maxHeight = 10;
        double barWidth = 2.5;
    };

    explicit SignalBars(Config config, QWidget* parent = nullptr);

    int litBars() const;
    // Bar `index` (0..3): its height.
    double barHeight(int index) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Config m_config;
};

// Builders of the pieces the home screen and the server picker share. Every builder returns a
// fresh widget that keeps no state of its own; the caller owns it (or its new parent does).
// The rules behind what they show (signal level, IP line, value split) are in
// PremiumLayoutRules.
class PremiumLayout {
public:
    PremiumLayout() = delete;

    static FlagCircle* flagCircle(const VpnServer* vpnServer, double size,
                                  const Server* server = nullptr, const QString& countryCode = {},
                                  FlagImageCache* cache = nullptr);
    static HeaderActionButton* headerAction(UiIcon icon, QColor iconColour,
                                            std::function<void()> onTap,
                                            std::function<void()> onLongPress = {},
                                            QWidget* child = nullptr);
    static ChromePill* chromePill(QWidget* child, QMargins padding);
    // The brand icon and the product name in the brand pill; the name gets a soft shadow on
    // the dark theme or when the text colour is light.
    static ChromePill* brandWordmark(const QWidget* context, QColor textColour);
    // The brand logo in the brand pill.
    static ChromePill* brandChip();
    // `text`, or `text • trailing` when the trailing text is not empty.
    static CaptionLabel* sectionLabel(const QWidget* context, const QString& text,
                                      const std::optional<QString>& trailing = std::nullopt);
    static SignalBars* signalBars(int level, double maxHeight, double barWidth);

    // The header chip decoration: corners of 10 on the header surface with its thin border.
    static BoxDecoration headerChipDecoration(const QWidget* context);
    // Whether the wordmark's name in `textColour` gets its shadow.
    static bool wordmarkHasShadow(const QWidget* context, QColor textColour);
};

} // namespace velmo

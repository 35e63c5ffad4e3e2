#pragma once

#include "core/models/vpn_server.h"
#include "ui/localized_screen.h"
#include "ui/premium/premium_pressable.h"
#include "ui/theme/premium_ui_tokens.h"
#include "ui/theme/ui_icon.h"

#include <QStringList>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QGraphicsOpacityEffect;
class QLineEdit;
class QVariantAnimation;

namespace velmo {

class FlagCircle;
class FlagImageCache;
class SignalBars;

namespace settings_kit {
class KitText;
}

// The small round icon button of the picker: a 32 by 32 hit area around a 26 circle with the
// icon at 14. An empty tooltip text gives no tooltip.
class PickerIconButton : public PremiumPressable {
public:
    static constexpr int hitSide = 32;
    static constexpr int circleSide = 26;

    PickerIconButton(UiIcon icon, std::function<void()> onTap, const QString& tooltip,
                     QWidget* parent = nullptr);

protected:
    QPainterPath inkShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF circle() const;

    UiIcon m_icon;
};

// The icon button with a rounded cross and the "Close" tooltip of the language in force.
class PickerCloseButton : public PickerIconButton, public LocalizedScreen {
public:
    PickerCloseButton(std::function<void()> onTap, LocalizationHost& localization,
                      QWidget* parent = nullptr);

protected:
    void retranslate(const AppLocalizations& l10n) override;
};

// The round favourite button of a server card: a filled amber heart for a favourite, else an
// outlined one. Its tap is its own, not the card's, and works on a dimmed card too. A change of
// state swaps the hearts by scaling the old one out and the new one in.
class FavoriteButton : public PremiumPressable {
public:
    static constexpr std::chrono::milliseconds iconSwap{180};

    FavoriteButton(bool favorite, std::function<void()> onToggle, int size = 36,
                   QWidget* parent = nullptr);

    bool favorite() const { return m_favorite; }
    void setFavorite(bool favorite);
    // 1 once the new heart is fully in.
    qreal swapProgress() const { return m_swap; }

protected:
    QPainterPath inkShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    void paintHeart(QPainter& painter, bool filled, qreal scale);

    bool m_favorite;
    int m_size;
    qreal m_swap = 1.0;
    QVariantAnimation* m_swapAnimation;
};

// What a picker card or group header draws of `server`: equal keys look the same.
QString serverShownKey(const VpnServer& server);

// A server card of the picker: the compact grid tile or the large recommended card. A dimmed
// card is drawn at 45 % and takes no taps of its own; its favourite button still does.
class ServerCard : public PremiumPressable {
public:
    enum class Kind { gridTile, recommended };

    static constexpr qreal dimmedOpacity = 0.45;

    struct Config {
        Kind kind = Kind::gridTile;
        VpnServer server;
        bool dimmed = false;
        bool favorite = false;
        bool selected = false;
        std::function<void()> onFavoriteToggle;
        std::function<void()> onTap;
        // The meter's level: the grid tile builder gives the server's own, the recommended
        // card the caller's.
        int signalLevel = 3;
        FlagImageCache* cache = nullptr;
    };

    explicit ServerCard(Config config, QWidget* parent = nullptr);

    // Takes `config` in place when the card shows the same server the same way and only the
    // heart, the dimming, the highlight or the actions change; false when a new card is needed.
    bool apply(Config config);

    const Config& config() const { return m_config; }
    qreal opacity() const;
    QString title() const;
    FavoriteButton* favoriteButton() const { return m_favorite; }
    FlagCircle* flag() const { return m_flag; }
    SignalBars* signalBars() const { return m_bars; }

protected:
    QPainterPath inkShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyDimming();

    Config m_config;
    settings_kit::KitText* m_title = nullptr;
    FavoriteButton* m_favorite = nullptr;
    FlagCircle* m_flag = nullptr;
    SignalBars* m_bars = nullptr;
    QGraphicsOpacityEffect* m_dim = nullptr;
};

// The header of a country's group in the picker. A group of one server shows that server's IP
// line and signal bars and a right chevron; a larger group shows its count in a green pill and
// a chevron in a circle that turns to point up while the group is expanded.
class CountryGroupHeader : public PremiumPressable {
public:
    static constexpr std::chrono::milliseconds chevronTurn{200};

    struct Config {
        QString label;
        bool expanded = false;
        std::function<void()> onTap;
        int serverCount = 1;
        VpnServer primaryServer;
        FlagImageCache* cache = nullptr;
    };

    explicit CountryGroupHeader(Config config, QWidget* parent = nullptr);

    const Config& config() const { return m_config; }
    // Takes a new label, count and primary server in place where the header keeps its shape
    // and flag; false, leaving it as it was, where it needs building anew.
    bool apply(const Config& config);

    // Turns the chevron over 200 ms (at once with animations off).
    void setExpanded(bool expanded);
    bool expanded() const { return m_config.expanded; }
    // 0 pointing down, 0.5 (half a turn) pointing up.
    qreal chevronTurns() const { return m_turns; }
    bool showsCountPill() const { return m_config.serverCount > 1; }
    // The pill's text; empty for a single-server group.
    QString countText() const;
    // The IP line of a single-server group; empty for a larger one.
    QString ipLine() const;
    SignalBars* signalBars() const { return m_bars; }

protected:
    QPainterPath inkShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyTurns(qreal value);

    Config m_config;
    qreal m_turns = 0;
    QVariantAnimation* m_turn;
    QString m_ipLine;
    settings_kit::KitText* m_title = nullptr;
    QWidget* m_pill = nullptr;
    settings_kit::KitText* m_ip = nullptr;
    SignalBars* m_bars = nullptr;
    QWidget* m_chevron = nullptr;
};

// One segment per label, all equally wide, in a rounded bar; the selected one filled. A tap
// calls back with the segment's index; the caller changes the selection.
class SegmentedTabs : public QWidget {
public:
    static constexpr std::chrono::milliseconds fillChange{PremiumUiTokens::tabChangeMs};

    struct Config {
        QStringList labels;
        std::function<void(int)> onSelected;
        int selectedIndex = 0;
    };

    explicit SegmentedTabs(Config config, QWidget* parent = nullptr);

    void setLabels(const QStringList& labels);
    const QStringList& labels() const { return m_config.labels; }
    // Moves the fill over 180 ms; label colours and weights change at once.
    void setSelectedIndex(int index);
    int selectedIndex() const { return m_config.selectedIndex; }
    // How filled segment `index` is now, 0 to 1.
    qreal fillOf(int index) const;
    // The segment's rectangle in this widget, in the direction of the layout.
    QRect segmentRect(int index) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int segmentAt(QPoint point) const;

    Config m_config;
    int m_previous = -1;
    qreal m_progress = 1.0;
    int m_pressed = -1;
    QVariantAnimation* m_fill;
};

// The picker's search field: a search icon leading a borderless single-line field in a rounded
// box. Every change of the text is reported.
class PickerSearchField : public QWidget {
public:
    struct Config {
        QString hint;
        std::function<void(const QString&)> onChanged;
    };

    explicit PickerSearchField(Config config, QWidget* parent = nullptr);

    QLineEdit* editor() const { return m_editor; }
    void setHint(const QString& hint);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Config m_config;
    QLineEdit* m_editor;
};

// The picker sheet's drag handle: a short pale bar with space above and below.
class PickerDragHandle : public QWidget {
public:
    explicit PickerDragHandle(QWidget* parent = nullptr);

    QSize sizeHint() const override { return {38, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Builders and colours of the server picker (the sheet and the side panel). They draw what
// they are given; which servers show, in which order and state, the picker logic decides.
class PremiumServerPicker {
public:
    PremiumServerPicker() = delete;

    static QColor pickerSurfaceColorOf(const QWidget* context);
    static QColor pickerLabelColorOf(const QWidget* context);
    static QColor pickerTitleColorOf(const QWidget* context);
    static QColor pickerCardColorOf(const QWidget* context);
    static QColor pickerCardSelectedOf(const QWidget* context);
    static QColor pickerSearchColorOf(const QWidget* context);
    static QColor pickerTabActiveTextOf(const QWidget* context);

    static BoxDecoration serverPickerCardDecoration(const QWidget* context, bool selected);
    // Rounded at the two top corners only: paint it with paintSheetBackground.
    static BoxDecoration pickerSheetDecoration(const QWidget* context);
    // Paints the sheet decoration into `rect` with square bottom corners.
    static void paintSheetBackground(QPainter& painter, const QRectF& rect, const QWidget* context);

    static PickerDragHandle* serverPickerDragHandle();
    static QWidget* serverPickerSectionLabel(const QWidget* context, const QString& text);
    static PickerIconButton* serverPickerIconButton(UiIcon icon, std::function<void()> onTap,
                                                    const QString& tooltip);
    static PickerCloseButton* serverPickerCloseButton(std::function<void()> onTap,
                                                      LocalizationHost& localization);
    static ServerCard* serverGridTile(bool dimmed, bool favorite,
                                      std::function<void()> onFavoriteToggle,
                                      std::function<void()> onTap, bool selected,
                                      const VpnServer& server, FlagImageCache* cache = nullptr);
    static ServerCard* serverRecommendedCard(bool dimmed, bool favorite,
                                             std::function<void()> onFavoriteToggle,
                                             std::function<void()> onTap, bool selected,
                                             const VpnServer& server, int signalLevel,
                                             FlagImageCache* cache = nullptr);
    static CountryGroupHeader* countryGroupHeader(const QString& label, bool expanded,
                                                  std::function<void()> onTap, int serverCount,
                                                  const VpnServer& primaryServer,
                                                  FlagImageCache* cache = nullptr);
    static SegmentedTabs* segmentedTabs(const QStringList& labels,
                                        std::function<void(int)> onSelected, int selectedIndex);
    static PickerSearchField* searchField(const QString& hint,
                                          std::function<void(const QString&)> onChanged);
};

} // namespace velmo

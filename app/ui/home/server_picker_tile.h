#pragma once

#include "core/models/vpn_server.h"
#include "core/services/home/server_picker_controller.h"
#include "ui/premium/premium_server_picker.h"

#include <QMargins>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QBoxLayout;
class QScrollArea;
class QVariantAnimation;

namespace velmo {

class ClickableWidget;
class FavoriteButton;
class FlagImageCache;
class FlagWidget;
class LocalizationHost;
class ServerCard;

namespace settings_kit {
class KitText;
}

// The small turning arc of a row that is on its way to a server.
class PickerRowSpinner : public QWidget {
public:
    explicit PickerRowSpinner(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVariantAnimation* m_spin;
    qreal m_angle = 0;
};

// A server row of the side panel: flag, title over its status line, heart and, on the way to
// the server, a spinner. A row that is not tappable is faded and ignores clicks; its heart
// still works.
class ServerPickerListRow : public QWidget {
public:
    static constexpr QMargins defaultMargin{12, 4, 12, 4};
    static constexpr qreal disabledCardOpacity = 0.45;
    static constexpr std::chrono::milliseconds marginChange{220};

    struct Config {
        QString title{};
        bool isDisabled = false;
        ServerPickerListRowDisplay status{};
        QString flagText{};
        std::optional<QString> flagUrl{};
        bool isFavorite = false;
        std::optional<QMargins> margin{};
        std::function<void()> onFavoriteToggle{};
        std::function<void()> onTap{};
        bool tappable = true;
        FlagImageCache* cache = nullptr;
        // Drawn after the heart (the drag grip of a favourite row).
        QWidget* trailing = nullptr;
    };

    explicit ServerPickerListRow(Config config, QWidget* parent = nullptr);

    // Takes `config` in place (texts, colours, heart, spinner, tap, margin); false when the flag
    // or the trailing widget differ and a new row is needed.
    bool apply(Config config);

    const Config& config() const { return m_config; }
    settings_kit::KitText* titleLabel() const { return m_title; }
    settings_kit::KitText* statusLabel() const { return m_status; }
    FavoriteButton* favoriteButton() const { return m_favorite; }
    PickerRowSpinner* spinner() const { return m_spinner; }
    ClickableWidget* clickable() const { return m_clickable; }
    FlagWidget* flag() const { return m_flag; }
    QColor titleColour() const;
    QColor statusColour() const;

private:
    void applyLook();
    void setOuterMargin(QMargins margin);

    Config m_config;
    QBoxLayout* m_outer = nullptr;
    QBoxLayout* m_cardRow = nullptr;
    QWidget* m_card = nullptr;
    QVariantAnimation* m_margin = nullptr;
    QMargins m_marginFrom;
    settings_kit::KitText* m_title = nullptr;
    settings_kit::KitText* m_status = nullptr;
    FavoriteButton* m_favorite = nullptr;
    PickerRowSpinner* m_spinner = nullptr;
    ClickableWidget* m_clickable = nullptr;
    FlagWidget* m_flag = nullptr;
};

// A rounded pill with one line of text: the active-server and the available-count badges.
class PickerBadge : public QWidget {
public:
    PickerBadge(const QString& text, QColor accent, int weight, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    QColor accent() const { return m_accent; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_accent;
    int m_weight;
};

// The builders of the pickers' rows, cards and badges.
class ServerPickerTile {
public:
    ServerPickerTile() = delete;

    static inline const QColor connectedColour{0xFF22C55Eu};
    static inline const QColor busyColour{0xFFE19213u};
    static inline const QColor badgeAmber{0xFFF7C80Au};

    static QColor statusColorFor(ServerPickerListStatusKind kind, const QWidget* context);

    static ServerPickerListRow* listRow(ServerPickerListRow::Config config);

    struct CardFlags {
        bool isConnected = false;
        bool isConnecting = false;
        bool isDisabled = false;
        bool isFavorite = false;
    };
    // A dimmed card (disabled, neither connected nor connecting) takes no tap.
    static ServerCard::Config cardConfig(ServerCard::Kind kind, CardFlags flags,
                                         std::function<void()> onFavoriteToggle,
                                         std::function<void()> onTap, const VpnServer& server,
                                         FlagImageCache* cache = nullptr);
    static ServerCard* gridVpnServer(CardFlags flags, std::function<void()> onFavoriteToggle,
                                     std::function<void()> onTap, const VpnServer& server,
                                     FlagImageCache* cache = nullptr);
    static ServerCard* recommendedVpnServer(CardFlags flags, std::function<void()> onFavoriteToggle,
                                            std::function<void()> onTap, const VpnServer& server,
                                            FlagImageCache* cache = nullptr);
    // Null for none.
    static PickerBadge* activeServerBadge(const AppLocalizations& l10n,
                                          const std::optional<ActiveServerBadgeInfo>& info);
    // Null below 1.
    static PickerBadge* availableServerCountBadge(const AppLocalizations& l10n, int count);
};

// The title row of both pickers, with the count badge, the actions and, below, the
// active-server badge.
class ServerPickerHeader : public QWidget {
public:
    struct Config {
        QString title{};
        int titlePixelSize = 24;
        int titleWeight = 700;
        QWidget* leading = nullptr;
        int availableCount = 0;
        std::optional<ActiveServerBadgeInfo> badge{};
        int badgeTopSpacing = 8;
        QList<QWidget*> actions{};
    };

    ServerPickerHeader(Config config, const AppLocalizations& l10n, QWidget* parent = nullptr);

    settings_kit::KitText* titleLabel() const { return m_title; }
    PickerBadge* countBadge() const { return m_count; }
    PickerBadge* activeBadge() const { return m_active; }

private:
    settings_kit::KitText* m_title = nullptr;
    PickerBadge* m_count = nullptr;
    PickerBadge* m_active = nullptr;
};

// Brings a country section that was just opened into view and leaves a little room under it.
class ServerPickerScroll {
public:
    ServerPickerScroll() = delete;

    static constexpr std::chrono::milliseconds settleDelay{260};
    static constexpr std::chrono::milliseconds revealDuration{280};
    static constexpr std::chrono::milliseconds nudgeDuration{160};
    static constexpr double tallFactor = 0.85;
    static constexpr int restingSlack = 12;
    static constexpr int breathingRoom = 16;
    static constexpr int maxBottomInset = 24;

    // Where the reveal scrolls to: a tall section's top to the top, else only as far as
    // needed to show its bottom. `top` and `height` are in content coordinates.
    struct Reveal {
        int offset = 0;
        bool tall = false;
    };
    static Reveal revealTarget(int top, int height, int viewport, int offset, int maxOffset);
    // The nudge after a reveal; none when the list does not rest with the section's bottom at
    // the viewport's end or when the move is under one pixel.
    static std::optional<int> nudgeTarget(int sectionBottom, int viewport, int offset,
                                          int maxOffset, int bottomInset = 0);

    // After the next event-loop turn and the section's opening, scrolls `area` so that
    // `section` shows; nothing when `section` is gone or `mounted` says no.
    static void ensureExpandedSectionVisible(QScrollArea* area, QWidget* section,
                                             std::function<bool()> mounted);
};

// Watches a reorderable favourite row: a press starts a 520 ms timer that a release or
// cancel stops. This platform gives no haptic feedback, so the expiry changes nothing; the
// long press that starts the drag belongs to the list.
class HapticReorderableDelayedDragStartListener : public QObject {
public:
    static constexpr std::chrono::milliseconds hapticDelay{520};

    HapticReorderableDelayedDragStartListener(int index, QWidget* child);

    int index() const { return m_index; }
    // The row's place after the list was reordered.
    void setIndex(int index) { m_index = index; }
    bool pressed() const { return m_pressed; }
    bool timerActive() const { return m_timer.isActive(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int m_index;
    bool m_pressed = false;
    QTimer m_timer;
};

} // namespace velmo

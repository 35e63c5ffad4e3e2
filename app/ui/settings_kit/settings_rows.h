#pragma once

#include "ui/localized_screen.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/theme/ui_icon.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QVariantAnimation;
class QVBoxLayout;

namespace velmo {

class LocalizationHost;
class SettingsInfoBanner;

// An icon on a small rounded square, the leading mark of settings rows and card headers.
class SettingsIconBadge : public QWidget {
public:
    struct Config {
        UiIcon icon{};
        std::optional<QColor> iconColor{};
        std::optional<QColor> backgroundColor{};
        int size = 36;
        int iconSize = 18;
    };

    explicit SettingsIconBadge(Config config, QWidget* parent = nullptr);
    void apply(Config config);
    const Config& config() const { return m_config; }

    static double cornerRadiusFor(int size) { return size > 32 ? 10 : 8; }
    double cornerRadius() const { return cornerRadiusFor(m_config.size); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Config m_config;
};

// The on/off switch of the settings rows, 46 by 28. It shows `value` and reports a click
// through `onChanged` with the opposite value; the owner applies the value it settles on.
// Without `onChanged` it is disabled.
class PremiumSettingsSwitch : public QAbstractButton {
public:
    static constexpr int boxWidth = 46;
    static constexpr int boxHeight = 28;

    struct Config {
        bool value = false;
        std::function<void(bool value)> onChanged{};
    };

    explicit PremiumSettingsSwitch(Config config, QWidget* parent = nullptr);
    void apply(Config config);
    const Config& config() const { return m_config; }

    // 0 off, 1 on; between the two while the thumb moves.
    qreal thumbPosition() const { return m_position; }
    QColor trackColour() const;
    QColor thumbColour() const;

    QSize sizeHint() const override { return {boxWidth, boxHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Config m_config;
    qreal m_position;
    QVariantAnimation* m_animation;
};

// A settings row: badge, title with an optional subtitle, and a trailing view or, when the
// row can be tapped, a chevron.
class SettingsRow : public settings_kit::InkSurface {
public:
    struct Config {
        UiIcon icon{};
        QString title{};
        // An empty subtitle counts as none.
        std::optional<QString> subtitle{};
        QWidget* subtitleView = nullptr;
        QWidget* leading = nullptr;
        QWidget* trailing = nullptr;
        std::function<void()> onTap{};
        std::optional<QColor> iconColor{};
        std::optional<QColor> titleColor{};
    };

    explicit SettingsRow(Config config, QWidget* parent = nullptr);
    void apply(Config config);
    const Config& config() const { return m_config; }

    bool showsChevron() const;
    bool showsSubtitleText() const;

private:
    Config m_config;
    QHBoxLayout* m_layout;
    SettingsIconBadge* m_badge;
    QWidget* m_texts;
    settings_kit::KitText* m_title;
    settings_kit::KitText* m_subtitle;
    settings_kit::KitIcon* m_chevron;
    QPointer<QWidget> m_subtitleView;
    QPointer<QWidget> m_leading;
    QPointer<QWidget> m_trailing;
};

// A row with a switch (or a trailing view in its place). Expandable with a detail text, it
// adds a "Learn more" link that unfolds the text in a banner below.
class SettingsToggleRow : public QWidget, public LocalizedScreen {
public:
    struct Config {
        UiIcon icon{};
        QString title{};
        QString subtitle{};
        bool value = false;
        std::function<void(bool value)> onChanged{};
        QWidget* trailing = nullptr;
        bool expandable = false;
        std::optional<QString> detailText{};
    };

    SettingsToggleRow(Config config, LocalizationHost& localization, QWidget* parent = nullptr);
    void apply(Config config);
    const Config& config() const { return m_config; }

    bool isExpandable() const;
    bool detailsShown() const { return m_detailsShown; }
    PremiumSettingsSwitch* toggle() const { return m_switch; }
    QWidget* link() const;

protected:
    void retranslate(const AppLocalizations& l10n) override;

private:
    void flipDetails();
    void showLink();

    Config m_config;
    bool m_detailsShown = false;
    QWidget* m_top;
    QHBoxLayout* m_topLayout;
    SettingsIconBadge* m_badge;
    settings_kit::KitText* m_title;
    settings_kit::KitText* m_subtitle;
    PremiumSettingsSwitch* m_switch;
    QPointer<QWidget> m_trailing;
    QWidget* m_linkBox;
    settings_kit::InkSurface* m_link;
    settings_kit::KitText* m_linkText;
    settings_kit::KitIcon* m_linkChevron;
    settings_kit::CrossFade* m_details;
    SettingsInfoBanner* m_banner;
};

// The head of a settings card: badge, title and an optional trailing view.
class SettingsCardHeader : public QWidget {
public:
    struct Config {
        UiIcon icon{};
        QString title{};
        QWidget* trailing = nullptr;
        std::optional<QColor> iconColor{};
    };

    explicit SettingsCardHeader(Config config, QWidget* parent = nullptr);
    void apply(Config config);
    const Config& config() const { return m_config; }

private:
    Config m_config;
    QHBoxLayout* m_layout;
    SettingsIconBadge* m_badge;
    settings_kit::KitText* m_title;
    QPointer<QWidget> m_trailing;
};

// A label and its value; with a copy text, a copy icon that puts it on the clipboard and
// confirms with a short notice.
class SettingsStatRow : public QWidget, public LocalizedScreen {
public:
    static inline const QString monospaceFamily = QStringLiteral("DejaVu Sans Mono");

    struct Config {
        QString label{};
        QString value{};
        std::optional<QColor> valueColor{};
        std::optional<QString> copyText{};
        bool monospace = false;
    };

    SettingsStatRow(Config config, LocalizationHost& localization, QWidget* parent = nullptr);
    void apply(Config config);
    const Config& config() const { return m_config; }

    bool showsCopyIcon() const;
    QWidget* copyButton() const;

protected:
    void retranslate(const AppLocalizations&) override {}

private:
    void copy();

    Config m_config;
    settings_kit::KitText* m_label;
    settings_kit::KitText* m_value;
    settings_kit::InkSurface* m_copy;
};

} // namespace velmo

#pragma once

#include "ui/settings_kit/button_spinner.h"
#include "ui/theme/premium_ui_tokens.h"
#include "ui/theme/ui_icon.h"

#include <QAbstractButton>
#include <QColor>

#include <functional>
#include <optional>

namespace velmo {

namespace settings_kit {

// The painted full-width button the three settings buttons share.
class KitButton : public BusyButton {
public:
    struct Look {
        QColor fill;
        QColor foreground;
        QColor outline;
        double outlineWidth = 0;
        double radius = 12;
        int iconSize = 18;
        double labelSize = 14;
        int verticalPadding = 12;
    };

    explicit KitButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // `onPressed` runs on a click while it is set and the button is not busy.
    void setUp(const QString& label, const UiIcon& icon, std::function<void()> onPressed,
               const Look& look, bool busy = false);
    void paintEvent(QPaintEvent* event) override;

private:
    TextStyle labelStyle() const;

    UiIcon m_icon;
    Look m_look;
};

} // namespace settings_kit

// The yellow call to action; busy, it shows a spinner and takes no presses.
class SettingsPrimaryButton : public settings_kit::KitButton {
public:
    struct Config {
        QString label{};
        UiIcon icon{};
        std::function<void()> onPressed{};
        bool busy = false;
    };

    explicit SettingsPrimaryButton(Config config, QWidget* parent = nullptr);
    void apply(Config config);
    const Config& config() const { return m_config; }

private:
    Config m_config;
};

class SettingsOutlinedButton : public settings_kit::KitButton {
public:
    struct Config {
        QString label{};
        UiIcon icon{};
        std::function<void()> onPressed{};
        std::optional<QColor> color{};
        bool compact = false;
    };

    explicit SettingsOutlinedButton(Config config, QWidget* parent = nullptr);
    void apply(Config config);
    const Config& config() const { return m_config; }

private:
    Config m_config;
};

// Red outline for actions that remove or end something.
class SettingsDestructiveButton : public settings_kit::KitButton {
public:
    struct Config {
        QString label{};
        UiIcon icon{};
        std::function<void()> onPressed{};
        bool compact = false;
    };

    explicit SettingsDestructiveButton(Config config, QWidget* parent = nullptr);
    void apply(Config config);
    const Config& config() const { return m_config; }

private:
    Config m_config;
};

} // namespace velmo

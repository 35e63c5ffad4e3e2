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
class KitButton : public QAbstractButton {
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
    bool showsSpinner() const { return m_busy; }

protected:
    // `onPressed` runs on a click while it is set and the button is not busy.
    void setUp(const QString& label, const UiIcon& icon, std::function<void()> onPressed,
               const Look& look, bool busy = false);
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    TextStyle labelStyle() const;

    UiIcon m_icon;
    std::function<void()> m_onPressed;
    Look m_look;
    bool m_busy = false;
    ButtonSpinner m_spinner;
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

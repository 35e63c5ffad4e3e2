#pragma once

#include "ui/theme/ui_icon.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

namespace velmo {

namespace settings_kit {
class KitIcon;
class KitText;
} // namespace settings_kit

// A small tinted label such as "Active" or "Expired"; cut with an ellipsis when squeezed.
class StatusChip : public QWidget {
public:
    struct Config {
        QString label{};
        QColor color{};
    };

    explicit StatusChip(Config config, QWidget* parent = nullptr);
    void apply(Config config);
    const Config& config() const { return m_config; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Config m_config;
};

// A full-width note with an icon in the accent colour.
class SettingsInfoBanner : public QWidget {
public:
    struct Config {
        QString message{};
        UiIcon icon{};
        std::optional<QColor> color{};
        bool compact = false;
    };

    explicit SettingsInfoBanner(Config config, QWidget* parent = nullptr);
    void apply(Config config);
    const Config& config() const { return m_config; }

    QColor accent() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Config m_config;
    settings_kit::KitIcon* m_icon;
    settings_kit::KitText* m_message;
};

} // namespace velmo

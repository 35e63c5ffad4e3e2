#pragma once

#include "ui/theme/premium_ui_tokens.h"
#include "ui/theme/ui_icon.h"

#include <QWidget>

namespace velmo {

namespace settings_kit {
class KitText;
}

// A speed value on one line: the number large with tabular figures, then a space and the
// unit small; cut with an ellipsis when the line is too narrow.
class MetricValueText : public QWidget {
public:
    explicit MetricValueText(const QString& value, QWidget* parent = nullptr);

    const QString& number() const { return m_number; }
    const QString& unit() const { return m_unit; }

    static TextStyle numberStyle();
    static TextStyle unitStyle();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_number;
    QString m_unit;
};

// One speed tile: an icon well in the accent colour, the label and the value.
class SpeedTile : public QWidget {
public:
    struct Config {
        QColor accent;
        UiIcon icon;
        QString label;
        QString value;
    };

    explicit SpeedTile(Config config, QWidget* parent = nullptr);

    const Config& config() const { return m_config; }
    MetricValueText* valueText() const { return m_value; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Config m_config;
    MetricValueText* m_value;
};

// Builders of the home screen's speed tiles.
class PremiumCards {
public:
    PremiumCards() = delete;

    static inline const QColor downloadAccent = PremiumUiTokens::yellowAccent;
    static inline const QColor uploadAccent = PremiumUiTokens::amber;

    // Download (yellow, arrow down) and upload (amber, arrow up), equally wide, 12 apart.
    static QWidget* speedTilesRow(const QString& downloadLabel, const QString& downloadValue,
                                  const QString& uploadLabel, const QString& uploadValue);
    static SpeedTile* speedTile(QColor accent, UiIcon icon, const QString& label,
                                const QString& value);
};

} // namespace velmo

#pragma once

#include <QAbstractButton>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

namespace velmo {

class FlowLayout;

namespace settings_kit {
class KitText;
} // namespace settings_kit

// One tappable suggestion.
class VpnUsernameChip : public QAbstractButton {
public:
    explicit VpnUsernameChip(const QString& name, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;
};

// The caption and one chip per free user name the service offered, in its order, wrapping
// over lines.
class VpnUsernameSuggestions : public QWidget {
public:
    struct Config {
        QString caption{};
        QStringList suggestions{};
        // None: the chips are disabled.
        std::function<void(QString)> onSelected{};
    };

    explicit VpnUsernameSuggestions(Config config, QWidget* parent = nullptr);
    void apply(Config config);
    const Config& config() const { return m_config; }
    const std::vector<VpnUsernameChip*>& chips() const { return m_chips; }

private:
    Config m_config;
    settings_kit::KitText* m_caption;
    QWidget* m_chipArea;
    FlowLayout* m_flow;
    std::vector<VpnUsernameChip*> m_chips;
};

} // namespace velmo

#pragma once

#include <QColor>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace velmo {

namespace settings_kit {
class CrossFade;
class InkSurface;
class KitIcon;
class KitText;
} // namespace settings_kit

// The settings-style containers. Views handed in a config become the control's children;
// views a new config no longer holds are deleted.

// A thin line between rows, starting under the row titles.
class SettingsDivider : public QWidget {
public:
    static constexpr int indent = 62;

    struct Config {};

    explicit SettingsDivider(QWidget* parent = nullptr);
    void apply(const Config&) {}

    QSize sizeHint() const override { return {indent + 1, 1}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// `child` with `padding` on the settings card.
class SettingsPanel : public QWidget {
public:
    static constexpr double radius = 16;

    struct Config {
        QWidget* child = nullptr;
        QMargins padding{};
    };

    explicit SettingsPanel(Config config, QWidget* parent = nullptr);
    void apply(Config config);
    const Config& config() const { return m_config; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Config m_config;
    QPointer<QWidget> m_child;
    QVBoxLayout* m_layout;
};

// A panel that can be marked: highlighted with an accent colour, it wears a thin accent
// border over everything, which takes no clicks.
class SettingsGlassCard : public QWidget {
public:
    struct Config {
        QWidget* child = nullptr;
        QMargins padding{};
        bool highlighted = false;
        std::optional<QColor> accentColor{};
    };

    explicit SettingsGlassCard(Config config, QWidget* parent = nullptr);
    void apply(Config config);
    const Config& config() const { return m_config; }

    bool drawsHighlightBorder() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    Config m_config;
    SettingsPanel* m_panel;
    QWidget* m_border;
};

// A caption over a panel of rows with a divider between every two of them.
class SettingsSection : public QWidget {
public:
    struct Config {
        QString title{};
        std::vector<QWidget*> children{};
    };

    explicit SettingsSection(Config config, QWidget* parent = nullptr);
    void apply(Config config);
    const Config& config() const { return m_config; }

private:
    Config m_config;
    settings_kit::KitText* m_caption;
    QWidget* m_column;
    QVBoxLayout* m_columnLayout;
    std::vector<QPointer<QWidget>> m_children;
    std::vector<QPointer<QWidget>> m_dividers;
};

// A titled group whose rows fold away under a tap on the title.
class SettingsCollapsibleSection : public QWidget {
public:
    struct Config {
        QString title{};
        std::vector<QWidget*> children{};
        bool initiallyExpanded = false;
        std::function<void(bool expanded)> onExpansionChanged{};
    };

    explicit SettingsCollapsibleSection(Config config, QWidget* parent = nullptr);
    // Keeps the state the user left unless `initiallyExpanded` changed.
    void apply(Config config);
    const Config& config() const { return m_config; }

    bool expanded() const { return m_expanded; }
    QWidget* header() const;

private:
    void toggle();
    void showState(bool animate);

    Config m_config;
    bool m_expanded;
    settings_kit::InkSurface* m_header;
    settings_kit::KitText* m_title;
    settings_kit::KitIcon* m_chevron;
    settings_kit::CrossFade* m_content;
    QVBoxLayout* m_contentLayout;
    std::vector<QPointer<QWidget>> m_children;
};

} // namespace velmo

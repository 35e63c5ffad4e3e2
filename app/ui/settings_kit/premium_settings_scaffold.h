#pragma once

#include "ui/localized_screen.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace velmo {

class LocalizationHost;

namespace settings_kit {
class KitText;
} // namespace settings_kit

// The page of the settings-style screens: an app bar with a centred title, an optional back
// button and actions at the end, over the body on the brand blue.
class PremiumSettingsScaffold : public QWidget, public LocalizedScreen {
public:
    static constexpr int appBarHeight = 56;

    struct Config {
        QString title{};
        QWidget* body = nullptr;
        std::vector<QWidget*> actions{};
        bool showBack = false;
        // Else the back button pops the root navigator's page, and does nothing at the root.
        std::function<void()> onBack{};
        bool safeAreaBottom = false;
        // The app bar's background.
        std::optional<QColor> backgroundColor{};
        std::optional<QColor> foregroundColor{};
    };

    PremiumSettingsScaffold(Config config, LocalizationHost& localization,
                            QWidget* parent = nullptr);
    void apply(Config config);
    // The same page under another title, as a language change asks.
    void setTitle(QString title);
    const Config& config() const { return m_config; }

    QColor foreground() const;
    QAbstractButton* backButton() const { return m_back; }
    QWidget* appBar() const { return m_appBar; }

protected:
    void retranslate(const AppLocalizations& l10n) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void goBack();

    Config m_config;
    QWidget* m_appBar;
    QAbstractButton* m_back;
    settings_kit::KitText* m_title;
    QWidget* m_bodyBox;
    QVBoxLayout* m_bodyLayout;
    QPointer<QWidget> m_body;
    std::vector<QPointer<QWidget>> m_actions;
};

} // namespace velmo

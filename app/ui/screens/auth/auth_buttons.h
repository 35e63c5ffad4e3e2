#pragma once

#include "core/models/social_auth_provider.h"
#include "ui/settings_kit/button_spinner.h"
#include "ui/theme/premium_ui_tokens.h"
#include "ui/theme/ui_icon.h"

#include <QAbstractButton>

#include <functional>
#include <optional>
#include <vector>

namespace velmo {

namespace auth_kit {

// The full-width pill the account screens' buttons share: an optional icon before a centred
// label, or a spinner in their place while loading. It takes presses only while it has a
// press callback and is not loading.
class PillButton : public settings_kit::BusyButton {
public:
    static constexpr int spinnerSize = 22;

    struct Look {
        QColor fill;
        QColor foreground;
        std::optional<BorderSide> border{};
        std::vector<BoxShadow> shadows{};
        double labelSize = 15;
        int labelWeight = 700;
        int height = 52;
        // `icon` is tinted in the foreground colour; `ownColoursIcon` is an SVG resource
        // drawn as it is. At most one of them is set.
        UiIcon icon{};
        QString ownColoursIcon{};
        int iconSize = 20;
    };

    explicit PillButton(QWidget* parent = nullptr);

    bool loading() const { return busy(); }
    const Look& currentLook() const { return m_look; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void setUp(const QString& label, std::function<void()> onPressed, const Look& look,
               bool loading);
    void paintEvent(QPaintEvent* event) override;

private:
    Look m_look;
};

} // namespace auth_kit

// The black call to action of the account forms.
class AuthPrimaryCtaButton : public auth_kit::PillButton {
public:
    static inline const QColor disabledFill{0xFF2A2A2Au};

    struct Config {
        QString label{};
        UiIcon icon{};
        // None: disabled.
        std::function<void()> onPressed{};
        bool loading = false;
    };

    explicit AuthPrimaryCtaButton(Config config, QWidget* parent = nullptr);
    void apply(Config config);
    const Config& config() const { return m_config; }

private:
    Config m_config;
};

// The outlined stadium button in black ink.
class AuthSecondaryButton : public auth_kit::PillButton {
public:
    struct Config {
        QString label{};
        UiIcon icon{};
        std::function<void()> onPressed{};
        bool compact = false;
    };

    explicit AuthSecondaryButton(Config config, QWidget* parent = nullptr);
    void apply(Config config);
    const Config& config() const { return m_config; }

private:
    Config m_config;
};

// The Google-branded sign-in button: dark on the yellow panel, light on blue.
class GoogleBrandedSignInButton : public auth_kit::PillButton {
public:
    struct Config {
        QString label{};
        std::function<void()> onPressed{};
        bool loading = false;
        bool dark = false;
    };

    explicit GoogleBrandedSignInButton(Config config, QWidget* parent = nullptr);
    void apply(Config config);
    const Config& config() const { return m_config; }

    static Look lookFor(const Config& config);

private:
    Config m_config;
};

// The button of one social provider; only Google exists.
class AuthSocialSignInButton : public QWidget {
public:
    struct Config {
        SocialAuthProvider provider = SocialAuthProvider::google;
        QString label{};
        std::function<void()> onPressed{};
        bool loading = false;
        bool dark = false;
    };

    explicit AuthSocialSignInButton(Config config, QWidget* parent = nullptr);
    void apply(Config config);
    const Config& config() const { return m_config; }
    GoogleBrandedSignInButton* button() const { return m_button; }

private:
    Config m_config;
    GoogleBrandedSignInButton* m_button;
};

} // namespace velmo

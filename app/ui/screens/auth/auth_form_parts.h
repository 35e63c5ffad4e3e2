#pragma once

#include "ui/settings_kit/button_spinner.h"
#include "ui/theme/ui_icon.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <functional>

namespace velmo {

// A round icon-only button of the account forms (the password eye, the user name's edit
// control). It takes presses only while it has a press callback.
class AuthIconButton : public QAbstractButton {
public:
    static constexpr int side = 36;

    struct Config {
        UiIcon icon{};
        QColor colour{};
        QString tooltip{};
        std::function<void()> onPressed{};
        int iconSize = 20;
    };

    explicit AuthIconButton(Config config, QWidget* parent = nullptr);
    void apply(Config config);
    const Config& config() const { return m_config; }
    QSize sizeHint() const override { return {side, side}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Config m_config;
};

// A text-only button: the resend, forgot-password and similar links under a form.
class AuthTextButton : public QAbstractButton {
public:
    struct Config {
        QString label{};
        QColor colour{};
        std::function<void()> onPressed{};
    };

    explicit AuthTextButton(Config config, QWidget* parent = nullptr);
    void apply(Config config);
    const Config& config() const { return m_config; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;

    Config m_config;
};

// A small spinner in a field's trailing slot while a check runs.
class AuthFieldSpinner : public QWidget {
public:
    explicit AuthFieldSpinner(QColor colour, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {AuthIconButton::side, AuthIconButton::side}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor m_colour;
    settings_kit::ButtonSpinner m_spinner;
};

} // namespace velmo

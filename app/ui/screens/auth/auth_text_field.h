#pragma once

#include "ui/theme/premium_ui_tokens.h"
#include "ui/theme/ui_icon.h"

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <optional>

class QHBoxLayout;

namespace velmo {

namespace settings_kit {
class KitIcon;
class KitText;
} // namespace settings_kit

// How an auth text field is drawn in its current state.
struct AuthFieldLook {
    QColor fill;
    BorderSide border;
    BorderSide focusedBorder;
    QColor labelColour;
    int labelWeight = 400;
    QColor iconColour;

    bool operator==(const AuthFieldLook&) const = default;
};

// The text field of the account screens and the VPN password forms: an outlined, filled box
// with a leading icon, a label over the input, an optional hint, an optional error text under
// the box and an optional trailing view (a visibility toggle, an availability marker).
class AuthTextField : public QWidget {
public:
    static constexpr double radius = 12;
    static constexpr int iconSize = 20;
    static constexpr double labelSize = 13;

    struct Config {
        UiIcon icon{};
        QString label{};
        std::optional<QString> errorText{};
        std::optional<QString> hintText{};
        bool onYellow = false;
        // Marks the field wrong without a text under it.
        bool showErrorBorder = false;
        // Replaces the border while there is no error (a user name confirmed free).
        std::optional<QColor> accentBorder{};
        // Owned by the field from then on; a previous suffix other than this one is deleted.
        QWidget* suffix = nullptr;
    };

    explicit AuthTextField(Config config, QWidget* parent = nullptr);
    // Keeps the input, its text, focus and caret.
    void apply(Config config);
    const Config& config() const { return m_config; }

    QLineEdit* input() const { return m_input; }
    QString text() const { return m_input->text(); }
    // The look of the field for `context`'s theme.
    static AuthFieldLook decoration(const QWidget* context, const Config& config);
    AuthFieldLook look() const { return decoration(this, m_config); }
    // The border drawn now: the focused one while the input has focus.
    BorderSide currentBorder() const;
    bool errorTextShown() const;
    // The icon's box inside the field, for checks of its side in right to left.
    QRect iconRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restyle();
    QRect boxRect() const;

    Config m_config;
    QWidget* m_box;
    settings_kit::KitIcon* m_icon;
    settings_kit::KitText* m_label;
    QLineEdit* m_input;
    QHBoxLayout* m_row;
    QPointer<QWidget> m_suffix;
    settings_kit::KitText* m_error;
};

} // namespace velmo

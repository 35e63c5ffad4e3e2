/*
 * Adds an optional hint line under an AuthTextField and builds a password field whose echo mode an
 * eye button in the field's suffix toggles. The hint line is a child text found by object name; it
 * is created on first use and reused afterwards. ObscuredTextField keeps the obscured flag and the
 * toggle's label, and showToggle rebuilds the button whenever either of them or the enabled state
 * may have changed.
 */
#include "ui/screens/obscured_text_field.h"

#include "ui/screens/auth/auth_form_parts.h"
#include "ui/screens/profile_icons.h"
#include "ui/screens/vpn_profiles/vpn_profile_sheet.h"

#include <QBoxLayout>
#include <QLineEdit>

namespace velmo {

namespace {
const QString kHintLine = QStringLiteral("sheetFieldHint");
} // namespace

void setFieldHintLine(AuthTextField* field, const std::optional<QString>& hint)
{
    // Only direct children are searched, so a text of the same name nested deeper in the field is
    // not picked.
    auto* line = field->findChild<settings_kit::KitText*>(kHintLine, Qt::FindDirectChildrenOnly);
    // Created once, after a 6-pixel gap, at the end of the field's box layout; later calls only
    // change its text and visibility.
    if (!line) {
        line = profile_layout::text(kHintLine, TextStyle(PremiumUiTokens::textTertiary(field), 12));
        auto* column = static_cast<QBoxLayout*>(field->layout());
        column->addSpacing(6);
        column->addWidget(line);
    }
    // nullopt hides the line and clears its text; an empty string still shows it.
    line->setVisible(hint.has_value());
    line->setText(hint.value_or(QString()));
}

std::optional<QString> fieldHintLine(const AuthTextField* field)
{
    const auto* line =
        field->findChild<settings_kit::KitText*>(kHintLine, Qt::FindDirectChildrenOnly);
    // isHidden reports an explicit hide, so a line that is hidden only because the field is off
    // screen still returns its text.
    if (!line || line->isHidden())
        return std::nullopt;
    return line->text();
}

ObscuredTextField::ObscuredTextField(const UiIcon& icon, QWidget* parent)
    : AuthTextField({.icon = icon}, parent), m_toggle(new AuthIconButton({}))
{
    // The echo mode starts as Password, which matches m_obscured starting true.
    input()->setEchoMode(QLineEdit::Password);
    // The current config is copied and only the suffix is changed, so the settings from the base
    // constructor are kept.
    Config config = this->config();
    config.suffix = m_toggle;
    apply(std::move(config));
}

void ObscuredTextField::setTexts(const QString& label, std::optional<QString> hint,
                                 std::optional<QString> error, const QString& toggleLabel,
                                 bool enabled)
{
    m_toggleLabel = toggleLabel;
    Config config = this->config();
    config.label = label;
    config.errorText = std::move(error);
    apply(std::move(config));
    setFieldHintLine(this, hint);
    setEnabled(enabled);
    // Rebuilt after setEnabled, so the button gets or loses its action to match the new enabled
    // state.
    showToggle();
}

void ObscuredTextField::showToggle()
{
    // The open eye shows while the text is hidden. A disabled field gets an empty action, so its
    // eye does nothing.
    m_toggle->apply(
        {m_obscured ? profile_icons::eye() : profile_icons::eyeCrossed(), look().iconColour,
         m_toggleLabel,
         isEnabled() ? std::function<void()>([this] { flip(); }) : std::function<void()>()});
}

void ObscuredTextField::flip()
{
    m_obscured = !m_obscured;
    // The echo mode follows the flag, and the icon is swapped to match.
    input()->setEchoMode(m_obscured ? QLineEdit::Password : QLineEdit::Normal);
    showToggle();
}

} // namespace velmo

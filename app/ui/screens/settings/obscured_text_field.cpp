/*
 * A password-style auth text field with a trailing eye button that switches the input between
 * hidden and plain text. The constructor starts hidden and installs the button as the field's
 * suffix. setTexts and flip both redraw the button through showToggle, which reflects m_obscured
 * and whether the field is enabled.
 */
#include "ui/screens/settings/obscured_text_field.h"

#include "ui/screens/auth/auth_form_parts.h"
#include "ui/screens/settings/profile_icons.h"

#include <QLineEdit>

namespace velmo {

ObscuredTextField::ObscuredTextField(const UiIcon& icon, QWidget* parent)
    : AuthTextField({.icon = icon}, parent), m_toggle(new AuthIconButton({}))
{
    input()->setEchoMode(QLineEdit::Password);
    // Works on a copy of the current config so the icon given to the base constructor is kept when
    // the suffix is added.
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
    config.hintText = std::move(hint);
    config.errorText = std::move(error);
    apply(std::move(config));
    setEnabled(enabled);
    // Called after setEnabled so that a disabled field gets a button with no tap action.
    showToggle();
}

void ObscuredTextField::showToggle()
{
    // The eye shows while the text is hidden and the crossed eye while it is visible. An empty
    // function leaves the button inert.
    m_toggle->apply(
        {m_obscured ? profile_icons::eye() : profile_icons::eyeCrossed(), look().iconColour,
         m_toggleLabel,
         isEnabled() ? std::function<void()>([this] { flip(); }) : std::function<void()>()});
}

void ObscuredTextField::flip()
{
    m_obscured = !m_obscured;
    input()->setEchoMode(m_obscured ? QLineEdit::Password : QLineEdit::Normal);
    showToggle();
}

} // namespace velmo

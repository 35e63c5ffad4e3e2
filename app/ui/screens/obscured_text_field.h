#pragma once

#include "ui/screens/auth/auth_text_field.h"

#include <optional>

namespace velmo {

class AuthIconButton;

// The hint line 6 under a sheet field's box (none hides it); unlike the field's placeholder it
// stays while the field holds text.
void setFieldHintLine(AuthTextField* field, const std::optional<QString>& hint);
std::optional<QString> fieldHintLine(const AuthTextField* field);

// A password field of the VPN password forms: its text hidden until its own eye button shows
// it. The eye shows the open eye while the text is hidden and the crossed one while shown.
class ObscuredTextField : public AuthTextField {
public:
    explicit ObscuredTextField(const UiIcon& icon, QWidget* parent = nullptr);

    // Texts and state of the field; the eye button stays.
    void setTexts(const QString& label, std::optional<QString> hint, std::optional<QString> error,
                  const QString& toggleLabel, bool enabled = true);
    bool obscured() const { return m_obscured; }
    AuthIconButton* toggle() const { return m_toggle; }

private:
    void flip();
    void showToggle();

    bool m_obscured = true;
    QString m_toggleLabel;
    AuthIconButton* m_toggle;
};

} // namespace velmo

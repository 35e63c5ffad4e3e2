#pragma once

#include "ui/settings_kit/button_spinner.h"
#include "ui/theme/ui_icon.h"

#include <functional>
#include <optional>

namespace velmo::settings_kit {

// A square icon button, round or with rounded corners, that turns a spinner while busy;
// filled, it wears the yellow accent with dark ink.
class IconBusyButton : public BusyButton {
public:
    // Without corners the button is round.
    IconBusyButton(UiIcon glyph, int side, bool filled,
                   std::optional<double> corners = std::nullopt, QWidget* parent = nullptr);

    void set(const QString& label, std::function<void()> onPressed, bool busy);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    UiIcon m_icon;
    int m_side;
    bool m_filled;
    std::optional<double> m_corners;
};

} // namespace velmo::settings_kit

#pragma once

#include "ui/home/connect_surfaces.h"
#include "ui/home/main_screen_tap_dialogs.h"
#include "ui/navigation/overlay_host.h"
#include "ui/theme/premium_ui_tokens.h"
#include "ui/theme/ui_icon.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QString>

#include <chrono>

class QVariantAnimation;

namespace velmo {

namespace settings_kit {
class KitText;
}

// The pieces the status screen's cards and dialogs share.

// One of the screen's own icons, by file name.
UiIcon vpnStatusIcon(const char* name);

// A text of the cards in `style`, named for lookup; 0 lines means as many as it needs.
settings_kit::KitText* vpnStatusText(const QString& name, const TextStyle& style, int maxLines = 0);

// The app bar's refresh control: its icon turns to the given number of whole turns.
class VpnStatusRefreshButton : public QAbstractButton {
public:
    explicit VpnStatusRefreshButton(QWidget* parent = nullptr);
    void turnTo(double turns, std::chrono::milliseconds duration);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVariantAnimation* m_turn;
    double m_turns = 0;
};

// A text of the dialogs, named for lookup.
settings_kit::KitText* vpnStatusDialogText(const QString& name, const QString& text,
                                           double size = 14);

// Opens `view` over the host and gives the name of the button that closed it; empty when the
// barrier closed it or there is nowhere to show it. The route is the view's object name.
QCoro::Task<QString> openVpnStatusDialog(ConnectSurfaceHost host, TapAdapterDialogView* view,
                                         bool barrierDismissible = true);

// A title, a text and one OK button.
QCoro::Task<void> showVpnStatusMessageDialog(ConnectSurfaceHost host, QString name, QString title,
                                             QString text);

} // namespace velmo

#pragma once

#include "core/services/vpn/tap/tap_adapter_records.h"
#include "ui/home/connect_surfaces.h"
#include "ui/theme/ui_icon.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace velmo {

namespace settings_kit {
class KitText;
}

// The card of the adapter dialogs: an optional coloured icon beside the title, the body and a
// row of buttons at the end. A button's tap runs `onButton` with its name.
class TapAdapterDialogView : public QWidget {
public:
    struct Button {
        QString name;
        QString label;
        bool raised = false;
        // Filled red, for actions that end or remove something.
        bool destructive = false;
    };
    struct Config {
        QString name;
        std::optional<UiIcon> icon;
        QColor iconColour;
        QString title;
        // Laid out in order under the title; the view takes ownership.
        QList<QWidget*> body;
        QList<Button> buttons;
    };

    explicit TapAdapterDialogView(Config config, QWidget* parent = nullptr);

    std::function<void(const QString& button)> onButton;
    QString title() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    settings_kit::KitText* m_title;
};

// The turning arc of the progress dialogs, `side` pixels square, centred on a row of its own.
QWidget* tapDialogSpinnerRow(int side = 36);

// A text in the dialogs' role, named for lookup.
settings_kit::KitText* tapDialogText(const QString& name, const QString& text, double size,
                                     QColor colour, const QString& family = {});

// Tells the user that the tunnel device is missing and offers to create it again. The
// progress dialog that the creation shows is always closed when the work ends, even when the
// home screen is gone by then; only the result is then left unshown.
class MainScreenTapDialogs {
public:
    using Ensure = std::function<QCoro::Task<InstallationResult>()>;

    struct Parts {
        // Whether the home screen is still shown.
        std::function<bool()> mounted;
        // Where the dialogs show; the root's when unset.
        std::function<ConnectSurfaceHost()> host;
        // The device creation; the registry's TapAdapterService when unset.
        Ensure ensure;
    };

    explicit MainScreenTapDialogs(Parts parts);

    // Returns at once; `message` may be empty. Does nothing while a dialog of the adapter is
    // still open, the progress and result dialogs of a recreation included.
    void showTapAdapterMissingDialog(const QString& message) const;
    bool isShowing() const { return *m_showing; }
    QCoro::Task<void> recreateTapAdapter() const;

    static constexpr char missingRoute[] = "tap_adapter_missing";
    static constexpr char progressRoute[] = "tap_adapter_progress";
    static constexpr char resultRoute[] = "tap_adapter_result";

private:
    static QCoro::Task<void> runMissingDialog(Parts parts, QString message,
                                              std::shared_ptr<bool> showing);
    static QCoro::Task<void> recreate(Parts parts);

    Parts m_parts;
    std::shared_ptr<bool> m_showing = std::make_shared<bool>(false);
};

} // namespace velmo

#pragma once

#include "core/services/vpn/vpn_profiles_api_service.h"
#include "ui/localized_screen.h"
#include "ui/navigation/overlay_host.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/settings_kit/settings_buttons.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <optional>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace velmo {

class LocalizationHost;
class SnackHost;

namespace profile_layout {
// A column without margins on `owner`.
QVBoxLayout* column(QWidget* owner, int spacing = 0);
// A plain text view with its object name and style.
settings_kit::KitText* text(const QString& name, const TextStyle& style);
} // namespace profile_layout

// Where the profile and support sheets open: the root's overlays and snack bars, with the
// texts of the page that opens them.
struct VpnProfileSheetContext {
    QPointer<OverlayHost> overlays;
    QPointer<SnackHost> snacks;
    LocalizationHost* localization = nullptr;

    static VpnProfileSheetContext over(LocalizationHost& localization);
    bool isMounted() const { return overlays && localization; }
};

// The barrier behind every profile sheet.
QColor vpnProfileSheetBarrier();

// Opens `content` (taken over) as a modal bottom sheet over a 62 % black barrier. Its value,
// or none when it was dismissed (barrier, Esc, a drag of the handle down) or closed without
// a `T`; none at once when there is nowhere to show it.
template <typename T>
QCoro::Task<std::optional<T>> showVpnProfileModalSheet(VpnProfileSheetContext context,
                                                       QWidget* content, QString route = {})
{
    const QPointer<OverlayHost> overlays = context.overlays;
    if (!overlays || !context.localization) {
        delete content;
        co_return std::nullopt;
    }
    SheetOptions options;
    options.route = route;
    options.scrimColour = vpnProfileSheetBarrier();
    const std::optional<T> result = co_await overlays->showSheet<T>(content, options);
    co_return result;
}

// Closes the sheet that holds `inside`; an empty value closes it with none.
void closeVpnProfileSheet(QWidget* inside, QVariant value = {});

template <typename T>
void closeVpnProfileSheetWith(QWidget* inside, T value)
{
    closeVpnProfileSheet(inside, QVariant::fromValue(std::move(value)));
}

// The frame of every profile sheet: a panel with rounded top corners in the sheet blue, a
// drag handle, a header or a title with an optional subtitle, then the body. The column
// scrolls when it is taller than the room the sheet gets.
class VpnProfileSheetShell : public QWidget {
public:
    static constexpr double cornerRadius = 36;

    struct Config {
        QString title{};
        QString subtitle{};
        // Replaces the title and subtitle when set.
        QWidget* header = nullptr;
        settings_kit::KitText::Align titleAlign = settings_kit::KitText::Align::centre;
        settings_kit::KitText::Align subtitleAlign = settings_kit::KitText::Align::centre;
        QWidget* body = nullptr;
    };

    explicit VpnProfileSheetShell(Config config, QWidget* parent = nullptr);
    // Views handed in become the shell's; a view the new config no longer holds is deleted.
    void apply(Config config);
    const Config& config() const { return m_config; }

    QColor fill() const;
    settings_kit::KitText* titleText() const { return m_title; }
    settings_kit::KitText* subtitleText() const { return m_subtitle; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Config m_config;
    QScrollArea* m_scroll;
    QWidget* m_column;
    QVBoxLayout* m_columnLayout;
    settings_kit::KitText* m_title;
    settings_kit::KitText* m_subtitle;
    QPointer<QWidget> m_header;
    QPointer<QWidget> m_body;
};

// A quiet button with only its label, for Close, Cancel and OK under a sheet's actions.
class VpnProfileSheetTextButton : public settings_kit::KitButton {
public:
    explicit VpnProfileSheetTextButton(QWidget* parent = nullptr);
    void apply(const QString& label, std::function<void()> onPressed);
};

// The choices of the actions sheet. The order is the profiles screen's dispatch contract.
enum class VpnProfileSheetAction {
    managePrimaryPassword = 0,
    edit = 1,
    setPassword = 2,
    revealPassword = 3,
    resetPassword = 4,
    disconnect = 5,
    deleteProfile = 6,
};

// One full-width row of the actions sheet: badge, label, optional hint and a chevron; a tap
// closes the sheet with the row's action.
class VpnProfileActionRow : public settings_kit::InkSurface {
public:
    VpnProfileActionRow(VpnProfileSheetAction action, const UiIcon& icon, bool danger,
                        QWidget* parent = nullptr);
    void setTexts(const QString& label, std::optional<QString> hint);

    VpnProfileSheetAction action() const { return m_action; }
    QString label() const;
    std::optional<QString> hint() const;

private:
    VpnProfileSheetAction m_action;
    settings_kit::KitText* m_label;
    settings_kit::KitText* m_hint;
};

// What can be done with one profile. It only chooses; the caller performs the action. Built
// once from the row it was given.
class VpnProfileActionsSheet : public QWidget, public LocalizedScreen {
public:
    VpnProfileActionsSheet(VpnProfileListItem profile, LocalizationHost& localization,
                           QWidget* parent = nullptr);

    // In the order shown, the delete row last when there is one.
    const std::vector<VpnProfileActionRow*>& rows() const { return m_rows; }
    QStringList chipLabels() const;
    bool showsPrimaryDeleteNote() const;
    QAbstractButton* closeButton() const { return m_close; }
    VpnProfileSheetShell* shell() const { return m_shell; }

protected:
    void retranslate(const AppLocalizations& l10n) override;

private:
    VpnProfileListItem m_profile;
    VpnProfileSheetShell* m_shell;
    settings_kit::KitText* m_name;
    settings_kit::KitText* m_username;
    QWidget* m_chips;
    std::vector<VpnProfileActionRow*> m_rows;
    settings_kit::KitText* m_deleteNote = nullptr;
    VpnProfileSheetTextButton* m_close;
};

QCoro::Task<std::optional<VpnProfileSheetAction>>
showVpnProfileActionsSheet(VpnProfileSheetContext context, VpnProfileListItem profile);

} // namespace velmo

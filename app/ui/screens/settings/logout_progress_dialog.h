#pragma once

#include "ui/localized_screen.h"

#include <QCoroTask>
#include <QImage>
#include <QWidget>

namespace velmo {

class OverlayHost;

namespace settings_kit {
class KitText;
}

// The card shown while the sign-out runs: a yellow progress ring, "Signing out…" and what is
// being done, over the page behind it blurred. Neither a tap outside nor Esc closes it; the
// sign-out closes it when it has ended.
class LogoutProgressDialog : public QWidget, public LocalizedScreen {
public:
    static constexpr char route[] = "logout_progress";

    explicit LogoutProgressDialog(LocalizationHost& localization, QWidget* parent = nullptr);

    // Shows a new dialog over the whole window; completes once it is closed.
    static QCoro::Task<void> show(OverlayHost& overlays, LocalizationHost& localization);
    // Closes every progress dialog `overlays` shows.
    static void dismiss(OverlayHost& overlays);

    settings_kit::KitText* title() const { return m_title; }
    settings_kit::KitText* subtitle() const { return m_subtitle; }
    QSize sizeHint() const override;

protected:
    void retranslate(const AppLocalizations& l10n) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshBackdrop();

    settings_kit::KitText* m_title;
    settings_kit::KitText* m_subtitle;
    // The pages under the card, blurred and darkened as the barrier darkens them.
    QImage m_backdrop;
};

} // namespace velmo

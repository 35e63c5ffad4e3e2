#pragma once

#include "ui/localized_screen.h"

#include "core/state/change_notifier.h"

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;

namespace velmo {

class BootstrapStateStore;
class UrlLauncher;

// The page the service's bootstrap document forces when this version may no longer be used:
// its message and a button to the store page, which is enabled only with a store address.
class MandatoryUpdateGate : public QWidget, public LocalizedScreen {
public:
    // The desktop's browser when no launcher is given.
    MandatoryUpdateGate(LocalizationHost& localization, BootstrapStateStore& bootstrap,
                        std::shared_ptr<UrlLauncher> launcher = nullptr, QWidget* parent = nullptr);
    ~MandatoryUpdateGate() override;

    QPushButton* updateButton() const { return m_button; }
    QLabel* messageLabel() const { return m_message; }

protected:
    void retranslate(const AppLocalizations& l10n) override;

private:
    QString storeUrl() const;
    void openStore();
    void render();

    BootstrapStateStore& m_bootstrap;
    std::shared_ptr<UrlLauncher> m_launcher;
    ChangeNotifier::Id m_listener = 0;
    QLabel* m_title;
    QLabel* m_message;
    QPushButton* m_button;
};

} // namespace velmo

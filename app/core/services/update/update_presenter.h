#pragma once

#include "core/models/update_info.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace velmo {

class AppLocalizations;

// What the optional-update dialog is shown with.
struct UpdateDialogRequest {
    UpdateInfo update;
    QString primaryLabel;
    // Later: records the dismissal; the dialog closes after it.
    std::function<void()> onLater;
    // The primary button: opens the download page.
    std::function<QCoro::Task<void>()> onPrimary;
};

// How the update service reaches the UI: the root's current page and its dialog host.
class UpdatePresenter {
public:
    virtual ~UpdatePresenter() = default;

    // The texts of the root's current page; none while no page is shown or no localization
    // host exists.
    virtual const AppLocalizations* currentLocalizations() const = 0;
    // Shows the dialog over the root; completes once it has closed, however it closed.
    virtual QCoro::Task<void> showUpdateDialog(UpdateDialogRequest request) = 0;
};

} // namespace velmo

#pragma once

#include "core/services/update/update_presenter.h"

namespace velmo {

// Shows the update service's dialog on the live root: its texts once the navigator shows a
// page, the dialog in the root's overlay host.
class OverlayUpdatePresenter final : public UpdatePresenter {
public:
    const AppLocalizations* currentLocalizations() const override;
    QCoro::Task<void> showUpdateDialog(UpdateDialogRequest request) override;
};

} // namespace velmo

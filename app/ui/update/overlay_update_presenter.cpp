/*
 * Implements UpdatePresenter against the live root. Localized texts are returned only while the
 * root navigator shows a page and an app context exists. The dialog is built from the request and
 * opened in the root overlay host as a dialog that a barrier tap can dismiss. The coroutine
 * completes when the host's open call resolves.
 */
#include "ui/update/overlay_update_presenter.h"

#include "ui/navigation/overlay_host.h"
#include "ui/navigation/root_navigator.h"
#include "ui/root/app_context.h"
#include "ui/update/update_dialog.h"

#include <QPointer>

namespace velmo {

namespace {

// Black at 62 %.
const QColor kBarrier(0, 0, 0, 158);

} // namespace

// Returns null when the navigator, its current page or the context is missing, so callers can tell
// that no localized root is up yet.
const AppLocalizations* OverlayUpdatePresenter::currentLocalizations() const
{
    const RootNavigator* navigator = RootNavigator::current();
    AppContext* context = AppContext::current();
    if (!navigator || !navigator->currentWidget() || !context)
        return nullptr;
    return &context->localization().l10n();
}

QCoro::Task<void> OverlayUpdatePresenter::showUpdateDialog(UpdateDialogRequest request)
{
    OverlayHost* host = OverlayHost::current();
    AppContext* context = AppContext::current();
    if (!host || !context)
        co_return;
    auto* dialog = new UpdateDialog({}, context->localization());
    // Guarded pointers make close a no-op if the host or the dialog was destroyed before a
    // callback fires.
    const QPointer<OverlayHost> liveHost(host);
    const QPointer<UpdateDialog> shown(dialog);
    const auto close = [liveHost, shown] {
        if (liveHost && shown)
            liveHost->close(shown);
    };
    UpdateDialogConfig config;
    config.update = request.update;
    config.onClose = close;
    // Later first runs the request's own callback, if any, and then closes the overlay.
    config.onLater = [later = request.onLater, close] {
        if (later)
            later();
        close();
    };
    config.onPrimary = request.onPrimary;
    config.primaryLabel = request.primaryLabel;
    dialog->apply(std::move(config));
    OverlayOptions options;
    options.kind = OverlayKind::dialog;
    options.barrierDismissible = true;
    options.barrierColour = kBarrier;
    // The result is ignored; awaiting only keeps the coroutine alive until the overlay closes.
    const QVariant closed = co_await host->open(dialog, options);
    Q_UNUSED(closed);
}

} // namespace velmo

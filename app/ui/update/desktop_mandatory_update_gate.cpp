/*
 * A full-window card for a mandatory desktop update: a scroll area keeps an UpdateDialogShell
 * centred and capped at kCardMaxWidth. render rebuilds the shell's whole configuration from the
 * current record, the texts and the busy and opened flags. It runs on apply, on retranslation and
 * on each change of state in download. download asks the service to open the download address,
 * marks the gate opened on success and rethrows any failure after clearing busy.
 */
#include "ui/update/desktop_mandatory_update_gate.h"

#include "core/services/update/desktop_update_service.h"
#include "core/utils/async_utils.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmo {

DesktopMandatoryUpdateGate::DesktopMandatoryUpdateGate(UpdateInfo update,
                                                       LocalizationHost& localization,
                                                       DesktopUpdateService& service,
                                                       QWidget* parent)
    : QWidget(parent), m_update(std::move(update)), m_service(service)
{
    setObjectName(QStringLiteral("desktopMandatoryUpdateGate"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#desktopMandatoryUpdateGate { background: #0B1426; }"
                                 "#desktopMandatoryUpdateGate QScrollArea,"
                                 "#gateScrollContent { background: transparent; border: none; }"));
    setFocusPolicy(Qt::StrongFocus);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("gateScrollContent"));
    auto* centred = new QVBoxLayout(content);
    centred->setContentsMargins(16, 24, 16, 24);
    centred->addStretch(1);
    // The card takes the width up to its cap; the sides take the rest.
    auto* row = new QHBoxLayout;
    m_shell = new UpdateDialogShell(content);
    m_shell->setMaximumWidth(kCardMaxWidth);
    row->addStretch(1);
    row->addWidget(m_shell, 100);
    row->addStretch(1);
    centred->addLayout(row);
    centred->addStretch(1);
    scroll->setWidget(content);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    bindLocalization(*this, localization);
}

void DesktopMandatoryUpdateGate::apply(UpdateInfo update)
{
    m_update = std::move(update);
    render();
}

void DesktopMandatoryUpdateGate::retranslate(const AppLocalizations&)
{
    render();
}

void DesktopMandatoryUpdateGate::render()
{
    const AppLocalizations& texts = l10n();
    UpdateDialogShell::Config shell = updateCardTexts(m_update, texts);
    // After a successful download the subtitle becomes the restart hint; before it, the record's
    // description, or a stock text when that is empty.
    if (m_opened)
        shell.subtitle = texts.desktopMandatoryUpdateRestartHint();
    else
        shell.subtitle = m_update.description.isEmpty() ? texts.desktopUpdateDescription()
                                                        : m_update.description;
    // The gate is mandatory whatever the record says.
    shell.mandatoryNote = texts.mandatoryUpdateMessage();
    shell.primaryLabel = texts.downloadUpdate();
    // No later button, so the only action left is the download.
    shell.showLater = false;
    // The button starts download detached; download's busy guard makes repeated presses harmless.
    shell.onPrimary = [this] {
        startDetached(download(), QStringLiteral("mandatory update download"));
    };
    shell.busy = m_busy;
    shell.embedded = true;
    m_shell->apply(std::move(shell));
}

QCoro::Task<void> DesktopMandatoryUpdateGate::download()
{
    // A second press while a download is running does nothing.
    if (m_busy)
        co_return;
    m_busy = true;
    render();
    // The gate can be deleted during the await, for example by dropGate, so members are only
    // touched again if this pointer survives.
    const QPointer<DesktopMandatoryUpdateGate> shown(this);
    // A copy, so an apply during the await does not change which record is opened.
    const UpdateInfo update = m_update;
    std::exception_ptr failure;
    try {
        co_await m_service.openDownloadUrl(update);
    } catch (...) {
        failure = std::current_exception();
    }
    // Busy is cleared on success and on failure alike, so the button works again; only success
    // switches the subtitle to the restart hint.
    if (shown) {
        if (!failure)
            m_opened = true;
        m_busy = false;
        render();
    }
    // Rethrown after the state is reset, even when the gate is gone, so the failure reaches the
    // detached task's caller.
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace velmo

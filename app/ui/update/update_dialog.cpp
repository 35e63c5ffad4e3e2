/*
 * Wraps UpdateDialogShell and rebuilds its config from the dialog config and the current texts on
 * each render. A primary click starts handlePrimaryAction detached. That action marks the dialog
 * busy, awaits onPrimary, closes an optional update on success and clears the busy state if the
 * widget still exists. A failure is rethrown at the end. Escape and Back close only optional
 * updates.
 */
#include "ui/update/update_dialog.h"

#include "core/utils/async_utils.h"

#include <QKeyEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace velmo {

UpdateDialog::UpdateDialog(Config config, LocalizationHost& localization, QWidget* parent)
    : QWidget(parent), m_config(std::move(config)), m_shell(new UpdateDialogShell(this))
{
    setObjectName(QStringLiteral("updateDialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_shell);
    setFocusPolicy(Qt::StrongFocus);
    bindLocalization(*this, localization);
}

void UpdateDialog::apply(Config config)
{
    m_config = std::move(config);
    render();
}

QSize UpdateDialog::sizeHint() const
{
    return m_shell->sizeHint();
}

void UpdateDialog::retranslate(const AppLocalizations&)
{
    render();
}

void UpdateDialog::render()
{
    const AppLocalizations& texts = l10n();
    const UpdateInfo& update = m_config.update;
    UpdateDialogShell::Config shell = updateCardTexts(update, texts);
    shell.subtitle =
        update.description.isEmpty() ? texts.playUpdateDescription() : update.description;
    shell.primaryLabel = m_config.primaryLabel;
    // Later appears only for an optional update that has a Later callback.
    shell.showLater = !update.isMandatory && m_config.onLater != nullptr;
    shell.onLater = [this] {
        if (!m_busy && m_config.onLater)
            m_config.onLater();
    };
    shell.onPrimary = [this] {
        startDetached(handlePrimaryAction(), QStringLiteral("update dialog primary action"));
    };
    shell.busy = m_busy;
    shell.embedded = false;
    m_shell->apply(std::move(shell));
    updateGeometry();
}

QCoro::Task<void> UpdateDialog::handlePrimaryAction()
{
    if (m_busy)
        co_return;
    m_busy = true;
    render();
    // The awaited action may close and delete this dialog, so the pointer is checked before the
    // dialog touches itself again.
    const QPointer<UpdateDialog> shown(this);
    // The config may be replaced while the action runs.
    const std::function<QCoro::Task<void>()> action = m_config.onPrimary;
    const bool mandatory = m_config.update.isMandatory;
    std::exception_ptr failure;
    try {
        if (action)
            co_await action();
    } catch (...) {
        failure = std::current_exception();
    }
    // A mandatory update never closes itself after the action. The close callback is copied so it
    // stays valid even if calling it replaces the config.
    if (!failure && shown && !mandatory && m_config.onClose) {
        const std::function<void()> close = m_config.onClose;
        close();
    }
    if (shown) {
        m_busy = false;
        render();
    }
    // The failure is rethrown only after the busy state is cleared, so the buttons become usable
    // again while startDetached's error path sees the exception.
    if (failure)
        std::rethrow_exception(failure);
}

void UpdateDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        // Back closes an optional update only.
        if (!m_config.update.isMandatory && m_config.onClose)
            m_config.onClose();
        // The key is accepted even when nothing closes, so a mandatory dialog does not pass Escape
        // or Back on to its parent.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace velmo

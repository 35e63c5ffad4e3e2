/*
 * Shows a full-window page with the app title, the update message from the bootstrap result and
 * one button that opens the store page. The page re-renders on every bootstrap store change and on
 * every retranslation, so the text, the fallback message and the button state always follow the
 * latest result. The button is enabled only while a trimmed store address exists, and openStore
 * checks it again, parses it strictly and launches it only if DesktopUpdateService accepts it as a
 * download address. The store listener is registered in the constructor and removed in the
 * destructor.
 */
#include "ui/update/mandatory_update_gate.h"

#include "core/services/bootstrap/bootstrap_state_store.h"
#include "core/services/update/desktop_update_service.h"
#include "core/utils/uncaught_errors.h"
#include "platform/desktop_url_launcher.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmo {

MandatoryUpdateGate::MandatoryUpdateGate(LocalizationHost& localization,
                                         BootstrapStateStore& bootstrap,
                                         std::shared_ptr<UrlLauncher> launcher, QWidget* parent)
    : QWidget(parent), m_bootstrap(bootstrap),
      m_launcher(launcher ? std::move(launcher) : std::make_shared<DesktopUrlLauncher>())
{
    setObjectName(QStringLiteral("mandatoryUpdateGate"));
    // A plain QWidget paints a style-sheet background only with this attribute, so without it the
    // page background would stay unpainted.
    setAttribute(Qt::WA_StyledBackground);
    setFocusPolicy(Qt::StrongFocus);
    setStyleSheet(QStringLiteral(R"(
#mandatoryUpdateGate { background: #0B1426; }
#title { color: #F0F4F8; font-size: 28px; font-weight: 700; }
#message { color: #C9D3E3; font-size: 15px; }
#updateButton { background: #005CE5; color: white; border: none; border-radius: 12px;
  font-size: 15px; font-weight: 700; padding: 0 28px; min-height: 48px; }
#updateButton:disabled { background: #1E3A6E; color: #8391AA; }
)"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 24);
    layout->setSpacing(16);
    // The stretches above and below the column keep the title, message and button centred
    // vertically.
    layout->addStretch(1);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_title);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("message"));
    // Message text comes from the service; plain-text format keeps any markup from being
    // interpreted.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_message);
    layout->addSpacing(8);
    m_button = new QPushButton(this);
    m_button->setObjectName(QStringLiteral("updateButton"));
    layout->addWidget(m_button, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    connect(m_button, &QPushButton::clicked, this, [this] { openStore(); });
    // The listener captures this, so its id is kept for the destructor to unregister.
    m_listener = m_bootstrap.addListener([this] { render(); });
    bindLocalization(*this, localization);
}

// Unregistering here stops the store from calling render on a destroyed page.
MandatoryUpdateGate::~MandatoryUpdateGate()
{
    m_bootstrap.removeListener(m_listener);
}

// Returns empty when the result, its update or its store address is absent; trimming also turns a
// whitespace-only address into empty.
QString MandatoryUpdateGate::storeUrl() const
{
    const auto& result = m_bootstrap.result();
    if (!result || !result->update || !result->update->storeUrl)
        return {};
    return result->update->storeUrl->trimmed();
}

void MandatoryUpdateGate::retranslate(const AppLocalizations&)
{
    render();
}

void MandatoryUpdateGate::render()
{
    const AppLocalizations& texts = l10n();
    m_title->setText(texts.appTitle());
    const auto& result = m_bootstrap.result();
    // A missing or whitespace-only message falls back to the localized default text.
    const QString message = result && result->update && result->update->message
                                ? result->update->message->trimmed()
                                : QString();
    m_message->setText(message.isEmpty() ? texts.mandatoryUpdateDefaultMessage() : message);
    m_button->setText(texts.updateButton());
    // This keeps the button in step with storeUrl; openStore still checks again because a click
    // can arrive after the result changed.
    m_button->setEnabled(!storeUrl().isEmpty());
}

void MandatoryUpdateGate::openStore()
{
    const QString text = storeUrl();
    const QUrl url(text, QUrl::StrictMode);
    // The address comes from the service: only web pages reach the desktop's handlers.
    if (text.isEmpty() || !DesktopUpdateService::isOpenableDownloadUrl(url))
        return;
    // The launch runs under invokeGuarded with the label "store page", in the desktop's external
    // application.
    invokeGuarded(QStringLiteral("store page"),
                  [&] { m_launcher->launch(url, UrlLaunchMode::externalApplication); });
}

} // namespace velmo

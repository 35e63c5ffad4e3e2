/*
 * Shows shared text in a window-modal dialog with a mailto link, a Copy button and a Close button;
 * mailtoLink builds the link. m_dialog tracks the single dialog through a QPointer, which turns
 * null once the dialog deletes itself on close.
 */
#include "platform/desktop/dialog_share_service.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace velmo {

DialogShareService::DialogShareService(Texts texts) : m_texts(std::move(texts))
{
}

QString DialogShareService::mailtoLink(const QString& text, const QString& subject)
{
    QUrlQuery query;
    // An empty subject is left out of the link; the body item is added even for empty text.
    if (!subject.isEmpty())
        query.addQueryItem(QStringLiteral("subject"),
                           QString::fromLatin1(QUrl::toPercentEncoding(subject)));
    query.addQueryItem(QStringLiteral("body"), QString::fromLatin1(QUrl::toPercentEncoding(text)));
    return QStringLiteral("mailto:?") + query.toString(QUrl::FullyEncoded);
}

void DialogShareService::share(const QString& text, const QString& subject)
{
    // One at a time: a second share replaces the first.
    if (m_dialog)
        m_dialog->close();
    // Parented to the active window so it sits over it; with no active window it is top-level.
    auto* dialog = new QDialog(QApplication::activeWindow());
    dialog->setObjectName(QStringLiteral("shareDialog"));
    // Closing deletes it, also when a second share closes it, and m_dialog then reads null.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(subject.isEmpty() ? m_texts.title : subject);

    auto* shown = new QPlainTextEdit(text, dialog);
    shown->setObjectName(QStringLiteral("shareText"));
    shown->setReadOnly(true);

    auto* email = new QLabel(dialog);
    email->setObjectName(QStringLiteral("shareEmail"));
    email->setTextFormat(Qt::RichText);
    email->setOpenExternalLinks(true);
    // Both the URL and the label are HTML-escaped because the label renders rich text.
    email->setText(
        QStringLiteral("<a href=\"%1\">%2</a>")
            .arg(mailtoLink(text, subject).toHtmlEscaped(), m_texts.email.toHtmlEscaped()));

    auto* copy = new QPushButton(m_texts.copy, dialog);
    copy->setObjectName(QStringLiteral("shareCopy"));
    // The text and the copied label are captured by value because the dialog outlives this call;
    // an empty copied label leaves the button text unchanged.
    QObject::connect(copy, &QPushButton::clicked, dialog, [copy, text, copied = m_texts.copied] {
        QGuiApplication::clipboard()->setText(text);
        if (!copied.isEmpty())
            copy->setText(copied);
    });
    auto* close = new QPushButton(m_texts.close, dialog);
    close->setObjectName(QStringLiteral("shareClose"));
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::close);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(email);
    buttons->addStretch();
    buttons->addWidget(copy);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(shown);
    layout->addLayout(buttons);

    m_dialog = dialog;
    dialog->open();
}

} // namespace velmo

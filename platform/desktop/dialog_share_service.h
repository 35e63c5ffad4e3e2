#pragma once

#include "platform/share_service.h"

#include <QPointer>

class QDialog;

namespace velmo {

// The desktop has no share sheet: a small dialog shows the text with a Copy button and a link
// that opens a new e-mail holding it.
class DialogShareService final : public ShareService {
public:
    struct Texts {
        QString title;
        QString copy;
        QString copied;
        QString email;
        QString close;
    };

    explicit DialogShareService(Texts texts);

    void share(const QString& text, const QString& subject) override;

    // The dialog on screen, or null.
    QDialog* dialog() const { return m_dialog; }

    static QString mailtoLink(const QString& text, const QString& subject);

private:
    Texts m_texts;
    QPointer<QDialog> m_dialog;
};

} // namespace velmo

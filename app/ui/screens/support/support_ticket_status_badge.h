#pragma once

#include "ui/theme/ui_icon.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QWidget>

#include <optional>

namespace velmo {

class AppLocalizations;

// Label, colour and icon of a ticket status, wherever a status is shown.
struct SupportTicketStatusStyle {
    QString label;
    QColor colour;
    UiIcon icon;

    // Read on the normalized status; an unknown one shows itself title-cased.
    static SupportTicketStatusStyle forStatus(const QString& status, const AppLocalizations& l10n);
    // Every blank-separated word with its first letter upper-cased and the rest lower-cased.
    static QString titleCase(const QString& text);
};

// The status a ticket shows: "closed" when closed, else "awaiting_response" while staff wrote
// last, else its own.
QString supportShownStatus(bool closed, bool awaitingUser, const QString& status);

// A support time in local time as "d MMM, HH:mm", lower-cased; none gives no text.
QString supportTimeText(const std::optional<QDateTime>& time, const AppLocalizations& l10n);

// The status as a pill: the icon and the label in the status colour on a tint of it.
class SupportTicketStatusBadge : public QWidget {
public:
    SupportTicketStatusBadge(QString status, const AppLocalizations& l10n,
                             QWidget* parent = nullptr);
    void apply(QString status, const AppLocalizations& l10n);
    const SupportTicketStatusStyle& style() const { return m_style; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SupportTicketStatusStyle m_style;
};

} // namespace velmo

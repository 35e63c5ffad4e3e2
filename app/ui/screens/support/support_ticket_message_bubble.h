#pragma once

#include "core/services/support/support_ticket_models.h"

#include <QString>
#include <QWidget>

namespace velmo {

namespace settings_kit {
class KitText;
} // namespace settings_kit

// One message of a ticket's thread: the author above, the text in a bubble, the time below.
// Staff write on the start side, the user on the end side; a bubble takes at most 82 % of the
// row's width.
class SupportTicketMessageBubble : public QWidget {
public:
    static constexpr double maxWidthShare = 0.82;

    struct Config {
        SupportTicketMessage message{};
        QString authorLabel{};
        // Empty when the time is not known.
        QString timeText{};
    };

    explicit SupportTicketMessageBubble(Config config, QWidget* parent = nullptr);
    void apply(Config config);
    const Config& config() const { return m_config; }

    // The rounded body.
    QWidget* bubble() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Bubble;

    Config m_config;
    QWidget* m_column;
    settings_kit::KitText* m_author;
    Bubble* m_bubble;
    settings_kit::KitText* m_body;
    settings_kit::KitText* m_time;
};

} // namespace velmo

#pragma once

#include <QWidget>

namespace velmo {

// Wraps the application's content and shows it unchanged. Once the first frame is up it brings
// up the link services of the account and of the VPN credentials, so links are received from
// then on without slowing the first frame down.
class EmailVerificationLinkListener : public QWidget {
public:
    explicit EmailVerificationLinkListener(QWidget* child, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_scheduled = false;
};

} // namespace velmo

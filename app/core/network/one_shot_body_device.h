#pragma once

#include <QByteArray>
#include <QIODevice>

namespace velmo {

// A request body that can be read once and never rewound. Qt sends a request again when its
// connection closes before the answer, rewinding the body first; with this body it fails the
// request instead, so a service that may have acted on the first one never sees a second.
class OneShotBodyDevice : public QIODevice {
public:
    explicit OneShotBodyDevice(QByteArray body, QObject* parent = nullptr);

    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    QByteArray m_body;
    qint64 m_position = 0;
};

} // namespace velmo

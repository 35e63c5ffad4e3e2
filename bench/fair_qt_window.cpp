// The fair baseline of the start benchmark: the program's window (420 × 842) in a program that
// loads and sets up what VelmoVPN cannot start without, and nothing else: Qt Network with a
// QNetworkAccessManager and its TLS back end loaded, a session-bus connection, one keyring job
// made, the mascot drawn by Qt Svg and a few lines of text in the program's fonts (Inter, 400 to
// 700). It says on standard error when its first frame was painted, as the program does with
// VELMO_HOST_DIAGNOSTICS=1.
#include "first_frame_window.h"

#include <QApplication>
#include <QDBusConnection>
#include <QFont>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QSslSocket>
#include <QSvgRenderer>

#include <qt6keychain/keychain.h>

#include <memory>

namespace {

class FairWindow : public QWidget {
public:
    FairWindow() : m_mascot(QStringLiteral(VELMO_MASCOT_SVG)) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), QColor(0x10, 0x14, 0x24));
        m_mascot.render(&painter, QRectF(130, 160, 160, 160));
        painter.setPen(Qt::white);
        const struct {
            int weight;
            int pixels;
            const char* text;
        } lines[] = {{QFont::Bold, 26, "Choose your language"},
                     {QFont::DemiBold, 17, "English"},
                     {QFont::Medium, 15, "You can change it later in the settings."},
                     {QFont::Normal, 14, "Continue"}};
        int y = 380;
        for (const auto& line : lines) {
            QFont font(QStringLiteral("Inter"));
            font.setPixelSize(line.pixels);
            font.setWeight(QFont::Weight(line.weight));
            painter.setFont(font);
            painter.drawText(QRect(24, y, width() - 48, 40), Qt::AlignHCenter | Qt::AlignVCenter,
                             QString::fromUtf8(line.text));
            y += 48;
        }
        bench::reportFirstFrame(m_painted);
    }

private:
    QSvgRenderer m_mascot;
    bool m_painted = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QNetworkAccessManager network;
    // Loads the TLS back end (OpenSSL) as the program's first https request would.
    QSslSocket::supportsSsl();
    QDBusConnection::sessionBus().isConnected();
    // A job made, not started: the keyring library and its D-Bus types loaded.
    const auto keyring = std::make_unique<QKeychain::ReadPasswordJob>(QStringLiteral("fair"));
    FairWindow window;
    bench::showAsTheProgram(window, QStringLiteral("fair"));
    return application.exec();
}

// The baseline of the start benchmark: a bare Qt Widgets window of the program's size that says
// on standard error when its first frame was painted, as the program does with
// VELMO_HOST_DIAGNOSTICS=1.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

class BareWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent* event) override
    {
        QWidget::paintEvent(event);
        if (m_painted)
            return;
        m_painted = true;
        // After the paint has reached the window, as the program's frame callbacks run.
        QTimer::singleShot(0, [] {
            std::fprintf(stderr, "first frame painted\n");
            std::fflush(stderr);
        });
    }

private:
    bool m_painted = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    BareWindow window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.setFixedSize(420, 842);
    window.move(10, 10);
    window.show();
    return application.exec();
}

// The baseline of the start benchmark: a bare Qt Widgets window of the program's size that says
// on standard error when its first frame was painted, as the program does with
// VELMO_HOST_DIAGNOSTICS=1.
#include "first_frame_window.h"

#include <QApplication>

namespace {

class BareWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent* event) override
    {
        QWidget::paintEvent(event);
        bench::reportFirstFrame(m_painted);
    }

private:
    bool m_painted = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    BareWindow window;
    bench::showAsTheProgram(window, QStringLiteral("bare"));
    return application.exec();
}

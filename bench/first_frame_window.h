#pragma once

// What the start benchmark's baseline windows share with the program: its size and place, and
// the line on standard error once the first frame was painted (the program's
// VELMO_HOST_DIAGNOSTICS=1 line).
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace bench {

// Called from paintEvent; says it once, after the paint has reached the window, as the
// program's frame callbacks run.
inline void reportFirstFrame(bool& painted)
{
    if (painted)
        return;
    painted = true;
    QTimer::singleShot(0, [] {
        std::fprintf(stderr, "first frame painted\n");
        std::fflush(stderr);
    });
}

inline void showAsTheProgram(QWidget& window, const QString& title)
{
    window.setWindowTitle(title);
    window.setFixedSize(420, 842);
    window.move(10, 10);
    window.show();
}

} // namespace bench

#pragma once

#include <QDir>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

namespace velmo::test {

// Screens for review go where VELMO_SCREENS_DIR says; without it they are only checked.
inline void keepScreen(const QImage& image, const QString& name)
{
    const QString folder = qEnvironmentVariable("VELMO_SCREENS_DIR");
    if (!folder.isEmpty()) {
        EXPECT_TRUE(image.save(QDir(folder).filePath(name)));
    }
}

} // namespace velmo::test

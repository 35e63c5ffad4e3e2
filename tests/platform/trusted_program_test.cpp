#include "platform/trusted_program.h"
#include "support/qt_printers.h"
#include "support/trusted_temporary_dir.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace velmo {
namespace {

class TrustedProgramTest : public testing::Test {
protected:
    QString program(const QString& name, mode_t mode)
    {
        const QString path = m_folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        return path;
    }

    QString folder(const char* name, mode_t mode)
    {
        const QString path = m_folder.filePath(name);
        EXPECT_TRUE(QDir().mkdir(path));
        EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        return path;
    }

    QTemporaryDir m_folder{test::trustedTemporaryTemplate()};
};

TEST_F(TrustedProgramTest, AcceptsOnlyAnUnwritableExecutableOfItsOwner)
{
    const uid_t me = ::geteuid();
    EXPECT_EQ(TrustedProgram::refusal(program("good", 0755), me), std::nullopt);
    EXPECT_EQ(TrustedProgram::refusal(program("group", 0775), me), "writable by group or others");
    EXPECT_EQ(TrustedProgram::refusal(program("world", 0757), me), "writable by group or others");
    EXPECT_EQ(TrustedProgram::refusal(program("plain", 0644), me), "not executable");
    EXPECT_EQ(TrustedProgram::refusal(m_folder.path(), me), "not a regular file");
    EXPECT_EQ(TrustedProgram::refusal("openvpn", me), "not an absolute path");
    EXPECT_TRUE(TrustedProgram::refusal(m_folder.filePath("absent"), me));
    EXPECT_EQ(TrustedProgram::refusal(program("owned", 0755), me + 1),
              "not owned by " + QString::number(me + 1));
}

TEST_F(TrustedProgramTest, JudgesWhatALinkLeadsTo)
{
    const QString link = m_folder.filePath("link");
    ASSERT_TRUE(QFile::link(program("world", 0777), link));
    EXPECT_EQ(TrustedProgram::refusal(link, ::geteuid()), "writable by group or others");
}

TEST_F(TrustedProgramTest, RefusesAProgramInAFolderOthersMayWrite)
{
    const uid_t me = ::geteuid();
    const QString sound = folder("sound", 0755);
    EXPECT_EQ(TrustedProgram::refusal(program("sound/openvpn", 0755), me), std::nullopt);
    for (const auto& [name, mode] :
         {std::pair{"group", 0775}, std::pair{"others", 0757}, std::pair{"sticky", 01777}}) {
        const QString open = folder(name, mode);
        const QString nested = QDir(open).filePath("nested");
        ASSERT_TRUE(QDir().mkdir(nested));
        ASSERT_EQ(::chmod(QFile::encodeName(nested).constData(), 0755), 0);
        EXPECT_EQ(TrustedProgram::refusal(program(QString(name) + "/nested/openvpn", 0755), me),
                  "folder " + open + " writable by group or others")
            << name;
    }

    // The shared temporary folder is no place for it either.
    QTemporaryDir shared;
    const QString inShared = QDir(shared.path()).filePath("openvpn");
    QFile file(inShared);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(inShared).constData(), 0755), 0);
    EXPECT_TRUE(TrustedProgram::refusal(inShared, me)) << shared.path().toStdString();

    if (me != 0)
        return;
    // As root: a folder of another user above it.
    ASSERT_EQ(::chown(QFile::encodeName(sound).constData(), 4242, 4242), 0);
    EXPECT_EQ(TrustedProgram::refusal(QDir(sound).filePath("openvpn")),
              "folder " + sound + " not owned by root");
}

TEST(TrustedProgram, TheSystemOpenVpnIsTrusted)
{
    if (!QFile::exists("/usr/sbin/openvpn"))
        GTEST_SKIP() << "OpenVPN is not installed here";
    EXPECT_EQ(TrustedProgram::refusal("/usr/sbin/openvpn"), std::nullopt);
}

} // namespace
} // namespace velmo

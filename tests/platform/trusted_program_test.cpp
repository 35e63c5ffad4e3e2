#include "platform/trusted_program.h"
#include "support/qt_printers.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace velmo {
namespace {

class TrustedProgramTest : public testing::Test {
protected:
    QString program(const char* name, mode_t mode)
    {
        const QString path = m_folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        return path;
    }

    QTemporaryDir m_folder;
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

TEST(TrustedProgram, TheSystemOpenVpnIsTrusted)
{
    if (!QFile::exists("/usr/sbin/openvpn"))
        GTEST_SKIP() << "OpenVPN is not installed here";
    EXPECT_EQ(TrustedProgram::refusal("/usr/sbin/openvpn"), std::nullopt);
}

} // namespace
} // namespace velmo

/*
 * Hands CAP_NET_ADMIN to child programs. giveNetworkRight swaps the child's environment for the
 * system search path alone and installs a hook that runs between fork and exec. That hook copies
 * the capability from the permitted set into the inheritable and then the ambient set.
 */
#include "platform/network_right.h"

#include "platform/secure_mode.h"

#include <QProcess>

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace velmo {

void raiseAmbientNetworkRight() noexcept
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return;
    // CAP_NET_ADMIN lies below 32, so it sits in data[0]. Each failed step returns quietly, and
    // the child then starts without the right.
    const unsigned bit = 1U << CAP_NET_ADMIN;
    if ((data[0].permitted & bit) == 0)
        return;
    // The kernel raises an ambient capability only when it is also inheritable.
    data[0].inheritable |= bit;
    if (syscall(SYS_capset, &header, data) != 0)
        return;
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_NET_ADMIN, 0, 0);
}

QProcessEnvironment networkRightEnvironment()
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QString::fromLatin1(kSystemSearchPath));
    return environment;
}

void giveNetworkRight(QProcess& process)
{
    process.setProcessEnvironment(networkRightEnvironment());
    process.setChildProcessModifier([] { raiseAmbientNetworkRight(); });
}

} // namespace velmo

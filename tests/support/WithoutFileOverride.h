#pragma once

#include <juce_core/juce_core.h>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace test_support
{
/** Makes file permissions bind the calling thread while it lives, as they bind an ordinary
    user: as root, the thread's effective CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH are
    dropped (capabilities are kept per thread; the permitted set keeps them, so they are
    raised again at the end), so that a file of mode 000 refuses to open with "Permission
    denied". An ordinary user has nothing to drop.

    Thread: the thread that made it, which must also destroy it. */
class WithoutFileOverride
{
public:
    WithoutFileOverride()
    {
        if (::geteuid() != 0)
        {
            active = true;
            return;
        }

        header.version = _LINUX_CAPABILITY_VERSION_3;
        header.pid = 0;

        if (::syscall (SYS_capget, &header, saved) != 0)
            return;

        __user_cap_data_struct lowered[2] = {saved[0], saved[1]};

        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            lowered[capability / 32].effective &= ~(1u << (capability % 32));

        dropped = ::syscall (SYS_capset, &header, lowered) == 0;
        active = dropped;
    }

    ~WithoutFileOverride()
    {
        if (dropped)
            ::syscall (SYS_capset, &header, saved);
    }

    WithoutFileOverride (const WithoutFileOverride&) = delete;
    WithoutFileOverride& operator= (const WithoutFileOverride&) = delete;

    /** Whether permissions now bind this thread (false: root, and the capabilities could not
        be dropped). */
    bool isActive() const noexcept { return active; }

private:
    __user_cap_header_struct header{};
    __user_cap_data_struct saved[2]{};
    bool dropped = false;
    bool active = false;
};
} // namespace test_support

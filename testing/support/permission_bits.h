// Root writes into any folder and any file; while a PermissionBitsObeyed lives, the calling
// thread obeys permission bits like any user, so a test of a read-only folder means the
// same whoever runs it.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tess::testing {

class PermissionBitsObeyed
{
public:
    PermissionBitsObeyed()
    {
        if (capget(&m_header, m_saved) != 0) {
            return;
        }
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        lowered[0].effective &= ~(1U << CAP_DAC_OVERRIDE);
        m_lowered = capset(&m_header, lowered) == 0;
    }
    ~PermissionBitsObeyed()
    {
        if (m_lowered) {
            capset(&m_header, m_saved);
        }
    }
    PermissionBitsObeyed(const PermissionBitsObeyed &) = delete;
    PermissionBitsObeyed &operator=(const PermissionBitsObeyed &) = delete;

private:
    static int capget(__user_cap_header_struct *header, __user_cap_data_struct *data)
    {
        return static_cast<int>(::syscall(SYS_capget, header, data));
    }
    static int capset(__user_cap_header_struct *header, const __user_cap_data_struct *data)
    {
        return static_cast<int>(::syscall(SYS_capset, header, data));
    }

    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_lowered = false;
};

} // namespace tess::testing

#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <thread>

// Runs fn on a thread of its own without the capabilities that let root write anywhere; false
// when they could not be dropped. Capabilities are per thread, so the rest of the test keeps them.
inline bool runWithoutFileOverrides(const std::function<void()>& fn)
{
    bool dropped = false;
    std::thread worker([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        if (syscall(SYS_capget, &header, data) != 0)
            return;
        for (const unsigned cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            data[cap / 32].effective &= ~(1u << (cap % 32));
        if (syscall(SYS_capset, &header, data) != 0)
            return;
        dropped = true;
        fn();
    });
    worker.join();
    return dropped;
}

/*
 * Keeps one shared empty description, made on first use, that stands for no device.
 */
#include "Navprobe/DeviceNav.h"

const DeviceNav& DeviceNav::NoDevice()
{
    static const DeviceNav none;
    return none;
}

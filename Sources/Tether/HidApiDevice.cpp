/*
 * Wraps hidapi behind HidDevice. open initialises the library, opens a device by vendor id,
 * product id and optional serial number, and wraps the handle. Each member forwards to the
 * matching hidapi call, and the destructor closes the handle.
 */
#include "Tether/HidApiDevice.h"

#include <hidapi/hidapi.h>

#include <mutex>

bool HidApiDevice::initialise()
{
    static std::once_flag once;
    static int result = -1;
    // call_once runs hid_init once even across threads; later calls reuse its result, so a failed
    // initialisation is not retried.
    std::call_once(once, [] { result = hid_init(); });
    return result == 0;
}

HidApiDevice* HidApiDevice::open(unsigned short vendorId, unsigned short productId, const std::wstring& serialNumber)
{
    if (!initialise())
        return nullptr;
    // An empty serial number passes null, which hidapi takes as the first device matching both
    // ids.
    hid_device* device = hid_open(vendorId, productId, serialNumber.empty() ? nullptr : serialNumber.c_str());
    return device ? new HidApiDevice(device) : nullptr;
}

HidApiDevice::HidApiDevice(hid_device_* device) : mDevice(device) {}

HidApiDevice::~HidApiDevice() { hid_close(mDevice); }

int HidApiDevice::write(const unsigned char* data, std::size_t length) { return hid_write(mDevice, data, length); }

int HidApiDevice::readTimeout(unsigned char* data, std::size_t length, int milliseconds)
{
    return hid_read_timeout(mDevice, data, length, milliseconds);
}

std::wstring HidApiDevice::errorText()
{
    const wchar_t* text = hid_error(mDevice);
    return text ? std::wstring(text) : std::wstring();
}

std::wstring HidApiDevice::serialNumber()
{
    wchar_t buffer[256] = {};
    // Passing 255 leaves the last zeroed character as terminator; a nonzero hidapi result gives an
    // empty text.
    if (hid_get_serial_number_string(mDevice, buffer, 255) != 0)
        return std::wstring();
    return std::wstring(buffer);
}

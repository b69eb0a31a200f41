#pragma once

#include <cstddef>
#include <string>

// One open USB HID device: the seam between the watch client and the HID library, so that
// tests can put a scripted watch in its place. Results follow the HID library: the number of
// bytes moved, 0 when a read timed out, negative on error.
class HidDevice
{
public:
    virtual ~HidDevice() = default;

    virtual int write(const unsigned char* data, std::size_t length) = 0;
    virtual int readTimeout(unsigned char* data, std::size_t length, int milliseconds) = 0;
    // The library's last error text for the device; empty when there is none.
    virtual std::wstring errorText() = 0;
    virtual std::wstring serialNumber() = 0;
};

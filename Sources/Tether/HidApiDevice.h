#pragma once

#include "Tether/HidDevice.h"

struct hid_device_;

// A HID device opened through hidapi; closing it is the destructor's job.
class HidApiDevice : public HidDevice
{
public:
    // Initialises the HID library once; opening does it too.
    static bool initialise();
    // Null when no device with these ids and serial number can be opened.
    static HidApiDevice* open(unsigned short vendorId, unsigned short productId, const std::wstring& serialNumber);
    ~HidApiDevice() override;

    int write(const unsigned char* data, std::size_t length) override;
    int readTimeout(unsigned char* data, std::size_t length, int milliseconds) override;
    std::wstring errorText() override;
    std::wstring serialNumber() override;

private:
    explicit HidApiDevice(hid_device_* device);
    HidApiDevice(const HidApiDevice&) = delete;
    HidApiDevice& operator=(const HidApiDevice&) = delete;

    hid_device_* mDevice;
};

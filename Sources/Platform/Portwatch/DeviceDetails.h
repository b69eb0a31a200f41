#pragma once

#include <QMetaType>

#include <string>

// A USB device as the device detectors report it.
struct DeviceDetails
{
    std::wstring serialNumber;   // the watch's MUID
    unsigned short vendorId = 0;
    unsigned short productId = 0;
    int refused = 0;             // non-zero: the device must not be connected

    DeviceDetails() = default;
    DeviceDetails(const std::wstring& serial, unsigned short vendor, unsigned short product, int refusedFlag = 0)
        : serialNumber(serial), vendorId(vendor), productId(product), refused(refusedFlag)
    {
    }

    bool operator==(const DeviceDetails& other) const
    {
        return serialNumber == other.serialNumber && vendorId == other.vendorId && productId == other.productId
            && refused == other.refused;
    }
    bool operator!=(const DeviceDetails& other) const { return !(*this == other); }
};

Q_DECLARE_METATYPE(DeviceDetails)

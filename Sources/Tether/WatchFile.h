#pragma once

#include <QByteArray>

// A file as the watch connection moves it.
struct WatchFile
{
    unsigned int mNumber = 0;    // the file id
    unsigned int mSize = 0;      // bytes
    unsigned int mListWord = 0;  // first word of the watch's listing or stat entry, kept as it is
    unsigned int mSpare = 0;
    QByteArray mData;            // the bytes read or to be written
};

#pragma once

#include <QMetaType>
#include <QString>
#include <QVector>

#include <deque>

// One watch file as the system tracks it: its id text, its size and the transfers asked for.
class FitnessFile
{
public:
    FitnessFile() = default;
    FitnessFile(const QString& name, unsigned int size);
    FitnessFile(const FitnessFile& other) = default;
    FitnessFile& operator=(const FitnessFile& other) = default;
    virtual ~FitnessFile() = default;

    const QString& getName() const { return mName; }
    unsigned int getSize() const { return mSize; }
    int getReadCount() const { return mReadCount; }
    int getWriteCount() const { return mWriteCount; }
    unsigned int getBytesRead() const { return mBytesRead; }
    unsigned int getBytesWritten() const { return mBytesWritten; }

    void setName(const QString& name) { mName = name; }
    void setSize(unsigned int size) { mSize = size; }
    void setBytesRead(unsigned int bytes) { mBytesRead = bytes; }
    void setBytesWritten(unsigned int bytes) { mBytesWritten = bytes; }
    void chgReadCount(int delta) { mReadCount += delta; }

    // While writes are outstanding the size is that of the oldest one; later ones queue.
    void appendWrite(unsigned int size);
    void decWriteCount();
    void clearWriteCount();
    unsigned int getWriteSize(int i) const;

private:
    QString mName;
    unsigned int mSize = 0;
    int mReadCount = 0;
    int mWriteCount = 0;
    unsigned int mBytesRead = 0;
    unsigned int mBytesWritten = 0;
    std::deque<unsigned int> mQueuedWriteSizes;
};

Q_DECLARE_METATYPE(FitnessFile)

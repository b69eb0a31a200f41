#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>

// The bytes of a literal, NULs included.
template <int N>
QByteArray literalBytes(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

// The file's bytes; empty when it cannot be read.
inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A digest of the file's bytes, read a block at a time (the file may be large); empty when it
// cannot be read. Equal digests: the file is unchanged byte for byte.
inline QByteArray fileDigest(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return QByteArray();
    return hash.result();
}

/*
 * Holds a watch file id and its own heap copy of the file's bytes for a session handler. Each
 * access is logged. SetFileContents logs the size and MD5 of the bytes before it replaces the
 * copy, and the copy is freed when the item is destroyed.
 */
#include "Stowage/ContentItem.h"

#include "TarrowBase/Logger.h"

#include <QCryptographicHash>

ContentItem::ContentItem(SessionHandler* owner, const QString& fileName) : m_owner(owner), m_file_name(fileName) {}

ContentItem::~ContentItem()
{
    Logger::LogInformation("ContentItem::~ContentItem", QString());
    delete m_data;
}

const QString& ContentItem::getFileName()
{
    Logger::LogInformation("ContentItem::getFileName", m_file_name);
    return m_file_name;
}

SessionHandler* ContentItem::getStowage()
{
    Logger::LogInformation("ContentItem::getStowage", QString());
    return m_owner;
}

QByteArray* ContentItem::getData()
{
    Logger::LogInformation("ContentItem::getData", QString());
    return m_data;
}

void ContentItem::SetFileContents(const QByteArray& bytes)
{
    Logger::LogInformation("ContentItem::SetFileContents", QString::number(bytes.size()));
    Logger::LogInformation("ContentItem::SetFileContents",
                           QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()));
    // The previous copy is freed first, so setting the contents twice does not leak.
    delete m_data;
    m_data = new QByteArray(bytes);
}

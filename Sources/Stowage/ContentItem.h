#pragma once

#include <QByteArray>
#include <QString>

class ContentItemVisitor;
class SessionHandler;

// A watch file id with its bytes, held for one session handler until it is written or saved.
class ContentItem
{
public:
    ContentItem(SessionHandler* owner, const QString& fileName);
    ContentItem(const ContentItem&) = delete;
    ContentItem& operator=(const ContentItem&) = delete;

    virtual void accept(ContentItemVisitor& visitor) = 0;
    virtual const QString& getFileName();
    virtual ~ContentItem();

    SessionHandler* getStowage();
    // Null until SetFileContents.
    QByteArray* getData();
    void SetFileContents(const QByteArray& bytes);

protected:
    SessionHandler* m_owner;
    QByteArray* m_data = nullptr;
    QString m_file_name;
};

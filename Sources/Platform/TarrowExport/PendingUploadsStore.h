#pragma once

#include <QObject>
#include <QString>

// Stand-in of the store of files waiting for upload: it keeps its folder and lives on the thread
// its owner moves it to. The upload library replaces it.
class PendingUploadsStore : public QObject
{
    Q_OBJECT
public:
    explicit PendingUploadsStore(const QString& folder, QObject* parent = nullptr);
    ~PendingUploadsStore() override;

    QString getFolder() const;

public slots:
    void reload();

private:
    QString iFolder;
};

#pragma once

#include <QString>
#include <QStringList>
#include <QThread>

// A QThread with a name, registered while it exists so that the running program can list its
// threads (diagnostics and tests).
class RegisteredThread : public QThread
{
    Q_OBJECT
public:
    RegisteredThread(QObject* parent, const QString& name);
    ~RegisteredThread() override;

    QString getName() const;
    static QStringList RegisteredNames();

private:
    QString iName;
};

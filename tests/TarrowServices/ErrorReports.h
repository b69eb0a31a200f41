/*
 * Gathers the error reports emitted by the ErrorSignaller singleton while this object lives, in
 * arrival order, so tests can check their types and texts.
 */
#pragma once

#include "TarrowCore/ErrorSignaller.h"

#include <QList>
#include <QObject>
#include <QString>

// What reaches the program-wide error channel while it lives.
class ErrorReports
{
public:
    struct Report
    {
        QString muid;
        int type;
        QString info;
    };

    ErrorReports()
    {
        // Using mContext as the context ends the connection when this object is destroyed, so the
        // lambda never appends through a dead this.
        QObject::connect(ErrorSignaller::instance(), &ErrorSignaller::errorReport, &mContext,
                         [this](const QString& muid, int type, const QString& info) {
                             reports.append({muid, type, info});
                         });
    }

    QList<int> types() const
    {
        QList<int> result;
        for (const Report& report : reports)
            result.append(report.type);
        return result;
    }

    QList<Report> reports;

private:
    QObject mContext;
};

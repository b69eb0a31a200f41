/*
 * Returns fixed literals for the program's names, organization, version and single-instance event;
 * only applicationExeName is built, from applicationDisplayName.
 */
#include "ApplicationIdentity.h"

QString applicationName() { return QStringLiteral("StridelyDesk"); }
QString applicationDisplayName() { return QStringLiteral("Quelto Stridely Desk"); }
QString applicationExeName() { return applicationDisplayName() + QStringLiteral(".exe"); }
QString singleInstanceEventName() { return QStringLiteral("DIROZIVODIRURIRA32DOZOZIVUDORUVEVURUD"); }
QString organizationName() { return QStringLiteral("Quelto"); }
QString applicationVersionText() { return QStringLiteral("2.2.8"); }

#pragma once

#include <QString>

// The texts under which the program names itself.
QString applicationName();
QString applicationDisplayName();
// The start-at-login value's name: the display name followed by ".exe".
QString applicationExeName();
QString singleInstanceEventName();
QString organizationName();
// The version set on the application object at start-up.
QString applicationVersionText();

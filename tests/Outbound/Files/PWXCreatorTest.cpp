/*
 * Holds the shared XML helpers for the PWX writer's tests and the exact root element line its
 * output must contain: the pwx element with its schema namespaces, version and creator attributes.
 */
#include "XmlTextTestSupport.h"

#include "Outbound/Files/PWXCreator.h"
#include "Outbound/Workout/Sample.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "support/activity/ActivityScenario.h"
#include "support/activity/ParsedActivity.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>

#include <tinyxml2.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using OutboundTest::childNames;
using OutboundTest::fullMatch;
using OutboundTest::textOf;
using OutboundTest::trimmedLines;
using namespace ActivityTest;

// The root element must match this text exactly, attribute order included, since lines are
// compared as strings.
const char* const ROOT_LINE =
    "<pwx xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xsi:schemaLocation=\"http://www.peaksware.com/PWX/1/0 http://www.peaksware.com/PWX/1/0/pwx.xsd\" "
    "version=\"1.0\" creator=\"Quelto\" xmlns=\"http://www.peaksware.com/PWX/1/0\">";
}

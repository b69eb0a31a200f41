// The error-type table the watch window reads: a record for every type that can reach a window,
// the types the window makes of others, and what is fatal or may leave the computer.
#include "TarrowCore/ErrorReportTranslation.h"
#include "TarrowCore/ErrorReportTypeInfo.h"

#include <QString>

#include <gtest/gtest.h>

namespace
{
// Reported to the error channel by the libraries and the window, and made by the window of
// golf watches (21 to 23) and of refused sign-ins (94 to 97); 105 names a help page only.
const int REACHING_THE_WINDOW[] = {1,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
                                   25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 39, 40, 41, 42, 94, 95, 96, 97, 98, 99,
                                   100, 101, 105, 111, 112, 113};
}

TEST(ErrorReportTypes, EveryTypeThatReachesTheWindowHasARecord)
{
    for (int type : REACHING_THE_WINDOW)
    {
        SCOPED_TRACE(type);
        const ErrorReportTypeInfo& info = errorReportTypeInfo(type);
        EXPECT_EQ(&info, &s_ErrorReportTypeInfos[static_cast<std::size_t>(type)]);
        ASSERT_NE(info.userText, nullptr);
        EXPECT_FALSE(ErrorReportTranslation::get(type).isEmpty());
        EXPECT_NE(QString::fromLatin1(info.helpSuffix), QString());
    }
}

TEST(ErrorReportTypes, FatalAndAnonymousTypes)
{
    for (int type = 0; type < ERROR_REPORT_TYPE_COUNT; ++type)
    {
        const ErrorReportTypeInfo& info = errorReportTypeInfo(type);
        const bool fatal = type == 21 || type == 94 || type == 97 || type == 101 || type == 111;
        EXPECT_EQ(info.fatal, fatal) << type;
    }
    // The anonymous channel's own failures, usage data and anything that may carry a reply body,
    // a sign-in or the owner's profile never go out as anonymous data.
    for (int type : {1, 10, 11, 12, 13, 14, 15, 16, 17, 39, 40, 41, 42, 94, 95, 96, 97, 98, 99, 100, 112, 113})
        EXPECT_FALSE(errorReportTypeInfo(type).sendAnonymous) << type;
    for (int type : {6, 18, 21, 27, 28, 34, 101, 111})
        EXPECT_TRUE(errorReportTypeInfo(type).sendAnonymous) << type;
}

TEST(ErrorReportTypes, UnknownTypesGetTheEmptyRecord)
{
    for (int type : {-5, 0, 2, 50, 114, 100000})
    {
        SCOPED_TRACE(type);
        const ErrorReportTypeInfo& info = errorReportTypeInfo(type);
        EXPECT_FALSE(info.fatal);
        EXPECT_FALSE(info.sendAnonymous);
        EXPECT_STREQ(info.helpSuffix, "");
        EXPECT_EQ(info.userText, nullptr);
        EXPECT_TRUE(ErrorReportTranslation::get(type).isEmpty());
    }
    EXPECT_EQ(ErrorReportTranslation::get(101), QStringLiteral("Your watch could not be configured."));
    EXPECT_STREQ(errorReportTypeInfo(101).helpSuffix, "configuration");
}

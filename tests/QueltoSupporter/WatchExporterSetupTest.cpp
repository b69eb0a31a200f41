// The outcome of adding each exporter: what follows a sign-in, and the dialog of a failed one.
#include "WatchWindow/WatchExporterSetup.h"

#include <gtest/gtest.h>

TEST(WatchExporterSetup, EachTypeHasItsOutcomeAndItsDialog)
{
    struct Case
    {
        int type;
        WatchExporterSetup::SignedIn signedIn;
        const char* title;  // null: no dialog of its own
        const char* text;
    };
    // Types 3, 9, 14 and -1 carry a null title, so for them signInFailed must return false and the
    // dialog is not read. The titles are compared exactly: type 5's title has no bold markup,
    // unlike the others.
    const Case cases[] = {
        {0, WatchExporterSetup::ENABLE_ROW_THEN_MMF, "<b>Add MapMyFitness Error</b>",
         "There was a problem setting up your MapMyFitness account"},
        {1, WatchExporterSetup::ENABLE_ROW, "<b>Add Runkeeper Error</b>",
         "There was a problem setting up your Runkeeper account"},
        {3, WatchExporterSetup::NOTHING, nullptr, nullptr},
        {4, WatchExporterSetup::REGISTER_ENDOMONDO, "<b>Add Endomondo Error</b>",
         "There was a problem setting up your Endomondo account"},
        {5, WatchExporterSetup::ENABLE_ROW, "Add Taiwan Mobile Stridely Error",
         "There was a problem setting up your Taiwan Mobile Stridely account"},
        {7, WatchExporterSetup::ENABLE_ROW, "<b>Add NikePlus Error</b>",
         "There was a problem setting up your Nike+ account"},
        // The registered sign, and not the word after it that the row shows.
        {8, WatchExporterSetup::ENABLE_ROW, "<b>Add JAWBONE\u00ae Error</b>",
         "There was a problem setting up your JAWBONE\u00ae account"},
        {9, WatchExporterSetup::NOTHING, nullptr, nullptr},
        {14, WatchExporterSetup::NOTHING, nullptr, nullptr},
        {-1, WatchExporterSetup::NOTHING, nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        // SCOPED_TRACE adds the type to any failure report, so a mismatch inside the loop names
        // the type it came from.
        EXPECT_EQ(WatchExporterSetup::afterSignIn(c.type), c.signedIn);
        WatchExporterSetup::Dialog dialog;
        // ASSERT stops the test at the first type whose dialog presence is wrong, so the title and
        // text checks below never read a dialog that signInFailed did not fill.
        ASSERT_EQ(WatchExporterSetup::signInFailed(c.type, dialog), c.title != nullptr);
        if (!c.title)
            continue;
        EXPECT_EQ(dialog.title, QString::fromUtf8(c.title));
        EXPECT_EQ(dialog.text, QString::fromUtf8(c.text));
    }
}

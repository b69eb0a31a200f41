// The modal message dialog of the watch windows: its answer by button.
#include "OstrelUI/MessageDialog.h"

#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

TEST(MessageDialog, AnswersOneForTheFirstButtonAndZeroOtherwise)
{
    struct Case
    {
        const char* button;  // null: the dialog is closed
        int answer;
    };
    // Three cases: the first button answers 1, the second answers 0, and closing the dialog
    // without any button also answers 0.
    for (const Case& c : {Case{"pushButton_first", 1}, Case{"pushButton_second", 0}, Case{nullptr, 0}})
    {
        MessageDialog dialog;
        dialog.setTitle(QStringLiteral("<b>Activity Error</b>"));
        dialog.setMessage(QStringLiteral("There was a problem"));
        dialog.setButtons(true, true);
        dialog.setButtonsText(QStringLiteral("YES"), QStringLiteral("NO"));
        // The zero-delay timer fires from inside the event loop that exec() runs, so the click or
        // close ends that loop and exec() returns the answer.
        QTimer::singleShot(0, &dialog, [&dialog, &c]() {
            if (c.button)
                dialog.findChild<QPushButton*>(QLatin1String(c.button))->click();
            else
                dialog.close();
        });
        EXPECT_EQ(dialog.exec(), c.answer) << (c.button ? c.button : "closed");
        // The title was set with bold markup, yet the window title is expected to be the bare
        // text.
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Activity Error"));
        EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("pushButton_first"))->text(), QStringLiteral("YES"));
    }
    MessageDialog single;
    // With only the first button asked for, the second must be hidden.
    single.setButtons(true, false);
    EXPECT_TRUE(single.findChild<QPushButton*>(QStringLiteral("pushButton_second"))->isHidden());
}

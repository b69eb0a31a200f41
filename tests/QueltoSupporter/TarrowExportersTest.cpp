// The exporter chooser: which entries the system switches offer and in what order, the one checked
// entry and the number ADD reports, and the kind labels fitted to the widest text.
#include "TarrowExporters.h"
#include "ExporterTypes.h"
#include "Screenshots.h"

#include "TarrowBase/SystemConfig.h"
#include "support/LogCapture.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QWindowStateChangeEvent>

#include <gtest/gtest.h>

namespace
{
// One flag per partner switch, in the order setSwitches writes them; the test cases fill it by
// position, so that order is strava, endomondo, myFitnessPal, nikePlus, jawbone, taiwan.
struct Switches
{
    bool strava, endomondo, myFitnessPal, nikePlus, jawbone, taiwan;
};

// Writes all six switches every time, so no case inherits a switch left over from an earlier case.
void setSwitches(const Switches& aOn)
{
    SystemConfig::SetStravaEnabled(aOn.strava);
    SystemConfig::SetEndomondoEnabled(aOn.endomondo);
    SystemConfig::SetMyFitnessPalEnabled(aOn.myFitnessPal);
    SystemConfig::SetNikePlusEnabled(aOn.nikePlus);
    SystemConfig::SetJawboneEnabled(aOn.jawbone);
    SystemConfig::SetTaiwanStridelyEnabled(aOn.taiwan);
}

const Switches ALL_ON = {true, true, true, true, true, true};

class Chooser : public ::testing::Test
{
protected:
    // The switches are process-wide SystemConfig settings, so every test leaves them all on for
    // the tests that follow.
    void TearDown() override { setSwitches(ALL_ON); }

    // The entries on offer, top to bottom, by their texts.
    static QStringList offered(const TarrowExporters& aChooser)
    {
        QStringList texts;
        // Walks the rows in layout order, top to bottom. Layout items without a widget, and rows
        // that are hidden, are skipped. Each remaining row gives the text of its first
        // QPushButton.
        QLayout* column = aChooser.findChild<QWidget*>(QStringLiteral("widget_scollContents"))->layout();
        for (int i = 0; i < column->count(); ++i)
        {
            QWidget* row = column->itemAt(i)->widget();
            if (row && !row->isHidden())
                texts << row->findChild<QPushButton*>()->text();
        }
        return texts;
    }

    // Requires the "exporter_" object-name prefix as well as the text, so that buttons outside the
    // entry list are never returned. Returns nullptr when no entry matches, which the click test
    // asserts against.
    static QPushButton* entry(const TarrowExporters& aChooser, const QString& aText)
    {
        for (QPushButton* button : aChooser.findChildren<QPushButton*>())
            if (button->text() == aText && button->objectName().startsWith(QLatin1String("exporter_")))
                return button;
        return nullptr;
    }

    // Looks at every button in the chooser, not only the entries, so a one-text result also proves
    // that no other button is checked.
    static QStringList checked(const TarrowExporters& aChooser)
    {
        QStringList texts;
        for (QPushButton* button : aChooser.findChildren<QPushButton*>())
            if (button->isChecked())
                texts << button->text();
        return texts;
    }
};

// The entry text carries the registered sign U+00AE, so it is built from UTF-8 and shared by the
// tests that look it up.
const QString JAWBONE = QString::fromUtf8("JAWBONE\u00ae UP");
}

TEST_F(Chooser, TheSwitchesChooseTheEntriesOnOffer)
{
    // These entries follow no switch and surround the partner entries in every case.
    const QStringList alwaysBefore = {QStringLiteral("MapMyFitness"), QStringLiteral("RunKeeper")};
    const QStringList alwaysAfter = {QStringLiteral("TrainingPeaks"),
                                     QStringLiteral("KML for Google Earth"),
                                     QStringLiteral("CSV for import into spreadsheets"),
                                     QStringLiteral("GPX format - geographic data"),
                                     QStringLiteral("FIT format for training applications"),
                                     QStringLiteral("TCX format for training applications")};
    // taiwanFlag is the chooser's first constructor argument. The cases show that Taiwan Stridely
    // is offered only when both the flag and the taiwan switch are on, and that it sits between
    // Endomondo and MyFitnessPal.
    struct Case
    {
        const char* name;
        Switches on;
        bool taiwanFlag;
        QStringList partners;  // between RunKeeper and TrainingPeaks
    };
    // clang-format off
    const Case cases[] = {
        {"all on, as the watch window asks", ALL_ON, false,
         {"Strava", "Endomondo", "MyFitnessPal", "Nike+", JAWBONE}},
        {"all on, with the Taiwanese partner", ALL_ON, true,
         {"Strava", "Endomondo", "Taiwan Stridely", "MyFitnessPal", "Nike+", JAWBONE}},
        {"the partner asked for but switched off", {true, true, true, true, true, false}, true,
         {"Strava", "Endomondo", "MyFitnessPal", "Nike+", JAWBONE}},
        {"all off", {false, false, false, false, false, false}, true,
         {}},
        {"only Strava and Jawbone off", {false, true, true, true, false, true}, false,
         {"Endomondo", "MyFitnessPal", "Nike+"}},
        {"only Nike+ on", {false, false, false, true, false, false}, false,
         {"Nike+"}},
    };
    // clang-format on
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        setSwitches(c.on);
        // The switches are set before the chooser is built, so each case sees its own switches.
        const TarrowExporters chooser(c.taiwanFlag, nullptr);
        // For example, "only Nike+ on" expects MapMyFitness, RunKeeper, Nike+, and then the six
        // fixed entries.
        EXPECT_EQ(offered(chooser), alwaysBefore + c.partners + alwaysAfter);
    }
}

TEST_F(Chooser, TheKindLabelsAgreeWithTheExporterTable)
{
    const TarrowExporters chooser(true, nullptr);
    for (const ExporterTypes::ChooserEntry& entry : ExporterTypes::chooserEntries())
    {
        SCOPED_TRACE(entry.formEntry);
        // An entry with no row in the exporter table has no kind to compare against, so it is
        // skipped. Otherwise the label named label_<formEntry> must read "Save to computer" when
        // the row saves to the computer, and "Upload to website" when it does not.
        const ExporterTypes::Row* row = ExporterTypes::find(entry.number);
        if (!row)
            continue;
        const auto* label = chooser.findChild<QLabel*>(QStringLiteral("label_%1").arg(entry.formEntry));
        EXPECT_EQ(label->text(),
                  row->savesToComputer ? QStringLiteral("Save to computer") : QStringLiteral("Upload to website"));
    }
}

TEST_F(Chooser, ClicksCheckOneEntryAndAddReportsIt)
{
    struct Case
    {
        const char* name;
        QStringList clicks;
        // The number that addExport carries. For Endomondo, Jawbone and Nike+ this differs from
        // the form number, as the case name says; Nike+ reports 7.
        int reported;
    };
    const Case cases[] = {
        {"a partner", {"Strava"}, 2},
        {"another partner, then a file format", {"Strava", "GPX format - geographic data"}, 14},
        {"the checked entry again", {"CSV for import into spreadsheets", "CSV for import into spreadsheets"}, 13},
        {"entries whose form number is not the exporter's", {"Endomondo", JAWBONE, "Nike+"}, 7},
        {"the last of many", {"MapMyFitness", "TCX format for training applications", "TrainingPeaks"}, 3},
        {"MyFitnessPal", {"Endomondo", "MyFitnessPal"}, 6},
        {"KML", {"KML for Google Earth"}, 10},
        {"FIT", {"FIT format for training applications"}, 15},
        {"RunKeeper", {"RunKeeper"}, 1},
        {"Endomondo", {"Endomondo"}, 4},
        {"the Taiwanese partner", {"Taiwan Stridely"}, 5},
        {"Jawbone", {JAWBONE}, 8},
        {"TCX", {"TCX format for training applications"}, 16},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh chooser, so no earlier choice carries over. It is shown because
        // ADD is expected to hide it.
        TarrowExporters chooser(true, nullptr);
        QSignalSpy added(&chooser, &TarrowExporters::addExport);
        chooser.show();
        for (const QString& text : c.clicks)
        {
            QPushButton* button = entry(chooser, text);
            ASSERT_NE(button, nullptr) << text.toStdString();
            button->click();
        }
        // Only the last click stays checked. The CSV case clicks the checked entry a second time
        // and expects it still checked with 13 reported, so a repeated click does not uncheck an
        // entry.
        EXPECT_EQ(checked(chooser), QStringList{c.clicks.last()});
        // "pushButton" is the ADD button. Each press emits addExport exactly once.
        chooser.findChild<QPushButton*>(QStringLiteral("pushButton"))->click();
        ASSERT_EQ(added.count(), 1);
        EXPECT_EQ(added.first().first().toInt(), c.reported);
        // ADD hides the chooser.
        EXPECT_FALSE(chooser.isVisible());

        // Shown again, the choice stands and ADD reports it again.
        chooser.show();
        EXPECT_EQ(checked(chooser), QStringList{c.clicks.last()});
        chooser.findChild<QPushButton*>(QStringLiteral("pushButton"))->click();
        ASSERT_EQ(added.count(), 2);
        EXPECT_EQ(added.last().first().toInt(), c.reported);
    }
}

// With nothing chosen, ADD emits nothing but still hides the chooser. It logs an empty line, then
// "Invalid exporter", then the value -1.
TEST_F(Chooser, AddWithoutAChoiceAndCancelReportNothing)
{
    LogCapture log;
    TarrowExporters chooser(false, nullptr);
    QSignalSpy added(&chooser, &TarrowExporters::addExport);
    chooser.show();
    chooser.findChild<QPushButton*>(QStringLiteral("pushButton"))->click();
    EXPECT_EQ(added.count(), 0);
    EXPECT_FALSE(chooser.isVisible());
    EXPECT_EQ(log.texts(QStringLiteral("TarrowExporters::onAddExporters")),
              QStringList({QString(), QStringLiteral("Invalid exporter"), QStringLiteral("-1")}));

    // A choice and CANCEL: nothing reported, the choice kept for the next time.
    chooser.show();
    entry(chooser, QStringLiteral("Strava"))->click();
    EXPECT_EQ(log.texts(QStringLiteral("TarrowExporters::onStravaSelected")), QStringList{QString()});
    chooser.findChild<QPushButton*>(QStringLiteral("pushButton_cancel"))->click();
    EXPECT_EQ(added.count(), 0);
    EXPECT_FALSE(chooser.isVisible());
    // The choice outlives CANCEL: 2 is the number the click test reports for Strava.
    EXPECT_EQ(chooser.selectedExporter(), 2);
}

TEST_F(Chooser, TheKindLabelsTakeTheWidestTextOnlyWhenTheProgramShowsTheChooser)
{
    TarrowExporters chooser(false, nullptr);
    auto* wide = chooser.findChild<QLabel*>(QStringLiteral("label_6"));
    // Widens one label's text past the label's current width, so the fitting on show can be
    // observed; the assertion below guards that.
    wide->setText(QStringLiteral("Save to computer, and a good deal more than that, much more"));
    // Measured with the label font's boundingRect, the same measure the test expects every label
    // to take.
    const int textWidth = QFontMetrics(wide->font()).boundingRect(wide->text()).width();
    ASSERT_GT(textWidth, wide->width());
    chooser.show();

    const auto expectFitted = [&chooser](int aWidth) {
        // Labels label_0 to label_16, seventeen in all.
        for (int entry = 0; entry < 17; ++entry)
        {
            SCOPED_TRACE(entry);
            const auto* label = chooser.findChild<QLabel*>(QStringLiteral("label_%1").arg(entry));
            EXPECT_EQ(label->width(), aWidth);
            // Each label is right-aligned in its parent. For example, a parent 300 wide and a text
            // 200 wide give x = 300 - 200 + 1 = 101.
            EXPECT_EQ(label->x(), label->parentWidget()->width() - aWidth + 1);
        }
    };
    expectFitted(textWidth);

    // A restore from the task bar is the window system's show: the labels stay as they are.
    wide->setText(wide->text() + QStringLiteral(" and more"));
    // The event's old state is minimized, so it reads as a restore. Sent directly, it does not go
    // through the program's own show, so the longer text is not fitted.
    QWindowStateChangeEvent restored(Qt::WindowMinimized);
    QCoreApplication::sendEvent(&chooser, &restored);
    expectFitted(textWidth);

    // Closing and showing again is the program's own show, so the labels refit to the longer text.
    chooser.close();
    chooser.show();
    expectFitted(QFontMetrics(wide->font()).boundingRect(wide->text()).width());
}

TEST_F(Chooser, Screenshot)
{
    TarrowExporters chooser(false, nullptr);
    chooser.show();
    // Checks an entry so that the screenshot shows a checked entry.
    entry(chooser, QStringLiteral("GPX format - geographic data"))->click();
    keepScreenshot(chooser, QStringLiteral("exporter-chooser"));
}

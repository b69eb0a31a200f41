// The licences viewer: its form, the compressed page naming and carrying the licence of each
// component the program ships with (and of nothing it does not), a link into the page moving the
// view, a web link handed to the desktop, and "DONE" or the close button only hiding it.
#include "LicensesViewerDialog.h"
#include "ClickLink.h"
#include "OpenedUrls.h"
#include "Screenshots.h"

#include "support/LogCapture.h"

#include <QPushButton>
#include <QResource>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace
{
// Found by object name; null if the form lacks it.
QTextBrowser* view(QWidget& aViewer) { return aViewer.findChild<QTextBrowser*>(QStringLiteral("webView")); }
}

TEST(LicensesViewer, FormAndACompressedPageWithTheLicenceOfEachShippedComponent)
{
    // A parent widget, so the viewer is built as it is when opened from the program.
    QWidget owner;
    LicensesViewerDialog viewer(&owner);
    EXPECT_EQ(viewer.objectName(), QStringLiteral("LicensesViewerDialog"));
    EXPECT_EQ(viewer.windowTitle(), QStringLiteral("Stridely Desk application - 3rd Party licensing information"));
    EXPECT_EQ(viewer.size(), QSize(715, 498));
    EXPECT_FALSE(viewer.windowIcon().isNull());
    EXPECT_EQ(viewer.layout()->contentsMargins(), QMargins());
    EXPECT_EQ(viewer.findChild<QWidget*>(QStringLiteral("widget"))->maximumHeight(), 48);
    EXPECT_EQ(viewer.findChild<QPushButton*>(QStringLiteral("pushButtonDone"))->text(), QStringLiteral("DONE"));
    EXPECT_FALSE(view(viewer)->openLinks());

    const QResource resource(QStringLiteral(":/resources/licenses.html"));
    ASSERT_TRUE(resource.isValid());
    // Unlike the legal pages, the licence page is stored zlib-compressed, so uncompressedData is
    // needed to search it.
    EXPECT_EQ(resource.compressionAlgorithm(), QResource::ZlibCompression);
    const QByteArray page = resource.uncompressedData();
    EXPECT_TRUE(page.contains("<h1>Licensing and Open Source Software</h1>"));
    EXPECT_TRUE(page.contains("Quelto Stridely Desk is built using the following open-source components"));
    // Each component by its link into the page and its package's own licence text.
    const struct
    {
        const char* anchor;
        const char* licence;
    } components[] = {
        {"qt", "Upstream-Name: qtbase-everywhere-src"},
        {"openssl", "Upstream-Name: OpenSSL"},
        {"icu", "Upstream-Name: ICU"},
        {"hidapi", "Upstream-Name: hidapi"},
        {"jsoncpp", "Upstream-Name: jsoncpp"},
        {"tinyxml2", "Upstream-Name: tinyxml2"},
        {"zlib", "Upstream-Name: zlib"},
        {"protobuf", "Upstream-Name: protobuf"},
        {"libudev", "Upstream-Name: systemd"},
    };
    for (const auto& c : components)
    {
        SCOPED_TRACE(c.anchor);
        EXPECT_TRUE(page.contains(QByteArray("<a href=\"#") + c.anchor + "\">"));
        EXPECT_TRUE(page.contains(QByteArray("<a name=\"") + c.anchor + "\"></a>"));
        EXPECT_TRUE(page.contains(c.licence));
    }
    // The full texts they refer to.
    EXPECT_TRUE(page.contains("GNU LESSER GENERAL PUBLIC LICENSE"));
    EXPECT_TRUE(page.contains("Apache License"));
    // Nothing of what our layers replace or only the tests use.
    for (const char* absent :
         {"kQOAuth", "breakpad", "FITPACK", "Qt-Solutions", "gpsbabel", "googletest", "Google Benchmark"})
        EXPECT_FALSE(page.contains(absent)) << absent;
    // The view shows the page from its heading, so the resource loaded into it.
    EXPECT_TRUE(view(viewer)->toPlainText().startsWith(QStringLiteral("Licensing and Open Source Software")));
    viewer.show();
    keepScreenshot(viewer, QStringLiteral("LicensesViewerDialog"));
}

TEST(LicensesViewer, ALinkIntoThePageMovesTheViewAWebLinkGoesToTheDesktop)
{
    // Catches what the viewer hands on for either scheme; the page holds links of both.
    OpenedUrls desktop({QStringLiteral("https"), QStringLiteral("http")});
    LogCapture log;
    QWidget owner;
    LicensesViewerDialog viewer(&owner);
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    QScrollBar* scroll = view(viewer)->verticalScrollBar();
    // The view starts at the top, so any later movement comes from the click.
    ASSERT_EQ(scroll->value(), 0);

    // An anchor link inside the page only scrolls the view and sends nothing to the desktop.
    clickLink(view(viewer), QStringLiteral("zlib"));
    EXPECT_GT(scroll->value(), 0);
    EXPECT_TRUE(desktop.urls().isEmpty());

    clickLink(view(viewer), QStringLiteral("https://zlib.net/"));
    ASSERT_TRUE(desktop.waitFor(1));
    EXPECT_EQ(desktop.urls(), QList<QUrl>({QUrl(QStringLiteral("https://zlib.net/"))}));
    EXPECT_EQ(log.texts(QStringLiteral("XXXXX")), QStringList({QStringLiteral("SCHEME https")}));
    // The view's text still starts with the page heading: the web link did not replace the
    // document.
    EXPECT_TRUE(view(viewer)->toPlainText().startsWith(QStringLiteral("Licensing and Open Source Software")));
}

TEST(LicensesViewer, DoneAndTheCloseButtonOnlyHideItAndItKeepsItsPlace)
{
    QWidget owner;
    // On the heap, owned by owner, so the test can show it again after closing and delete it
    // itself at the end.
    auto* viewer = new LicensesViewerDialog(&owner);
    for (const bool done : {true, false})
    {
        SCOPED_TRACE(done ? "DONE" : "close button");
        viewer->show();
        // Scrolled away from the top so the check after reopening shows the place was kept.
        view(*viewer)->verticalScrollBar()->setValue(500);
        QTextDocument* page = view(*viewer)->document();
        if (done)
            QTest::mouseClick(viewer->findChild<QPushButton*>(QStringLiteral("pushButtonDone")), Qt::LeftButton);
        else
            viewer->close();
        // Runs any pending deleteLater now; the viewer pointer is used just below, so the viewer
        // must still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(viewer->isVisible());
        viewer->show();
        // The same document object after reopening: hiding neither rebuilt nor reloaded the page.
        EXPECT_EQ(view(*viewer)->document(), page);
        EXPECT_EQ(view(*viewer)->verticalScrollBar()->value(), 500);
    }
    LogCapture log;
    delete viewer;
    // The destructor logs exactly one line, with empty text.
    EXPECT_EQ(log.texts(QStringLiteral("LicensesViewerDialog::~LicensesViewerDialog")), QStringList({QString()}));
}

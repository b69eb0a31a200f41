#pragma once

#include <QString>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

// Clicks the link with this text where the view shows it, scrolled into sight first.
inline void clickLink(QTextBrowser* aView, const QString& aText)
{
    const QTextCursor found = aView->document()->find(aText);
    ASSERT_FALSE(found.isNull()) << aText.toStdString();
    QTextCursor inside(aView->document());
    inside.setPosition(found.selectionStart() + 1);
    aView->setTextCursor(inside);
    aView->ensureCursorVisible();
    QTest::mouseClick(aView->viewport(), Qt::LeftButton, Qt::NoModifier, aView->cursorRect(inside).center());
}

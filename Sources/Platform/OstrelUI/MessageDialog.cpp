/*
 * Builds a modal dialog of a title label, a word-wrapped rich-text message and two buttons at the
 * right. The first button is the default and sits rightmost. The first button ends exec() with 1
 * and the second with 0, and the window title is the title text with its tags stripped.
 */
#include "MessageDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QRegExp>
#include <QPushButton>
#include <QVBoxLayout>

MessageDialog::MessageDialog(QWidget* parent)
    : QDialog(parent), iTitle(new QLabel(this)), iMessage(new QLabel(this)), iFirst(new QPushButton(tr("OK"), this)),
      iSecond(new QPushButton(tr("CANCEL"), this))
{
    setObjectName(QStringLiteral("MessageDialog"));
    setModal(true);
    iTitle->setObjectName(QStringLiteral("label_title"));
    iTitle->setTextFormat(Qt::RichText);
    iMessage->setObjectName(QStringLiteral("label_message"));
    iMessage->setTextFormat(Qt::RichText);
    iMessage->setWordWrap(true);
    iFirst->setObjectName(QStringLiteral("pushButton_first"));
    iSecond->setObjectName(QStringLiteral("pushButton_second"));
    // The default button answers Enter, so Enter gives 1.
    iFirst->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(iSecond);
    buttons->addWidget(iFirst);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(iTitle);
    layout->addWidget(iMessage, 1);
    layout->addLayout(buttons);
    setMinimumWidth(360);

    // done() ends exec() with that value, so callers test the result of exec() for 1.
    connect(iFirst, &QPushButton::clicked, this, [this]() { done(1); });
    connect(iSecond, &QPushButton::clicked, this, [this]() { done(0); });
}

MessageDialog::~MessageDialog() = default;

void MessageDialog::setTitle(const QString& aTitle)
{
    iTitle->setText(aTitle);
    // The window title cannot show rich text, so tags are removed: "<b>Eject</b>" becomes "Eject".
    // Entities such as "&amp;" are left as they are.
    setWindowTitle(QString(aTitle).remove(QRegExp(QStringLiteral("<[^>]*>"))));
}

void MessageDialog::setMessage(const QString& aMessage)
{
    iMessage->setText(aMessage);
}

void MessageDialog::setButtons(bool aFirst, bool aSecond)
{
    iFirst->setVisible(aFirst);
    iSecond->setVisible(aSecond);
}

void MessageDialog::setButtonsText(const QString& aFirst, const QString& aSecond)
{
    iFirst->setText(aFirst);
    iSecond->setText(aSecond);
}

QString MessageDialog::title() const
{
    return iTitle->text();
}

QString MessageDialog::message() const
{
    return iMessage->text();
}

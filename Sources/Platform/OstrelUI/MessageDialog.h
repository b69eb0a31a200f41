#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

// A modal message with a title, a rich-text message and up to two buttons. exec() answers 1 for
// the first button and 0 for the second or a close.
class MessageDialog : public QDialog
{
    Q_OBJECT
public:
    explicit MessageDialog(QWidget* parent = nullptr);
    ~MessageDialog() override;

    void setTitle(const QString& aTitle);
    void setMessage(const QString& aMessage);
    // Which of the two buttons are shown.
    void setButtons(bool aFirst, bool aSecond);
    void setButtonsText(const QString& aFirst, const QString& aSecond);

    QString title() const;
    QString message() const;

private:
    QLabel* iTitle;
    QLabel* iMessage;
    QPushButton* iFirst;
    QPushButton* iSecond;
};

#include "ApplicationFirstUseDialog.h"

#include <QLabel>
#include <QVBoxLayout>

ApplicationFirstUseDialog::ApplicationFirstUseDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ApplicationFirstUseDialog"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Connect your watch to this computer."), this));
}

ApplicationFirstUseDialog::~ApplicationFirstUseDialog() = default;

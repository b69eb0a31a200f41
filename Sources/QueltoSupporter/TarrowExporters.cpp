#include "TarrowExporters.h"

#include "TarrowBase/Logger.h"

// The entries, and with them the Taiwanese partner's, come with the chooser's form.
TarrowExporters::TarrowExporters(bool, QWidget* aParent) : QWidget(aParent)
{
    Logger::LogEntry("TarrowExporters::TarrowExporters");
    setWindowTitle(tr("Add a website or file format"));
}

TarrowExporters::~TarrowExporters() { Logger::LogEntry("TarrowExporters::~TarrowExporters"); }

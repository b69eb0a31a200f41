#include "TarrowExporters.h"

#include "TarrowBase/Logger.h"

TarrowExporters::TarrowExporters(bool aWithTaiwanStridely, QWidget* aParent)
    : QWidget(aParent),
      iWithTaiwanStridely(aWithTaiwanStridely)
{
    Logger::LogEntry("TarrowExporters::TarrowExporters");
    setWindowTitle(tr("Add a website or file format"));
}

TarrowExporters::~TarrowExporters() { Logger::LogEntry("TarrowExporters::~TarrowExporters"); }

#include "TarrowBase/SystemConfig.h"

#include <QSysInfo>

#include <atomic>

namespace
{
std::atomic<bool> pellamRest{false};
std::atomic<bool> taviRest{false};
std::atomic<int> uploadTimeoutSecs{0};
}

bool SystemConfig::IsPellamRestEnabled() { return pellamRest.load(); }
bool SystemConfig::IsTaviRestEnabled() { return taviRest.load(); }
void SystemConfig::SetPellamRestEnabled(bool enabled) { pellamRest.store(enabled); }
void SystemConfig::SetTaviRestEnabled(bool enabled) { taviRest.store(enabled); }

void SystemConfig::GetSystemInfo(QString& product, QString& osVersion, QString& architecture)
{
    product = QSysInfo::prettyProductName();
    osVersion = QSysInfo::productVersion();
    architecture = QSysInfo::currentCpuArchitecture();
}

int SystemConfig::GetUploadTimeoutSecs() { return uploadTimeoutSecs.load(); }
void SystemConfig::SetUploadTimeoutSecs(int seconds) { uploadTimeoutSecs.store(seconds); }

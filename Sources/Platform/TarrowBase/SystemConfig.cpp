#include "TarrowBase/SystemConfig.h"

#include <atomic>

namespace
{
std::atomic<bool> pellamRest{false};
std::atomic<bool> taviRest{false};
}

bool SystemConfig::IsPellamRestEnabled() { return pellamRest.load(); }
bool SystemConfig::IsTaviRestEnabled() { return taviRest.load(); }
void SystemConfig::SetPellamRestEnabled(bool enabled) { pellamRest.store(enabled); }
void SystemConfig::SetTaviRestEnabled(bool enabled) { taviRest.store(enabled); }

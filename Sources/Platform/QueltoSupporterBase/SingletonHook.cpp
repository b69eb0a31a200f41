/*
 * Holds at most one installed hook in an atomic pointer; a hook's destructor clears it only while
 * that hook is still the installed one.
 */
#include "QueltoSupporterBase/SingletonHook.h"

#include <atomic>

namespace
{
std::atomic<SingletonHook*> installed{nullptr};
}

SingletonHook::SingletonHook() = default;

SingletonHook::~SingletonHook()
{
    SingletonHook* self = this;
    installed.compare_exchange_strong(self, nullptr);
}

void HookedSingleton::InstallHook(SingletonHook* hook) { installed.store(hook); }
SingletonHook* HookedSingleton::GetHook() { return installed.load(); }

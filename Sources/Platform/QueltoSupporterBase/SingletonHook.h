#pragma once

// The hook through which the supporter libraries' singletons live and die with the program's
// start-up: installed before any of them is used, removed when main deletes it.
class SingletonHook
{
public:
    SingletonHook();
    ~SingletonHook();
};

class HookedSingleton
{
public:
    static void InstallHook(SingletonHook* hook);
    static SingletonHook* GetHook();
};

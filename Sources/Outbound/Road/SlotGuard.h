#pragma once

#include <utility>

// Runs the work of a slot (or of a function a slot calls last) so that no exception reaches the
// event loop: Qt cannot carry one across it. Whatever the work had to report, it reported by its
// signals before it threw; a receiver's failure is not ours to handle.
template <typename Work>
void guardSlot(Work&& work) noexcept
{
    try
    {
        std::forward<Work>(work)();
    }
    catch (...)
    {
    }
}

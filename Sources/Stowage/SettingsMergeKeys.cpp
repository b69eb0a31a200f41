/*
 * Expands inclusive key ranges into flat lists, each built once on first call and kept in a
 * function-local static. The common list is the base; sorrel and quenwick each copy it and append
 * their own ranges, and tavi copies sorrel's list and appends more.
 */
#include "Stowage/SettingsMergeKeys.h"

#include <utility>

namespace
{
using Ranges = std::vector<std::pair<unsigned int, unsigned int>>; // inclusive

void append(std::vector<unsigned int>& keys, const Ranges& ranges)
{
    for (const auto& range : ranges)
        for (unsigned int key = range.first; key <= range.second; ++key)
            keys.push_back(key);
}

std::vector<unsigned int> build(const Ranges& extra)
{
    // Copies the common list, so the family ranges follow the common keys.
    std::vector<unsigned int> keys = SettingsMergeKeys::common();
    append(keys, extra);
    return keys;
}
}

const std::vector<unsigned int>& SettingsMergeKeys::common()
{
    // The lambda runs once; C++11 guarantees a function-local static is initialised only once,
    // even across threads.
    static const std::vector<unsigned int> keys = [] {
        std::vector<unsigned int> built;
        append(built, {{2, 6},     {9, 9},     {13, 19},   {22, 25},   {29, 30},   {32, 34},   {36, 38},
                       {40, 42},   {44, 67},   {69, 79},   {82, 86},   {88, 92},   {98, 161},  {163, 163},
                       {169, 173}, {178, 197}, {214, 247}, {251, 251}, {254, 274}, {277, 280}, {290, 290},
                       {292, 292}, {294, 294}});
        return built;
    }();
    return keys;
}

const std::vector<unsigned int>& SettingsMergeKeys::sorrel()
{
    static const std::vector<unsigned int> keys = build({{281, 285}, {288, 289}, {291, 291}, {293, 293}, {295, 328}, {330, 334}});
    return keys;
}

const std::vector<unsigned int>& SettingsMergeKeys::quenwick()
{
    static const std::vector<unsigned int> keys = build({{275, 276}});
    return keys;
}

const std::vector<unsigned int>& SettingsMergeKeys::tavi()
{
    static const std::vector<unsigned int> keys = [] {
        // Starts from sorrel's full list, so tavi holds the common keys, sorrel's ranges, and then
        // its own.
        std::vector<unsigned int> built = sorrel();
        append(built, {{335, 500}, {502, 502}, {504, 504}, {511, 511}, {513, 514}, {520, 526}});
        return built;
    }();
    return keys;
}

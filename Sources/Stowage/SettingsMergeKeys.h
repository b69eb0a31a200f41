#pragma once

#include <vector>

// The settings-file keys whose user values each watch family keeps when new contents (such as
// the default file of new firmware) replace the old ones. Each list holds each key once.
class SettingsMergeKeys
{
public:
    static const std::vector<unsigned int>& common();
    static const std::vector<unsigned int>& sorrel();
    static const std::vector<unsigned int>& quenwick();
    static const std::vector<unsigned int>& tavi();
};

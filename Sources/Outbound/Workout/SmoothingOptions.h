#pragma once

#include <map>

namespace Workout
{
// How an activity's GPS traces are screened and smoothed.
class SmoothingOptions
{
public:
    // Mode 0 passes positions through, 1 fits splines, 2 also runs the snake.
    static constexpr int PASS_THROUGH = 0;
    static constexpr int SPLINES = 1;
    static constexpr int SPLINES_AND_SNAKE = 2;

    // Metres per second for a sport without its own limit.
    static constexpr double DEFAULT_SPEED_LIMIT = 30.0;

    // An empty map takes the default limits per sport code.
    SmoothingOptions(int mode, int window, const std::map<int, double>& speedLimits = {});
    virtual ~SmoothingOptions() = default;

    int getMode() const { return mMode; }
    // Consecutive rejected GPS updates kept as gaps before a trace counts as lost.
    int getWindow() const { return mWindow; }
    const std::map<int, double>& getSpeedLimits() const { return mSpeedLimits; }
    // The sport's entry, or DEFAULT_SPEED_LIMIT.
    double getSpeedLimit(int sport) const;

    static std::map<int, double> defaultSpeedLimits();

private:
    int mMode;
    int mWindow;
    std::map<int, double> mSpeedLimits;
};
}

#pragma once

namespace Smooth
{
// Tuning of one trace's smoothing.
class SmoothParameters
{
public:
    explicit SmoothParameters(bool snakeOption);
    SmoothParameters(const SmoothParameters&) = default;
    SmoothParameters& operator=(const SmoothParameters&) = default;
    virtual ~SmoothParameters() = default;

    // Per trace point; the spline smoothing value is this times the point count.
    virtual double getSmoothingFactor() const;
    virtual void setSmoothingFactor(double factor);
    // The flag and the integer are carried for callers; no smoothing step reads them.
    virtual bool getFlagParameter() const;
    virtual void setFlagParameter(bool flag);
    virtual void setIntParameter(int value);
    virtual int getIntParameter() const;
    virtual bool getSnakeOption() const;
    // Metres per second; faster motion costs snake energy.
    virtual double getSpeedLimit() const;
    virtual void setSpeedLimit(double limit);

private:
    double mSmoothingFactor = 0.002;
    bool mFlag = true;
    int mInt = 5;
    bool mSnakeOption;
    double mSpeedLimit = 11.0;
};
}

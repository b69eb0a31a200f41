/*
 * Holds one trace's tuning values with plain getters and setters; the defaults sit in the member
 * initialisers. The snake option can only be set through the constructor, since no setter exists
 * for it.
 */
#include "Outbound/Smooth/SmoothParameters.h"

namespace Smooth
{
SmoothParameters::SmoothParameters(bool snakeOption) : mSnakeOption(snakeOption) {}

double SmoothParameters::getSmoothingFactor() const { return mSmoothingFactor; }

void SmoothParameters::setSmoothingFactor(double factor) { mSmoothingFactor = factor; }

bool SmoothParameters::getFlagParameter() const { return mFlag; }

void SmoothParameters::setFlagParameter(bool flag) { mFlag = flag; }

void SmoothParameters::setIntParameter(int value) { mInt = value; }

int SmoothParameters::getIntParameter() const { return mInt; }

bool SmoothParameters::getSnakeOption() const { return mSnakeOption; }

double SmoothParameters::getSpeedLimit() const { return mSpeedLimit; }

void SmoothParameters::setSpeedLimit(double limit) { mSpeedLimit = limit; }
}

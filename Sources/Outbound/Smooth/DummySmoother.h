#pragma once

#include "Outbound/Smooth/TraceSmoother.h"

namespace Smooth
{
// Passes fixes through unchanged; a gap becomes a zero position.
class DummySmoother : public TraceSmoother
{
public:
    void smooth(const Trace& trace, Structures::TraceProcessingResult& result) override;
};
}

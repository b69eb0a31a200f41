#pragma once

// True for an activity file whose header names a file version this program reads (8 or lower),
// and for bytes too short to hold a whole header (the reader decides about those later).
bool isSupportedActivityFile(const char* data, unsigned size);

// The fixed reference tables: standard colours, linetypes and widths, DXF colours, the colour cube
// and the code maps that the drawing's own entries extend.
#pragma once

#include "reader/conversion.h"

namespace tavlo {

inline constexpr double DegreesToRadians = 3.1415926535898 / 180;

// Fills every table afresh; the code maps start as the identity on 1..16.
void SetUpReferenceTables(ReferenceTables& tables);

// The cube level of a colour component: floor(v / 64 + 0.5), clamped to 0..4.
int ColourLevel(double component);

// The standard colour of an RGB colour through the cube.
int16_t CubeColour(const ReferenceTables& tables, double red, double green, double blue);

}  // namespace tavlo

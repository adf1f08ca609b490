#pragma once

#include "model/SkinColourReference.h"

namespace ZvLib
{
    /** How a fader looks and which of the fader classes draws it; copied into the fader. */
    struct FaderStyle
    {
        /** The fader classes a style can name. */
        enum Type
        {
            plainType = 0,
            styleType = 1,
            displayType = 2,
            flatType = 3
        };

        FaderStyle (bool isVertical, bool scaleIsOnLeft, int thumbLengthPixels, int scaleWidthPixels,
                    int marginPixels)
            : vertical (isVertical),
              scaleOnLeft (scaleIsOnLeft),
              thumbLength (thumbLengthPixels),
              scaleWidth (scaleWidthPixels),
              margin (marginPixels)
        {
        }

        /** Vertical: the value grows upwards; horizontal: it grows to the right. */
        bool vertical;

        /** The scale lies left of a vertical track or above a horizontal one. */
        bool scaleOnLeft;

        /** Thumb extent along the track, in pixels. */
        int thumbLength;

        /** Extent of the scale across the track, in pixels. */
        int scaleWidth;

        /** Inset of track, thumb and scale from the component's edges. */
        int margin;

        /** Track and scale colour of the plain, image and display faders. */
        SkinColourReference colour { "FlatDesign__Fader_Marker" };

        float labelFontHeight = 13.1f;
        int type = flatType;

        /** Thumb picture of the image fader: 2, 4 or any other value. */
        int thumbImage = 2;
    };
}

#include "gui/StyleFader.h"

#include "gui/ColourHelpers.h"

namespace ZvLib
{
    namespace
    {
        struct ThumbLook
        {
            juce::Colour edge, centre, outline, grip, line;
        };

        /** Draws a fader cap: a rounded body shaded from the edges to the middle, grip lines and a
            coloured centre line. */
        juce::Image drawThumbPicture (const ThumbLook& look)
        {
            const int w = StyleFader::thumbImageWidth, h = StyleFader::thumbImageHeight;
            juce::Image image (juce::Image::ARGB, w, h, true);
            juce::Graphics g (image);

            const juce::Rectangle<float> body (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f);
            juce::ColourGradient shade (look.edge, 0.0f, body.getY(), look.edge, 0.0f, body.getBottom(), false);
            shade.addColour (0.5, look.centre);
            g.setGradientFill (shade);
            g.fillRoundedRectangle (body, 4.0f);

            // A light rim at the top and a shadow at the bottom give the cap some depth.
            g.setColour (juce::Colours::white.withAlpha (0.35f));
            g.fillRect (4, 2, w - 8, 1);
            g.setColour (juce::Colours::black.withAlpha (0.35f));
            g.fillRect (4, h - 3, w - 8, 1);

            const int middle = h / 2;
            g.setColour (look.grip);
            for (int d = 5; d < middle - 4; d += 4)
            {
                g.fillRect (6, middle - d, w - 12, 1);
                g.fillRect (6, middle + d, w - 12, 1);
            }

            g.setColour (look.line);
            g.fillRect (2, middle - 1, w - 4, 2);

            g.setColour (look.outline);
            g.drawRoundedRectangle (body.reduced (0.5f), 4.0f, 1.0f);
            return image;
        }
    }

    StyleFader::StyleFader (const FaderStyle& s, FaderScale* scaleToOwn)
        : Fader (s, scaleToOwn),
          thumbPicture (getThumbImage (s.thumbImage))
    {
    }

    StyleFader::~StyleFader() = default;

    juce::Image StyleFader::getThumbImage (int which)
    {
        const int kind = (which == 2 || which == 4) ? which : 0;
        const juce::int64 hashCode = 0x5a7646616465ll * 16 + kind;

        auto image = juce::ImageCache::getFromHashCode (hashCode);

        if (image.isValid())
            return image;

        switch (kind)
        {
            case 2:
                image = drawThumbPicture ({ juce::Colour (0xff4a4a4a), juce::Colour (0xff141414),
                                            juce::Colour (0xff000000), juce::Colour (0xff6a6a6a), juce::Colours::white });
                break;
            case 4:
                image = drawThumbPicture ({ juce::Colour (0xfff2f2f2), juce::Colour (0xffa8a8a8),
                                            juce::Colour (0xff505050), juce::Colour (0xff8a8a8a), juce::Colours::black });
                break;
            default:
                image = drawThumbPicture ({ juce::Colour (0xff2b3440), juce::Colour (0xff101820),
                                            juce::Colour (0xff000000), juce::Colour (0xff45505e), juce::Colour (0xffe03030) });
                break;
        }

        juce::ImageCache::addImageToCache (image, hashCode);
        return image;
    }

    void StyleFader::drawThumb (juce::Graphics& g, juce::Rectangle<int> thumb)
    {
        const auto centre = thumb.toFloat().getCentre();
        const float halfW = static_cast<float> (thumbPicture.getWidth()) / 2.0f;
        const float halfH = static_cast<float> (thumbPicture.getHeight()) / 2.0f;

        if (style.vertical)
        {
            g.drawImageAt (thumbPicture, juce::roundToInt (centre.x - halfW), juce::roundToInt (centre.y - halfH));
        }
        else
        {
            g.drawImageTransformed (thumbPicture, juce::AffineTransform::translation (-halfW, -halfH)
                                                      .rotated (-juce::MathConstants<float>::halfPi)
                                                      .translated (centre.x, centre.y));
        }
    }

    void StyleFader::drawTrack (juce::Graphics& g)
    {
        const auto line = getTrackLine();
        const auto groove = style.vertical
            ? juce::Rectangle<int> ((int) line.getStartX(), (int) line.getStartY(), 1, (int) (line.getEndY() - line.getStartY()))
            : juce::Rectangle<int> ((int) line.getStartX(), (int) line.getStartY(), (int) (line.getEndX() - line.getStartX()), 1);

        drawBevelFrame (g, groove, 2, true, false, false, false);
    }

    void StyleFader::drawBackground (juce::Graphics&) {}
}

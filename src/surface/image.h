#pragma once

// The model of the drawing area Image1: a fixed size, its picture, canvas
// access, and the two commands that act on the surface directly. The widget
// that shows it installs the invalidate and repaint hooks.

#include "surface/picture.h"

#include <cstdint>
#include <functional>

class TCanvas;

inline constexpr std::int32_t kImageWidth = 705;
inline constexpr std::int32_t kImageHeight = 585;

class TImage {
public:
    TImage(std::int32_t width = kImageWidth, std::int32_t height = kImageHeight);
    TImage(const TImage &) = delete;
    TImage &operator=(const TImage &) = delete;

    [[nodiscard]] std::int32_t Width() const { return width_; }
    [[nodiscard]] std::int32_t Height() const { return height_; }
    [[nodiscard]] TPicture &Picture() { return picture_; }
    // The area's size, which the next created surface takes; a surface that
    // exists keeps its own.
    void setSize(std::int32_t width, std::int32_t height) {
        width_ = width;
        height_ = height;
    }

    // Canvas access: creates the blank white surface when the picture holds no
    // graphic, returns the bitmap's canvas, and fails with EInvalidOperation
    // "Can only modify an image if it contains a bitmap" for an icon or a
    // metafile.
    TCanvas &Canvas();

    // Marks an area (image coordinates, clipped by the caller) for repainting.
    void setOnInvalidate(std::function<void(const TRect &)> handler) { onInvalidate_ = std::move(handler); }

    // While a batch lives, the areas that changes report are gathered; when
    // the outermost batch ends, their bounding rectangle is marked once. A
    // command that draws many lines makes one repaint request, not one per
    // line, and what the screen shows afterwards is the same.
    class ChangeBatch {
    public:
        explicit ChangeBatch(TImage &image) : image_(image) { ++image_.batchDepth_; }
        ChangeBatch(const ChangeBatch &) = delete;
        ChangeBatch &operator=(const ChangeBatch &) = delete;
        ~ChangeBatch() {
            if (--image_.batchDepth_ == 0) {
                image_.flushPending();
            }
        }

    private:
        TImage &image_;
    };

    // Repaints the whole area at once.
    void setOnRepaint(std::function<void()> handler) { onRepaint_ = std::move(handler); }
    void repaint();

private:
    void invalidate(const TRect &area);
    void flushPending();

    std::int32_t width_;
    std::int32_t height_;
    TPicture picture_;
    std::function<void(const TRect &)> onInvalidate_;
    std::function<void()> onRepaint_;
    int batchDepth_ = 0;
    TRect pending_; // gathered by the open batch; empty when none is gathered
};

// "Очистить": the picture holds nothing afterwards and the area is repainted
// before this returns.
void clearImage(TImage &image);
// "Создать": canvas access, then the canvas's brush takes the colour.
void setFillColour(TImage &image, TColor colour);

inline constexpr const char *kNotBitmapMessage = "Can only modify an image if it contains a bitmap";

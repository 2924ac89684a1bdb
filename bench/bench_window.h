#pragma once

#include "plot/plot_command.h"
#include "surface/image.h"

#include <string>
#include <utility>

// What the plot command reads from the window, with the window's starting
// values but the size: K = 6, A = B = 1, a red pen.
class BenchWindow final : public PlotWindow {
public:
    explicit BenchWindow(std::string size) : size_(std::move(size)) {}

    [[nodiscard]] bool radioButtonChecked(int number) const override { return number == 2; }
    [[nodiscard]] std::string editText(int number) const override { return number == 3 ? size_ : "1"; }
    [[nodiscard]] TColor foregroundColor() const override { return RGB(255, 0, 0); }
    [[nodiscard]] TImage &Image1() override { return image_; }

private:
    std::string size_;
    TImage image_;
};

// What the error box costs a running program: boxes shown over the real
// window and closed again, a thousand per iteration. The counter
// "rssKiBPer1000" is the growth of the resident size over each thousand
// boxes, after a first thousand have set up whatever is made once; a box that
// leaves nothing behind keeps it near 0.
//
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise;
// scripts/error-box-memory runs it as a desktop does: under Xvfb, with the
// accessibility bus on.

#include "process_memory.h"

#include "app/application.h"
#include "app/error_box.h"
#include "app/unit1.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

constexpr int kBoxesPerIteration = 1000;

void waitForExposure(QWidget &widget) {
    widget.show();
    widget.activateWindow();
    for (int i = 0; i < 1000 && !(widget.windowHandle() != nullptr && widget.windowHandle()->isExposed());
         ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QApplication::processEvents();
}

// Closes the box once it is on the screen and painted, as OK would.
class BoxCloser {
public:
    BoxCloser() {
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget *box = QApplication::activeModalWidget();
            if (box != nullptr && box->windowHandle() != nullptr && box->windowHandle()->isExposed()) {
                timer_.stop();
                box->repaint();
                box->close();
            }
        });
    }

    // One box, shown, painted and closed.
    void showAndClose() {
        timer_.start();
        showErrorBox(QStringLiteral("Invalid floating point operation"));
        // What the box's going posted (deferred deletes, the window system's
        // answers) is handled before the next one, as the message loop would.
        QApplication::processEvents();
    }

private:
    QTimer timer_;
};

void errorBoxes(benchmark::State &state) {
    TForm1 form;
    waitForExposure(form);
    BoxCloser closer;
    for (int i = 0; i < kBoxesPerIteration; ++i) {
        closer.showAndClose();
    }
    std::uint64_t growth = 0;
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores)
        const std::uint64_t before = statusKiB("VmRSS:");
        for (int i = 0; i < kBoxesPerIteration; ++i) {
            closer.showAndClose();
        }
        const std::uint64_t after = statusKiB("VmRSS:");
        growth += after > before ? after - before : 0;
    }
    state.counters["rssKiBPer1000"] =
        benchmark::Counter(static_cast<double>(growth), benchmark::Counter::kAvgIterations);
    state.counters["rssKiB"] = static_cast<double>(statusKiB("VmRSS:"));
}

BENCHMARK(errorBoxes)->Iterations(9)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    setUpApplication(application, QCoreApplication::applicationFilePath());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

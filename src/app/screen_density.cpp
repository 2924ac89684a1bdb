/*
 * Moves the scaling settings out of the environment into a kept request and computes a screen's
 * pixels per inch from it. takeOverScaling has to run first, before the application object exists,
 * because Qt reads the variables when that object is created. After that, screenPixelsPerInch
 * gathers a screen's facts and passes them with the kept request to PixelsPerInch, which depends
 * on its arguments alone. scaleApplicationFont builds on the same result.
 */
#include "app/screen_density.h"

#include "app/layout_scaling.h"

#include <QFont>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace {

constexpr const char *kEnableScaling = "QT_ENABLE_HIGHDPI_SCALING";
constexpr const char *kScaleFactor = "QT_SCALE_FACTOR";
constexpr const char *kScreenFactors = "QT_SCREEN_SCALE_FACTORS";
constexpr const char *kPhysicalDpi = "QT_USE_PHYSICAL_DPI";
constexpr const char *kRoundingPolicy = "QT_SCALE_FACTOR_ROUNDING_POLICY";

// Holds the defaults until takeOverScaling fills it; afterwards it is the only record of the
// request, as the variables are cleared or overwritten.
ScaleRequest keptRequest;
// A second reading would find scaling set to "0" and the factors gone, and would overwrite the
// real request.
bool takenOver = false;

// A screen's factor, rounded as the desktop asked Qt to round it. Qt itself
// never goes below 1; the layout rule has no such limit.
double roundedFactor(double factor, const QString &policy) {
    if (policy.compare(QLatin1String("Round"), Qt::CaseInsensitive) == 0) {
        return std::round(factor);
    }
    if (policy.compare(QLatin1String("Ceil"), Qt::CaseInsensitive) == 0) {
        return std::ceil(factor);
    }
    if (policy.compare(QLatin1String("Floor"), Qt::CaseInsensitive) == 0) {
        return std::floor(factor);
    }
    if (policy.compare(QLatin1String("RoundPreferFloor"), Qt::CaseInsensitive) == 0) {
        // Rounds up only from a fraction of 0.75: 1.5 becomes 1 and 1.75 becomes 2.
        return factor - std::floor(factor) < 0.75 ? std::floor(factor) : std::ceil(factor);
    }
    // An empty or unrecognised policy leaves the factor unrounded.
    return factor;
}

// The factor that QT_SCREEN_SCALE_FACTORS gives the screen: entries without a
// name count by the screens' order, named ones match the screen's name.
std::optional<double> listedFactor(const QString &factors, const ScreenFacts &screen) {
    const QStringList entries = factors.split(QLatin1Char(';'));
    std::optional<double> found;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString &entry = entries.at(i);
        const qsizetype equals = entry.lastIndexOf(QLatin1Char('='));
        bool ok = false;
        // Without an equals sign the index is -1, so the whole entry is read as the number;
        // "A=1.5" is read from after the sign.
        const double factor = entry.mid(equals + 1).toDouble(&ok);
        // The negated comparison refuses NaN too. A skipped entry still counts as a place, so ";2"
        // gives 2 to the screen with index 1.
        if (!ok || !(factor > 0.0)) {
            continue;
        }
        const bool matches = equals < 0 ? i == screen.index : entry.left(equals) == screen.name;
        if (matches) {
            // The search goes on, so the last matching entry wins.
            found = factor;
        }
    }
    return found;
}

} // namespace

void takeOverScaling() {
    if (takenOver) {
        return;
    }
    takenOver = true;
    bool ok = false;
    const int enabled = qEnvironmentVariableIntValue(kEnableScaling, &ok);
    // An unset or unreadable variable counts as on; only a number of 0 or less turns the
    // platform's density off.
    keptRequest.platformDensity = !ok || enabled > 0;
    if (qEnvironmentVariableIsSet(kScaleFactor)) {
        const double factor = qEnvironmentVariable(kScaleFactor).toDouble(&ok);
        if (ok && factor > 0.0) {
            keptRequest.globalFactor = factor;
        }
    }
    keptRequest.screenFactors = qEnvironmentVariable(kScreenFactors);
    keptRequest.physicalDensity = qEnvironmentVariableIntValue(kPhysicalDpi) > 0;
    keptRequest.roundingPolicy = qEnvironmentVariable(kRoundingPolicy);

    // Qt applies these two even with its automatic scaling off.
    qunsetenv(kScaleFactor);
    qunsetenv(kScreenFactors);
    qunsetenv(kPhysicalDpi);
    qputenv(kEnableScaling, "0");
}

const ScaleRequest &keptScaleRequest() { return keptRequest; }

// A listed factor replaces the one from the screen's density, and the global factor multiplies
// either, after rounding. With no list, a logical density of 144 and the policy "Round", 144 / 96
// = 1.5 becomes 2, giving 192; a global factor of 1.25 makes that 240.
double PixelsPerInch(const ScaleRequest &request, const ScreenFacts &screen) {
    double screenFactor = 1.0;
    if (const std::optional<double> listed = listedFactor(request.screenFactors, screen)) {
        screenFactor = roundedFactor(*listed, request.roundingPolicy);
    } else if (request.platformDensity) {
        // Qt takes a monitor's physical density in whole dots per inch.
        const double density =
            request.physicalDensity ? std::round(screen.physicalDotsPerInch) : screen.logicalDotsPerInch;
        screenFactor = roundedFactor(density / kDesignedPixelsPerInch, request.roundingPolicy);
    }
    return kDesignedPixelsPerInch * screenFactor * request.globalFactor.value_or(1.0);
}

double screenPixelsPerInch(QScreen *screen) {
    if (screen == nullptr) {
        return kDesignedPixelsPerInch * keptRequest.globalFactor.value_or(1.0);
    }
    ScreenFacts facts;
    facts.name = screen->name();
    facts.index = static_cast<int>(QGuiApplication::screens().indexOf(screen));
    facts.logicalDotsPerInch = screen->logicalDotsPerInchY();
    facts.physicalDotsPerInch = screen->physicalDotsPerInch();
    return PixelsPerInch(keptRequest, facts);
}

void scaleApplicationFont() {
    QScreen *screen = QGuiApplication::primaryScreen();
    if (screen == nullptr || !(screen->logicalDotsPerInchY() > 0.0)) {
        return;
    }
    // Qt already turns points into pixels by the logical density, so the ratio holds just what is
    // still to be added. At 144 with an unrounded platform factor it is 144 / 144 = 1 and the font
    // stays; a global factor of 2 makes it 288 / 144 = 2.
    const double ratio = screenPixelsPerInch(screen) / screen->logicalDotsPerInchY();
    if (qFuzzyCompare(ratio, 1.0) || !(ratio > 0.0)) {
        return;
    }
    QFont font = QGuiApplication::font();
    // Qt reports -1 for the unit a font was not sized in, so the font is scaled in the unit it
    // already uses.
    if (font.pointSizeF() > 0.0) {
        font.setPointSizeF(font.pointSizeF() * ratio);
    } else if (font.pixelSize() > 0) {
        font.setPixelSize(static_cast<int>(std::lround(font.pixelSize() * ratio)));
    }
    QGuiApplication::setFont(font);
}
